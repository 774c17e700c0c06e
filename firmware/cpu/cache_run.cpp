// The run from the cache: the destination cache of the model, the set-up that installs and maps
// a routine there (parking core 1 of a Zelvan while it runs), the clean-up that removes it, and
// the external-cache geometry the installers and flushes read.
#include "cpu/cache_run.h"

#include "cpu/cache.h"
#include "cpu/cache_diag.h"
#include "cpu/core_control.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "dcb/dcb.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/printf.h"

namespace fw {

namespace {

namespace F = cache_run_flag;

constexpr uint32_t core1_mask = 2;
constexpr uint64_t core0_running = 1;
constexpr uint64_t core1_running = 2;
constexpr uint32_t first_core1_pid = 2;

using namespace cache_diag;

// The third-level tag states the clean-up reads and writes at index 0.
constexpr uint64_t l3_state_mask = 7;
constexpr uint64_t l3_state_kept = 5;
constexpr uint64_t l3_first_victim_state = 2;

struct ecache_geometry {
    uint32_t impl;
    uint64_t size;
    uint64_t line_shift;
    uint64_t tag_mask;
    uint64_t index_mask;
    uint64_t state_mask;
};

// The external cache of each model: 8 MB with 512-byte lines of eight 64-byte sub-blocks on the
// Ostrels, 8 MB with 128-byte lines of two sub-blocks on Dravin, and Zelvan's 32 MB third-level
// cache of 64-byte lines. The index keeps 32-byte halves (the unit of the staging commit); the
// tag holds the address bits above the index; three state bits per sub-block.
constexpr ecache_geometry geometries[] = {
    {impl::ostrel, 0x800000, 9, 0x7FFFF800000, 0x7FFFE0, 0xFFFFFF},
    {impl::ostrel_plus, 0x800000, 9, 0x7FFFF800000, 0x7FFFE0, 0xFFFFFF},
    {impl::dravin, 0x800000, 7, 0x7FFFF800000, 0x7FFFE0, 0x3F},
    {impl::zelvan, 0x2000000, 6, 0xFFFFF000000, 0x7FFFC0, 0x7},
};

// Clean-up of a third-level run: the ways of index 0 not in state 5 get a victim state (2 for the
// first, 0 for the rest), then one cacheable load from memory.
void l3_release_index0() {
    uint64_t victim = l3_first_victim_state;
    for (uint32_t w = 0; w < cache_ways; ++w) {
        const uint64_t way = uint64_t{w} << l3_way_shift;
        if ((read_sync(asi::ecache_tag, way) & l3_state_mask) != l3_state_kept) {
            write_sync(asi::ecache_tag, way | l3_tag_write, victim);
            victim = 0;
        }
    }
    read_sync(asi::phys_cached, 0);
}

}  // namespace

void ecache_geometry_init() {
    const uint32_t model = cpu_impl();
    for (const ecache_geometry& g : geometries) {
        if (g.impl == model) {
            post_bss_record& b = my_bss();
            b.ec_size = g.size;
            b.ec_line_shift = g.line_shift;
            b.ec_tag_mask = g.tag_mask;
            b.ec_index_mask = g.index_mask;
            b.ec_state_mask = g.state_mask;
        }
    }
}

uint32_t select_dest_cache() {
    if (cpu_impl() != impl::zelvan) {
        return dest_cache::ecache;
    }
    const uint64_t features = dcb_get_ostrel_features(get_pid());
    if (l2cache_is_L2_enabled(features) != 0) {
        return dest_cache::l2;
    }
    return l3cache_is_L3_enabled(features) != 0 ? dest_cache::l3 : dest_cache::none;
}

void setup_for_cache_run(uint64_t routine, uint64_t size, uint8_t* flags, uint64_t* entry,
                         const char* name) {
    *flags = 0;
    if (cpu_impl() == impl::zelvan) {
        const uint64_t running = read_sync(asi::core_control, core_ctl::running_status);
        if (get_pid() >= first_core1_pid && (running & core0_running) != 0) {
            *flags = F::setup_done | F::skipped;
            return;
        }
        if ((running & core1_running) != 0) {
            *flags |= F::core1_parked;
            cmp_park_core(core1_mask);
        }
    }
    switch (select_dest_cache()) {
        case dest_cache::none:
            *entry = routine;
            *flags |= F::in_place;
            break;
        case dest_cache::ecache:
            copy_2_ecache(routine, size, cache_run_addr);
            *entry = cache_run_addr;
            break;
        case dest_cache::l2:
            copy_2_l2cache(routine, size, cache_run_addr, 0);
            *entry = cache_run_addr;
            break;
        case dest_cache::l3:
            copy_2_l3cache(routine, size, cache_run_addr);
            *entry = cache_run_addr;
            break;
        default:
            printf(
                "WARNING: Unknown destination cache enum. Function \"%s\" will run from "
                "flash PROM, not from cache.\n",
                addr_of(name));
            *entry = routine;
            break;
    }
    *flags |= F::setup_done;
}

void cleanup_after_cache_run(uint64_t size, uint8_t* flags, uint32_t full, const char*) {
    if ((*flags & F::setup_done) == 0) {
        printf("WARNING: multiple calls to invalidate E$, L2$, or L3$\n");
    }
    if ((*flags & F::in_place) == 0) {
        stxa(cache_run_addr, asi::dtlb_demap, 0);
        stxa(cache_run_addr, asi::itlb_demap, 0);
        flush(cache_run_addr);
        membar_sync();
    }
    switch (select_dest_cache()) {
        case dest_cache::ecache:
            full != 0 ? ecache_invalidate() : ecache_invalidate_some(size, cache_run_addr);
            break;
        case dest_cache::l2:
            if (full != 0) {
                l2cache_invalidate();
                l3cache_invalidate();
            } else {
                l2cache_invalidate_some(size, cache_run_addr);
                l3cache_invalidate_some(size, cache_run_addr);
            }
            break;
        case dest_cache::l3:
            l3_release_index0();
            full != 0 ? l3cache_invalidate() : l3cache_invalidate_some(size, cache_run_addr);
            break;
        default:
            break;
    }
    if ((*flags & F::core1_parked) != 0) {
        cmp_unpark_core(core1_mask);
    }
    *flags = 0;
}

}  // namespace fw
