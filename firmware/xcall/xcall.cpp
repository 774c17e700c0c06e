#include "xcall/xcall.h"

#include "board/memory.h"
#include "board/topology.h"
#include "cpu/cache_run.h"
#include "cpu/cache_run_clear.h"
#include "cpu/lines.h"
#include "cpu/util.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "images/image.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"
#include "testfw/sequencer.h"

#if defined(TORVEL_SPARC64)
// The saturation routine runs from the cache: position-independent, ended by a label that gives
// its size.
asm(R"(
    .pushsection .text
    .align 4
    .global mem_cntl_saturation
    .type mem_cntl_saturation, #function
mem_cntl_saturation:
    retl
     mov    2, %o0
    .global mem_cntl_saturation_c2e_end
mem_cntl_saturation_c2e_end:
    .size mem_cntl_saturation, . - mem_cntl_saturation
    .popsection
)");
extern "C" const uint32_t mem_cntl_saturation_c2e_end[];
#endif

namespace fw {

#if !defined(TORVEL_SPARC64)
extern "C" uint64_t mem_cntl_saturation(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
    return 2;
}
#endif

uint64_t xir_r[4];

namespace {

// Data words 0 ... 6 of the status queries wait_while_slaves_busy sends.
constexpr uint64_t xcall_pattern_table[xcall::data_words] = {
    0xaaaaaaaaaaaaaaaa, 0xffffffffffffffff, 0xa5a5a5a5a5a5a5a5, 0x0f0f0f0f0f0f0f0f,
    0xf0f0f0f0f0f0f0f0, 0x5a5a5a5a5a5a5a5a, 0x0123456789abcdef,
};

// The outgoing and incoming registers of words 0 ... 7 (task word, data words 0 ... 6).
constexpr uint64_t word_regs[xcall::data_words + 1] = {0x40, 0x48, 0x50, 0x58,
                                                       0x60, 0x68, 0x80, 0x88};
constexpr uint64_t dispatch_low = 0x70;
constexpr unsigned sender_shift = 29;
constexpr unsigned buffer_shift = 24;
constexpr unsigned target_shift = 14;
// Polls of the dispatch status per dispatch (a few seconds of board time): a buffer still busy
// after them ends the send as failed.
constexpr uint32_t busy_polls = 0x10000;
constexpr char dispatch_stuck_txt[] = "\tCPU %d: dispatch still busy after %d polls\n";
constexpr uint32_t nack_range = 1000;
constexpr int32_t ack_delay = 0x1000;
constexpr uint32_t raised_error_level = 0x40;
// wait_while_slaves_busy: the delay between status queries, long from diag level 0x7f on.
constexpr uint32_t long_delay_level = 0x7f;
constexpr int32_t long_delay = 0x10000;
constexpr int32_t short_delay = 0x2000;
constexpr uint32_t busy_report_every = 10;
// Agent ids are 10 bits: a walk that has not come back after this many steps never will.
constexpr uint32_t walk_limit = 0x400;
constexpr uint32_t node_shift = 38;
constexpr uint64_t node_mask = 0xff;
constexpr uint64_t cache_run_block = 8;  // the saturation routine's two instructions
constexpr uint64_t clear_block = 64;     // the clear loop stores whole blocks of this size
// wait_while_slaves_busy: a processor that missed this many acknowledgements is hung. A miss
// is a whole acknowledgement wait, about a minute of board time, so one is enough: the walk
// spends about a minute on a processor that never answers rather than the hours that its
// status queries, each counted as a try, would take.
constexpr uint32_t ack_misses = 1;
// Codes of the cross-call failure message: the index of the report in xcall_err_txt.
constexpr uint32_t fail_nack = 1;
constexpr uint32_t fail_no_ack = 2;
constexpr uint32_t fail_wrong_aid = 3;
constexpr uint32_t fail_wrong_task = 4;
constexpr uint32_t fail_hung = 7;

constexpr char saturation_name[] = "mem_cntl_saturation";

// The address to call of the open saturation run, per processor index.
uint64_t saturation_entry[max_cpus];
// The arguments of the saturation call the recovery point makes, and whether the routine
// returned (and what), per processor index.
uint64_t saturation_args[max_cpus][4];
bool saturation_returned[max_cpus];
uint64_t saturation_rc[max_cpus];

uint64_t& scratch_word() { return my_bss().xir_scratch[0]; }

// ---- The immediate memory tasks' access to the master's address.
//
// The access runs inside the interrupt entry, where no recovery point is: a trap there that
// unwound would stop the processor (or end the interrupted test). So it runs under an
// expectation of its own that skips the trapping access, and the task reports the failure
// instead. The interrupted code's expectation, its last trap and the fault status it may still
// have to look at are left as they were.

struct task_trap {
    uint64_t tt;           // the type of the trap the access took, 0 none
    uint64_t afsr_before;  // the fault status before the access
    uint64_t afsr;         // the fault status the trap found
};
task_trap task_traps[max_cpus];

constexpr char task_trap_txt[] = "\tSlave %d got trap %x at physical address %L\n";

// Expected-trap handler of the access: records the trap and clears only what the access
// logged in the fault status, then continues after the access.
uint64_t task_access_trap(uint64_t tt, uint64_t) {
    task_trap& t = task_traps[get_pid()];
    t.tt = tt;
    t.afsr = ldxa(0, asi::async_fault_status);
    const uint64_t fresh = t.afsr & ~t.afsr_before;
    if (fresh != 0) {
        stxa(0, asi::async_fault_status, fresh);  // write one to clear
        membar_sync();
    }
    if (t.afsr_before == 0) {
        stxa(0, asi::async_fault_addr, 0);
        membar_sync();
    }
    return 0;
}

// The accesses themselves, out of line: a trap taken at this trap level runs the trap entry on
// the alternate globals the interrupt entry uses too, so no value may live in a global register
// across the access.
[[gnu::noipa]] uint64_t task_load(uint64_t pa) { return ldxa(pa, asi::phys_cached); }
[[gnu::noipa]] void task_store(uint64_t pa, uint64_t v) { stxa(pa, asi::phys_cached, v); }

// The memory task's access at `pa`: a load into `value`, or a store of `value`. False when it
// trapped; the trap is reported, remembered for the result query (with its fault status as the
// last one) and the access skipped.
bool task_access(uint64_t pa, bool store, uint64_t& value) {
    const uint32_t pid = get_pid();
    post_bss_record& b = my_bss();
    const uint64_t arg = b.trap_arg;
    const uint32_t taken = b.trap_taken;
    const uint32_t expected = b.trap_expected;
    const uint64_t flags = b.trap_flags;
    const uint64_t handler = b.trap_handler;
    const uint64_t last = read_last_trap();
    task_trap& t = task_traps[pid];
    t.tt = 0;
    t.afsr_before = ldxa(0, asi::async_fault_status);
    setup_trap(expect_any_trap, reinterpret_cast<uint64_t>(&task_access_trap), 0);
    if (store) {
        task_store(pa, value);
    } else {
        value = task_load(pa);
    }
    membar_sync();
    reset_trap();
    const bool trapped = t.tt != 0;
    if (trapped) {
        // The task's report has its own header, whatever the interrupted test printed.
        b.trap_flags &= ~trap_flag_header_printed;
        Error_func(task_trap_txt, pid, t.tt, pa);
        xir_r[pid] = 2;
        scratch_word() = t.afsr;
    }
    b.trap_arg = arg;
    b.trap_taken = taken;
    b.trap_expected = expected;
    b.trap_flags = flags;
    b.trap_handler = handler;
    write_last_trap(last);
    return !trapped;
}

// Records a failed cross-call to `aid` in the caller's cross-call failure message. The message
// pointer is looked up on first use: no start-up step loads it.
void record_failure(uint32_t code, uint32_t aid) {
    const uint32_t pid = get_pid();
    if (pid >= max_cpus) {
        return;
    }
    if (xcall_msg_p[pid] == 0) {
        uint32_t size = 0;
        const uint64_t msg = mbx_lookup(pid, "XCLFAIL", &size);
        if (msg == 0) {
            return;  // the lookup said so
        }
        if (size < xcall_msg_bytes) {
            return;  // no room for the code and the count: the message counts as absent
        }
        xcall_msg_p[pid] = msg;
    }
    update_cpu_xcall_mbx(code, aid);
}

uint64_t saturation_size() {
#if defined(TORVEL_SPARC64)
    return addr_of(mem_cntl_saturation_c2e_end) -
           addr_of(reinterpret_cast<const void*>(mem_cntl_saturation));
#else
    return mem_cntl_saturation_bytes;
#endif
}

uint64_t run_saturation(uint64_t) {
    const uint32_t pid = get_pid();
    const uint64_t* a = saturation_args[pid];
    saturation_rc[pid] = call_image(saturation_entry[pid], a[0], a[1], a[2], a[3], 0);
    saturation_returned[pid] = true;
    return 1;
}

// The memory-controller saturation tasks: the routine runs from the cache and the run stays
// open for later tasks until task 0x80006 ends it.
void saturate(const uint64_t* d, uint32_t mode) {
    const uint32_t pid = get_pid();
    post_bss_record& b = my_bss();
    if ((b.cache_run_flags & cache_run_flag::setup_done) == 0) {
        uint8_t flags = 0;
        setup_for_cache_run(image_addr(reinterpret_cast<const void*>(mem_cntl_saturation)),
                            saturation_size(), &flags, &saturation_entry[pid], saturation_name);
        if ((flags & cache_run_flag::skipped) != 0) {
            return;
        }
        b.cache_run_flags = flags;
    }
    uint64_t* a = saturation_args[pid];
    a[0] = d[0] >> 32;
    a[1] = d[1];
    a[2] = d[0] & 0xffffffff;
    a[3] = mode;
    saturation_returned[pid] = false;
    recovery_call(run_saturation, 0);
    uint64_t rc = saturation_rc[pid];
    if (!saturation_returned[pid]) {
        // Unwound by a trap the trap layer reported.
        rc = 2;
        dcb_set_test_rc(2, pid);
    }
    if (mode == 2) {
        if (rc == 2) {
            dcb_set_test_rc(2, pid);
        }
        return;
    }
    if (dcb_get_test_rc(pid) == 2) {
        printf("Slave %d got trap\n", pid);
        dcb_set_test_rc(1, pid);
        xir_r[pid] = 2;
    }
    if (rc == 2) {
        xir_r[pid] = 2;
        scratch_word() = 0;
    }
}

// The clear task's range [start, end), before anything is cleared: the loop stores whole
// 64-byte blocks from start while below end, so both ends must be block-aligned, the end must
// not lie before the start (a range that wraps), and every block must be memory. An empty
// range clears nothing and passes. 1 it may be cleared, 2 refused (reported).
uint32_t check_clear_range(uint64_t start, uint64_t end) {
    if (start == end) {
        return 1;
    }
    if ((start | end) % clear_block != 0) {
        Error_func("\tClear range %L .. %L is not 64-byte aligned\n", start, end);
    } else if (end < start) {
        Error_func("\tClear range %L .. %L ends before it starts\n", start, end);
    } else if (!range_is_memory(start, end)) {
        Error_func("\tClear range %L .. %L is not all memory\n", start, end);
    } else {
        return 1;
    }
    return 2;
}

void clear_memory(const uint64_t* d) {
    const uint32_t pid = get_pid();
    const uint32_t node = static_cast<uint32_t>((d[0] >> node_shift) & node_mask);
    uint32_t rc = check_clear_range(d[0], d[1]);
    if (rc == 1) {
        rc = mem_clear(d[0], d[1]);
    }
    const bool ssm = dcb_get_ssm(pid) != 0;
    if (rc == 2) {
        if (ssm) {
            update_global_domain_mbx(node, 2);
        } else {
            dcb_set_test_rc(2, pid);
        }
        return;
    }
    if (ssm) {
        update_global_domain_mbx(node, 1);
        printf("Mbox msg node = %d status = PASS \n", d[0] >> node_shift);
    }
}

void coherency_line(const uint64_t* d) {
    uint32_t rc = 2;
    switch (d[0]) {
        case 1:
            rc = install_line(d[1], d[2], d[3]);
            break;
        case 2:
            rc = verify_line(d[1], d[2]);
            break;
        default:
            Error_func(mp_coherency_err_txt[0]);
            break;
    }
    if (rc == 2) {
        dcb_set_test_rc(2, get_pid());
    }
}

// The immediate tasks that read or set the system tick need it stopped in the boot-bus
// controller.
bool stick_stopped() {
    if (chk_stop_stick() == 1) {
        return true;
    }
    Error_func(stop_stick_err_txt);
    dcb_set_test_rc(2, get_pid());
    return false;
}

}  // namespace

void reset_xcall_state() {
    for (uint32_t i = 0; i < max_cpus; ++i) {
        xir_r[i] = 0;
        saturation_entry[i] = 0;
    }
}

uint32_t send_xcall(uint32_t sender, uint32_t buffer, uint32_t target, uint64_t task,
                    uint64_t* data) {
    disable_interrupts();
    uint32_t seed = get_iid();
    const uint64_t busy_bit = uint64_t{1} << (2 * buffer);
    const uint64_t nack_bit = busy_bit << 1;
    const uint64_t dispatch = uint64_t{sender} << sender_shift | uint64_t{buffer} << buffer_shift |
                              uint64_t{target} << target_shift | dispatch_low;
    uint32_t refusals = 0;
    bool stuck = false;
    for (;;) {
        stxa(word_regs[0], asi::intr_dispatch, task);
        membar_sync();
        for (uint32_t i = 0; i < xcall::data_words; ++i) {
            stxa(word_regs[i + 1], asi::intr_dispatch, data[i]);
            membar_sync();
        }
        stxa(dispatch, asi::intr_dispatch, 0);
        membar_sync();
        membar_sync();
        membar_sync();
        uint64_t status = busy_bit;
        for (uint32_t p = 0; p < busy_polls && (status & busy_bit) != 0; ++p) {
            status = ldxa(0, asi::intr_dispatch_status);
        }
        if ((status & (busy_bit | nack_bit)) == 0) {
            return 1;
        }
        if ((status & busy_bit) != 0) {
            // The dispatch never completed: trying again would wait as long each time.
            stuck = true;
            break;
        }
        ++refusals;
        seed = static_cast<uint32_t>(rnd(seed, nack_range));
        delay_swloop(static_cast<int32_t>(seed));
        if (refusals >= xcall::nack_limit) {
            break;
        }
    }
    const uint32_t pid = get_pid();
    const bool raise = dcb_get_error_level(pid) == 0;
    if (raise) {
        dcb_set_error_level(raised_error_level, pid);
    }
    if (stuck) {
        Error_func(dispatch_stuck_txt, target, busy_polls);
    } else {
        Error_func(xcall_err_txt[1], target, refusals);
    }
    if (raise) {
        dcb_set_error_level(0, pid);
    }
    record_failure(fail_nack, target);
    return 2;
}

uint32_t get_xcall_receive_data(uint64_t* task, uint64_t* data) {
    const uint64_t status = ldxa(0, asi::intr_receive_status);
    *task = ldxa(word_regs[0], asi::intr_receive);
    for (uint32_t i = 0; i < xcall::data_words; ++i) {
        data[i] = ldxa(word_regs[i + 1], asi::intr_receive);
    }
    return static_cast<uint32_t>(((status >> 6) & 0x1f) << 5 | (status & 0x1f));
}

void slave_service_imm_xcall() {
    uint64_t task = 0;
    uint64_t d[xcall::data_words];
    const uint32_t sender = get_xcall_receive_data(&task, d);
    const uint32_t pid = get_pid();
    uint64_t ack = task | xcall::ack_bit;
    switch (task & xcall::code_mask) {
        case xcall::echo:
            for (uint64_t& w : d) {
                w = ~w;
            }
            break;
        case xcall::status:
            d[0] = dcb_get_cpu_status(pid);
            break;
        case xcall::result:
            d[0] = 1;
            if (dcb_get_test_rc(pid) == 2 || xir_r[pid] == 2) {
                d[0] = 2;
                xir_r[pid] = 1;
                d[1] = scratch_word();
                scratch_word() = 0;
            }
            break;
        case xcall::read_stick:
            if (stick_stopped()) {
                d[0] = rd_asr(asr::stick);
            }
            break;
        case xcall::write_stick:
            if (stick_stopped()) {
                wr_asr(asr::stick, d[0]);
            }
            break;
        case xcall::leave_cache_run: {
            post_bss_record& b = my_bss();
            if ((b.cache_run_flags & cache_run_flag::setup_done) != 0) {
                uint8_t flags = b.cache_run_flags;
                cleanup_after_cache_run(cache_run_block, &flags, 0, saturation_name);
                b.cache_run_flags = flags;
            }
            break;
        }
        case xcall::read_memory: {
            // A failed read answers with the address as it came.
            uint64_t v = 0;
            if (task_access(d[0], false, v)) {
                d[0] = v;
            }
            break;
        }
        case xcall::write_memory: {
            uint64_t v = get_iid() + xcall::write_memory_mark;
            task_access(d[0], true, v);
            break;
        }
        default:
            ack = task | xcall::unknown_bit;
            break;
    }
    delay_swloop(ack_delay);
    if ((task & xcall::no_ack_bit) == 0) {
        send_xcall(get_iid(), 0, sender, ack, d);
    }
}

void slave_service_xcall() {
    // Each task is a pass of "Slave Test": its first error report is printed with its header.
    my_bss().trap_flags &= ~trap_flag_header_printed;
    uint64_t task = 0;
    uint64_t d[xcall::data_words];
    const uint32_t sender = get_xcall_receive_data(&task, d);
    delay_swloop(ack_delay);
    if ((task & xcall::no_ack_bit) == 0) {
        // The acknowledgement says the task arrived; the work comes after it.
        send_xcall(get_iid(), 0, sender, task | xcall::ack_bit, d);
    }
    enable_interrupts();
    const uint64_t code = task & xcall::code_mask;
    switch (code) {
        case xcall::clear_memory:
            clear_memory(d);
            break;
        case xcall::saturation_0:
        case xcall::saturation_1:
        case xcall::saturation_2:
            saturate(d, static_cast<uint32_t>(code - xcall::saturation_0));
            break;
        case xcall::coherency_line:
            coherency_line(d);
            break;
        default:
            Error_func(xcall_err_txt[6], code);
            break;
    }
}

namespace {

// wait_slave_ack; `arrived` says whether any cross-call came at all.
uint32_t wait_ack(uint32_t slave, uint64_t task, uint64_t* data, bool& arrived) {
    reset_interrupt();
    setup_interrupt(expect_any_xcall, 0, 0);
    enable_interrupts();
    uint32_t got = 0;
    for (uint32_t i = 0; i < xcall::ack_polls && got == 0; ++i) {
        membar_sync();  // an interrupt is taken at an access
        got = get_interrupt_num();
    }
    disable_interrupts();
    reset_interrupt();
    arrived = got != 0;
    if (got == 0) {
        Error_func(xcall_err_txt[2], slave, task, get_iid());
        record_failure(fail_no_ack, slave);
        return 2;
    }
    uint64_t word = 0;
    const uint32_t sender = get_xcall_receive_data(&word, data);
    if (sender != slave) {
        Error_func(xcall_err_txt[3], sender, slave);
        record_failure(fail_wrong_aid, slave);
        return 2;
    }
    const uint64_t expected = task | xcall::ack_bit;
    if (word != expected) {
        Error_func(xcall_err_txt[4], slave, expected, word, expected ^ word);
        record_failure(fail_wrong_task, slave);
        return 2;
    }
    return 1;
}

}  // namespace

uint32_t wait_slave_ack(uint32_t slave, uint64_t task, uint64_t* data) {
    bool arrived = false;
    return wait_ack(slave, task, data, arrived);
}

uint32_t wait_while_slaves_busy() {
    const uint32_t pid = get_pid();
    const int32_t delay = dcb_get_diag_level(pid) >= long_delay_level ? long_delay : short_delay;
    const uint32_t own = get_iid();
    uint32_t result = 1;
    uint32_t core = get_next_good_core(own, 0);
    const uint32_t first = core;
    for (uint32_t steps = 0; core != own && steps < walk_limit; ++steps) {
        bool idle = false;
        bool refused = false;
        uint32_t misses = 0;
        for (uint32_t tries = 1; tries <= xcall::busy_tries && misses < ack_misses; ++tries) {
            uint64_t data[xcall::data_words];
            for (uint32_t i = 0; i < xcall::data_words; ++i) {
                data[i] = xcall_pattern_table[i];
            }
            if (send_xcall(own, 0, core, xcall::status, data) == 2) {
                refused = true;
                break;
            }
            bool arrived = false;
            if (wait_ack(core, xcall::status, data, arrived) == 1) {
                if (data[0] != cpu_busy) {
                    idle = true;
                    break;
                }
                if (tries % busy_report_every == 0) {
                    printf("\tCPU AID %d is busy\n", core);
                }
            } else if (!arrived) {
                ++misses;
            }
            delay_swloop(delay);
        }
        if (refused) {
            result = 2;
        } else if (!idle) {
            Error_func(xcall_err_txt[7], core);
            record_failure(fail_hung, core);
            result = 2;
        }
        core = get_next_good_core(core, 0);
        if (core == first) {
            break;  // a walk that does not pass the running processor
        }
    }
    return result;
}

TORVEL_SC_ENTRY(wait_while_slaves_busy)
uint64_t wait_while_slaves_busy_call(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
    return wait_while_slaves_busy();
}

}  // namespace fw
