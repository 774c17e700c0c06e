// Identification and the bring-up subtest "PCI IOC Register Initialization": the interconnect
// side, each leaf's PCI control and configuration header, the PCI bus reset, IOMMU and
// streaming cache, the interrupt (mondo) registers and the diagnostic RAMs.
#include "board/mapping.h"
#include "cpu/features.h"
#include "hw/hw.h"
#include "io/tavrik/tavrik.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

// Takes a controller from identification to a state with errors armed, interrupts idle and its
// RAMs zeroed. Probing the device ID sets the two identity variables below, and the later steps
// choose register values, tables and RAM layouts by them, so it has to come first. The
// interconnect side is then set up once, and each following stage runs for leaf A and leaf B
// before the next stage begins. Steps write registers, read them back and report differences; 1
// means pass and 2 means failure. A failure is remembered while the remaining stages still run.
int32_t ioc_is_an_morrin = 0;
int32_t ioc_morrin_rev = 0;

// Returns to the state before any probe, in which morrin() is false and the Tavrik values are
// chosen.
void reset_ioc_identity() {
    ioc_is_an_morrin = 0;
    ioc_morrin_rev = 0;
}

namespace {

// Drops the low 27 bits, so the agent number in bits 21:17 and the revision in bits 3:0 cannot
// disturb the comparison of IDs.
constexpr uint64_t id_mask = 0xfffffffff8000000;
constexpr uint64_t tavrik_id = 0xfc00000000000000;
constexpr uint64_t morrin_id = 0xfc23288248000000;
constexpr uint32_t agent_bits = 0x1f;
constexpr unsigned id_agent_shift = 17;
constexpr unsigned csr_agent_shift = 20;

constexpr uint64_t afsr_logged = 0xf800000000000000;
constexpr uint64_t ecc_on = 0xe000000000000000;
constexpr uint64_t ecc_on_quiet = 0xc000000000000000;
constexpr uint64_t control_tavrik = 0x7c00000000003ff7;
constexpr uint64_t control_morrin = 0x78000000000fc3f7;
using tavrik_xfer::route_internal;
constexpr uint64_t interrupt_status_bits = 0xffffff;

// PCI control and status: the value bring-up leaves, the upper word's error bits, and the bits
// the read-back ignores: arbitration state 50:48 and the bus-speed bits.
constexpr uint64_t csr_run = 0x20f013f;
// Differs from csr_run only in bits 5:4, which stay 0 here. Both values include csr_bus_reset,
// which tavrik_pci_reset removes in its second write.
constexpr uint64_t csr_run_morrin_a = 0x20f010f;
constexpr uint64_t csr_errors = 0xffffffff00000000;
constexpr uint64_t csr_bus_reset = 0x100;
constexpr uint64_t csr_arbitration = uint64_t{7} << 48;
constexpr uint64_t csr_speed_a = uint64_t{1} << 33;
constexpr uint64_t csr_speed_morrin = uint64_t{3} << 32;
// The reset is held for 50,000 ticks, read between inner loops of 1,000 iterations; a tick
// counter that never gets there ends the hold after this many rounds.
constexpr uint64_t reset_hold_ticks = 50000;
constexpr uint32_t reset_hold_inner = 1000;
// With 1,000 iterations a round, the hold gives up after 1,048,576 inner waits.
constexpr uint32_t reset_hold_rounds = 1u << 20;

// Interrupt map registers: the running processor's target fields.
constexpr unsigned map_iid_shift = 26;
constexpr unsigned map_node_shift = 21;
constexpr unsigned map_agent_shift = 6;

// Answers for the controller probed last, so probe a controller before running steps on it.
bool morrin() { return ioc_is_an_morrin != 0; }

constexpr uint32_t both_leaves[] = {'A', 'B'};

// A register written, optionally followed by a barrier, and read back against `expected`.
bool write_check(uint64_t addr, uint64_t value, uint64_t expected, const char* label,
                 bool sync = false) {
    // The value and the expected read-back are separate because some registers clear on writing
    // ones: the error log is written with its own contents and must then read 0.
    stxa(addr, asi::phys_io, value);
    if (sync) {
        membar_sync();
    }
    const uint64_t seen = ldxa(addr, asi::phys_io);
    if (seen != expected) {
        TavrikError_func(label, addr, expected, seen);
        return false;
    }
    return true;
}

// Example for leaf A of a Tavrik: 0x00010002020f013f loses bits 48 and 33 and becomes 0x20f013f,
// equal to csr_run. On leaf B bit 33 would stay and fail the comparison. Error bits outside the
// masked ones stay visible, so they must read 0.
uint64_t csr_masked(uint64_t value, uint32_t leaf) {
    value &= ~csr_arbitration;
    if (morrin()) {
        value &= ~csr_speed_morrin;
    } else if (leaf == 'A') {
        value &= ~csr_speed_a;
    }
    return value;
}

// The streaming-cache RAMs of the two chips.
struct stc_geometry {
    // Offsets are relative to the leaf's register base. The data and status sizes are in bytes and
    // are walked in steps of 8; tags is a number of entries, tag_step bytes apart.
    uint64_t data;
    uint64_t data_bytes;
    uint64_t status;
    uint64_t status_bytes;
    uint32_t tags;
    uint64_t tag_step;
};
constexpr stc_geometry stc_tavrik = {0xb000, 0x400, 0xb800, 0x100, 16, 8};
// Fewer tags but wider spacing: the last page tag is at 0xba00 + 7 * 0x20 = 0xbae0, still below
// the line tags at 0xbb00.
constexpr stc_geometry stc_morrin = {0xc000, 0x800, 0xd000, 0x200, 8, 0x20};
constexpr uint64_t stc_page_tags = 0xba00;
constexpr uint64_t stc_line_tags = 0xbb00;

// Zero one diagnostic entry and check it.
bool clear_entry(uint64_t addr, const char* label) {
    stxa(addr, asi::phys_io, 0);
    const uint64_t seen = ldxa(addr, asi::phys_io);
    if (seen != 0) {
        TavrikError_func(label, addr, 0, seen);
        return false;
    }
    return true;
}

}  // namespace

// ---- Identification.

uint32_t probe_tavrik_registers(uint64_t base) {
    const uint64_t raw = ldxa(base + tavrik_reg::device_id, asi::phys_io);
    // Cleared before the comparison so that a Morrin probed earlier does not decide the values for
    // this controller. An unknown ID also leaves it 0: the probe returns 2, but later steps use
    // the Tavrik values.
    ioc_is_an_morrin = 0;
    const uint64_t masked = raw & id_mask;
    uint32_t rc = 1;
    if (masked == morrin_id) {
        ioc_is_an_morrin = 1;
        // Set only for a Morrin. After another chip is probed the old revision remains, so read it
        // only behind morrin(). Example: raw ID 0xfc232882480a0004 gives revision 4 and agent 5.
        ioc_morrin_rev = static_cast<int32_t>(raw & 0xf);
    } else if (masked != tavrik_id) {
        TavrikError_func("DeviceID Mismatch", base, tavrik_id, masked);
        rc = 2;
    }
    tprintf("DeviceID Reg 0x%L\n", masked);
    return rc;
}

uint32_t tavrik_test_for_morrin(uint32_t aid) {
    return probe_tavrik_registers(tavrik_regbase(aid));
}

uint32_t verify_tavrik_agentid(uint32_t aid) {
    const uint64_t base = tavrik_regbase(aid);
    // Only the low five bits of aid are compared; the next five are the node number. The device ID
    // holds the agent in bits 21:17 and the CSR in bits 24:20, and both are checked even if the
    // first differs.
    const uint32_t agent = aid & agent_bits;
    uint32_t rc = 1;
    const uint64_t id =
        (ldxa(base + tavrik_reg::device_id, asi::phys_io) >> id_agent_shift) & agent_bits;
    if (id != agent) {
        TavrikError_func("AgentID Mismatch", base, agent, id);
        rc = 2;
    }
    const uint64_t csr =
        (ldxa(base + tavrik_reg::csr, asi::phys_io) >> csr_agent_shift) & agent_bits;
    if (csr != agent) {
        TavrikError_func("AgentID Mismatch", base + tavrik_reg::csr, agent, csr);
        rc = 2;
    }
    return rc;
}

// ---- Bring-up steps.

uint32_t tavrik_scorvel_init(uint32_t aid) {
    const uint64_t base = tavrik_regbase(aid);
    bool ok = tavrik_test_for_morrin(aid) == 1;
    // The call stands left of && so that it runs even when an earlier step has failed. The same
    // order is kept throughout the bring-up steps.
    ok = verify_tavrik_agentid(aid) == 1 && ok;
    // The one failure that ends this function early: none of the error, ECC or interrupt registers
    // below are then written.
    if (config_tavrik_csr(aid) == 2) {
        return 2;
    }
    using namespace tavrik_reg;
    // Both controls are held at 0 while old errors are cleared, and get their armed values only
    // after the AFSRs are clear and ECC is on.
    ok = write_check(base + error_control, 0, 0, "Error Cntl") && ok;
    ok = write_check(base + interrupt_control, 0, 0, "Intr Cntl") && ok;
    const uint64_t logged = ldxa(base + error_log, asi::phys_io);
    ok = write_check(base + error_log, logged, 0, "Error Log") && ok;
    if (morrin()) {
        // These bits are only read, not cleared: any one set counts as a failure.
        const uint64_t pending = ldxa(base + morrin_pending_errors, asi::phys_io);
        if (pending != 0) {
            TavrikError_func("Error Log", base + morrin_pending_errors, 0, pending);
            ok = false;
        }
        ok = write_check(base + morrin_loopback_route, route_internal, route_internal, "Error Log",
                         true) &&
             ok;
    }
    ok = write_check(base + ecc_control, 0, 0, "ECC Cntl") && ok;
    const uint64_t afsrs[] = {ue_afsr, ce_afsr};
    const char* const afsr_labels[] = {"UE AFSR", "CE AFSR"};
    for (unsigned i = 0; i < 2; ++i) {
        const uint64_t a = base + afsrs[i];
        // Bits 63:59 clear by writing ones. Other bits may remain set, so the check looks only at
        // these five: a read of 0x8000000000000003 fails and is reported with 0x3 as the expected
        // value.
        stxa(a, asi::phys_io, afsr_logged);
        const uint64_t seen = ldxa(a, asi::phys_io);
        if ((seen & afsr_logged) != 0) {
            TavrikError_func(afsr_labels[i], a, seen & ~afsr_logged, seen);
            ok = false;
        }
    }
    const uint64_t ecc = ignore_corrected_errors() != 0 ? ecc_on_quiet : ecc_on;
    ok = write_check(base + ecc_control, ecc, ecc, "ECC Cntl") && ok;
    const uint64_t v = morrin() ? control_morrin : control_tavrik;
    ok = write_check(base + error_control, v, v, "Error Cntl", true) && ok;
    ok = write_check(base + interrupt_control, v, v, "Intr Cntl", true) && ok;
    if (morrin()) {
        const uint64_t a = base + morrin_interrupt_status;
        // Writing ones to the low 24 bits clears them; the read-back is masked because the rest of
        // the register is not part of the check.
        stxa(a, asi::phys_io, interrupt_status_bits);
        membar_sync();
        const uint64_t seen = ldxa(a, asi::phys_io) & interrupt_status_bits;
        if (seen != 0) {
            TavrikError_func("Intr Cntl", a, interrupt_status_bits, seen);
            ok = false;
        }
    }
    return ok ? 1 : 2;
}

uint32_t tavrik_pci_reset(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t addr = tavrik_pbmbase(aid, leaf) + tavrik_reg::pci_csr;
    const uint64_t v = morrin() && leaf == 'A' ? csr_run_morrin_a : csr_run;
    uint32_t rc = 1;
    // Starts the reset, as v contains csr_bus_reset, and writes ones to the upper word to clear
    // logged errors. A wrong read-back is recorded, but the hold and the release still follow.
    stxa(addr, asi::phys_io, v | csr_errors);
    uint64_t seen = csr_masked(ldxa(addr, asi::phys_io), leaf);
    if (seen != v) {
        TavrikError_func("PBM CSR", addr, v, seen);
        rc = 2;
    }
    const uint64_t start = rdpr(pr::tick);
    uint32_t rounds = 0;
    while (rdpr(pr::tick) - start < reset_hold_ticks) {
        if (++rounds > reset_hold_rounds) {
            tprintf("ERROR: PBM%c PCI reset hold: tick advanced %d of %d ticks\n", leaf,
                    rdpr(pr::tick) - start, reset_hold_ticks);
            rc = 2;
            // Leaves only the loop: the write below must still release the bus from reset.
            break;
        }
        tavrik_wait(reset_hold_inner);
    }
    // For csr_run this leaves 0x20f003f in the register, for the Morrin leaf A value 0x20f000f.
    stxa(addr, asi::phys_io, v & ~csr_bus_reset);
    seen = csr_masked(ldxa(addr, asi::phys_io), leaf);
    if (seen != (v & ~csr_bus_reset)) {
        TavrikError_func("PBM CSR", addr, v & ~csr_bus_reset, seen);
        rc = 2;
    }
    return rc;
}

uint32_t tavrik_pbm_init(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    // aid carries the node in bits 9:5 and the agent in bits 4:0: 0x25 is node 1, agent 5.
    const uint64_t cfg =
        get_pci_config_space((aid >> 5) & 0x1f, aid & 0x1f, tavrik_leaf_number(leaf));
    const tavrik_reg8* table = tavrik_pbmcsrbase_init;
    if (morrin()) {
        // Revision 1 has a table of its own; all other Morrin revisions share one.
        table = ioc_morrin_rev == 1 ? tavrik_morrin_pbmcsrbase_init_rev1
                                    : tavrik_morrin_pbmcsrbase_init;
    }
    bool ok = tavrik_gen_base8_init(pbm, table) == 1;
    const uint64_t le = tavrik_reg::asi_config;
    ok = tavrik_gen_reg1_init(cfg, 0x40, le, 0, 0, 0xff) == 1 && ok;
    const uint8_t subordinate = morrin() ? 0xff : 0;
    ok = tavrik_gen_reg1_init(cfg, 0x41, le, subordinate, subordinate, 0xff) == 1 && ok;
    ok = tavrik_gen_base2_init(
             cfg, morrin() ? tavrik_morrin_pcicfgbase2_init : tavrik_pcicfgbase2_init) == 1 &&
         ok;
    ok = tavrik_gen_base1_init(
             cfg, morrin() ? tavrik_morrin_pcicfgbase1_init : tavrik_pcicfgbase1_init) == 1 &&
         ok;
    // The bus reset comes after the register and configuration tables have been written, and runs
    // even if one of them failed.
    ok = tavrik_pci_reset(aid, leaf) == 1 && ok;
    return ok ? 1 : 2;
}

uint32_t tavrik_iommu_init(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    return tavrik_gen_base8_init(tavrik_pbmbase(aid, leaf), tavrik_iommubase_init);
}

uint32_t tavrik_stc_init(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    return tavrik_gen_base8_init(tavrik_pbmbase(aid, leaf), tavrik_stcbase_init);
}

uint32_t tavrik_mondo_init(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    const tavrik_int_entry* clr = morrin() ? morrin_int_clr : int_clr;
    const tavrik_int_entry* map = morrin() ? morrin_int_map : int_map;
    uint32_t rc = 1;
    // The tables end at an entry with offset 0. All clear registers are written before any state
    // is examined.
    for (const tavrik_int_entry* e = clr; e->offset != 0; ++e) {
        stxa(pbm + e->offset, asi::phys_io, 0);
    }
    for (const tavrik_int_entry* e = clr; e->offset != 0; ++e) {
        const uint64_t state_reg = pbm + e->state_offset;
        // Each interrupt has a two-bit state within a shared register; 0 is idle.
        uint64_t state = (ldxa(state_reg, asi::phys_io) >> e->state_shift) & 3;
        if (state == 0) {
            continue;
        }
        vprintf("Issuing PCI reset in order to clear interrupts\n");
        // An interrupt that does not go idle may still be driven from the bus, so the bus is reset
        // and the clear repeated. This happens again for each entry found busy, with a full reset
        // hold each time. An interrupt that then reads idle is no failure unless the reset itself
        // failed.
        if (tavrik_pci_reset(aid, leaf) != 1) {
            rc = 2;
        }
        stxa(pbm + e->offset, asi::phys_io, 0);
        state = (ldxa(state_reg, asi::phys_io) >> e->state_shift) & 3;
        if (state != 0) {
            rc = 2;
            tprintf("ERROR : %s \n Add %L exp %L obs %L\n", addr_of("Iclr Reg"), pbm + e->offset, 0,
                    state);
            Error_func(tavrik_reg64_err_fmt, addr_of("Iclr Reg"), pbm + e->offset, 0, state, state);
        }
    }
    if (rc == 2) {
        tprintf("ERROR: IO Controller Mondo Intr. Clear Unsuccessful\n");
    } else {
        tprintf("Mondo Intr. Clear Successful\n");
    }
    // The target is the processor running this code, not the controller named by aid. Bit 31, the
    // valid bit, stays 0, so the maps are set up but not enabled.
    const uint64_t target = uint64_t{get_iid() & 0x1f} << map_iid_shift |
                            uint64_t{(get_aid() >> 5) & 0x1f} << map_node_shift;
    for (const tavrik_int_entry* e = map; e->offset != 0; ++e) {
        stxa(pbm + e->offset, asi::phys_io, target);
    }
    const uint64_t agent = aid & agent_bits;
    for (const tavrik_int_entry* e = map; e->offset != 0; ++e) {
        const uint64_t addr = pbm + e->offset;
        // The agent and interrupt number were not written, yet must appear in the read-back.
        // Example: processor iid 3 on node 2 gives target 0xc400000; controller agent 5 adds 0x140
        // and ino 0x31 makes 0xc400171.
        const uint64_t expected = target | agent << map_agent_shift | e->ino;
        const uint64_t seen = ldxa(addr, asi::phys_io);
        if (seen != expected) {
            tprintf("ERROR : Intr. Map Reg Add %L Exp %L Obs %L\n", addr, expected, seen);
            Error_func(tavrik_reg64_err_fmt, addr_of("Imap Reg"), addr, expected, seen,
                       expected ^ seen);
            rc = 2;
        }
    }
    if (rc == 1) {
        tprintf("Mondo initialization is done for PBM%c\n", leaf);
    } else {
        tprintf("Mondo initialization unsuccessful for PBM%c\n", leaf);
    }
    return rc;
}

uint32_t tavrik_ram_init(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    using namespace tavrik_reg;
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    // The TLB is accessed only between this enable and the matching disable, which runs even when
    // entries fail.
    bool ok = tavrik_pbm_enable(aid, leaf, iommu_control, iommu_diag) == 1;
    // All tags and data are zeroed first and checked in a second loop, unlike the streaming-cache
    // entries below, which clear_entry checks one at a time.
    for (uint32_t i = 0; i < tlb_entries; ++i) {
        stxa(pbm + tlb_tag + 8 * i, asi::phys_io, 0);
        stxa(pbm + tlb_data + 8 * i, asi::phys_io, 0);
    }
    for (uint32_t i = 0; i < tlb_entries; ++i) {
        const uint64_t tag = pbm + tlb_tag + 8 * i;
        const uint64_t data = pbm + tlb_data + 8 * i;
        const uint64_t t = ldxa(tag, asi::phys_io);
        if (t != 0) {
            TavrikError_func("TLB Tag Diag", tag, 0, t);
            ok = false;
        }
        const uint64_t d = ldxa(data, asi::phys_io);
        if (d != 0) {
            TavrikError_func("TLB RAM Diag", data, 0, d);
            ok = false;
        }
    }
    ok = tavrik_pbm_disable(aid, leaf, iommu_control, iommu_diag) == 1 && ok;

    const stc_geometry& g = morrin() ? stc_morrin : stc_tavrik;
    ok = tavrik_pbm_enable(aid, leaf, stc_control, stc_diag) == 1 && ok;
    for (uint32_t i = 0; i < g.tags; ++i) {
        ok = clear_entry(pbm + stc_page_tags + g.tag_step * i, "SBuffer Page Tag") && ok;
        ok = clear_entry(pbm + stc_line_tags + g.tag_step * i, "SBuffer Line Tag") && ok;
    }
    // 128 doublewords on a Tavrik (0x400 / 8) and 256 on a Morrin.
    for (uint64_t o = 0; o < g.data_bytes; o += 8) {
        ok = clear_entry(pbm + g.data + o, "SBuffer Data RAM") && ok;
    }
    for (uint64_t o = 0; o < g.status_bytes; o += 8) {
        ok = clear_entry(pbm + g.status + o, "SBuffer Err Sts") && ok;
    }
    ok = tavrik_pbm_disable(aid, leaf, stc_control, stc_diag) == 1 && ok;
    return ok ? 1 : 2;
}

uint32_t tavrik_init(uint16_t aid) {
    // Must stay first: it probes the chip, and every leaf step but the IOMMU and streaming-cache
    // tables depends on the result. The leaf steps run even if it fails.
    bool ok = tavrik_scorvel_init(aid) == 1;
    for (const uint32_t leaf : both_leaves) {
        ok = tavrik_pbm_init(aid, leaf) == 1 && ok;
    }
    for (const uint32_t leaf : both_leaves) {
        ok = tavrik_iommu_init(aid, leaf) == 1 && ok;
    }
    for (const uint32_t leaf : both_leaves) {
        ok = tavrik_stc_init(aid, leaf) == 1 && ok;
    }
    for (const uint32_t leaf : both_leaves) {
        ok = tavrik_mondo_init(aid, leaf) == 1 && ok;
    }
    for (const uint32_t leaf : both_leaves) {
        ok = tavrik_ram_init(aid, leaf) == 1 && ok;
    }
    return ok ? 1 : 2;
}

}  // namespace fw
