// The sequencer: subtest lists with level and processor filtering, progress messages, looping
// under the SC's test control flags and the stop rules; the walks over test-record arrays and
// phase lists above it; the loop and identity queries asked while a test runs.
#include "testfw/sequencer.h"

#include "cpu/features.h"
#include "cpu/model.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "errors/error_traps.h"
#include "hw/hw.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/printf.h"
#include "testfw/record_reader.h"
#include "testfw/records.h"

namespace fw {

namespace {

using subtest_rec = subtest_view<image_reader>;
using test_rec = test_view<image_reader>;
using phase_rec = phase_view<image_reader>;

constexpr uint32_t pass = 1;
constexpr uint32_t fail = 2;
// Fault status register of each MMU.
constexpr uint64_t mmu_fault_status = 0x18;
// The boot-bus controller's reset control register and its STOP_STICK bit.
constexpr uint64_t reset_control = 0x7fff0800060;
constexpr uint64_t stop_stick = 1u << 2;

// Test ids and subtest numbers the trap handlers recognise.
constexpr uint16_t mem_test_id = 0x3d;
constexpr uint16_t fecache_test_id = 0x1f;
constexpr uint16_t domain_adv_test_id = 0x6f;
constexpr uint8_t mem_row_col_subtest = 1;
constexpr uint8_t mem_masest_subtest = 5;
// The domain test's provoked error: an asynchronous fault status bit and the two windows the
// test writes to.
constexpr uint64_t domain_adv_fault_bit = uint64_t{1} << 57;
struct address_window {
    uint64_t first;
    uint64_t last;  // included
};
constexpr address_window domain_adv_windows[] = {{0x33f8f000000, 0x33f8f002000},
                                                 {0x33f8f0a0000, 0x33f8f0a2000}};

uint32_t diag_level(uint32_t pid) { return dcb_get_diag_level(pid) & 0xff; }

// A record of `size` bytes at `addr` lies inside the running image. Lists are image data, but
// the SC chooses the test record they are reached from: a pointer out of the image ends a walk
// instead of reading whatever lies there.
bool in_image(uint64_t addr, uint32_t size) {
    const uint64_t limit = image_limit();
    return addr != 0 && addr <= limit && limit - addr >= size;
}

bool runs_on_this_model(const subtest_rec& s, uint32_t level, bool l3_model) {
    if (s.fn() == 0 || level < s.level()) {
        return false;
    }
    const uint16_t flags = s.flags();
    return l3_model ? (flags & sub_skip_0x19) == 0 : (flags & sub_only_0x19) == 0;
}

// The subtest's announcement and completion lines name the testee when it is another processor.
void say_subtest(void (*out)(const char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t),
                 const char* alone, const char* for_other, uint64_t name, uint32_t testee,
                 bool for_self) {
    if (for_self) {
        out(alone, name, 0, 0, 0, 0);
    } else {
        out(for_other, name, testee, 0, 0, 0);
    }
}

void show_cache_controls(bool l3_model) {
    tprintf("DCU: %L\n", ldxa(0, asi::dcu_control));
    if (l3_model) {
        tprintf("L2CR: %L\n", ldxa(0, asi::l2_control));
        tprintf("L3CR: %L\n", ldxa(0, asi::ecache_control));
    } else {
        tprintf("ECCR: %L\n", ldxa(0, asi::ecache_control));
    }
}

// After every pass: the errors the pass left are cleared so that the next one starts clean.
void clear_pass_errors() {
    clear_errors();
    stxa(mmu_fault_status, asi::dmmu, 0);
    stxa(mmu_fault_status, asi::immu, 0);
    flush(0);
    membar_sync();
}

// The SC's hold: the processor stays before the subtest while the bit is set.
void wait_while_held(uint32_t pid) {
    while ((dcb_get_tcflags(pid) & tcf::hold) != 0) {
    }
}

enum class subtest_end { next, stop };

// One subtest, announced, held, run pass after pass while the SC loops it. Folds the passes'
// results into `result`; says whether the list goes on.
subtest_end run_subtest(const subtest_rec& s, uint32_t pid, bool l3_model, uint32_t& result) {
    const uint32_t testee = dcb_get_testee_aid(pid);
    const bool for_self = testee == get_aid();
    const uint64_t name = s.name();
    say_subtest(vprintf, "Subtest: %s ", "Subtest: %s for aid 0x%x", name, testee, for_self);
    wait_while_held(pid);
    vprintf("\n");
    show_cache_controls(l3_model);

    // The pass count starts afresh before the record names the subtest, so that an SC that
    // sees the new record never reads the last subtest's count with it.
    dcb_set_pass_count(0, pid);
    dcb_set_subtest_rec(s.addr, pid);
    reset_testcontrol();
    reset_trap();
    reset_interrupt();
    enable_interrupts();

    uint32_t last = pass;
    uint32_t passes = 0;
    do {
        // test_rc carries what an error handler records during this pass; a failure recorded in
        // an earlier pass or subtest must not fail this one as well.
        dcb_set_test_rc(0, pid);
        // Every failing pass of a looping subtest reports: its first error is headed again.
        my_bss().trap_flags &= ~trap_flag_header_printed;
        // A recovery point: an unexpected trap inside the subtest comes back here as result 2.
        last = static_cast<uint32_t>(recovery_call_image(s.fn(), testee));
        membar_sync();
        membar_sync();
        if (last == fail) {
            result = fail;
            vprintf("Failed %s\n", name);
        }
        // A handler may have recorded a failure of the processor's own test during the pass.
        if (for_self && dcb_get_test_rc(pid) == fail) {
            result = fail;
            vprintf("Failed %s\n", name);
        }
        clear_pass_errors();
        dcb_set_pass_count(++passes, pid);
        if ((dcb_get_tcflags(pid) & tcf::abort) != 0) {
            return subtest_end::stop;
        }
    } while (exit_loop() == 0);

    say_subtest(pprintf, "Subtest complete: %s\n", "Subtest complete: %s for aid 0x%x\n", name,
                testee, for_self);
    const uint16_t flags = s.flags();
    if ((flags & sub_last) != 0 || ((flags & sub_stop_on_fail) != 0 && last == fail)) {
        return subtest_end::stop;
    }
    return subtest_end::next;
}

// What the current test record and subtest record of the caller say.
uint16_t current_test_id() { return test_rec{{}, dcb_get_test_rec(get_pid())}.id(); }
uint8_t current_subtest_number() {
    return subtest_rec{{}, dcb_get_subtest_rec(get_pid())}.number();
}

uint32_t corrected_errors_heeded() { return ignore_corrected_errors() == 0 ? 1 : 0; }

bool in_domain_adv_window(uint64_t addr) {
    for (const address_window& w : domain_adv_windows) {
        if (addr >= w.first && addr <= w.last) {
            return true;
        }
    }
    return false;
}

// A phase runs when it has tests, finds the component status array it needs, and its level is
// reached; a phase skipped for want of that array says so.
bool phase_runs(const phase_rec& p, uint32_t level) {
    if (p.tests() == 0) {
        return false;
    }
    if ((p.flags() & phase_needs_pda) != 0 && pda_p == 0) {
        vprintf("No ISRM.  Skipped phase %s.\n", p.name());
        return false;
    }
    return level >= p.level();
}

}  // namespace

uint32_t subtest_seq(uint64_t list) {
    const uint32_t pid = get_pid();
    uint32_t result = pass;
    const uint32_t level = diag_level(pid);
    dcb_set_test_rc(0, pid);
    const bool l3_model = cpu_impl() == impl::zelvan;
    for (subtest_rec s{{}, list}; in_image(s.addr, layout::sub_size); s = s.next()) {
        if (!runs_on_this_model(s, level, l3_model)) {
            if (s.last()) {
                break;
            }
            continue;
        }
        if (run_subtest(s, pid, l3_model, result) == subtest_end::stop) {
            break;
        }
    }
    return result;
}

uint32_t test_sequencer(uint64_t array) {
    const uint32_t pid = get_pid();
    uint32_t result = pass;
    const uint32_t level = diag_level(pid);
    for (test_rec t{{}, array}; in_image(t.addr, layout::test_size); t = t.next()) {
        if (t.subtests() != 0 && level >= t.level()) {
            vprintf("Test: %s\n", t.name());
            dcb_set_test_rec(t.addr, pid);
            result = subtest_seq(t.subtests());
            dcb_set_test_rc(result, pid);
            if (result == fail) {
                return fail;
            }
        }
        if (t.last()) {
            break;
        }
    }
    return result;
}

uint32_t phase_sequencer(uint64_t phases) {
    const uint32_t pid = get_pid();
    uint32_t result = pass;
    const uint32_t level = diag_level(pid);
    for (phase_rec p{{}, phases}; in_image(p.addr, layout::phase_size); p = p.next()) {
        if (phase_runs(p, level)) {
            const uint64_t tests = p.tests();
            vprintf("Phase: %s\n", p.name());
            dcb_set_test_list(tests, pid);
            for (uint64_t entry = tests; in_image(entry, 8) && ldx(entry) != 0; entry += 8) {
                result = test_sequencer(ldx(entry));
                dcb_set_test_rc(result, pid);
                if (result == fail) {
                    return fail;
                }
            }
        }
        if (p.last()) {
            break;
        }
    }
    return result;
}

uint32_t exit_loop() {
    const uint32_t flags = rd_tctl();
    if ((flags & tcf::loop) != 0 && (flags & tcf::end_loop) == 0) {
        return 0;
    }
    wr_tctl(flags & ~(tcf::end_loop | tcf::loop_end_companion));
    return 1;
}

uint32_t loopend() {
    const uint32_t flags = rd_tctl();
    if ((flags & tcf::end_loop) != 0) {
        return 0x10;
    }
    if ((flags & tcf::loop_query_4) != 0) {
        return 4;
    }
    if ((flags & tcf::loop_query_8) != 0) {
        return 8;
    }
    return 1;
}

void reset_testcontrol() {
    post_bss_record& bss = my_bss();
    bss.trap_flags = 0;
    bss.intr_flags = 0;
}

uint32_t chk_stop_stick() { return (lduwa(reset_control, asi::phys_io) & stop_stick) != 0 ? 1 : 0; }

void check_tty() {}

uint32_t check_if_mem_tests() { return current_test_id() == mem_test_id ? 1 : 0; }

uint32_t check_if_mem_row_col() { return current_subtest_number() == mem_row_col_subtest ? 1 : 0; }

uint32_t check_if_mem_masest() { return current_subtest_number() == mem_masest_subtest ? 1 : 0; }

uint32_t check_if_mem_fecache_or_domain_adv_tests() {
    switch (current_test_id()) {
        case fecache_test_id:
        case mem_test_id:
            return corrected_errors_heeded();
        case domain_adv_test_id:
            if ((ldxa(0, asi::async_fault_status) & domain_adv_fault_bit) != 0) {
                return in_domain_adv_window(ldxa(0, asi::async_fault_addr)) ? 1 : 0;
            }
            return ignore_corrected_errors() == 0 ? 1 : 2;
        default:
            return 0;
    }
}

}  // namespace fw
