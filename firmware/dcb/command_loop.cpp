// The command loop: every processor polls its control block, acknowledges a command, executes
// it and records the result; between polls it opens a short window for cross-call interrupts.
#include "board/mapping.h"
#include "board/memory.h"
#include "cpu/features.h"
#include "dcb/command.h"
#include "dcb/dcb.h"
#include "dcb/sram.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/builtin_records.h"
#include "testfw/catalogue.h"
#include "testfw/console.h"
#include "testfw/printf.h"
#include "testfw/records.h"
#include "testfw/sequencer.h"
#include "xcall/xcall.h"

namespace fw {

namespace {

constexpr uint64_t all_ones = ~uint64_t{0};
constexpr uint32_t diag_pv_maps = 3;
constexpr uint64_t trap_exit_tstate = 0x80000400;  // default space 0x80, privileged, cwp 0
constexpr uint32_t dtlb_entries_cleared = 14;

bool accepted(uint32_t code) {
    return (code >= cmd::noop && code <= 0xac) || (code >= cmd::alloc_mem && code <= 0xb6);
}

void show_records(const subtest_record& sub, uint32_t pid) {
    dcb_set_test_rec(image_addr(&dummy_trec), pid);
    dcb_set_subtest_rec(image_addr(&sub), pid);
}

// Maps the boot-bus space and the SRAM unless this processor already did.
uint32_t map_if_needed() {
    if (my_bss().mapped != 0) {
        return 1;
    }
    if (map_torvel() == 2 || map_isrm() == 2) {
        return 2;
    }
    return 1;
}

uint64_t interrupt_window(uint64_t) {
    enable_interrupts();
    membar_sync();
    membar_sync();
    membar_sync();
    membar_sync();
    disable_interrupts();
    return 1;
}

// The poke and download commands (and the peek's load) reach SC-given addresses: run them as
// recovery points so that an address which traps ends the command with result 2 instead of
// stopping the processor.
uint64_t run_poke(uint64_t) { return poke(); }
uint64_t run_dload(uint64_t) { return dload(); }

// The result of the immediate command decode_cmd ran, for exec_cmd to record.
uint32_t immediate_result[max_cpus];

// The first byte at an SC-given address, read through the primary space as a peek of it is.
uint64_t byte_at(uint64_t address) {
    const auto b = static_cast<int8_t>(lduba(address, asi::primary));
    return static_cast<uint64_t>(static_cast<int64_t>(b));
}

// The SC chose the record of a run command: a nonzero pointer that names no whole record of
// the image fails the command instead of running whatever lies there (0 is the empty record).
bool record_named(uint32_t code, uint32_t pid) {
    const bool test = code == cmd::run_test;
    const uint64_t rec = test ? dcb_get_test_rec_field(pid) : dcb_get_subtest_rec_field(pid);
    if (rec == 0 || dcb_names_record(rec, test ? layout::test_size : layout::sub_size)) {
        return true;
    }
    printf(test ? "DCB_RUN_TEST: test_rec %L names no test record of this image\n"
                : "DCB_RUN_SUBTEST: subtest_rec %L names no subtest record of this image\n",
           rec);
    return false;
}

// One subtest, once, as a recovery point: a trap it does not expect ends it with result 2 and
// the processor goes on polling. Its error reports are headed afresh.
uint32_t run_subtest(uint32_t pid) {
    const uint64_t fn = ldx(dcb_get_subtest_rec(pid) + layout::sub_fn);
    if (fn == 0) {
        return 0;
    }
    reset_testcontrol();
    return static_cast<uint32_t>(recovery_call_image(fn, dcb_get_testee_aid(pid)));
}

uint64_t run_debugger(uint64_t) { return enter_debugger(); }

uint32_t call_into_memory(uint32_t pid, bool relvin) {
    show_records(mem_call_subrec, pid);
    const uint64_t function = dcb_get_tp1(pid);
    const uint64_t a0 = dcb_get_tp2(pid);
    const uint64_t a1 = dcb_get_tp3(pid);
    const uint64_t a2 = dcb_get_tp4(pid);
    const uint64_t a3 = dcb_get_tp5(pid);
    tprintf("Calling mem_call()\n");
    vprintf("Jumping to memory %L [%X]\n", function, byte_at(function));
    tprintf("arg0 = 0x%L\n", a0);
    tprintf("arg1 = 0x%L\n", a1);
    tprintf("arg2 = 0x%L\n", a2);
    tprintf("arg3 = 0x%L\n", a3);
    if (relvin) {
        dcb_set_cpu_status(cpu_entering_relvin, pid);
    }
    const uint64_t rc = mem_call(function, a0, a1, a2, a3);
    vprintf("mem_call() returned!\n");
    return static_cast<uint32_t>(rc);
}

// The jump and call commands read and enter SC-given addresses: run them as recovery points so
// that an address which traps (the byte shown first, or the code there) ends the command with
// result 2 instead of stopping the processor. A jump that succeeds leaves for good.
uint64_t run_jump(uint64_t) {
    const uint64_t address = dcb_get_tp1(get_pid());
    vprintf("Jumping to memory %L [%X]\n", address, byte_at(address));
    jump_2_mem(address);
}

uint64_t run_call(uint64_t relvin) { return call_into_memory(get_pid(), relvin != 0); }

}  // namespace

void command_loop() {
    for (;;) {
        disable_interrupts();  // a subtest leaves them on
        reset_interrupt();
        exec_cmd(wait_for_cmd());
    }
}

void reset_command_state() {
    for (uint32_t& r : immediate_result) {
        r = 0;
    }
}

uint32_t wait_for_cmd() {
    const uint32_t pid = get_pid();
    // A subtest or a cross-call task may have left interrupts on: outside the window a
    // cross-call would find no expectation armed and stop the processor. It waits in the
    // receive registers until the window instead.
    disable_interrupts();
    dcb_set_cpu_status(cpu_waiting, pid);
    for (;;) {
        dcb_set_heartbeat(rdpr(pr::tick), pid);
        if (const uint32_t code = dcb_get_diag_cmd(pid); code != 0) {
            dcb_set_cpu_status(cpu_busy, pid);
            const uint32_t ack = decode_cmd(code);
            dcb_set_diag_cmd_ack(ack, pid);
            if (ack == 1) {
                reset_interrupt();
                return code;
            }
        }
        setup_interrupt(expect_any_xcall, 0, 0);
        if (recovery_call(interrupt_window, 0) == 2) {
            disable_interrupts();
        }
        if (get_interrupt_num() == 0) {
            continue;
        }
        dcb_set_cpu_status(cpu_busy, pid);
        set_slave_subtest_rec();
        if (map_if_needed() == 2) {
            return 0;
        }
        // The task runs with interrupts on and the expectation armed: a cross-call for the loop
        // that arrives meanwhile is taken (its words stay in the receive registers) and served
        // next rather than lost.
        do {
            my_bss().intr_taken = 0;
            slave_service_xcall();
            disable_interrupts();
        } while (get_interrupt_num() != 0);
        reset_interrupt();
        dcb_set_cpu_status(cpu_waiting, pid);
    }
}

uint32_t decode_cmd(uint32_t code) {
    if (!accepted(code)) {
        return 2;
    }
    const uint32_t pid = get_pid();
    switch (code) {
        case cmd::peek:
            show_records(peek_subrec, pid);
            immediate_result[pid] = peek();
            break;
        case cmd::poke:
            show_records(poke_subrec, pid);
            immediate_result[pid] = static_cast<uint32_t>(recovery_call(run_poke, 0));
            break;
        case cmd::dload:
            show_records(dload_subrec, pid);
            immediate_result[pid] = static_cast<uint32_t>(recovery_call(run_dload, 0));
            break;
        default:
            break;
    }
    return 1;
}

uint32_t exec_cmd(uint32_t code) {
    const uint32_t pid = get_pid();
    uint32_t rc = 1;
    switch (code) {
        case cmd::noop:
            break;
        case cmd::run_test:
        case cmd::run_subtest:
            if (dcb_get_diag_pv(pid) >= diag_pv_maps && map_if_needed() == 2) {
                rc = 2;
            } else if (!record_named(code, pid)) {
                rc = 2;
            } else if (code == cmd::run_test) {
                rc = subtest_seq(get_subtest_list(pid));
            } else {
                rc = run_subtest(pid);
            }
            // The last subtest's expected-interrupt handler ends with it: the sequencer resets
            // it only before the next subtest, and with interrupts on a stray interrupt would be
            // taken as the subtest's own while the result is recorded.
            disable_interrupts();
            reset_interrupt();
            break;
        case cmd::peek:
        case cmd::poke:
        case cmd::dload:
            rc = immediate_result[pid];
            break;
        case cmd::jp_mem:
            show_records(jp_mem_subrec, pid);
            rc = static_cast<uint32_t>(recovery_call(run_jump, 0));
            break;
        case cmd::enter_relvin:
            show_records(enter_relvin_subrec, pid);
            if (map_if_needed() == 2) {
                rc = 2;
                break;
            }
            for (uint32_t i = 0; i < dtlb_entries_cleared; ++i) {
                stxa(uint64_t{i} * 8, asi::dtlb_data_access, 0);
                membar_sync();
            }
            rc = enter_relvin(static_cast<uint32_t>(dcb_get_tp1(pid)), dcb_get_tp2(pid),
                              dcb_get_tp3(pid), dcb_get_tp4(pid));
            break;
        case cmd::ssm:
            show_records(ssm_subrec, pid);
            rc = setup_ssm(static_cast<uint32_t>(dcb_get_tp1(pid)));
            break;
        case cmd::debug:
            // A recovery point, so that no trap of the debugger's entry stops the processor.
            rc = static_cast<uint32_t>(recovery_call(run_debugger, 0));
            break;
        case cmd::alloc_mem:
            show_records(alloc_mem_subrec, pid);
            rc = halvex_alloc_mem();
            break;
        case cmd::dalloc_mem:
            show_records(alloc_mem_subrec, pid);
            rc = halvex_dalloc_mem();
            break;
        case cmd::halvex_dload:
            show_records(tandrel_dload_subrec, pid);
            rc = halvex_dload();
            break;
        case cmd::clear_mem:
            if (dcb_get_tp1(pid) != all_ones) {
                printf("DCB_CLEAR_MEM: Somebody stepped on TP1 Forcing it to -1.\n");
                dcb_set_tp1(all_ones, pid);
            }
            show_records(tandrel_bzero_subrec, pid);
            rc = map_if_needed() == 2 ? 2 : halvex_mem_clear();
            break;
        case cmd::relvin_call:
            tprintf("Calling into Relvin\n");
            reset_reset_reason();
            set_ostrel_features();
            rc = static_cast<uint32_t>(recovery_call(run_call, 1));
            break;
        case cmd::mem_call:
            rc = static_cast<uint32_t>(recovery_call(run_call, 0));
            break;
        default:
            rc = 2;
            break;
    }
    dcb_set_test_rc(rc, pid);
    return rc;
}

namespace {

constexpr uint64_t dcu_dmmu = 8;

// The load of a peek, run as a recovery point: an address that traps ends it with 2. With
// `lend` it switches the data MMU on for the load alone, so that an address nothing decodes
// traps instead of reading as 0; nothing between the two writes of the control register may
// touch the stack, which the data MMU does not map.
uint64_t peek_access(uint64_t lend) {
    const uint32_t pid = get_pid();
    const uint64_t address = dcb_get_tp1(pid);
    const uint64_t tp2 = dcb_get_tp2(pid);
    const uint64_t dcu = ldxa(0, asi::dcu_control);
    set_asi(static_cast<uint32_t>((tp2 >> 4) & 0xff));
    if (lend != 0) {
        stxa(0, asi::dcu_control, dcu | dcu_dmmu);
        membar_sync();
    }
    uint64_t value = 0;
    uint64_t rc = 1;
    switch (tp2 & 0xf) {
        case 1:
            value = lduba_asi(address);
            break;
        case 2:
            value = lduha_asi(address);
            break;
        case 4:
            value = lduwa_asi(address);
            break;
        case 8:
            value = ldxa_asi(address);
            break;
        default:
            rc = 2;
            break;
    }
    if (lend != 0) {
        stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) & ~dcu_dmmu);
        membar_sync();
    }
    if (rc == 1) {
        dcb_set_tp3(value, pid);
    }
    return rc;
}

}  // namespace

// A physical peek lends itself the data MMU. A trap in the load unwinds past the write that
// gives it back, so the enable is taken back here too, outside the recovery point.
uint32_t peek() {
    const uint32_t pid = get_pid();
    const uint32_t space = static_cast<uint32_t>((dcb_get_tp2(pid) >> 4) & 0xff);
    const uint64_t dcu = ldxa(0, asi::dcu_control);
    const bool lend = (space == asi::phys_cached || space == asi::phys_io) && (dcu & dcu_dmmu) == 0;
    const uint32_t rc = static_cast<uint32_t>(recovery_call(peek_access, lend ? 1 : 0));
    // Only the enable the peek lent goes back: the access may have stopped in the debugger,
    // which switches the watchpoint enables of the same register on its way out.
    if (lend) {
        stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) & ~dcu_dmmu);
        membar_sync();
    }
    return rc;
}

uint32_t poke() {
    const uint32_t pid = get_pid();
    const uint64_t address = dcb_get_tp1(pid);
    const uint64_t tp2 = dcb_get_tp2(pid);
    const uint64_t value = dcb_get_tp3(pid);
    set_asi(static_cast<uint32_t>((tp2 >> 4) & 0xff));
    switch (tp2 & 0xf) {
        case 1:
            stba_asi(address, value);
            return 1;
        case 2:
            stha_asi(address, value);
            return 1;
        case 4:
            stwa_asi(address, value);
            return 1;
        case 8:
            stxa_asi(address, value);
            return 1;
        default:
            return 2;
    }
}

uint32_t dload() {
    const uint32_t pid = get_pid();
    const uint64_t source = dcb_get_tp1(pid);
    const uint64_t vdst = dcb_get_tp2(pid);
    const uint64_t pdst = dcb_get_tp3(pid);
    const uint64_t length = dcb_get_tp4(pid);
    // The copy moves whole doublewords, so it writes `span` bytes. A destination range that
    // wraps round, or runs past the 4 MB window the virtual destination is mapped in, would
    // write memory the SC did not name: refuse it before anything is written.
    if (length > all_ones - 7) {
        vprintf("dload: invalid length %L\n", length);
        return 2;
    }
    const uint64_t words = length / 8 + (length % 8 != 0 ? 1 : 0);
    const uint64_t span = words * 8;
    if (vdst != all_ones && (vdst > download_window_size || span > download_window_size - vdst)) {
        vprintf("dload: %L bytes at virtual %L run past the download window\n", length, vdst);
        return 2;
    }
    if (vdst == all_ones && pdst != all_ones && span > all_ones - pdst) {
        vprintf("dload: %L bytes at physical %L wrap round\n", length, pdst);
        return 2;
    }
    if (my_bss().mapped == 0 && map_torvel() == 2) {
        vprintf("Failed in mapping CPU prom and sram\n");
        return 2;
    }
    if (vdst != all_ones) {
        if (map_iopost() == 2) {
            tprintf("Failed in mapping iopost image!\n");
            return 2;
        }
        for (uint64_t i = 0; i < words; ++i) {
            stx(vdst + i * 8, ldxa(source + i * 8, asi::phys_io));
        }
        return 1;
    }
    if (pdst != all_ones) {
        const uint64_t base = get_mem(pdst + span, 0);
        if (base == no_memory) {
            vprintf(mem_err_txt[0]);
            return 2;
        }
        for (uint64_t i = 0; i < words; ++i) {
            stxa(base + pdst + i * 8, asi::phys_cached, ldxa(source + i * 8, asi::phys_io));
        }
        return 1;
    }
    tprintf("both virtual and physical address are not valid!\n");
    return 2;
}

void jump_2_mem(uint64_t address) {
    wrpr(pr::tl, 1);
    wrpr(pr::tpc, address);
    wrpr(pr::tnpc, address + 4);
    wrpr(pr::tstate, trap_exit_tstate);
    jump_image(address);
}

uint64_t mem_call(uint64_t function, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) {
    set_asi(asi::primary);
    wrpr(pr::pstate, pstate::priv);
    const uint64_t rc = call_image(function, function, a0, a1, a2, a3);
    set_asi(asi::primary);
    wrpr(pr::pstate, pstate::priv);
    return rc;
}

}  // namespace fw
