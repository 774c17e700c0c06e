// Park, release and core identity through the chip's core-control registers.
#include "cpu/core_control.h"

#include "hw/hw.h"
#include "start/identity.h"

namespace fw {

namespace {
// Implementation numbers from 0x18 on carry two cores per chip; the single-core models have no
// core-control registers at all.
constexpr uint32_t first_two_core_impl = 0x18;
constexpr uint64_t mask_bits = 0xff;
constexpr uint64_t both_cores = 3;

bool two_core_chip() { return cpu_impl() >= first_two_core_impl; }

uint64_t read_core_running() { return ldxa(core_ctl::running, asi::core_control); }

uint32_t sibling_mask() { return is_core0() == 1 ? 2 : 1; }
}  // namespace

uint32_t cmp_park_core(uint32_t mask) {
    const uint64_t park = mask & mask_bits;
    if (!two_core_chip() || (park & (sibling_mask() ^ both_cores)) != 0) {
        return 2;
    }
    membar_sync();
    const uint64_t v = read_core_running() & ~park;
    stxa(core_ctl::running, asi::core_control, v);
    membar_sync();
    flush(0);
    // The chip stops the parked core at its next instruction boundary; give it time to get
    // there before the caller touches what the two cores share.
    for (uint32_t turn = 0; turn < core_ctl::park_settle_turns; ++turn) {
        membar_sync();
    }
    membar_sync();
    return read_core_running() == v ? 1 : 2;
}

uint32_t cmp_unpark_core(uint32_t mask) {
    if (!two_core_chip()) {
        return 2;
    }
    membar_sync();
    const uint64_t v = read_core_running() | (mask & mask_bits);
    stxa(core_ctl::running, asi::core_control, v);
    membar_sync();
    return read_core_running() == v ? 1 : 2;
}

uint32_t is_core0() { return get_cid() < 2 ? 1 : 0; }

uint32_t cmp_other_core_running() {
    if (!two_core_chip()) {
        return 0;
    }
    return ldxa(core_ctl::running_status, asi::core_control) == both_cores ? 1 : 0;
}

uint32_t cmp_park_other_core() { return cmp_park_core(sibling_mask()); }

uint32_t cmp_unpark_other_core() { return cmp_unpark_core(sibling_mask()); }

}  // namespace fw
