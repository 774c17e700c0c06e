// Error reports as the SC sees them on the console: the header for every platform and error
// level, one report per subtest pass unless every error is asked for, silence while a loop ends,
// the error_seen byte, and the header's answers to records and agent ids the SC got wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "start/post_bss.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/records.h"

namespace fwtest {
namespace {

// Control-block fields the SC writes, at their wire offsets.
constexpr uint64_t test_rc_at = dcb_addr + 0x0c;
// One byte. The cases below show the steps: 0 prints nothing, 1 and 0x3f the header, 0x40 and 0xff
// the header and the message.
constexpr uint64_t error_level_at = dcb_addr + 0x12;
constexpr uint64_t tcflags_at = dcb_addr + 0x14;
constexpr uint64_t platform_at = dcb_addr + 0x85;
constexpr uint64_t testee_aid_at = dcb_addr + 0x8c;

// Bit 1, value 0x2: while it is set a report is dropped whole, even when every_error is set too.
constexpr uint32_t end_loop = 1u << 1;
// Bit 7, value 0x80: lifts the limit of one printed report per subtest pass.
constexpr uint32_t every_error = 1u << 7;

// The fixture's test and subtest records, given the id and number a case needs, made current in
// the control block the way the sequencer leaves them.
struct current_records {
    uint64_t test;
    uint64_t subtest;
};
// Uses firmware stores, so it has to be called from a body that runs on the simulated processor.
// The id is a halfword and the subtest number a byte, which is why 0xffff is the largest id tried.
// The returned addresses let a case spoil the records afterwards.
current_records run_fixture_test(uint16_t id, uint8_t number) {
    const fw::test_record& t = fixture_test_record();
    const current_records r{fw::image_addr(&t), fw::image_addr(t.subtests)};
    fw::sth(r.test + fw::layout::test_id, id);
    fw::stb(r.subtest + fw::layout::sub_number, number);
    fw::dcb_set_test_rec(r.test, 0);
    fw::dcb_set_subtest_rec(r.subtest, 0);
    return r;
}

class ErrorFuncTest : public fw_test {
protected:
    // The fixture's board does not clear the firmware's per-processor records when it is built;
    // each case starts, as a booted board does, with no error seen and no header printed.
    void SetUp() override { fw_test::SetUp(); }

    // Call it before run_to_end, so the firmware finds the values in the control block. The widths
    // passed to write_be are those of the fields: one byte for the level and the platform, four
    // for the flags, two for the agent id. The defaults, platform 1 and agent 0, are what gives
    // /N0/SB0/P0 in header_201.
    void settings(uint8_t error_level, uint32_t tcflags, uint8_t platform = 1,
                  uint16_t testee = 0) {
        write_be(error_level_at, 1, error_level);
        write_be(tcflags_at, 4, tcflags);
        write_be(platform_at, 1, platform);
        write_be(testee_aid_at, 2, testee);
    }
};

// What the default settings print for test id 201 and subtest number 3; the level, repeat and
// miscompare tests put their message text after it.
const std::string header_201 =
    "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=201.3\n"
    "Component under test: /N0/SB0/P0 Expander\n";

// ---- The header: one line naming test and subtest, one naming the component.
struct header_case {
    const char* what;
    uint8_t platform;
    uint16_t testee;
    // The value 0 is a marker for the test body and is not written to a record.
    uint16_t test_id;  // 0: no test is current
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const header_case& c) { return os << c.what; }

// On platforms 1 and 2 the node is bits 9 to 5 of the agent id. Of the low five bits, values up to
// 0x17 give board and port by dividing by 4: 0x0a5 is node 5 and low bits 5, hence SB1/P1. From
// 0x18 on they step by 2 from IB6: 0x1a is IB7/P0. On platform 3 bits 9 to 5 are the board, bit 3
// or 4 makes it IO, and the port is the low two bits. The component goes by the test id divided by
// 10, so 150 and 155 both name PCI IOC, and 270 is past the last name.
const header_case header_cases[] = {
    {"system board, platform 1", 1, 0x0a5, 201,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=201.3\n"
     "Component under test: /N5/SB1/P1 Expander\n"},
    {"system board, platform 2", 2, 0x017, 150,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=150.3\n"
     "Component under test: /N0/SB5/P3 PCI IOC\n"},
    {"I/O board port 0x1a", 1, 0x05a, 190,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=190.3\n"
     "Component under test: /N2/IB7/P0 KESWIN\n"},
    {"I/O board port 0x1b keeps bit 0 only", 2, 0x3fb, 170,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=170.3\n"
     "Component under test: /N31/IB7/P1 NUVARO\n"},
    {"last system-board port", 1, 0x017, 160,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=160.3\n"
     "Component under test: /N0/SB5/P3 ZARNET\n"},
    {"first I/O-board port", 1, 0x018, 160,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=160.3\n"
     "Component under test: /N0/IB6/P0 ZARNET\n"},
    {"Tandrel system board", 3, 0x0a5, 201,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=201.3\n"
     "Component under test: /SB5/P1: Expander\n"},
    {"Tandrel I/O board by bit 3", 3, 0x0ab, 155,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=155.3\n"
     "Component under test: /IO5/P3: PCI IOC\n"},
    {"Tandrel I/O board by bit 4", 3, 0x3f0, 182,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=182.3\n"
     "Component under test: /IO31/P0: NUVARO\n"},
    {"unknown platform 0 reads like platform 1", 0, 0x0a5, 201,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=201.3\n"
     "Component under test: /N5/SB1/P1 Expander\n"},
    {"unknown platform 0xff reads like platform 1", 0xff, 0x05a, 201,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=201.3\n"
     "Component under test: /N2/IB7/P0 Expander\n"},
    {"agent id bits above 9 are not the node", 1, 0xfc05, 201,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=201.3\n"
     "Component under test: /N0/SB1/P1 Expander\n"},
    {"no test: asynchronous event", 1, 0x0a5, 0,
     "WARNING: Asynchronous Event.\n"
     "Component under test: /N5/SB1/P1 CPU\n"},
    {"no test on Tandrel", 3, 0x021, 0,
     "WARNING: Asynchronous Event.\n"
     "Component under test: /SB1/P1: CPU\n"},
    {"last component", 1, 0, 269,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=269.3\n"
     "Component under test: /N0/SB0/P0 IDE Controller\n"},
    {"decade past the components", 1, 0, 270,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=270.3\n"
     "Component under test: /N0/SB0/P0 Unknown\n"},
    {"largest test id", 1, 0, 0xffff,
     "ERROR: TEST=Fixture,SUBTEST=Fixture sub ID=65535.3\n"
     "Component under test: /N0/SB0/P0 Unknown\n"},
};

// Inherits both the board fixture and the parameter interface, so settings and GetParam are at
// hand in one test body.
class HeaderTest : public ErrorFuncTest, public ::testing::WithParamInterface<header_case> {};

// The whole output is compared, so it also proves that nothing follows the two header lines.
TEST_P(HeaderTest, NamesTestAndComponent) {
    const header_case& c = GetParam();
    // Level 0x3f prints the header but not the message, which keeps "message" out of every
    // expected text.
    settings(0x3f, 0, c.platform, c.testee);
    body = [&] {
        // With id 0 no record is made current, and the header must fall back to the asynchronous
        // event and the component CPU.
        if (c.test_id != 0) {
            run_fixture_test(c.test_id, 3);
        }
        fw::Error_func("message\n");
    };
    run_to_end();
    EXPECT_EQ(published(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(PlatformsAndIds, HeaderTest, ::testing::ValuesIn(header_cases));

// ---- Error levels: nothing, the header, the header and the message.
struct level_case {
    uint8_t level;
    bool header;
    bool message;
};

std::ostream& operator<<(std::ostream& os, const level_case& c) {
    // The unary plus turns the byte into an int; without it the stream would print a character,
    // not a number.
    return os << "error level " << +c.level;
}

class LevelTest : public ErrorFuncTest, public ::testing::WithParamInterface<level_case> {};

// Runs one report at each level and checks two separate things: what is printed, and that
// error_seen is set even at level 0, where nothing is.
TEST_P(LevelTest, PrintsWhatTheLevelAllows) {
    const level_case& c = GetParam();
    settings(c.level, 0);
    uint8_t seen = 0;
    body = [&] {
        run_fixture_test(201, 3);
        // This text takes the XOR as an argument, so the caller works it out: 0xff ^ 0xf0 is 0x0f.
        // The string goes through addr_of because the firmware's formatter is handed addresses,
        // not host pointers.
        fw::Error_func(fw::standard_err_txt, fw::addr_of("Data miscompare"), 0x1000, 0xff, 0xf0,
                       0x0f);
        // Read inside the body, since my_bss belongs to the processor that is running.
        seen = fw::my_bss().error_seen;
    };
    run_to_end();
    const std::string message =
        "\tData miscompare\n"
        "\taddress  00000000.00001000\n"
        "\texpected 00000000.000000ff\n"
        "\tobserved 00000000.000000f0\n"
        "\tXOR      00000000.0000000f\n";
    // The first conditional gives a std::string because header_201 is one, so the two halves can
    // be joined with a plus.
    EXPECT_EQ(published(), (c.header ? header_201 : "") + (c.message ? message : ""));
    EXPECT_EQ(seen, 1) << "every report is recorded, printed or not";
}

// 0x3f and 0x40 are the two sides of the step at which the message joins the header.
INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         ::testing::Values(level_case{0, false, false}, level_case{1, true, false},
                                           level_case{0x3f, true, false},
                                           level_case{0x40, true, true},
                                           level_case{0xff, true, true}));

// ---- How many reports of one subtest pass are printed (a new pass heads its errors afresh:
// the sequencer's tests show that).
struct repeat_case {
    const char* what;
    uint32_t tcflags;
    int printed;  // of two errors
};

std::ostream& operator<<(std::ostream& os, const repeat_case& c) { return os << c.what; }

class RepeatTest : public ErrorFuncTest, public ::testing::WithParamInterface<repeat_case> {};

// Makes two reports in one pass with different texts, so the output shows which of them came
// through. The report that is held back loses its header as well as its message; with every_error
// each one has its own header.
TEST_P(RepeatTest, PrintsOncePerPassUnlessEveryErrorIsAsked) {
    const repeat_case& c = GetParam();
    // 0x40 is the lowest level in these tests at which the message is printed, so a dropped report
    // shows as missing text.
    settings(0x40, c.tcflags);
    body = [&] {
        run_fixture_test(201, 3);
        fw::Error_func("first %d\n", 1);
        fw::Error_func("second %d\n", 2);
    };
    run_to_end();
    std::string expected = header_201 + "first 1\n";
    if (c.printed == 2) {
        expected += header_201 + "second 2\n";
    }
    EXPECT_EQ(published(), expected);
}

// 0xffffff7d is every bit except 1 and 7: no other flag may either lift the limit or silence the
// first report.
INSTANTIATE_TEST_SUITE_P(TwoErrors, RepeatTest,
                         ::testing::Values(repeat_case{"one pass", 0, 1},
                                           repeat_case{"one pass, every error", every_error, 2},
                                           repeat_case{"one pass, other flags", 0xffffff7d, 1}));

class LoopEndTest : public ErrorFuncTest, public ::testing::WithParamInterface<uint32_t> {};

// The level is 0xff, so only the loop-ending flag can be the reason for the silence. Besides
// printing nothing, the call must leave no trace: neither error_seen nor the header flag may be
// set.
TEST_P(LoopEndTest, ReportsNothing) {
    settings(0xff, GetParam());
    // Both results start at 0xee, so the zeros expected below prove that the body ran and read
    // them.
    uint8_t seen = 0xee;
    uint64_t header_bit = 0xee;
    body = [&] {
        run_fixture_test(201, 3);
        fw::Error_func("message\n");
        seen = fw::my_bss().error_seen;
        // Masked to the one flag, so other bits of trap_flags have no say in the result.
        header_bit = fw::my_bss().trap_flags & fw::trap_flag_header_printed;
    };
    run_to_end();
    EXPECT_EQ(published(), "");
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(header_bit, 0u) << "a later error of the pass must still be headed";
}

// The second and third values also have bit 7 set and show that the end of the loop wins over
// every_error.
INSTANTIATE_TEST_SUITE_P(TcflagsBit1, LoopEndTest,
                         ::testing::Values(end_loop, end_loop | every_error, 0xffffffffu));

// Recording and printing an error must not touch the test result; changing it is left to the
// caller. The result is preset to 1, neither 0 nor the 2 that stands for failure in the handler
// tests, so a write of either value would show.
TEST_F(ErrorFuncTest, LeavesTheResultAlone) {
    // With every_error set, the second call is not held back by the first, so both functions go
    // all the way through their reports.
    settings(0xff, every_error);
    write_be(test_rc_at, 4, 1);
    body = [] {
        run_fixture_test(201, 3);
        fw::Error_func("message\n");
        fw::ncError_func("label", 1, 2, 3);
    };
    run_to_end();
    EXPECT_EQ(read_be(test_rc_at, 4), 1u);
}

// Unlike the standard text, this function gets no XOR from its caller and works it out: 0x146 ^
// 0x106 is 0x40. The address 0x1fe00000004 is printed as two 32-bit halves, 000001fe.00000004.
TEST_F(ErrorFuncTest, ConfigurationSpaceMiscompareAddsTheXor) {
    settings(0x40, 0);
    body = [] {
        run_fixture_test(201, 3);
        fw::ncError_func("PCI command", 0x1fe00000004, 0x0146, 0x0106);
    };
    run_to_end();
    EXPECT_EQ(published(), header_201 +
                               "\tError, PCI command, \n"
                               "\taddress  000001fe.00000004\n"
                               "\texpected 00000000.00000146\n"
                               "\tobserved 00000000.00000106\n"
                               "\txor      00000000.00000040\n");
}

// ---- Records the SC got wrong read as the empty records.
struct bad_record_case {
    const char* what;
    bool bad_test;     // test_rec points past the image
    bool bad_subtest;  // subtest_rec points past the image
    bool bad_names;    // the records' name fields point past the image
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const bad_record_case& c) { return os << c.what; }

class BadRecordTest : public ErrorFuncTest,
                      public ::testing::WithParamInterface<bad_record_case> {};

// The records are first made current in good order and then spoiled. The other way round,
// run_fixture_test would write the good pointers back over the bad ones.
TEST_P(BadRecordTest, ReadsAsTheEmptyRecord) {
    const bad_record_case& c = GetParam();
    settings(0x3f, 0);
    constexpr uint64_t outside = 0xfff000;  // simulated memory, far past the image
    body = [&] {
        const current_records r = run_fixture_test(201, 3);
        if (c.bad_names) {
            // The two names are spoiled in different ways, one with an address outside the image
            // and the other with 0; both must print as None.
            fw::stx(r.test + fw::layout::test_name, outside);
            fw::stx(r.subtest + fw::layout::sub_name, 0);
        }
        if (c.bad_test) {
            // Replaces only the pointer in the control block; the record itself keeps its good
            // contents.
            fw::dcb_set_test_rec(outside, 0);
        }
        if (c.bad_subtest) {
            fw::dcb_set_subtest_rec(outside, 0);
        }
        fw::Error_func("message\n");
    };
    run_to_end();
    EXPECT_EQ(published(), c.expected);
}

// An empty test record reads as id 0, so the first row turns into the asynchronous event with CPU,
// just as when no test is current. An empty subtest record has no name and number 0, hence 201.0.
// With only the names wrong, the numbers in the records still count and 201.3 stays.
INSTANTIATE_TEST_SUITE_P(
    OutsideTheImage, BadRecordTest,
    ::testing::Values(bad_record_case{"test record", true, false, false,
                                      "WARNING: Asynchronous Event.\n"
                                      "Component under test: /N0/SB0/P0 CPU\n"},
                      bad_record_case{"subtest record", false, true, false,
                                      "ERROR: TEST=Fixture,SUBTEST=None ID=201.0\n"
                                      "Component under test: /N0/SB0/P0 Expander\n"},
                      bad_record_case{"names", false, false, true,
                                      "ERROR: TEST=None,SUBTEST=None ID=201.3\n"
                                      "Component under test: /N0/SB0/P0 Expander\n"}));

}  // namespace
}  // namespace fwtest
