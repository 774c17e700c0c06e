// What the memory commands make sure of before they touch an SC-given virtual address, and the
// recovery point their loops run in.
#include "board/halvex.h"
#include "cpu/model.h"
#include "start/identity.h"

namespace fw {

namespace {

constexpr uint32_t full_entries = 16;  // fully associative, at entry * 8
constexpr uint64_t set_base = 0x20000;
constexpr uint64_t set_stride = 0x10000;
constexpr uint32_t set_entries = 512;
constexpr uint64_t tte_valid = uint64_t{1} << 63;
constexpr uint64_t tte_global = 1;
constexpr uint32_t tte_size_shift = 61;
constexpr uint64_t context_mask = 0x1fff;

uint64_t page_of(uint64_t data) { return page_8k << (3 * ((data >> tte_size_shift) & 3)); }

// The page size of the entry at data-access address `at` when it maps `va` in context 0, else 0.
uint64_t entry_page(uint64_t at, uint64_t va) {
    const uint64_t data = ldxa(at, asi::dtlb_data_access);
    if ((data & tte_valid) == 0) {
        return 0;
    }
    const uint64_t tag = ldxa(at, asi::dtlb_tag_read);
    const uint64_t page = page_of(data);
    const bool context_ok = (data & tte_global) != 0 || (tag & context_mask) == 0;
    return context_ok && (tag & ~(page - 1)) == (va & ~(page - 1)) ? page : 0;
}

// The size of a page the data TLB holds for `va`, or 0.
uint64_t mapped_page(uint64_t va) {
    for (uint32_t e = 0; e < full_entries; ++e) {
        if (const uint64_t page = entry_page(uint64_t{e} * 8, va); page != 0) {
            return page;
        }
    }
    const uint32_t parts = cpu_impl() == impl::ostrel ? 1 : 2;
    for (uint32_t t = 0; t < parts; ++t) {
        for (uint32_t e = 0; e < set_entries; ++e) {
            const uint64_t at = set_base + set_stride * t + uint64_t{e} * 8;
            if (const uint64_t page = entry_page(at, va); page != 0) {
                return page;
            }
        }
    }
    return 0;
}

}  // namespace

bool dtlb_maps_range(uint64_t va, uint64_t len) {
    const uint64_t end = va + len;
    for (uint64_t a = va; a < end;) {
        const uint64_t page = mapped_page(a);
        if (page == 0) {
            return false;
        }
        a = (a & ~(page - 1)) + page;
    }
    return true;
}

uint32_t halvex_guarded(recovery_fn fn, uint64_t arg) {
    const uint64_t rc = recovery_call(fn, arg);
    if (rc != 1) {
        disable_interrupts();
        return 2;
    }
    return 1;
}

}  // namespace fw
