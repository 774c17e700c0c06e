// Error reports: one call per fault found, printed as the control block's error level allows.
//
// A report is recorded (the processor's error_seen byte) unless the SC is ending a loop
// (tcflags bit 1). With error level 0 nothing is printed; from 1 the error header is printed,
// from 0x40 the message after it. Only the first report of a subtest pass is printed unless
// tcflags bit 7 asks for every one. Reporting never touches a result: a subtest fails by
// returning 2.
#pragma once

#include <cstdint>

namespace fw {

// Reports one error with a printf format and at most five values.
void Error_func(const char* format, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                uint64_t a4 = 0, uint64_t a5 = 0);

// The error header of the calling processor: the running test and subtest (or the asynchronous-
// event warning when no test runs) and the component under test, named from testee_aid.
void print_err_header();

// Miscompare report of the configuration-space code: label, address, expected, observed and
// their exclusive-or.
void ncError_func(const char* label, uint64_t address, uint64_t expected, uint64_t observed);

}  // namespace fw
