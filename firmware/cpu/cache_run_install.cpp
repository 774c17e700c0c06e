// The installers of a cache run: each builds the routine's lines from its instruction words
// (read from where the routine lies, past its end the filler), writes them with their check
// bits into the destination cache, tags them, and maps the destination address.
#include "board/mapping.h"
#include "cpu/cache_diag.h"
#include "cpu/cache_run.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "dcb/dcb.h"
#include "errors/syndrome.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/printf.h"
#include "testfw/record_reader.h"
#include "testfw/records.h"

namespace fw {

namespace {

using namespace cache_diag;

constexpr uint64_t line_bytes = 64;
constexpr uint64_t half_bytes = 32;
constexpr uint32_t half_doubles = 4;
constexpr uint32_t line_doubles = 8;

// The tests above this one leave old copies of the destination lines in place; on Ostrel only
// the tests from 0x33 on evict them, and only lines held modified (state 4).
constexpr uint16_t last_preflush_test = 0x51;
constexpr uint16_t ostrel_first_preflush_test = 0x33;
constexpr uint64_t modified_state = 4;

// External-cache tags: the state of one 64-byte sub-block in three bits.
constexpr uint32_t state_bits = 3;
constexpr uint64_t state_valid = 2;
constexpr uint32_t subblock_shift = 6;

// Zelvan's second level: the check-bit words of the two halves at bit 21, and the address bits
// its tags hold.
constexpr uint64_t l2_check_bits = 0x200000;
constexpr uint64_t l2_tag_pa_mask = 0x7FFFFF80000;

// The mapping of the destination: valid, 4 MB, cacheable, privileged, writable, global.
constexpr uint64_t cache_run_tte = 0xE000000000000033;
constexpr uint64_t tte_pa_mask = 0x7FFFFFFE000;
constexpr uint64_t page_offset = 0x1FFF;

// The instruction word at `offset` of the routine, the filler at or past its end.
uint64_t code_word(uint64_t routine, uint64_t size, uint64_t offset) {
    return offset < size ? lduwa(routine + offset, asi::phys_io) : cache_run_filler;
}

// `count` doublewords of the routine's image from `offset`.
void line_image(uint64_t routine, uint64_t size, uint64_t offset, uint64_t* d, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t o = offset + uint64_t{8} * i;
        d[i] = (code_word(routine, size, o) << 32) | code_word(routine, size, o + 4);
    }
}

// The check-bit word of a 32-byte half: the first pair's check bits above the second's.
uint64_t half_check_bits(const uint64_t* d) {
    return (compute_synd(d[0], d[1]) << check_bits_shift) | compute_synd(d[2], d[3]);
}

// The half-line at `offset` of the routine into the staging registers, with its check bits.
void stage_half(uint64_t routine, uint64_t size, uint64_t offset) {
    uint64_t d[half_doubles];
    line_image(routine, size, offset, d, half_doubles);
    for (uint32_t i = 0; i < half_doubles; ++i) {
        write_sync(asi::l3_data, uint64_t{8} * i, d[i]);
    }
    write_sync(asi::l3_data, staging_check_bits, half_check_bits(d));
}

// Whole 64-byte lines plus a spare one, at most cache_run_max.
uint64_t run_bytes(uint64_t routine, uint64_t size, const char* installer) {
    const uint64_t n = (size + spare_and_round) & ~(line_bytes - 1);
    if (n <= cache_run_max) {
        return n;
    }
    printf("Warning: %s clipping input size of %d for routine at %L\n", addr_of(installer), size,
           routine);
    return cache_run_max;
}

uint16_t current_test_id() { return test_view<image_reader>{{}, dcb_get_test_rec(get_pid())}.id(); }

bool preflush_allowed() { return current_test_id() <= last_preflush_test; }

void map_destination(uint64_t dest) {
    map_idtlb(dest, dest & ~page_offset, cache_run_tte | (dest & tte_pa_mask));
}

// c three-bit state fields, each holding the valid state.
uint64_t all_subblocks_valid(uint64_t c) {
    uint64_t s = 0;
    for (uint64_t i = 0; i < c; ++i) {
        s = (s << state_bits) | state_valid;
    }
    return s;
}

void ecache_preflush(uint64_t dest, uint64_t n) {
    const post_bss_record& g = my_bss();
    const uint64_t step = uint64_t{1} << g.ec_line_shift;
    const bool ostrel = cpu_impl() == impl::ostrel;
    if (ostrel && current_test_id() < ostrel_first_preflush_test) {
        return;
    }
    for (uint64_t line = dest; line < dest + n; line += step) {
        if (!ostrel || (read_sync(asi::ecache_tag, line & g.ec_index_mask) & g.ec_state_mask) ==
                           modified_state) {
            flush_ecache_line(line);
        }
    }
}

void l3_tags(uint64_t line, uint64_t way0) {
    for (uint32_t w = 0; w < cache_ways; ++w) {
        write_sync(asi::ecache_tag, line | (uint64_t{w} << l3_way_shift) | l3_tag_write,
                   w == 0 ? way0 : 0);
    }
}

}  // namespace

void copy_2_ecache(uint64_t routine, uint64_t size, uint64_t dest) {
    const uint64_t n = run_bytes(routine, size, "copy_2_ecache");
    if (preflush_allowed()) {
        ecache_preflush(dest, n);
    }
    const post_bss_record& g = my_bss();
    const uint32_t model = cpu_impl();
    const uint32_t k = model == impl::ostrel ? 1 : model == impl::dravin ? 0 : 2;
    const uint64_t idx = dest & g.ec_index_mask;
    for (uint64_t o = 0; o < n; o += half_bytes) {
        stage_half(routine, size, o);
        write_sync(asi::ecache_staging, idx + o, 0);
    }
    // One state field per sub-block; the last line keeps only those of the sub-blocks that hold
    // code.
    const uint64_t shift = g.ec_line_shift;
    const uint64_t c = (g.ec_size >> (model == impl::dravin ? 22 : 20)) & 0xFF;
    const uint64_t states = all_subblocks_valid(c);
    const uint64_t tag = (dest & g.ec_tag_mask) << k;
    const uint64_t line = uint64_t{1} << shift;
    const uint64_t last = ((idx + n + line - 1) >> shift) - 1;
    for (uint64_t j = idx >> shift; j < last; ++j) {
        write_sync(asi::ecache_tag, j << shift, tag | states);
    }
    uint64_t last_states = states;
    const uint64_t tail = (idx + n) & (line - 1);
    if (tail != 0) {
        const uint64_t used = tail >> subblock_shift;
        const uint64_t drop = used < c ? state_bits * (c - used) : 0;
        last_states = drop < 64 ? states >> drop : 0;
    }
    write_sync(asi::ecache_tag, last << shift, tag | last_states);
    map_destination(dest);
}

void copy_2_l2cache(uint64_t routine, uint64_t size, uint64_t dest, uint32_t exact) {
    const uint64_t n = exact != 0 ? size : run_bytes(routine, size, "copy_2_l2cache");
    if (preflush_allowed()) {
        for (uint64_t o = 0; o < n; o += line_bytes) {
            l2cache_flush_line(dest + o);
            l3cache_flush_line(dest + o);
        }
    }
    const uint64_t idx = dest & l2_index_mask;
    for (uint64_t o = 0; o < n; o += line_bytes) {
        uint64_t d[line_doubles];
        line_image(routine, size, o, d, line_doubles);
        const uint64_t at = idx + o;
        for (uint32_t h = 0; h < 2; ++h) {
            const uint64_t* half = d + half_doubles * h;
            for (uint32_t i = 0; i < half_doubles; ++i) {
                write_sync(asi::l2_data, at | (h * half_bytes + uint64_t{8} * i), half[i]);
            }
            write_sync(asi::l2_data, at | l2_check_bits | (h * half_bytes), half_check_bits(half));
        }
        for (uint32_t w = 1; w < cache_ways; ++w) {
            const uint64_t way = at | (uint64_t{w} << l2_way_shift);
            for (uint32_t i = 0; i < line_doubles; ++i) {
                write_sync(asi::l2_data, way | (uint64_t{8} * i), 0);
            }
            write_sync(asi::l2_data, way | l2_check_bits, 0);
            write_sync(asi::l2_data, way | l2_check_bits | half_bytes, 0);
        }
    }
    for (uint64_t o = 0; o < n; o += line_bytes) {
        for (uint32_t w = 0; w < cache_ways; ++w) {
            write_sync(asi::l2_tag, (idx + o) | (uint64_t{w} << l2_way_shift) | l2_tag,
                       w == 0 ? (dest & l2_tag_pa_mask) | state_valid : 0);
        }
    }
    map_destination(dest);
}

void copy_2_l3cache(uint64_t routine, uint64_t size, uint64_t dest) {
    const uint64_t n = run_bytes(routine, size, "copy_2_l3cache");
    map_destination(dest);
    const uint64_t data = dest & l3_half_mask;
    const uint64_t line = dest & l3_line_mask;
    const uint64_t tag = ((dest << 1) & l3_tag_pa_mask) | state_valid;
    // The first line goes in alone and is loaded once, which moves it into the second level;
    // its third-level tags are then cleared.
    for (uint64_t o = 0; o < line_bytes; o += half_bytes) {
        stage_half(routine, size, o);
        write_sync(asi::ecache_staging, data + o, 0);
    }
    l3_tags(line, tag);
    ldx(dest);
    l3_tags(line, 0);
    for (uint64_t o = 0; o < n; o += half_bytes) {
        stage_half(routine, size, o);
        write_sync(asi::ecache_staging, data + o, 0);
    }
    for (uint32_t i = half_doubles; i > 0; --i) {
        write_sync(asi::l3_data, uint64_t{8} * (i - 1), 0);
    }
    write_sync(asi::l3_data, staging_check_bits, 0);
    for (uint64_t o = 0; o < n; o += half_bytes) {
        for (uint32_t w = 1; w < cache_ways; ++w) {
            write_sync(asi::ecache_staging, (data + o) | (uint64_t{w} << l3_way_shift), 0);
        }
    }
    for (uint64_t l = line + line_bytes; l < line + n; l += line_bytes) {
        l3_tags(l, tag);
    }
}

}  // namespace fw
