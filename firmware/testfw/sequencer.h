// The sequencer: runs a test record's list of subtests.
#pragma once

#include <cstdint>

namespace fw {

// Runs the subtest array at `list`; 1 all passed, 2 a subtest failed.
uint32_t subtest_seq(uint64_t list);

}  // namespace fw
