#include "platform/sim/translate.h"

#include "hw/hw.h"
#include "platform/sim/cpu.h"

namespace sim {

namespace {

constexpr uint64_t dcu_dmmu_enable = 1u << 3;
constexpr uint64_t page_mask_8k = ~uint64_t{0x1fff};

bool dmmu_on(processor& cpu) {
    uint64_t dcu = 0;
    return cpu.internal_registers().read(fw::asi::dcu_control, 0, dcu) &&
           (dcu & dcu_dmmu_enable) != 0;
}

}  // namespace

data_translation look_up_data(processor& cpu, uint64_t va, bool store) {
    if (!dmmu_on(cpu)) {
        return {va, 0};
    }
    tlb& t = cpu.dtlb();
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
        d.tag_access = (va & page_mask_8k) | (d.primary_context & tag_context_mask);
    }
    return t;
}

}  // namespace sim
