/*
 * Decides what a data access in the primary context meets: a physical address, a trap or no
 * simulated memory. look_up_data() makes the decision for one address and translate_data() adds
 * the register load that goes with a trap. The two range queries only inspect the TLB, the bus and
 * the caches.
 */
#include "platform/sim/translate.h"

#include "hw/hw.h"
#include "platform/sim/board.h"
#include "platform/sim/cache_model.h"
#include "platform/sim/cpu.h"

namespace sim {

namespace {

constexpr uint64_t dcu_dmmu_enable = 1u << 3;
constexpr uint64_t page_mask_8k = ~uint64_t{0x1fff};

// The control register's value as its register reads it (stuck bits applied on every write).
bool dmmu_on(processor& cpu) { return (cpu.caches().dcu & dcu_dmmu_enable) != 0; }

}  // namespace

data_translation look_up_data(processor& cpu, uint64_t va, bool store) {
    if (!dmmu_on(cpu)) {
        return {va, 0};
    }
    tlb& t = cpu.dtlb();
    // A hit marks the entry used even if the store is then refused.
    const auto hit = t.lookup(va, t.primary_context & tag_context_mask);
    if (!hit) {
        return {0, fast_data_mmu_miss};
    }
    if (store && (hit->data & tte::writable) == 0) {
        return {0, fast_data_protection};
    }
    return {hit->pa, 0, true};
}

data_translation translate_data(processor& cpu, uint64_t va, bool store) {
    const data_translation t = look_up_data(cpu, va, store);
    if (t.trap != 0) {
        tlb& d = cpu.dtlb();
        // Prepares the tag for a refill through data_in(): address 0x12345678 in context 5 gives
        // 0x12344005.
        d.tag_access = (va & page_mask_8k) | (d.primary_context & tag_context_mask);
    }
    return t;
}

bool translates_whole(processor& cpu, uint64_t va, uint64_t bytes) {
    if (!dmmu_on(cpu)) {
        return true;
    }
    const tlb& t = cpu.dtlb();
    return t.one_entry_maps(va, bytes, t.primary_context & tag_context_mask);
}

bool has_no_memory(processor& cpu, uint64_t va, uint64_t bytes) {
    if (dmmu_on(cpu)) {
        const tlb& t = cpu.dtlb();
        return !t.maps_any(va, bytes, t.primary_context & tag_context_mask);
    }
    if (cpu.board_touches(va, bytes)) {
        return false;
    }
    const cache_state& c = cpu.caches();
    if (c.ecache_data.empty() && c.l2_data.empty()) {
        return true;  // nothing committed to a cache: no line answers anywhere
    }
    constexpr uint64_t line = 64;
    // Comparing the distance from va, not a with va + bytes, keeps the loop right when that sum
    // wraps at the top of the address space.
    for (uint64_t a = va; a - va < bytes; a += line) {
        if (cached_line(cpu, a)) {
            return false;
        }
    }
    return true;
}

}  // namespace sim
