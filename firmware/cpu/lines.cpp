#include "cpu/lines.h"

#include "cpu/cache_diag.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "errors/syndrome.h"
#include "start/identity.h"
#include "start/post_bss.h"

namespace fw {

namespace {

using namespace cache_diag;

constexpr uint64_t state_mask = 7;
// The three filler doublewords of the half-line after the data word, and the check-bit word of
// the half-line: the first pair's check bits in bits 17:9, the filler pair's (0x10B) below.
constexpr uint64_t filler = 0x0100000001000000;
constexpr uint64_t filler_check_bits = 0x10B;
constexpr uint64_t zero_data_check_bits = 0x1C50B;
constexpr uint32_t staging_doublewords = 4;

// Ostrel+ and Dravin: the late-select bit of their external-cache control registers.
constexpr uint64_t late_select = 1u << 24;
constexpr uint32_t subblock_shift = 6;
constexpr uint64_t max_line_shift = 9;
constexpr uint64_t max_line_mask = 0x1FF;

bool zelvan() { return cpu_impl() == impl::zelvan; }

uint64_t check_bits(uint64_t data) {
    if (data == 0) {
        return zero_data_check_bits;
    }
    return (compute_synd(data, filler) << check_bits_shift) | filler_check_bits;
}

}  // namespace

uint32_t install_line(uint64_t pa, uint64_t state, uint64_t data) {
    const post_bss_record& g = my_bss();
    // The state field of the 64-byte sub-block that holds pa: three bits per sub-block of a
    // line of up to 512 bytes, the first at bit 0.
    const uint64_t line_shift = g.ec_line_shift < max_line_shift ? g.ec_line_shift : max_line_shift;
    const uint64_t s =
        zelvan() ? 0
                 : 3 * ((pa & (max_line_mask >> (max_line_shift - line_shift))) >> subblock_shift);
    const uint64_t st = (state & state_mask) << s;
    if (zelvan()) {
        write_sync(asi::ecache_tag, (pa & l3_line_mask) | l3_tag_write,
                   ((pa << 1) & l3_tag_pa_mask) | st);
    } else {
        write_sync(asi::ecache_tag, pa & g.ec_index_mask,
                   ((pa << phyAddrShift()) & g.ec_tag_mask) | st);
    }
    write_sync(asi::l3_data, 0, data);
    for (uint32_t i = 1; i < staging_doublewords; ++i) {
        write_sync(asi::l3_data, uint64_t{8} * i, filler);
    }
    write_sync(asi::l3_data, staging_check_bits, check_bits(data));
    write_sync(asi::ecache_staging, zelvan() ? pa & l3_half_mask : pa & g.ec_index_mask, 0);
    return 1;
}

uint32_t verify_line(uint64_t pa, uint64_t state) {
    if (!zelvan()) {
        // Only bits 2:0 are compared, whichever sub-block holds pa.
        const uint64_t tag = read_sync(asi::ecache_tag, pa & my_bss().ec_index_mask);
        return (tag & state_mask) == (state & state_mask) ? 1 : 2;
    }
    for (uint32_t w = 0; w < cache_ways; ++w) {
        const uint64_t tag =
            read_sync(asi::ecache_tag, (pa & l3_line_mask) | (uint64_t{w} << l3_way_shift));
        if ((pa & l3_tag_pa_mask) == ((tag >> 1) & l3_tag_pa_mask) &&
            (tag & state_mask) == (state & state_mask)) {
            return 1;
        }
    }
    return 2;
}

uint32_t phyAddrShift() {
    switch (cpu_impl()) {
        case impl::ostrel:
            return 1;
        case impl::ostrel_plus:
            return 2;
        default:
            return 0;
    }
}

uint32_t isEcacheLateSelect() {
    switch (cpu_impl()) {
        case impl::ostrel_plus:
            return (read_sync(asi::ecache_control) & late_select) != 0 ? 1 : 0;
        case impl::dravin:
            return (read_sync(asi::ecache_aux) & late_select) != 0 ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace fw
