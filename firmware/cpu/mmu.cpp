#include "cpu/mmu.h"

#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"

namespace fw {

namespace {

constexpr uint64_t tag_access = 0x30;
constexpr uint32_t full_entries = 16;  // fully associative, at entry * 8
constexpr uint64_t set_base = 0x20000;
constexpr uint64_t set_stride = 0x10000;
constexpr uint64_t page = 0x2000;
constexpr uint32_t dtlb_set_entries = 512;
constexpr uint64_t dcu_immu = 1u << 2;
constexpr uint64_t dcu_dmmu = 1u << 3;

// An instruction-MMU write: the instruction stream is flushed before the barrier.
void immu_write(uint32_t space, uint64_t addr, uint64_t value) {
    stxa(addr, space, value);
    flush(0);
    membar_sync();
}

void clear_full_entries(uint32_t space) {
    for (uint32_t i = 0; i < full_entries; ++i) {
        write_sync(space, uint64_t{i} * 8, 0);
    }
}

uint32_t mmu_enable(uint64_t bit) {
    write_sync(asi::dcu_control, 0, read_sync(asi::dcu_control) | bit);
    const uint64_t seen = read_sync(asi::dcu_control);
    if ((seen & bit) == 0) {
        Error_func("\t%s\n\texpected %L\n\tobserved %L\n\tXOR      %L\n", addr_of(mmu_err_txt[0]),
                   seen | bit, seen, bit);
        return 2;
    }
    return 1;
}

}  // namespace

// Each set-associative entry is written with a tag of its own page, so that no two entries of a
// set hold the same tag while they are cleared.
uint32_t immu_init() {
    immu_write(asi::immu, tag_access, 0);
    clear_full_entries(asi::itlb_data_access);
    const uint32_t n = cpu_impl() == impl::zelvan ? 0x200 : 0x80;
    for (uint32_t i = 0; i < n; ++i) {
        immu_write(asi::immu, tag_access, page * i);
        write_sync(asi::itlb_data_access, set_base + uint64_t{i} * 8, 0);
    }
    return 1;
}

uint32_t dmmu_init() {
    write_sync(asi::dmmu, tag_access, 0);
    clear_full_entries(asi::dtlb_data_access);
    const uint32_t tlbs = cpu_impl() == impl::ostrel ? 1 : 2;
    for (uint32_t t = 0; t < tlbs; ++t) {
        for (uint32_t i = 0; i < dtlb_set_entries; ++i) {
            write_sync(asi::dmmu, tag_access, page * i);
            write_sync(asi::dtlb_data_access, set_base + set_stride * t + uint64_t{i} * 8, 0);
        }
    }
    return 1;
}

uint32_t immu_enable() { return mmu_enable(dcu_immu); }
uint32_t dmmu_enable() { return mmu_enable(dcu_dmmu); }

}  // namespace fw
