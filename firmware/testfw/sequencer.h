// The sequencer: runs a test record's list of subtests.
#pragma once

#include <cstdint>

namespace fw {

// Runs the subtest array at `list`; 1 all passed, 2 a subtest failed.
uint32_t subtest_seq(uint64_t list);

// Decisions of the error-trap dispatch on the running test: whether the memory test runs (1),
// and how a corrected error during the memory, cache or domain tests ends (1 unwind, 2 continue
// after the instruction, 0 execute it again).
uint32_t check_if_mem_tests();
uint32_t check_if_mem_fecache_or_domain_adv_tests();

}  // namespace fw
