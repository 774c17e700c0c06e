// SSM mode: the node numbers in the system-bus configuration of the node's processors and PCI I/O
// controllers, and the coherent-memory bit of the processor's memory decoding registers.
#include "board/mapping.h"
#include "board/topology.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// Clear bits here, 0 and 14:3, are exactly those ssm_value fills in, so stale node numbers cannot
// be ORed into new ones.
constexpr uint64_t kept_bits = 0xffffffffffff8006;
constexpr uint64_t cmr_bit = 0x0010000000000000;
constexpr uint64_t decoding_checked = 0x801fffffffffff00;
constexpr uint64_t decoding_reg = 0x10;
constexpr uint8_t pstat_left_out = 0x0b;
constexpr uint8_t ssm_ptypes[] = {2, 3, 4, 0x0e, 5, 0x0f, 6};

// Bit 0 set, 2 x node in bits 8:3, 2 x (node + 1) in bits 14:9; bits 2:1 and 63:15 kept.
uint64_t ssm_value(uint64_t old, uint32_t node) {
    // Node 3 with an old value of 0 gives 0x1 | 0x30 | 0x1000 = 0x1031. The masks confine each
    // field: for node 31 the second product is 0x8000, which is masked to 0 instead of spilling
    // into bit 15.
    return (old & kept_bits) | 1 | ((uint64_t{node} << 4) & 0x1f8) |
           ((uint64_t{node + 1} << 10) & 0x7e00);
}

// The caller must rule out no_addr first, because the descriptor is read here without a check.
bool takes_part(uint64_t d) {
    const uint8_t type = table_ld8(d, spd::ptype);
    bool io = false;
    for (const uint8_t t : ssm_ptypes) {
        io = io || t == type;
    }
    return io && table_ld8(d, spd::agent) == 1 && table_ld8(d, spd::pstat) != pstat_left_out;
}

// Stops at the first register that reads back differently; ports handled before it keep their new
// value.
uint32_t setup_controllers(uint32_t node) {
    for (uint32_t port = 0; port < ports_per_slot; ++port) {
        const uint64_t d = get_spd_addr(node, port);
        if (d == no_addr || !takes_part(d)) {
            continue;
        }
        const uint64_t r = get_scorveldev_config_space(node, port) + ioc::csr;
        const uint64_t written = ssm_value(ldxa(r, asi::phys_io), node);
        stxa(r, asi::phys_io, written);
        const uint64_t seen = ldxa(r, asi::phys_io);
        if (seen != written) {
            // The last argument, the XOR, has a one in each bit that did not take.
            Error_func(scorvel_config_err_txt, node, port, written, seen, written ^ seen);
            return 2;
        }
        tprintf("Turn on ssm mode for tavrik node = %d aid = %d\n", node, port);
    }
    return 1;
}

}  // namespace

uint32_t setup_ssm(uint32_t master_aid) {
    const uint32_t pid = get_pid();
    const uint32_t node = get_nodeid();
    // Any other ssm value counts as success, with no register touched.
    if (dcb_get_ssm(pid) != 1) {
        return 1;
    }
    const uint32_t aid = get_aid();
    // The agent comparison comes first, so other processors never write the controllers. A
    // controller failure returns before this processor's own configuration changes.
    if (master_aid == aid && setup_controllers(node) == 2) {
        return 2;
    }
    tprintf("Turn on ssm mode for cpu!\n");
    const uint64_t written = ssm_value(ldxa(0, asi::sysbus_config), node);
    stxa(0, asi::sysbus_config, written);
    // The store has to complete before the read-back can be judged.
    membar_sync();
    membar_sync();
    const uint64_t seen = ldxa(0, asi::sysbus_config);
    if (seen != written) {
        Error_func(scorvel_config_err_txt, node, aid, written, seen, written ^ seen);
        return 2;
    }
    const uint64_t own = spd_p[pid];
    for (uint32_t bank = 0; bank < spd::banks; ++bank) {
        // A bank of size zero or without good status is skipped, so it cannot fail the call.
        if (table_ld16(own, spd::bank_size + 2 * bank) == 0 ||
            table_ld8(own, spd::bank_stat + bank) != status_good) {
            continue;
        }
        const uint64_t reg = decoding_reg + 8 * bank;
        // ORing into the current value keeps the bank's address decoding; bank 2, for example, is
        // at 0x10 + 16 = 0x20.
        const uint64_t value = ldxa(reg, asi::mem_controller) | cmr_bit;
        stxa(reg, asi::mem_controller, value);
        const uint64_t back = ldxa(reg, asi::mem_controller) & decoding_checked;
        if (back != value) {
            Error_func(memory_control_register_err_txt, addr_of("Memory Decoding Register"), reg,
                       value, back, value ^ back);
            // Banks already done keep the bit set.
            return 2;
        }
        tprintf("CMR is now turned on for CPU = %d, bank = %d  \n", aid, bank);
    }
    return 1;
}

}  // namespace fw
