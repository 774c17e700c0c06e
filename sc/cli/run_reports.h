// The machine-readable reports of a POST run.
#pragma once

#include <ostream>

#include "sc/cli/commands.h"
#include "sc/post_run.h"

namespace cli {

// JSON: the board, the options as given, one result per step (phase, test, processor, result,
// failing subtest, the SC's note, the error report lines), the problems outside the steps, the
// counts and the exit code.
void write_json_report(std::ostream& out, const sc::post_report& r, const run_options& options);

// JUnit XML: one testsuite per processor, one testcase per step with a <failure> (the error
// header lines and the SC's note) or <skipped>, and the step's console as <system-out>; the
// problems outside the steps are the failing testcases of a suite "board".
void write_junit_report(std::ostream& out, const sc::post_report& r);

}  // namespace cli
