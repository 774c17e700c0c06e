/*
 * Turns caches on by changing one bit in a control register, and empties the data and write caches
 * by storing through diagnostic address spaces. The enables read the register and write it back,
 * so its other settings survive. The clears walk fixed address ranges, and the processor model
 * decides which arrays are written. No enable clears its cache, so a caller that needs empty tags
 * must run the clear itself.
 */
#include "cpu/cache.h"

#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t dcu_icache = 1u << 0;
constexpr uint64_t dcu_dcache = 1u << 1;
constexpr uint64_t l2cr_disable = 1u << 8;
// Built from a 64-bit one, since bit 39 lies outside a 32-bit constant.
constexpr uint64_t l3cr_disable = uint64_t{1} << 39;
constexpr uint64_t feature_l2_off = 1u << 12;
constexpr uint64_t feature_l3_off = 1u << 14;
constexpr uint64_t l3_error_enables = 0xB;

// Data cache: 8 KB of data in doublewords (a second 8 KB at 0x10000 on Zelvan), 2048 tags and
// snoop tags of 32-byte lines, four ways of 512 micro-tags with the way in address bits 15:14.
constexpr uint32_t dcache_doublewords = 0x2000;
constexpr uint64_t dcache_high_half = 0x10000;
constexpr uint32_t dcache_lines = 0x800;
constexpr uint64_t dcache_line = 0x20;
constexpr uint32_t utag_ways = 4;
constexpr uint32_t utag_entries = 512;
constexpr uint64_t utag_index_mask = 0x3FE0;
constexpr uint32_t utag_way_shift = 14;
// Write cache: 32 entries of 64 bytes, the valid bits in two halves 0x1000 apart.
constexpr uint32_t wcache_entries = 32;
constexpr uint64_t wcache_entry = 0x40;
constexpr uint64_t wcache_high_half = 0x1000;

void dcu_set(uint64_t bits) { write_sync(asi::dcu_control, 0, read_sync(asi::dcu_control) | bits); }

void clear_lines(uint32_t space) {
    for (uint32_t i = 0; i < dcache_lines; ++i) {
        write_sync(space, dcache_line * i, 0);
    }
}

}  // namespace

uint32_t icache_enable() {
    dcu_set(dcu_icache);
    return 1;
}

void dcache_enable() { dcu_set(dcu_dcache); }

void dcache_invalidate() { clear_lines(asi::dcache_tag); }

uint32_t dcache_init() {
    const bool zelvan = cpu_impl() == impl::zelvan;
    for (uint32_t i = 0; i < dcache_doublewords; ++i) {
        write_sync(asi::dcache_data, uint64_t{8} * i, 0);
        // The offset peaks at 0xFFF8, so OR-ing in 0x10000 reaches the second half without
        // overlap.
        if (zelvan) {
            write_sync(asi::dcache_data, (uint64_t{8} * i) | dcache_high_half, 0);
        }
    }
    clear_lines(asi::dcache_tag);
    clear_lines(asi::dcache_snoop_tag);
    dcache_microtag_init();
    return 1;
}

// The ways of one index need different micro-tags, so each gets its own number rather than zero.
// Way 2, entry 3 is address 0x8060 and receives 2.
void dcache_microtag_init() {
    for (uint32_t w = 0; w < utag_ways; ++w) {
        for (uint32_t e = 0; e < utag_entries; ++e) {
            const uint64_t addr =
                ((dcache_line * e) & utag_index_mask) | (uint64_t{w} << utag_way_shift);
            write_sync(asi::dcache_utag, addr, w);
        }
    }
}

void l2cache_enable() {
    // The mask is 64 bits wide, so its complement keeps the upper half of the register.
    write_sync(asi::l2_control, 0, read_sync(asi::l2_control) & ~l2cr_disable);
}

void l3cache_enable() {
    write_sync(asi::ecache_control, 0, read_sync(asi::ecache_control) & ~l3cr_disable);
}

// A set bit means off: 0x1000 gives 0 here but 1 for the third level.
uint32_t l2cache_is_L2_enabled(uint64_t features) {
    return (features & feature_l2_off) == 0 ? 1 : 0;
}
uint32_t l3cache_is_L3_enabled(uint64_t features) {
    return (features & feature_l3_off) == 0 ? 1 : 0;
}

void l3cache_error_enable() {
    // Replaces the whole register without merging, so enables outside 0xB are dropped.
    write_sync(asi::error_enable, 0, l3_error_enables);
    tprintf("L3$ Error Enable Reg: %L\n", read_sync(asi::error_enable));
}

void wcache_invalidate() {
    if (cpu_impl() == impl::zelvan) {
        zelvan_wcache_invalidate();
        return;
    }
    // Both valid halves are cleared for each entry; the last, 31, uses 0x7C0 and 0x17C0.
    for (uint32_t i = 0; i < wcache_entries; ++i) {
        const uint64_t addr = wcache_entry * i;
        write_sync(asi::wcache_valid, addr, 0);
        write_sync(asi::wcache_valid, addr | wcache_high_half, 0);
        write_sync(asi::wcache_tag, addr, 0);
        write_sync(asi::wcache_snoop, addr, 0);
    }
}

void zelvan_wcache_invalidate() {
    for (uint32_t i = 0; i < wcache_entries; ++i) {
        write_sync(asi::wcache_valid, wcache_entry * i, 0);
    }
}

}  // namespace fw
