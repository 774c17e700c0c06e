// "Cluster Link LoopBack": every fitted link is switched off, brought up again and, once it
// reports that it is looped back on itself, walked with a one bit through the user-data field
// it carries from its control register to its status register; each link's outcome goes to the
// processor's link mailbox. "Cluster Disable PIO" ends the link image's run on the processor.
#include "cpu/model.h"
#include "dcb/dcb.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "link/nuvaro/nuvaro.h"
#include "link/nuvaro/nuvaro_messages.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

using namespace nuvaro;

// Caps the status reads while a link comes up at 65537 per attempt; link_loopback then reads once
// more after the loop.
constexpr uint32_t end_state_polls = 0x10001;
constexpr uint32_t user_bits = 16;
// User data starts at bit 16 in the control and the status register alike, so bit 3 of a pattern
// travels as bit 19 of both.
constexpr unsigned user_shift = 16;
constexpr unsigned link_state_shift = 3;
constexpr uint64_t request_mask = 0x3;
constexpr uint64_t request_seek = 2;
constexpr uint64_t request_inuse = 3;
// Sent for an unpopulated link as well as for one that did not loop back.
constexpr uint32_t report_not_looped = 0;
constexpr uint32_t report_passed = 1;
constexpr uint32_t report_failed = 2;
constexpr uint64_t fprs_fef = 0x4;
constexpr uint64_t cesr_id_addr = 0x40;
constexpr uint32_t dravin_old_mask = 0x30;

// Both products are formed in 64 bits, so a high agent id or link number cannot wrap at 32.
uint64_t link_addr(uint32_t aid, uint64_t offset, uint32_t link) {
    return nuvaro_space + uint64_t{aid & nuvaro_aid_mask} * nuvaro_window + offset +
           uint64_t{link} * nuvaro_stride;
}

struct where {
    uint32_t node;
    uint32_t slot;
    uint32_t port;
    uint32_t controller;
};

where location_of(uint32_t aid) {
    // Aid 0x65 gives node 3 (0x65 >> 5), port 1 and controller 1; the controller number is the low
    // bit of the port, not a field of its own.
    return {(aid >> 5) & 0x1f, get_nuvaro_slot(aid), aid & 3, aid & 1};
}

void report_not_in_loopback(const where& w, uint32_t attempt, uint32_t link) {
    vprintf(nuvaro_after_attempts_txt, attempt);
    vprintf(nuvaro_node_slot_port_txt, w.node, w.slot, w.port);
    vprintf(nuvaro_ctrl_link_txt, w.controller, link);
    vprintf(nuvaro_not_looped_txt);
}

}  // namespace

// Has to run before the first disable_laser, which overwrites the whole register. The cap of three
// links is the same in the restore and in link_loopback.
void save_sw_link_control(uint64_t control_offset) {
    for (uint32_t l = 0; l < lpbk_setup.link_count && l < 3; ++l) {
        org_nuvaro_sw_link_control[l] = nuvaro_csr_read(link_addr(nuvaro::aid, control_offset, l));
    }
}

void restore_sw_link_control(uint64_t control_offset) {
    for (uint32_t l = 0; l < lpbk_setup.link_count && l < 3; ++l) {
        nuvaro_csr_write(link_addr(nuvaro::aid, control_offset, l), org_nuvaro_sw_link_control[l]);
    }
}

// Nonzero means the link is absent. The result is the masked bit, not a 0 or 1 flag, so the caller
// compares it with zero.
uint64_t isLinkPresent(uint32_t aid, uint64_t status_offset, uint32_t link) {
    return nuvaro_csr_read(link_addr(aid, status_offset, link)) & lpbk_setup.link_absent_bit;
}

// Returns 1 on success and 2 when the register does not read back as written, as set_link,
// write_usr_dat_1 and data_transfer do. Both values are nonzero, so the result cannot be tested as
// a bool.
uint32_t disable_laser(uint32_t aid, uint64_t control_offset, uint32_t link) {
    const uint64_t addr = link_addr(aid, control_offset, link);
    nuvaro_csr_write(addr, lpbk_setup.link_ctl_off);
    printf(nuvaro_laser_off_txt);
    if (nuvaro_csr_read(addr) != lpbk_setup.link_ctl_off) {
        Error_func(nuvaro_laser_fail_txt, aid);
        return 2;
    }
    return 1;
}

// Runs before the seek, to drop errors the switch-off caused, and again once the link is up, so
// that the final check sees what the in-use request and the data walk logged.
void reset_link_status(uint32_t aid) {
    nuvaro_clear_esr(aid, nuvaro3_link_bringup_array);
    nuvaro_clear_esr(aid, nuvaro_link_esr_array);
}

uint32_t set_link(uint32_t aid, uint64_t control_offset, uint32_t link, uint64_t value) {
    const uint64_t addr = link_addr(aid, control_offset, link);
    nuvaro_csr_write(addr, value);
    if (nuvaro_csr_read(addr) != value) {
        Error_func(nuvaro_setup_element_error_txt, addr_of(nuvaro_link_control_name), link, aid);
        return 2;
    }
    printf(nuvaro_link_setup_txt, addr_of(nuvaro_link_control_name), value);
    if ((value & request_mask) == request_seek) {
        printf(nuvaro_enable_laser_txt);
    } else if ((value & request_mask) == request_inuse) {
        printf(nuvaro_link_ready_txt);
    }
    return 1;
}

bool end_state(uint32_t aid, uint64_t status_offset, uint32_t link) {
    const uint64_t status = nuvaro_csr_read(link_addr(aid, status_offset, link));
    // The mask is applied before the shift, so link_state_mask is in register position while
    // link_state_allready is counted from bit 0.
    if (((status & lpbk_setup.link_state_mask) >> link_state_shift) ==
        lpbk_setup.link_state_allready) {
        printf(nuvaro_end_state_txt);
        return true;
    }
    return false;
}

uint32_t write_usr_dat_1(uint32_t aid, uint64_t control_offset, uint32_t link, uint64_t value) {
    const uint64_t addr = link_addr(aid, control_offset, link);
    // Pattern 8 becomes 0x80000 beside the bits that usr_dat_keep_mask preserves. The value itself
    // is not masked, so it must fit in 16 bits.
    const uint64_t v = (nuvaro_csr_read(addr) & lpbk_setup.usr_dat_keep_mask) | value << user_shift;
    nuvaro_csr_write(addr, v);
    if (nuvaro_csr_read(addr) != v) {
        Error_func(nuvaro_usr_dat_fail_txt, aid, link);
        return 2;
    }
    return 1;
}

uint64_t read_usr_dat_1(uint32_t aid, uint64_t status_offset, uint32_t link) {
    return (nuvaro_csr_read(link_addr(aid, status_offset, link)) >> user_shift) &
           lpbk_setup.ustat_mask;
}

// Needs the link in use and looped back, since a pattern reaches the status register over the
// loop. The first wrong pattern ends the walk.
uint32_t data_transfer(uint32_t aid, uint64_t control_offset, uint64_t status_offset,
                       uint32_t link) {
    for (uint32_t i = 0; i < user_bits; ++i) {
        const uint64_t p = uint64_t{1} << i;
        if (write_usr_dat_1(aid, control_offset, link, p) == 2) {
            return 2;
        }
        const uint64_t got = read_usr_dat_1(aid, status_offset, link);
        if (got != p) {
            vprintf(nuvaro_pattern_mismatch_txt, p);
            vprintf(nuvaro_usr_data_txt, link, p);
            vprintf(nuvaro_ustat_txt, link, got);
            return 2;
        }
        printf(nuvaro_admin_walk_txt, i);
        printf(nuvaro_pass_txt);
    }
    return 1;
}

// Failures in the attempt loop go on to the next attempt, and result moves from 1 to 2 but not
// back, so a link that passes on a retry after a failed walk still gives 2. A link that merely
// does not loop back leaves the result alone and shows in the mailbox and messages.
uint32_t link_loopback(uint16_t testee_aid) {
    const uint32_t aid = testee_aid;
    uint32_t result = 1;
    if (!nuvaro_known_revision(idcode)) {
        Error_func(nuvaro_link_unknown_txt);
        return 2;
    }
    const uint64_t control = nuvaro3[NUVARO_SW_LINK_CONTROL].offset;
    const uint64_t status = nuvaro3[NUVARO_SW_LINK_STATUS].offset;
    const where w = location_of(aid);
    save_sw_link_control(control);
    for (uint32_t l = 0; l < lpbk_setup.link_count && l < 3; ++l) {
        if (isLinkPresent(aid, status, l) != 0) {
            vprintf(nuvaro_link_where_txt, w.node, w.slot, w.port, w.controller, l);
            vprintf(nuvaro_link_unpopulated_txt);
            update_link_mbx(report_not_looped, l);
            continue;
        }
        for (uint32_t a = 1; a <= lpbk_setup.link_attempts; ++a) {
            const bool last = a == lpbk_setup.link_attempts;
            printf(nuvaro_attempt_txt, a);
            if (disable_laser(aid, control, l) == 2) {
                result = 2;
                continue;
            }
            reset_link_status(aid);
            if (set_link(aid, control, l, lpbk_setup.link_ctl_seek) == 2) {
                result = 2;
                continue;
            }
            for (uint32_t poll = 0; poll < end_state_polls; ++poll) {
                if (end_state(aid, status, l)) {
                    break;
                }
            }
            // The state is read afresh, so a link that became ready and dropped out again counts
            // as not ready.
            if (!end_state(aid, status, l)) {
                printf(nuvaro_not_ready_txt);
                if (last) {
                    report_not_in_loopback(w, a, l);
                    update_link_mbx(report_not_looped, l);
                }
                continue;
            }
            reset_link_status(aid);
            if (set_link(aid, control, l, lpbk_setup.link_ctl_inuse) == 2) {
                result = 2;
                continue;
            }
            vprintf(nuvaro_after_attempts_txt, a);
            vprintf(nuvaro_node_slot_port_txt, w.node, w.slot, w.port);
            vprintf(nuvaro_ctrl_link_sp_txt, w.controller, l);
            vprintf(nuvaro_in_loopback_txt);
            if (data_transfer(aid, control, status, l) == 2) {
                update_link_mbx(report_failed, l);
                result = 2;
                continue;
            }
            // Matching data is not enough: with errors logged the attempt is repeated, and on the
            // last one the link is reported as not looped.
            if (nuvaro_check_esr(aid, nuvaro_link_esr_array) == 0) {
                update_link_mbx(report_passed, l);
                break;
            }
            if (last) {
                report_not_in_loopback(w, a, l);
                update_link_mbx(report_not_looped, l);
            }
        }
    }
    restore_sw_link_control(control);
    restore_tnid_map(aid);
    printf(nuvaro_newline_txt);
    return result;
}

uint32_t disable_pio(uint16_t testee_aid) {
    nuvaro_clear_esr(testee_aid, nuvaro_lpbk_esr_array);
    // On SPARC V9 floating point needs both FPRS.FEF and PSTATE.PEF. With either clear such
    // instructions trap, so the block transfers of the loopback tests cannot follow until both are
    // set again.
    wr_asr(asr::fprs, rd_asr(asr::fprs) & ~fprs_fef);
    wrpr(pr::pstate, rdpr(pr::pstate) & ~pstate::pef);
    // The comparison is strict: mask 0x2f takes the store, 0x30 does not.
    if (dcb_get_platform() == platform_halvex && cpu_impl() == impl::dravin &&
        cpu_mask_rev() < dravin_old_mask) {
        stxa(cesr_id_addr, asi::core_regs, 0);
        membar_sync();
    }
    printf(nuvaro_newline_txt);
    return 1;
}

}  // namespace fw
