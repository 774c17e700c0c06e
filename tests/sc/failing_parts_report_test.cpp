// The failing parts a step's mailbox messages named, as the results table, the JSON report and
// the JUnit report show them: under the step's row whatever its result, in the step's JSON
// record, in the failure text of a failed step and as the error output of one that passed.
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sc/cli/run_reports.h"
#include "sc/cli/run_results.h"
#include "sc/post_run.h"

namespace {

using testing::HasSubstr;

const std::string dimm =
    "failing part: DIMM J13301 (uncorrectable, agent 0x0a8 logical bank 1, "
    "AFSR 0x400000000)";
const std::string module = "failing part: E$ module J4300 (side 1)";

// One phase with one test of one subtest; step 0 failed with a DIMM, step 1 passed after a
// corrected external-cache error, step 2 passed with nothing named.
sc::post_report report() {
    sc::post_report r;
    r.board.name = "b";
    r.board.image = "torvel_exp";
    tables::subtest_entry sub;
    sub.name = "Memory Subtest";
    sub.number = 1;
    tables::test_entry test;
    test.name = "Memory Test";
    test.id = 61;
    test.subtests = {sub};
    tables::phase_entry phase;
    phase.name = "Memory";
    phase.tests = {test};
    r.tables.phases = {phase};
    for (unsigned cpu = 0; cpu < 3; ++cpu) {
        sc::post_step s;
        s.cpu = cpu;
        s.aid = static_cast<uint16_t>(0x0a8 + cpu);
        s.result = cpu == 0 ? sc::outcome::failed : sc::outcome::passed;
        if (cpu == 0) {
            s.failing = 0;
            s.errors = {"ERROR: TEST=Memory Test,SUBTEST=Memory Subtest"};
            s.failing_parts = {dimm};
        } else if (cpu == 1) {
            s.failing_parts = {module};
        }
        r.steps.push_back(s);
    }
    return r;
}

TEST(FailingPartsReport, TheTableShowsThemUnderTheirStep) {
    const std::string t = cli::results_table(report());
    const size_t row0 = t.find("cpu0");
    const size_t row1 = t.find("cpu1");
    const size_t row2 = t.find("cpu2");
    ASSERT_NE(row2, std::string::npos) << t;
    const size_t d = t.find(dimm);
    const size_t m = t.find(module);
    EXPECT_TRUE(d > row0 && d < row1) << t;
    EXPECT_TRUE(m > row1 && m < row2) << t;
}

TEST(FailingPartsReport, JsonCarriesThemPerStep) {
    std::ostringstream out;
    cli::write_json_report(out, report(), cli::run_options{});
    const auto j = nlohmann::json::parse(out.str());
    EXPECT_EQ(j["results"][0]["failing_parts"], nlohmann::json::array({dimm}));
    EXPECT_EQ(j["results"][1]["failing_parts"], nlohmann::json::array({module}));
    EXPECT_EQ(j["results"][2]["failing_parts"], nlohmann::json::array());
}

TEST(FailingPartsReport, JunitCarriesThemInTheFailureOrTheErrorOutput) {
    std::ostringstream out;
    cli::write_junit_report(out, report());
    const std::string x = out.str();
    const size_t case1 = x.find("name=\"61 Memory Test\"", x.find("b.cpu1"));
    const size_t failure = x.find("<failure");
    ASSERT_NE(failure, std::string::npos) << x;
    EXPECT_THAT(x.substr(failure, x.find("</failure>") - failure), HasSubstr(dimm));
    ASSERT_NE(case1, std::string::npos) << x;
    EXPECT_THAT(x.substr(case1, x.find("</testcase>", case1) - case1),
                HasSubstr("<system-err>" + module + "\n</system-err>"));
    EXPECT_EQ(x.find("<system-err>"), x.rfind("<system-err>")) << "only the step that named one";
}

}  // namespace
