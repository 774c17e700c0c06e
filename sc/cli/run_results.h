// How torvel-sc names the steps of a POST run and their outcomes, and the results table that
// ends the run.
#pragma once

#include <string>

#include "sc/post_run.h"

namespace cli {

// "201" for a test record, "201.2" for one subtest of it.
std::string step_id(const sc::post_report& r, const sc::post_step& s);
// The test's name, or for one subtest the subtest's; shown printable.
std::string step_name(const sc::post_report& r, const sc::post_step& s);
// "201.1 PELLUX Scratch Register Test" for the failing subtest, "" when none is known.
std::string failing_text(const sc::post_report& r, const sc::post_step& s);
// "passed", "FAILED", "not run".
const char* outcome_word(sc::outcome o);

// One row per step (phase, test, processor, result, failing subtest), the step's error header
// lines under a row that did not pass and the SC's note under any row, the problems outside the
// steps, why the run stopped early, and the counts.
std::string results_table(const sc::post_report& r);

// The run's exit code: 1 when a step failed or the run had a problem, else 130 when the user
// stopped it (as a shell reports Ctrl-C), else 0.
int run_exit_code(const sc::post_report& r);

}  // namespace cli
