// The subtests of "PELLUX System Register Tests": node number, scratch register and the
// CPU-to-SC interrupt, each on the chip of the running processor's own expander.
#include "board/topology.h"
#include "dcb/dcb.h"
#include "exp/pellux/pellux.h"
#include "exp/pellux/pellux_messages.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

const uint32_t pellux_bss_patterns[pellux_pattern_count] = {
    0xffffffff, 0xffff0000, 0xff00ff00, 0xf0f0f0f0, 0xcccccccc, 0xaaaaaaaa,
    0x55555555, 0x33333333, 0x0f0f0f0f, 0x00ff00ff, 0x0000ffff, 0x00000000,
};

namespace {

constexpr uint32_t node_bits = 0x1f;
constexpr uint32_t scratch_mask = 0xffffffff;
constexpr uint32_t cage_base_mask = 0x00ffffff;

// The value a processor sends the SC: its expander number in bits 7:3, agent-id bit 3 in bit 2
// and agent-id bits 1:0 in bits 1:0, so the SC can tell which processor interrupted it.
uint32_t cpu2sc_value(uint32_t aid) {
    return (((aid & 0x3e0) >> 2) | ((aid & 8) >> 1) | (aid & 3)) & 0xff;
}

}  // namespace

uint32_t pellux_node_compare_test(uint16_t) {
    const uint32_t aid = get_aid();
    const uint32_t node = get_nodeid();
    uint64_t addr = 0;
    if (get_pellux_sysreg_addr(aid, PELLUX_NODE_NUMBER, &addr) != 0) {
        Error_func(pellux_node_addr_failed_txt);
        return 2;
    }
    const uint32_t value = static_cast<uint32_t>(lduwa(addr, asi::phys_io));
    if (node == (value & node_bits)) {
        vprintf(pellux_node_passed_txt);
        return 1;
    }
    Error_func(pellux_node_err_txt, node, value, node ^ value);
    return 2;
}

uint32_t pellux_scratch_test(uint16_t) {
    const uint32_t aid = get_aid();
    uint32_t slot = 0;
    if (get_slot(aid, &slot) != 0) {
        Error_func(pellux_test_slot_failed_txt);
        return 2;
    }
    uint64_t addr = 0;
    if (get_pellux_sysreg_addr(aid, PELLUX_SCRATCH, &addr) != 0) {
        Error_func(pellux_scratch_addr_failed_txt);
        return 2;
    }
    uint32_t mask = scratch_mask;
    // A slot-1 board has no scratch register; the I/O-cage base stands in for it.
    if (slot == 1) {
        if (get_pellux_sysreg_addr(aid, PELLUX_IO_CAGE_BASE, &addr) != 0) {
            Error_func(pellux_cage_addr_failed_txt);
            return 2;
        }
        mask = cage_base_mask;
    }
    for (const uint32_t pattern : pellux_bss_patterns) {
        stwa(addr, asi::phys_io, pattern);
        const uint32_t observed = static_cast<uint32_t>(lduwa(addr, asi::phys_io)) & mask;
        const uint32_t expected = pattern & mask;
        if (observed != expected) {
            Error_func(pellux_scratch_err_txt, expected, observed, expected ^ observed);
            return 2;
        }
    }
    vprintf(pellux_scratch_passed_txt);
    return 1;
}

uint32_t pellux_cpu2sc_test(uint16_t) {
    const uint32_t aid = get_aid();
    const uint32_t node = get_nodeid();
    // tp1: the expanders the SC has in use, one bit per node; their chips are left alone.
    const uint64_t in_use = dcb_get_tp1(get_pid()) & 0xffffffff;
    if (((in_use >> (node % 32)) & 1) != 0) {
        vprintf(pellux_expander_in_use_txt, node);
        return 1;
    }
    uint64_t addr = 0;
    if (get_pellux_sysreg_addr(aid, PELLUX_CPU2SC_INT, &addr) != 0) {
        Error_func(pellux_cpu2sc_addr_failed_txt);
        return 2;
    }
    // Whether the interrupt arrived is for the SC to check.
    stwa(addr, asi::phys_io, cpu2sc_value(aid));
    return 1;
}

}  // namespace fw
