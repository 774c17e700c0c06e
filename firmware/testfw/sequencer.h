// The sequencer: runs subtest lists, test-record arrays and phase lists on the calling
// processor under the SC's test control flags, and answers the loop and identity queries that
// subtests and the trap handlers ask while a test runs.
#pragma once

#include <cstdint>

namespace fw {

// Runs the subtest array at `list`; 1 all passed, 2 a subtest failed. A null list passes.
uint32_t subtest_seq(uint64_t list);
// Runs the test-record array at `array`: each record's subtest list, stopping at a failure.
uint32_t test_sequencer(uint64_t array);
// Walks the phase list at `phases`: every test array of every phase that runs here.
uint32_t phase_sequencer(uint64_t phases);

// End of a subtest's pass: 0 run it again (the SC loops it), 1 leave the loop (and clear the
// end-of-loop flags).
uint32_t exit_loop();
// The in-test loop query: 0x10 end of loop, 4 or 8 as the SC asks, 1 carry on.
uint32_t loopend();
// Clears the caller's trap and interrupt control flags.
void reset_testcontrol();
// 1 if the boot-bus controller's STOP_STICK bit is set, else 0.
uint32_t chk_stop_stick();
// The PCI controller tests' pause point between steps: nothing to do.
void check_tty();

// Identity of the running test, for the trap and error handlers.
// 1 the memory test runs, else 0.
uint32_t check_if_mem_tests();
// 1 the running memory subtest is the row/column test (number 1), else 0.
uint32_t check_if_mem_row_col();
// 1 the running memory subtest is number 5, else 0.
uint32_t check_if_mem_masest();
// How a corrected error during the memory, cache or domain tests ends: 1 unwind, 2 continue
// after the instruction, 0 execute it again.
uint32_t check_if_mem_fecache_or_domain_adv_tests();

}  // namespace fw
