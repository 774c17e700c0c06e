#include "start/trap_dispatch.h"

#include "cpu/dump.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "errors/error_traps.h"
#include "postdb/postdb.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/sequencer.h"
#include "xcall/xcall.h"

namespace fw {

namespace {

namespace type {
inline constexpr uint32_t power_on_reset = 0x01;
inline constexpr uint32_t red_state = 0x05;
inline constexpr uint32_t inst_access_error = 0x0a;
inline constexpr uint32_t fp_disabled = 0x20;
inline constexpr uint32_t clean_window = 0x24;
inline constexpr uint32_t data_access_error = 0x32;
inline constexpr uint32_t interrupt_vector = 0x60;
inline constexpr uint32_t pa_watchpoint = 0x61;
inline constexpr uint32_t va_watchpoint = 0x62;
inline constexpr uint32_t illegal_instruction = 0x10;
inline constexpr uint32_t corrected_ecc_error = 0x63;
inline constexpr uint32_t fast_data_mmu_miss = 0x68;
inline constexpr uint32_t fast_ecc_error = 0x70;
inline constexpr uint32_t dcache_parity = 0x71;
inline constexpr uint32_t icache_parity = 0x72;
inline constexpr uint32_t spill_0_normal = 0x80;
inline constexpr uint32_t spill_0_other = 0xa0;
inline constexpr uint32_t fill_0_normal = 0xc0;
inline constexpr uint32_t fill_0_other = 0xe0;
inline constexpr uint32_t trap_instruction_1 = 0x101;
}  // namespace type

// Result of ecc_err_handler: a corrected error the running test decides about.
constexpr uint32_t corrected_error = 5;

// Interrupt data words: device mondos below the first, immediate cross-calls up to the second,
// cross-calls for the poll loop from the second on.
constexpr uint64_t first_xcall_word = 0x80000;
constexpr uint64_t first_loop_xcall_word = 0x80100;

constexpr uint64_t windows = 8;

bool mmu_type(uint32_t tt) {
    return tt == 0x08 || tt == 0x09 || tt == 0x30 || tt == 0x31 || (tt >= 0x64 && tt <= 0x6f);
}

// A handler's (or error handler's) result as the trap's end: 0 continue after the instruction,
// 1 execute it again, anything else not handled.
trap_return answer_of(uint64_t rc) {
    return rc == 0 ? trap_return::done : rc == 1 ? trap_return::retry : trap_return::unwind;
}

// Expectation handlers are the firmware functions themselves: their address is the function's
// own on the target and on the host alike, so the call needs no image binding.
trap_return call_handler(uint64_t handler, uint64_t what, uint64_t arg) {
    return answer_of(reinterpret_cast<expect_handler>(handler)(what, arg));
}

// The end an armed, matching trap expectation gives `tt`; unwind when none matches or its
// handler refuses the trap, which disarms it.
trap_return expected_trap(uint32_t tt, bool clear_logged_errors) {
    post_bss_record& b = my_bss();
    if ((b.trap_flags & trap_flag_armed) == 0 ||
        (b.trap_expected != expect_any_trap && b.trap_expected != tt)) {
        return trap_return::unwind;
    }
    if ((b.trap_flags & trap_flag_handler) == 0) {
        if (clear_logged_errors) {
            clear_errors();
        }
        return trap_return::done;
    }
    const trap_return end = call_handler(b.trap_handler, tt, b.trap_arg);
    if (end == trap_return::unwind) {
        b.trap_flags &= ~trap_flag_armed;
    }
    return end;
}

trap_return report_and_unwind() {
    ae_event();
    dump_cpu();
    return trap_return::unwind;
}

// An unexpected trap of the general entry: the hardware-error types go to their handlers,
// every other type is reported.
trap_return unexpected_trap(uint32_t tt) {
    switch (tt) {
        case type::inst_access_error:
            inst_acc_err_handler();
            return trap_return::unwind;
        case type::data_access_error:
            data_acc_err_handler();
            return trap_return::unwind;
        case type::corrected_ecc_error:
            if (ecc_err_handler(get_aid()) != corrected_error) {
                return trap_return::unwind;
            }
            switch (check_if_mem_fecache_or_domain_adv_tests()) {
                case 0:
                    return trap_return::retry;
                case 2:
                    return trap_return::done;
                default:
                    return trap_return::unwind;
            }
        case type::fast_ecc_error: {
            const trap_return end = answer_of(fast_ecc_err_handler(get_aid()));
            return end == trap_return::unwind || check_if_mem_tests() == 1 ? trap_return::unwind
                                                                           : end;
        }
        case type::dcache_parity:
            return answer_of(dcache_parity_handler());
        case type::icache_parity:
            return answer_of(icache_parity_handler());
        case type::fp_disabled:
            switch (fp_disabled_handler()) {
                case 1:
                    return trap_return::retry;
                case 2:
                    return report_and_unwind();
                default:
                    return trap_return::unwind;
            }
        default:
            return report_and_unwind();
    }
}

trap_return general_entry(uint32_t tt) {
    stxa(0, asi::inst_breakpoint, 0);
    membar_sync();
    trap_watch_step(tt);
    const uint32_t pid = get_pid();
    if (debug_p[pid] != 0) {
        stxa(0, asi::inst_breakpoint, ldxa(debug_p[pid] + dbg::ibp_value, asi::phys_io));
    }
    my_bss().trap_taken = tt;
    write_last_trap(tt);
    const trap_return end = expected_trap(tt, true);
    return end != trap_return::unwind ? end : unexpected_trap(tt);
}

trap_return mmu_unexpected() {
    my_bss().trap_flags &= ~trap_flag_armed;
    return report_and_unwind();
}

trap_return mmu_entry(uint32_t tt) {
    my_bss().trap_taken = tt;
    const trap_return end = expected_trap(tt, false);
    return end != trap_return::unwind ? end : mmu_unexpected();
}

trap_return data_mmu_miss_entry() {
    return fd_miss_handler() == 1 ? trap_return::retry : mmu_unexpected();
}

void free_receive_registers() {
    stxa(0, asi::intr_receive_status, 0);
    membar_sync();
}

trap_return unexpected_interrupt(uint64_t word) {
    my_bss().intr_taken = 0;
    ae_event();
    dump_ino(word, ldxa(0, asi::intr_receive_status));
    dump_cpu();
    free_receive_registers();
    return trap_return::unwind;
}

// The end an armed expectation gives the interrupt `word`; unwind when it is unexpected, in
// which case the expectation is disarmed.
trap_return expected_interrupt(uint64_t word) {
    post_bss_record& b = my_bss();
    if ((b.intr_flags & trap_flag_armed) == 0) {
        return trap_return::unwind;
    }
    trap_return end = trap_return::unwind;
    if (b.intr_expected == expect_any_device_intr || b.intr_expected == word) {
        if (word < first_xcall_word) {
            end = (b.intr_flags & trap_flag_handler) == 0
                      ? trap_return::done
                      : call_handler(b.intr_handler, word, b.intr_arg);
        }
    } else if (b.intr_expected == expect_any_xcall && word >= first_loop_xcall_word) {
        // The poll loop finds the word with get_interrupt_num.
        end = trap_return::retry;
    }
    if (end == trap_return::unwind) {
        b.intr_flags &= ~trap_flag_armed;
    } else {
        free_receive_registers();
    }
    return end;
}

trap_return interrupt_entry() {
    const uint64_t word = ldxa(0x40, asi::intr_receive);
    if (is_immediate_xcall(word)) {
        // Served here and gone: the interrupted code's expectation and what it took stay as
        // they were, so that a test or the poll loop does not lose an interrupt it waits for.
        set_slave_subtest_rec();
        slave_service_imm_xcall();
        free_receive_registers();
        return trap_return::retry;
    }
    my_bss().intr_taken = static_cast<uint32_t>(word);
    const trap_return end = expected_interrupt(word);
    return end != trap_return::unwind ? end : unexpected_interrupt(word);
}

// Window traps. The simulated processor has no register windows whose contents could move, so
// on the host these handlers keep the window counters as the target's do and have the
// instruction executed again.
trap_return clean_window() {
    wrpr(pr::cleanwin, (rdpr(pr::cleanwin) + 1) % windows);
    return trap_return::retry;
}

// The `saved` (spill) and `restored` (fill) bookkeeping: the window moves between cansave and
// canrestore, or out of otherwin when it belonged to another address space.
void move_window(pr to, pr from) {
    wrpr(to, (rdpr(to) + 1) % windows);
    const pr source = rdpr(pr::otherwin) != 0 ? pr::otherwin : from;
    wrpr(source, (rdpr(source) + windows - 1) % windows);
}

trap_return spill() {
    move_window(pr::cansave, pr::canrestore);
    return trap_return::retry;
}

trap_return fill() {
    move_window(pr::canrestore, pr::cansave);
    if (rdpr(pr::cleanwin) < windows - 1) {
        wrpr(pr::cleanwin, rdpr(pr::cleanwin) + 1);
    }
    return trap_return::retry;
}

// The spill and fill traps of windows that belong to another context: every save and restore
// while save/restore breakpoints exist.
bool other_window_trap(uint32_t tt) {
    return (tt >= type::spill_0_other && tt < type::fill_0_normal) || tt >= type::fill_0_other;
}

// The debugger's slots (illegal instruction, the two watchpoints, the spill and fill slots of
// other windows) first switch the instruction breakpoint off; what is none of the debugger's
// goes on to the general entry.
trap_return debugger_slot(uint32_t tt) {
    stxa(0, asi::inst_breakpoint, 0);
    membar_sync();
    trap_return end = trap_return::unwind;
    if (tt == type::pa_watchpoint || tt == type::va_watchpoint) {
        return watchpoint_handler();
    }
    if (tt == type::illegal_instruction ? illegal_instruction_handler(&end) : sr_breakpoint(&end)) {
        return end;
    }
    return general_entry(tt);
}

}  // namespace

trap_return trap_entry(uint32_t tt) {
    if (tt == type::fast_data_mmu_miss) {
        return data_mmu_miss_entry();
    }
    if (mmu_type(tt)) {
        return mmu_entry(tt);
    }
    if (tt >= type::power_on_reset && tt <= type::red_state) {
        // The reset slots lead to the reset handlers; a table without them cannot go on.
        halt();
    }
    if (tt == type::illegal_instruction || tt == type::pa_watchpoint || tt == type::va_watchpoint ||
        (tt < 0x100 && other_window_trap(tt))) {
        return debugger_slot(tt);
    }
    switch (tt) {
        case type::clean_window:
            return clean_window();
        case type::interrupt_vector:
            return interrupt_entry();
        case type::spill_0_normal:
            return spill();
        case type::fill_0_normal:
            return fill();
        case type::trap_instruction_1:
            return trap_return::done;
        default:
            return general_entry(tt);
    }
}

}  // namespace fw
