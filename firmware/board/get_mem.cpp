// Test memory for the calling processor: on the halvex platform the slice the SC gave it in the
// control block; on the others its share of a bank its own memory controller decodes.
//
// The search of the ostavo platforms reads only the caller's own decoding registers; the other
// agents of its group (read through their configuration space, under an expected trap) are
// not searched yet.
#include "board/memory.h"
#include "board/topology.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"
#include "testfw/record_reader.h"
#include "testfw/records.h"

namespace fw {

namespace {

constexpr uint32_t platform_halvex = 3;
constexpr uint64_t mbyte = 0x100000;
constexpr uint64_t halvex_memory_end = 0x24000000000;

// Memory-controller decoding registers (space 0x72): valid bit, base and size in 64 MB units.
constexpr uint64_t decode_regs[] = {0x10, 0x18, 0x20, 0x28};
constexpr uint64_t decode_valid = uint64_t{1} << 63;
constexpr uint64_t decode_unit = 64 * mbyte;

// Tests 90 to 149 spread the processors of a whole slot over a bank.
constexpr uint16_t wide_share_first = 0x5a;
constexpr uint16_t wide_share_last = 0x95;

uint64_t halvex_get_mem_slice(uint64_t size, uint32_t flags) {
    const uint32_t pid = get_pid();
    if (size > dcb_get_get_mem_mbytes(pid) * mbyte) {
        return no_memory;
    }
    const uint64_t addr = dcb_get_get_mem_1MB_slice(pid) * mbyte;
    if (addr >= halvex_memory_end) {
        Error_func("get_mem(0x%X, 0x%x): get_mem_addr exceeds Halvex memory: 0x%L\n", size, flags,
                   addr);
        return no_memory;
    }
    return addr;
}

// Processor boards carry memory on each of their four agents, the hybrid kinds on two; the
// caller's own controller is one of them either way.
bool board_has_memory(uint32_t group) {
    const uint8_t btype = table_ld8(spd_p[get_pid()], spd::btype);
    if (btype == 0x01 || btype == 0x15 || btype == 0x0c || btype == 0x07) {
        return true;
    }
    Error_func("\tBoard type for AID = %d not a cpu or hybird or Quorvid board.\n", group);
    return false;
}

uint64_t ostavo_get_mem(uint64_t size, uint32_t flags) {
    const uint32_t aid = get_aid();
    if (!board_has_memory(aid & ~3u)) {
        return no_memory;
    }
    const uint32_t core = (get_iid() >> 9) & 1;
    const uint16_t test = test_view<image_reader>{{}, dcb_get_test_rec(get_pid())}.id();
    const bool wide = test >= wide_share_first && test <= wide_share_last;
    uint64_t index = 2 * (aid & (wide ? 0x1f : 0x3)) + core;
    uint64_t divisor = wide ? 64 : 8;
    if ((flags & 1) != 0) {
        index /= 2;
        divisor /= 2;
    } else if ((flags & 2) != 0) {
        index &= ~uint64_t{1};
    } else if ((flags & 4) != 0) {
        index |= 1;
    }
    for (const uint64_t reg : decode_regs) {
        const uint64_t v = ldxa(reg, asi::mem_controller);
        if ((v & decode_valid) == 0) {
            continue;
        }
        const uint64_t base = ((v >> 20) & 0x1ffff) * decode_unit;
        const uint64_t share = (((v >> 41) & 0xbff) + 1) * decode_unit / divisor;
        if (size <= share) {
            return base + index * share;
        }
    }
    tprintf("Can't find valid memory in the same board\n");
    return no_memory;
}

}  // namespace

uint64_t get_mem(uint64_t size, uint32_t flags) {
    return dcb_get_platform() == platform_halvex ? halvex_get_mem_slice(size, flags)
                                                 : ostavo_get_mem(size, flags);
}

}  // namespace fw
