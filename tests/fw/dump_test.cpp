// The processor-state reports of the trap layer as the console shows them: every single-register
// line, the trap stack, the dump after an unexpected trap on each model, the interrupt line and
// the unexpected-event report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpu/dump.h"
#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"

namespace fwtest {
namespace {

using DumpTest = fw_test;
namespace A = fw::asi;

// Acts as a threshold, not a flag bit: the same lines are expected at 0x40, which does not contain
// 0x10, while 0x0f must print nothing.
constexpr uint8_t verbose = 0x10;

// Distinct values in every register a dump reads, so a line that shows the wrong one stands out.
struct internal_value {
    // The asi and addr pair selects one register. Units that hold several registers tell them
    // apart by addr alone, as the data MMU does with 0x18 for its fault status and 0x20 for its
    // fault address.
    uint32_t asi;
    uint64_t addr;
    uint64_t value;
};
// Registers present on every model tested here. The values differ from one another and from the
// three constants below, so a swapped register shows up in the printed text.
const std::vector<internal_value> common_values = {
    {A::async_fault_status, 0x00, 0xa1},
    {A::async_fault_addr, 0x00, 0xa2},
    {A::immu, 0x18, 0xd1},
    {A::dmmu, 0x18, 0xd2},
    {A::dmmu, 0x20, 0xd3},
    {A::dcu_control, 0x00, 0xe1},
    {A::sysbus_config, 0x00, 0xf0},
    {A::error_enable, 0x00, 0x0b},
};
// Same two spaces as the primary fault registers, 8 bytes further on. They may be preset only on
// models other than 0x14.
const std::vector<internal_value> secondary_values = {{A::async_fault_status, 0x08, 0xb1},
                                                      {A::async_fault_addr, 0x08, 0xb2}};
// Used for model 0x19 alone, on top of the secondary pair.
const std::vector<internal_value> extended_values = {{A::async_fault_status, 0x10, 0xc1},
                                                     {A::async_fault_status, 0x18, 0xc2}};
constexpr uint64_t dcr_value = 0x77;
constexpr uint64_t fprs_value = 0x5;
// Comes to 0x14, that is priv 0x04 plus pef 0x10, which is the number the PState line must show.
// priv has to stay set because the dump goes on reading privileged registers after this write.
constexpr uint64_t pstate_value = fw::pstate::priv | fw::pstate::pef;

// Has to be called from inside a test's body: it acts on the calling simulated processor and uses
// privileged writes.
void preset(const std::vector<internal_value>& values) {
    for (const internal_value& v : values) {
        // The fault status and address registers take no stores of error bits: they are set
        // as the errors they log would leave them.
        if (v.asi == A::async_fault_status || v.asi == A::async_fault_addr) {
            sim::processor::current()->async_faults().preset(v.asi, v.addr, v.value);
        } else {
            fw::stxa(v.addr, v.asi, v.value);
        }
    }
    fw::wr_asr(fw::asr::dispatch_control, dcr_value);
    fw::wr_asr(fw::asr::fprs, fprs_value);
    fw::wrpr(fw::pr::pstate, pstate_value);
}

// Trap level 1 with the trap type `tt` and recognisable trap state.
void enter_trap_level_1(uint64_t tt) {
    // The level is raised first because SPARC V9 keeps tt, tstate, tpc and tnpc separately for
    // each trap level and has none at level 0. The writes below land in the set of level 1.
    fw::wrpr(fw::pr::tl, 1);
    fw::wrpr(fw::pr::tt, tt);
    fw::wrpr(fw::pr::tstate, 0x4414001500);
    fw::wrpr(fw::pr::tpc, 0x6100);
    fw::wrpr(fw::pr::tnpc, 0x6104);
}

// Each line is checked twice, at the lowest verbosity that prints it and one step below. The text
// is compared whole, so the missing space after some equals signs matters.
TEST_F(DumpTest, SingleRegisterLines) {
    struct line_case {
        const char* what;
        void (*dump)();
        std::string line;
    };
    const std::vector<line_case> cases = {
        {"afsr", fw::dump_afsr, "AFSR = 00000000.000000a1\n"},
        {"afar", fw::dump_afar, "AFAR = 00000000.000000a2\n"},
        {"immu sfsr", fw::dump_immu_sfsr, "IMMU SFSR = 00000000.000000d1\n"},
        {"dmmu sfsr", fw::dump_dmmu_sfsr, "DMMU SFSR = 00000000.000000d2\n"},
        {"dmmu sfar", fw::dump_dmmu_sfar, "DMMU SFAR = 00000000.000000d3\n"},
        {"fprs", fw::dump_fprs, "FPRS Register = 00000000.00000005\n"},
        {"pstate", fw::dump_pstate, "PState = 00000000.00000014\n"},
        {"dcr", fw::dump_dcr, "Dispatch Control =00000000.00000077\n"},
        {"dcu", fw::dump_dcu_control, "Data Cache Unit Control =00000000.000000e1\n"},
        {"system-bus configuration", fw::dump_scorvel_config,
         "Scorvel Config. = 00000000.000000f0\n"},
        {"error enable", fw::dump_estate, "EState = 00000000.0000000b\n"},
    };
    for (const line_case& c : cases) {
        for (const uint8_t verbosity : {verbose, uint8_t{0x0f}}) {
            // The unary plus turns the uint8_t into an int, so the trace shows a number and not a
            // character.
            SCOPED_TRACE(testing::Message() << c.what << " at verbosity " << +verbosity);
            use_board(0x14, 1);
            set_verbosity(verbosity);
            // Capturing c by reference works because run_to_end finishes with the body before the
            // loop moves to the next case.
            body = [&c] {
                preset(common_values);
                c.dump();
            };
            run_to_end();
            EXPECT_EQ(published(), verbosity == verbose ? c.line : "");
        }
    }
}

const std::string tstate_header = " tl  tt         tstate                 tpc               tnpc\n";

TEST_F(DumpTest, TrapStackFromTheCurrentLevelDown) {
    set_verbosity(verbose);
    uint64_t level_after = 0;
    body = [&] {
        enter_trap_level_1(0x68);
        // Level 1 keeps what was just stored when the level goes up to 2, so the stack now holds
        // two different entries.
        fw::wrpr(fw::pr::tl, 2);
        fw::wrpr(fw::pr::tt, 0x30);
        fw::wrpr(fw::pr::tstate, 0x820);
        fw::wrpr(fw::pr::tpc, 0x7000);
        fw::wrpr(fw::pr::tnpc, 0x7004);
        fw::dump_tstate();
        // Trap registers can be read only for the current level, so a walk down the stack has to
        // change tl. The caller must still get its own level back, here 2.
        level_after = fw::rdpr(fw::pr::tl);
    };
    run_to_end();
    EXPECT_EQ(published(), tstate_header +
                               "02  30  00000000.00000820  00000000.00007000  00000000.00007004\n"
                               "01  68  00000044.14001500  00000000.00006100  00000000.00006104\n");
    EXPECT_EQ(level_after, 2u);
}

// With no trap level there is no trap state to read, and not even the header line may appear.
TEST_F(DumpTest, NoTrapStackAtTrapLevel0) {
    set_verbosity(verbose);
    body = [] { fw::dump_tstate(); };
    run_to_end();
    EXPECT_EQ(published(), "");
}

// The lines dump_cpu prints after the trap stack, by model.
std::string model_lines(uint16_t model) {
    std::string s =
        "AFSR = 00000000.000000a1\n"
        "AFAR = 00000000.000000a2\n";
    // The line count grows with the model: five lines for 0x14, six for 0x15 and 0x18, seven for
    // 0x19.
    if (model != 0x14) {
        s += "Secondary AFSR 00000000.000000b1 Secondary AFAR 00000000.000000b2\n";
    }
    if (model == 0x19) {
        s += "AFSR1_EXT 00000000.000000c1 AFSR2_EXT 00000000.000000c2\n";
    }
    return s +
           "IMMU SFSR = 00000000.000000d1\n"
           "DMMU SFSR = 00000000.000000d2\n"
           "DMMU SFAR = 00000000.000000d3\n";
}
const std::string closing_lines =
    "PState = 00000000.00000014\n"
    "Dispatch Control =00000000.00000077\n"
    "Data Cache Unit Control =00000000.000000e1\n"
    "Scorvel Config. = 00000000.000000f0\n"
    "EState = 00000000.0000000b\n";

// The processor stays at trap level 0, so the expected text has neither a trap stack nor the FPRS
// line.
TEST_F(DumpTest, ProcessorStateOfEveryModel) {
    struct model_case {
        uint16_t model;
        std::vector<internal_value> values;
    };
    std::vector<internal_value> with_secondary = common_values;
    with_secondary.insert(with_secondary.end(), secondary_values.begin(), secondary_values.end());
    std::vector<internal_value> with_extended = with_secondary;
    with_extended.insert(with_extended.end(), extended_values.begin(), extended_values.end());
    // The first model has no secondary fault registers: a read there would trap and stop the
    // processor, so the dump must leave them alone.
    const std::vector<model_case> cases = {{0x14, common_values},
                                           {0x15, with_secondary},
                                           {0x18, with_secondary},
                                           {0x19, with_extended}};
    for (const model_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model 0x" << std::hex << c.model);
        use_board(c.model, 1);
        set_verbosity(verbose);
        body = [&c] {
            preset(c.values);
            fw::dump_cpu();
        };
        run_to_end();
        EXPECT_EQ(published(), model_lines(c.model) + closing_lines);
    }
}

// Type 0x20 is the SPARC V9 fp_disabled trap. It alone adds the FPRS line, which sits between the
// model's lines and the closing ones; 0x30 takes the same path without it.
TEST_F(DumpTest, FloatingPointLineAfterFpDisabled) {
    struct trap_case {
        uint64_t tt;
        bool fprs_line;
    };
    for (const trap_case& c : {trap_case{0x20, true}, trap_case{0x30, false}}) {
        SCOPED_TRACE(testing::Message() << "tt 0x" << std::hex << c.tt);
        use_board(0x14, 1);
        set_verbosity(verbose);
        body = [&c] {
            preset(common_values);
            enter_trap_level_1(c.tt);
            fw::dump_cpu();
        };
        run_to_end();
        const std::string stack = tstate_header + (c.tt == 0x20 ? "01  20" : "01  30") +
                                  "  00000044.14001500  00000000.00006100  00000000.00006104\n";
        EXPECT_EQ(published(), stack + model_lines(0x14) +
                                   (c.fprs_line ? "FPRS Register = 00000000.00000005\n" : "") +
                                   closing_lines);
    }
}

// Trap type 0x6c is the fast data access protection trap, and 0x40 is the verbosity this test uses
// to get the TLB listing.
TEST_F(DumpTest, DataTlbsAfterFastDataProtection) {
    set_verbosity(0x40);
    body = [] {
        preset(common_values);
        fw::stxa(0x30, A::dmmu, 0x2001);
        fw::stxa(0x20000, A::dtlb_data_access, 0xabcd);
        // Entries are 8 bytes apart, so this is entry 511, the last of 512. Marking both ends
        // catches a loop that starts late or stops early.
        fw::stxa(0x20000 + 8 * 511, A::dtlb_data_access, 0x8000000000012345);
        enter_trap_level_1(0x6c);
        fw::dump_cpu();
    };
    // More than the console ring holds: drain it as the SC does while the processor prints.
    start();
    std::string text;
    // The turn limit ends the loop if the processor never finishes. Output of the last stretch is
    // collected by the drain after run_to_end.
    for (int turn = 0; turn < 1000 && running(); ++turn) {
        pass(10000);
        text += drain();
    }
    run_to_end();
    text += drain();
    const size_t tag_access = text.find("DTLB tag access reg = 00000000.00002001\n");
    const size_t large = text.find("    test case Dump 4M DTLB : DCU = ");
    const size_t small = text.find("    test case Dump 8K DTLB\n");
    const size_t pstate = text.find("PState = ");
    // A missing string yields npos, the largest value, which would satisfy the "less than" checks
    // on its right-hand side. The assertions on tag_access, small and pstate rule that out; large
    // needs none, as it must lie below small.
    ASSERT_NE(tag_access, std::string::npos);
    EXPECT_LT(text.find("DMMU SFAR = "), tag_access);
    EXPECT_LT(tag_access, large);
    EXPECT_LT(large, small);
    ASSERT_NE(small, std::string::npos);
    EXPECT_LT(small, pstate);
    ASSERT_NE(pstate, std::string::npos);
    // Every entry of the 8 KB part, in order, between the header and the closing lines.
    std::vector<std::string> entries;
    const std::string prefix = "    test case entry: ";
    // Starting at small skips any entry lines of the 4M part printed earlier. The loop also ends
    // when nothing more is found, since npos is not below pstate.
    for (size_t at = text.find(prefix, small); at < pstate; at = text.find(prefix, at + 1)) {
        entries.push_back(
            text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size()));
    }
    ASSERT_EQ(entries.size(), 512u);
    // The index is padded to three columns, as the 0, 37 and 511 cases show. The tag's value is
    // left open.
    EXPECT_THAT(entries[0], testing::StartsWith("  0, data: 00000000.0000abcd, tag: "));
    EXPECT_THAT(entries[37], testing::StartsWith(" 37, data: "));
    EXPECT_THAT(entries[511], testing::StartsWith("511, data: 80000000.00012345, tag: "));
}

// The sender is built from two pieces of the status word: bits 0 to 4 stay in place and bits 6 to
// 10 move down by one, closing the gap at bit 5. So 0x7df gives 0x1f plus 0x3e0, which is 0x3ff,
// and 0x040 gives 0x20.
TEST_F(DumpTest, InterruptLineNamesTheSender) {
    struct ino_case {
        uint64_t word;
        uint64_t status;
        std::string line;
    };
    const std::vector<ino_case> cases = {
        {0x41, 0x7df, "Ino = 00000000.00000041, Sender AID = 00000000.000003ff\n"},
        {0x7, 0x040, "Ino = 00000000.00000007, Sender AID = 00000000.00000020\n"},
        {0x0, 0x015, "Ino = 00000000.00000000, Sender AID = 00000000.00000015\n"},
        // Bit 5 (busy) and the bits above 10 are not part of the sender.
        {0x1, 0xfffff820, "Ino = 00000000.00000001, Sender AID = 00000000.00000000\n"},
    };
    for (const ino_case& c : cases) {
        SCOPED_TRACE(c.line);
        use_board(0x14, 1);
        set_verbosity(verbose);
        body = [&c] { fw::dump_ino(c.word, c.status); };
        run_to_end();
        EXPECT_EQ(published(), c.line);
    }
}

TEST_F(DumpTest, UnexpectedEventFailsTheTest) {
    write_be(dcb_addr + fw::dcb_off::error_level, 1, 0x40);
    // Starting from 1 makes the final 2 a change that ae_event itself must have made.
    write_be(dcb_addr + fw::dcb_off::test_rc, 4, 1);
    body = [] { fw::ae_event(); };
    run_to_end();
    // Only the end of the output is fixed, so other text may come before the message.
    EXPECT_THAT(published(), testing::EndsWith("    Unexpected event occurred \n"));
    EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::test_rc, 4), 2u);
}

}  // namespace
}  // namespace fwtest
