// "PELLUX System Register Tests" (id 201) through the SC on the expander board: the SC finds the
// test record in the image's tables and issues run-test on each of the four processors in turn,
// healthy and with the chip's faults, and checks the results, the error headers and messages on
// each console and the CPU-to-SC interrupts it received.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sc/placed_tables.h"
#include "sc/session.h"

#include "tests/sc/booted_board.h"

namespace {

// The address of the test record `id` in the image's phase list, found as an SC finds it.
std::optional<uint64_t> find_test(sc::board_port& port, const sc::board_desc& board, uint16_t id) {
    for (const tables::phase_entry& p :
         sc::read_placed_tables(port, board, sc::image_base).phases) {
        for (const tables::test_entry& t : p.tests) {
            if (t.id == id) {
                return t.addr;
            }
        }
    }
    return std::nullopt;
}

struct processor_run {
    uint32_t test_rc = 0;
    std::vector<std::string> started;  // the subtests the sequencer announced, in order
    std::vector<std::string> report;   // the error headers and messages of the console
    std::vector<uint64_t> sc_interrupts;
};

// Boots boards/exp.json with `faults` and runs test 201 on every processor, one after another.
std::vector<processor_run> run_201(const std::vector<sc::fault_desc>& faults) {
    sc::boot_options options;
    options.faults = faults;
    const sc::board_desc board = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    booted_board b(board, options);
    auto& s = b.s;
    auto& text = b.text;
    const std::optional<uint64_t> test_rec = find_test(s->port(), board, 201);
    if (!test_rec) {
        ADD_FAILURE() << "the image has no test 201";
        return {};
    }
    std::vector<processor_run> runs;
    for (auto& cpu : s->cpus()) {
        s->drain();
        text.clear();
        sc::command c;
        c.code = sc::DCB_RUN_TEST;
        c.test_rec = *test_rec;
        c.time_allowance = 120;
        processor_run r;
        r.test_rc = cpu.run(c).test_rc;
        s->drain();
        std::istringstream in(text[cpu.cpu()]);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Subtest: ", 0) == 0) {
                r.started.push_back(line.substr(9));
            }
            if (line.rfind("ERROR:", 0) == 0 || line.rfind("Component", 0) == 0 ||
                line.rfind("\t", 0) == 0) {
                r.report.push_back(line);
            }
        }
        while (const std::optional<uint64_t> w = s->port().take_sc_interrupt()) {
            r.sc_interrupts.push_back(*w);
        }
        runs.push_back(r);
    }
    return runs;
}

// Processors 0 .. 3 of the board: agent ids 0x0a8, 0x0a9 (expander 5, devices 8 and 9) and their
// second cores 0x2a8, 0x2a9 (node 21).
const char* const components[4] = {
    "Component under test: /N5/SB2/P0 Expander",
    "Component under test: /N5/SB2/P1 Expander",
    "Component under test: /N21/SB2/P0 Expander",
    "Component under test: /N21/SB2/P1 Expander",
};
const uint64_t interrupt_values[4] = {0x2c, 0x2d, 0xac, 0xad};

const std::vector<std::string> all_subtests = {"PELLUX Node Number Test ",
                                               "PELLUX Scratch Register Test ",
                                               "PELLUX CPU to SC Interrupt Test "};

const std::string node_header =
    "ERROR: TEST=PELLUX System Register Tests,SUBTEST=PELLUX Node Number Test ID=201.0";
const std::string scratch_header =
    "ERROR: TEST=PELLUX System Register Tests,SUBTEST=PELLUX Scratch Register Test ID=201.1";

TEST(PelluxScenario, HealthyBoardPassesOnEveryProcessorAndInterruptsTheSc) {
    const std::vector<processor_run> runs = run_201({});
    ASSERT_EQ(runs.size(), 4u);
    for (unsigned cpu = 0; cpu < 4; ++cpu) {
        SCOPED_TRACE("cpu " + std::to_string(cpu));
        EXPECT_EQ(runs[cpu].test_rc, 1u);
        EXPECT_EQ(runs[cpu].started, all_subtests);
        EXPECT_EQ(runs[cpu].report, std::vector<std::string>{});
        EXPECT_EQ(runs[cpu].sc_interrupts, std::vector<uint64_t>{interrupt_values[cpu]});
    }
}

struct fault_case {
    const char* fault;
    const char* argument;
    uint32_t test_rc;
    // Per processor: the report after the component line; empty when the test passes.
    std::vector<std::vector<std::string>> messages;
    std::string header;
    size_t started;  // subtests run before the list stopped
};

std::ostream& operator<<(std::ostream& os, const fault_case& c) { return os << c.fault; }

std::vector<std::string> node_error(const char* expected, const char* observed, const char* x) {
    return {"\tPELLUX Node Number Error", std::string("\texpected ") + expected,
            std::string("\tobserved ") + observed, std::string("\txor      ") + x};
}

const std::vector<std::string> cage_bit_0_error = {"\tPELLUX scratch register error",
                                                   "\texpected 00ff0000", "\tobserved 00ff0001",
                                                   "\txor      00000001"};

const fault_case fault_cases[] = {
    {"pellux-node",
     "4",
     2,
     {node_error("00005", "00004", "00001"), node_error("00005", "00004", "00001"),
      node_error("00015", "00014", "00001"), node_error("00015", "00014", "00001")},
     node_header,
     1},
    {"pellux-missing",
     "",
     2,
     {node_error("00005", "fffff", "ffffa"), node_error("00005", "fffff", "ffffa"),
      node_error("00015", "fffff", "fffea"), node_error("00015", "fffff", "fffea")},
     node_header,
     1},
    {"pellux-cage-base-stuck-1",
     "0",
     2,
     {cage_bit_0_error, cage_bit_0_error, cage_bit_0_error, cage_bit_0_error},
     scratch_header,
     2},
    // The firmware cannot see a lost interrupt; the SC finds it missing.
    {"pellux-cpu2sc-dropped", "", 1, {{}, {}, {}, {}}, "", 3},
};

class PelluxFault : public ::testing::TestWithParam<fault_case> {};

TEST_P(PelluxFault, EveryProcessorReportsTheFailingSubtest) {
    const fault_case& c = GetParam();
    const std::vector<processor_run> runs = run_201({{c.fault, c.argument}});
    ASSERT_EQ(runs.size(), 4u);
    for (unsigned cpu = 0; cpu < 4; ++cpu) {
        SCOPED_TRACE("cpu " + std::to_string(cpu));
        EXPECT_EQ(runs[cpu].test_rc, c.test_rc);
        EXPECT_EQ(runs[cpu].started,
                  std::vector<std::string>(all_subtests.begin(), all_subtests.begin() + c.started));
        std::vector<std::string> expected;
        if (!c.messages[cpu].empty()) {
            expected = {c.header, components[cpu]};
            expected.insert(expected.end(), c.messages[cpu].begin(), c.messages[cpu].end());
        }
        EXPECT_EQ(runs[cpu].report, expected);
        // A failing subtest stops the list before the interrupt test, or the interrupt is lost.
        EXPECT_EQ(runs[cpu].sc_interrupts, std::vector<uint64_t>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, PelluxFault, ::testing::ValuesIn(fault_cases));

}  // namespace
