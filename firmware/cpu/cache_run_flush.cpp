// Line flushes and invalidations of the external cache and of Zelvan's second- and third-level
// caches, through their diagnostic tag spaces. Every access is fenced by a barrier.
#include "cpu/cache_diag.h"
#include "cpu/cache_run.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "start/bringup.h"
#include "start/identity.h"
#include "start/post_bss.h"

namespace fw {

namespace {

using namespace cache_diag;

constexpr uint64_t line_mask = 0x3F;
constexpr uint32_t line_shift = 6;

// A tag-space load with bit 24 set pushes the external-cache line of that index out; with late
// way select once per way, the way above the index.
constexpr uint64_t ecache_displace = uint64_t{1} << 24;
constexpr uint64_t late_select = uint64_t{1} << 24;
constexpr uint32_t dravin_way_offset = 15;
constexpr uint32_t way_offset = 13;

// Zelvan's second level: 0x2000 lines, flushes at bit 23; its third level: 0x20000 lines,
// flushes at bit 26.
constexpr uint64_t l2_lines = 0x2000;
constexpr uint64_t l2_flush = 0x800000;
constexpr uint64_t l3_lines = 0x20000;
constexpr uint64_t l3_flush = 0x4000000;

// The lines a routine of `size` bytes covers, spare line included.
uint64_t run_lines(uint64_t size) { return (size + spare_and_round) >> line_shift; }

void invalidate_lines(uint32_t space, uint64_t first, uint64_t last, uint64_t cap,
                      uint32_t way_shift, uint64_t flag) {
    if (last > cap) {
        last = cap;
    }
    for (uint64_t i = first; i < last; ++i) {
        for (uint32_t w = 0; w < cache_ways; ++w) {
            write_sync(space, (i << line_shift) | (uint64_t{w} << way_shift) | flag, 0);
        }
    }
}

void flush_ways(uint32_t space, uint64_t index, uint32_t way_shift, uint64_t flag) {
    for (uint32_t w = 0; w < cache_ways; ++w) {
        read_sync(space, index | (uint64_t{w} << way_shift) | flag);
    }
}

}  // namespace

void flush_ecache_line(uint64_t pa) {
    const post_bss_record& g = my_bss();
    const uint32_t model = cpu_impl();
    if (model == impl::ostrel) {
        // Displacement: the line at the same index one cache size up.
        read_sync(asi::phys_cached, pa + g.ec_size);
        return;
    }
    const bool dravin = model == impl::dravin;
    const uint64_t index = (pa & g.ec_index_mask) | ecache_displace;
    if ((read_sync(dravin ? asi::ecache_aux : asi::ecache_control) & late_select) == 0) {
        read_sync(asi::ecache_tag, index);
        return;
    }
    const uint64_t way_shift = g.ec_line_shift + (dravin ? dravin_way_offset : way_offset);
    for (uint64_t w = 0; w < 2; ++w) {
        read_sync(asi::ecache_tag, index | (w << way_shift));
    }
}

void ecache_invalidate() {
    init_ret_stack();
    if (cpu_impl() == impl::zelvan) {
        return;
    }
    const post_bss_record& g = my_bss();
    const uint64_t line = uint64_t{1} << g.ec_line_shift;
    for (uint64_t a = 0; a < g.ec_size; a += line) {
        write_sync(asi::ecache_tag, a, 0);
    }
}

void ecache_invalidate_some(uint64_t size, uint64_t pa) {
    init_ret_stack();
    if (cpu_impl() == impl::zelvan) {
        return;
    }
    const post_bss_record& g = my_bss();
    const uint64_t line = uint64_t{1} << g.ec_line_shift;
    // A range that wraps past the end of the index ends below its start: nothing is written.
    const uint64_t end =
        (pa + ((size + spare_and_round) & ~line_mask) + line - 1) & g.ec_index_mask;
    for (uint64_t a = pa & g.ec_index_mask; a < end; a += line) {
        write_sync(asi::ecache_tag, a, 0);
    }
}

uint32_t l2cache_invalidate_range(uint64_t first, uint64_t last) {
    invalidate_lines(asi::l2_tag, first, last, l2_lines, l2_way_shift, l2_tag);
    return 1;
}

void l2cache_invalidate_some(uint64_t size, uint64_t pa) {
    const uint64_t first = (pa & l2_index_mask) >> line_shift;
    l2cache_invalidate_range(first, first + run_lines(size));
}

void l2cache_invalidate() { l2cache_invalidate_range(0, l2_lines); }

uint32_t l3cache_invalidate_range(uint64_t first, uint64_t last) {
    invalidate_lines(asi::ecache_tag, first, last, l3_lines, l3_way_shift, l3_tag_write);
    return 1;
}

void l3cache_invalidate_some(uint64_t size, uint64_t pa) {
    const uint64_t first = (pa & l3_line_mask) >> line_shift;
    l3cache_invalidate_range(first, first + run_lines(size));
}

void l3cache_invalidate() { l3cache_invalidate_range(0, l3_lines); }

void l2cache_flush_line(uint64_t pa) {
    flush_ways(asi::l2_tag, pa & l2_index_mask, l2_way_shift, l2_flush);
}

void l3cache_flush_line(uint64_t pa) {
    flush_ways(asi::ecache_tag, pa & l3_line_mask, l3_way_shift, l3_flush);
}

}  // namespace fw
