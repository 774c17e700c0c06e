// The pure parts of the SC's POST run: the interrupt value it expects of a processor, and the
// error reports it picks out of a console.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/post_run.h"

namespace {

struct value_case {
    uint16_t aid;
    uint64_t value;
};

TEST(Cpu2scValue, ExpanderAgentBit3AndLowBits) {
    for (const auto& c : std::vector<value_case>{{0x2a9, 0xad},  // expander 21, device 9
                                                 {0x0a8, 0x2c},  // expander 5, device 8
                                                 {0x0a3, 0x2b},  // device 3: bit 3 clear
                                                 {0x3ff, 0xff},
                                                 {0x01f, 0x07},  // bits 4 and 2 do not count
                                                 {0x000, 0x00}}) {
        EXPECT_EQ(sc::cpu2sc_value(c.aid), c.value) << std::hex << c.aid;
    }
}

using lines = std::vector<std::string>;

struct report_case {
    std::string name;
    lines console;
    lines reports;
};

class ErrorReports : public testing::TestWithParam<report_case> {};

TEST_P(ErrorReports, HeaderAndMessageUpToTheSequencersNextLine) {
    EXPECT_EQ(sc::error_reports(GetParam().console), GetParam().reports);
}

const lines header = {"ERROR: TEST=T,SUBTEST=S ID=201.1",
                      "Component under test: /N5/IB6/P0 Expander"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReports,
    testing::Values(report_case{"none", {"Subtest: S ", "Subtest complete: S"}, {}},
                    report_case{
                        "header_and_message",
                        {"Subtest: S ", header[0], header[1], "\tPELLUX scratch register error",
                         "\texpected 00FFFFFF", "Failed S", "Subtest complete: S"},
                        {header[0], header[1], "\tPELLUX scratch register error",
                         "\texpected 00FFFFFF"}},
                    // A message without a tab still belongs to its header.
                    report_case{"untabbed_message",
                                {header[0], header[1], "get_slot(aid, &slot) failed", "Failed S"},
                                {header[0], header[1], "get_slot(aid, &slot) failed"}},
                    report_case{"two_reports_and_a_warning",
                                {header[0], "\tone", header[0], "\ttwo", "Subtest: U ",
                                 "WARNING: Asynchronous Event.", "\tthree", "Test: next"},
                                {header[0], "\tone", header[0], "\ttwo",
                                 "WARNING: Asynchronous Event.", "\tthree"}}),
    [](const testing::TestParamInfo<report_case>& i) { return i.param.name; });

}  // namespace
