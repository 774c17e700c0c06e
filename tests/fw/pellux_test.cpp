// The expander's PELLUX tests on a simulated expander: the slot of every device number, the
// register addresses, and each subtest on slot-0 and slot-1 agents, healthy and under each of
// the chip's faults, with the exact console lines and what reached the SC.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "exp/pellux/pellux.h"
#include "fw/fw_fixture.h"

namespace fwtest {
namespace {

// An agent id is the expander number shifted left by five, or'ed with the device number: 5 << 5 is
// 0xa0, so 0xa0 | 4 gives the slot-0 agent 0xa4 and 0xa0 | 8 the slot-1 agent 0xa8.
constexpr uint16_t expander = 5;
constexpr uint32_t every_error = 1u << 7;
constexpr uint8_t message_level = 0x40;
constexpr uint8_t verbose = 0x10;

// Agents of expander 5: slot-0 device 4, slot-1 devices 8, 9 and 13, the second core of
// device 9 (node 21), and the illegal device 10.
constexpr uint16_t slot0_aid = 0x0a4;
constexpr uint16_t slot1_aid = 0x0a8;
// 0x2a9 is 21 << 5 | 9. Node 21 is 5 + 16: this agent works on the same simulated expander 5, but
// its node compare expects 0x15 and its register addresses lie in window 21.
constexpr uint16_t core1_aid = 0x2a9;
constexpr uint16_t device13_aid = 0x0ad;
constexpr uint16_t illegal_aid = 0x0aa;

// The window of expander 5 starts at 0x40000000000 + 5 x 0x10000000. The registers lie 0xf000000
// above that, slot 1 adds 0x800000, and the register offset comes last: 0xe0 for the scratch
// register here, 0x80 for the cage base below.
constexpr uint64_t scratch_of_slot0 = 0x4005f0000e0;
constexpr uint64_t cage_base_of_slot1 = 0x4005f800080;

// The console without the error headers: the messages and progress lines the subtests print.
struct console_text {
    std::string messages;
    unsigned headers = 0;
};
// Sorts console output line by line: header lines are counted, component lines are dropped, and
// the rest is kept in order. A last line without a newline gains one, and empty input gives no
// messages and a count of 0.
console_text split(const std::string& text) {
    console_text out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can match only at the start of the line, so a message that merely
        // contains this text further on still counts as a message.
        if (line.rfind("WARNING: Asynchronous Event.", 0) == 0) {
            ++out.headers;
        } else if (line.rfind("Component under test:", 0) != 0) {
            out.messages += line + "\n";
        }
    }
    return out;
}

class PelluxTest : public fw_test {
protected:
    // A board of expander 5 with one processor of agent id `aid` and the PELLUX, with `faults`;
    // every error is printed with its message, and the progress lines too.
    void use_expander(uint16_t aid, const std::vector<sim::fault_setting>& faults = {}) {
        sim::board_config cfg;
        // The low bit of the agent id picks the processor: 0x2a9 and 0xad run on processor 1, 0xa4
        // and 0xa8 on processor 0. run() starts the same number, so it is kept in the fixture.
        cpu_ = aid & 1;
        cfg.processors.push_back({cpu_, 0x19, aid});
        cfg.memory.push_back({0, dram_size});
        cfg.node = expander;
        cfg.chips.push_back({"pellux", {{"expander", std::to_string(expander)}}});
        cfg.faults = faults;
        use_board(cfg);
        set_verbosity(verbose);
        // These settings go into the memory of the board that use_board has just set up. Written
        // before that call, they would not reach the board under test.
        write_be(dcb_addr + fw::dcb_off::error_level, 1, message_level);
        write_be(dcb_addr + fw::dcb_off::tcflags, 4, every_error);
    }

    // Runs the current body to its end on the processor chosen by use_expander, so both the board
    // and the body must be in place first.
    void run() {
        start(cpu_);
        run_to_end();
    }

    // Takes the words that reached the SC, in order of arrival, until none is left. An empty
    // result means that no interrupt arrived.
    std::vector<uint64_t> sc_interrupts() {
        std::vector<uint64_t> out;
        while (const std::optional<uint64_t> w = board().take_sc_interrupt()) {
            out.push_back(*w);
        }
        return out;
    }

    unsigned cpu_ = 0;
};

// ---- get_slot over every device number.
TEST_F(PelluxTest, SlotOfEveryDeviceNumber) {
    // Device numbers 0 .. 31: the slot, or -1 for an illegal device.
    constexpr int expected[32] = {0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  -1, -1, 1,  1,  -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The agent running the code stays the same for all 32 calls. The device under test comes from
    // the argument alone.
    use_expander(slot0_aid);
    // The body captures nothing, so its inputs and results pass through static storage. The loops
    // write all 32 entries before they are read.
    static int32_t rc[32];
    static uint32_t slot[32];
    body = [] {
        for (uint32_t device = 0; device < 32; ++device) {
            // 7 is neither a slot number nor an error code, so a store made for an illegal device
            // would show.
            slot[device] = 7;
            rc[device] = fw::get_slot((expander << 5) | device, &slot[device]);
        }
    };
    run();
    std::string reports;
    for (uint32_t device = 0; device < 32; ++device) {
        SCOPED_TRACE("device " + std::to_string(device));
        if (expected[device] < 0) {
            EXPECT_EQ(rc[device], -1);
            EXPECT_EQ(slot[device], 7u) << "the slot is stored only for a legal device";
            char aid[20];
            std::snprintf(aid, sizeof aid, "00000000.000000%02x", 0xa0 | device);
            // Only illegal devices add text here. Comparing the whole console with it afterwards
            // therefore also proves that the legal ones print nothing, and that each illegal one
            // reports once, in device order.
            reports += std::string("get_slot(): Illegal device number aid = ") + aid + "\n";
        } else {
            EXPECT_EQ(rc[device], 0);
            EXPECT_EQ(slot[device], static_cast<uint32_t>(expected[device]));
        }
    }
    const console_text text = split(published());
    EXPECT_EQ(text.messages, reports);
    // The illegal numbers are 10, 11, 14 and 15, and the sixteen from 16 to 31: 4 + 16 = 20
    // reports with one header each.
    EXPECT_EQ(text.headers, 20u);
}

// ---- get_pellux_sysreg_addr.
struct address_case {
    uint16_t aid;
    // Signed, because a negative offset must reach below the slot's first register: -4 from
    // 0x4005f000000 gives 0x4005efffffc.
    int32_t offset;
    // 0 on success and 2 on failure. This differs from get_slot, which fails with -1, and from the
    // subtests, where 1 is a pass.
    uint32_t rc;
    uint64_t addr;
};

// GoogleTest uses this to name the parameter in its output. The stream is put back to decimal
// before the offset, so a negative one prints with its sign.
std::ostream& operator<<(std::ostream& os, const address_case& c) {
    return os << "aid 0x" << std::hex << c.aid << " offset " << std::dec << c.offset;
}

class PelluxAddress : public PelluxTest, public ::testing::WithParamInterface<address_case> {};

constexpr uint64_t untouched = 0x1234;

TEST_P(PelluxAddress, ExpanderWindowSlotHalfAndOffset) {
    const address_case c = GetParam();
    // The processor is always agent 0xa4, whatever agent the row asks about, so a result built
    // from the running processor instead of the argument would fail in the rows for other
    // expanders and slots.
    use_expander(slot0_aid);
    static address_case current;
    static uint32_t rc;
    static uint64_t addr;
    current = c;
    body = [] {
        // Set before each call so that the illegal row can show that a failure stores no address.
        addr = untouched;
        rc = fw::get_pellux_sysreg_addr(current.aid, current.offset, &addr);
    };
    run();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(addr, c.addr);
    // A failure leaves two reports, innermost first: get_slot names the bad agent id, then its
    // caller says which call failed. A success must leave the console empty.
    const std::string failed = c.rc == 0
                                   ? ""
                                   : "get_slot(): Illegal device number aid = "
                                     "00000000.000000aa\n"
                                     "get_pellux_sysreg_addr(): get_slot(aid, &slot) failed\n";
    EXPECT_EQ(split(published()).messages, failed);
}

// For 0x3ed, 0x3ed >> 5 is 31 and the device is 13, in slot 1: 0x40000000000 + 0x1f0000000 +
// 0xf800000 + 0xe0 = 0x401ff8000e0. For 0x4a4, the shift gives 37, whose low five bits are 5, so
// it shares the window of 0x0a4.
INSTANTIATE_TEST_SUITE_P(Addresses, PelluxAddress,
                         ::testing::Values(
                             // Expander 21, device 9: slot 1 of the window 21 x 256 MB up.
                             address_case{0x2a9, fw::PELLUX_IO_CAGE_BASE, 0, 0x4015f800080},
                             address_case{0x0a4, fw::PELLUX_NODE_NUMBER, 0, 0x4005f000000},
                             address_case{0x0a8, fw::PELLUX_SCRATCH, 0, 0x4005f8000e0},
                             address_case{0x000, fw::PELLUX_CPU2SC_INT, 0, 0x4000f000060},
                             address_case{0x3ed, fw::PELLUX_SCRATCH, 0, 0x401ff8000e0},
                             // Only agent-id bits 9:5 choose the window.
                             address_case{0x4a4, fw::PELLUX_NODE_NUMBER, 0, 0x4005f000000},
                             // The offset is sign-extended.
                             address_case{0x0a4, -4, 0, 0x4005efffffc},
                             address_case{illegal_aid, fw::PELLUX_SCRATCH, 2, untouched}));

// ---- The subtests.
enum class subtest { node, scratch, cpu2sc };

struct subtest_case {
    const char* what;
    subtest which;
    uint16_t aid;
    std::vector<sim::fault_setting> faults;
    // Bit n set means that expander n is in use, and the interrupt subtest then skips itself. Only
    // the low 32 bits are looked at: bit 37 does not stand for expander 5.
    uint64_t tp1;
    // 1 is a pass and 2 a failure. A skipped interrupt subtest also returns 1.
    uint32_t rc;
    std::string messages;
    std::vector<uint64_t> sc_interrupts;
    // Nested failures add up: an illegal device gives three reports where the subtest goes through
    // get_pellux_sysreg_addr, but two in the scratch test, which calls get_slot directly.
    unsigned reports = 0;  // Error_func calls
};

std::ostream& operator<<(std::ostream& os, const subtest_case& c) { return os << c.what; }

// These strings must be defined before subtest_cases. Namespace-scope objects of one source file
// are initialised in order of definition, and the table copies them while it is built.
const std::string node_passed = "PASSED PELLUX Node Number\n";
const std::string scratch_passed = "PASSED PELLUX Scratch Register\n";
const std::string illegal_device = "get_slot(): Illegal device number aid = 00000000.000000aa\n";
const std::string addr_slot_failed = "get_pellux_sysreg_addr(): get_slot(aid, &slot) failed\n";

// The values are text of five hex digits, the width the firmware prints. A missing chip reads as
// all ones, so the difference from node 5 is 0x00005 ^ 0xfffff = 0xffffa.
std::string node_error(const char* expected, const char* observed, const char* x) {
    return std::string("\tPELLUX Node Number Error\n\texpected ") + expected + "\n\tobserved " +
           observed + "\n\txor      " + x + "\n";
}
// The test stops at its first mismatch, so the expected value shows which pattern found the fault.
// All ones come before ffff0000: a bit stuck at 0 fails on the first, while a bit stuck at 1, or a
// missing chip that reads all ones, gets through to the second. On slot 1 the compare covers 24
// bits, hence 00ffffff and 00ff0000.
std::string scratch_error(const char* expected, const char* observed, const char* x) {
    return std::string("\tPELLUX scratch register error\n\texpected ") + expected +
           "\n\tobserved " + observed + "\n\txor      " + x + "\n";
}

// The interrupt word is expander << 3 | agent-id bit 3 << 2 | bits 1:0. For agent 0x2a9 that is 21
// << 3 | 4 | 1 = 0xad, and for 0xa4 it is 5 << 3 = 0x28. A dropped interrupt still returns 1 and
// shows only in the empty list. The in-use check comes before the slot lookup, so an illegal
// device on a busy expander is skipped without a report.
const subtest_case subtest_cases[] = {
    // Node number.
    {"node, slot 0", subtest::node, slot0_aid, {}, 0, 1, node_passed, {}},
    {"node, slot 1", subtest::node, slot1_aid, {}, 0, 1, node_passed, {}},
    {"node, second core", subtest::node, core1_aid, {}, 0, 1, node_passed, {}},
    {"node, only the low five bits count",
     subtest::node,
     slot0_aid,
     {{"pellux-node", "0x125"}},
     0,
     1,
     node_passed,
     {}},
    {"node, wrong number",
     subtest::node,
     slot0_aid,
     {{"pellux-node", "4"}},
     0,
     2,
     node_error("00005", "00004", "00001"),
     {},
     1},
    {"node, wrong number, second core",
     subtest::node,
     core1_aid,
     {{"pellux-node", "4"}},
     0,
     2,
     node_error("00015", "00014", "00001"),
     {},
     1},
    {"node, chip missing",
     subtest::node,
     slot1_aid,
     {{"pellux-missing", ""}},
     0,
     2,
     node_error("00005", "fffff", "ffffa"),
     {},
     1},
    {"node, illegal device",
     subtest::node,
     illegal_aid,
     {},
     0,
     2,
     illegal_device + addr_slot_failed +
         "get_pellux_sysreg_addr(PELLUX_NODE_NUMBER, &addr) failed\n",
     {},
     3},
    // Scratch register, or the I/O-cage base on slot 1.
    {"scratch, slot 0", subtest::scratch, slot0_aid, {}, 0, 1, scratch_passed, {}},
    {"cage base, slot 1", subtest::scratch, device13_aid, {}, 0, 1, scratch_passed, {}},
    {"scratch, bit 3 stuck at 1",
     subtest::scratch,
     slot0_aid,
     {{"pellux-scratch-stuck-1", "3"}},
     0,
     2,
     scratch_error("ffff0000", "ffff0008", "00000008"),
     {},
     1},
    {"scratch, bit 31 stuck at 0",
     subtest::scratch,
     slot0_aid,
     {{"pellux-scratch-stuck-0", "31"}},
     0,
     2,
     scratch_error("ffffffff", "7fffffff", "80000000"),
     {},
     1},
    {"scratch fault unseen from slot 1",
     subtest::scratch,
     slot1_aid,
     {{"pellux-scratch-stuck-0", "0"}},
     0,
     1,
     scratch_passed,
     {}},
    {"cage base, bit 23 stuck at 0",
     subtest::scratch,
     core1_aid,
     {{"pellux-cage-base-stuck-0", "23"}},
     0,
     2,
     scratch_error("00ffffff", "007fffff", "00800000"),
     {},
     1},
    {"cage base, bit 0 stuck at 1",
     subtest::scratch,
     slot1_aid,
     {{"pellux-cage-base-stuck-1", "0"}},
     0,
     2,
     scratch_error("00ff0000", "00ff0001", "00000001"),
     {},
     1},
    {"cage base fault unseen from slot 0",
     subtest::scratch,
     slot0_aid,
     {{"pellux-cage-base-stuck-1", "0"}},
     0,
     1,
     scratch_passed,
     {}},
    {"scratch, chip missing",
     subtest::scratch,
     slot0_aid,
     {{"pellux-missing", ""}},
     0,
     2,
     scratch_error("ffff0000", "ffffffff", "0000ffff"),
     {},
     1},
    {"cage base, chip missing",
     subtest::scratch,
     slot1_aid,
     {{"pellux-missing", ""}},
     0,
     2,
     scratch_error("00ff0000", "00ffffff", "0000ffff"),
     {},
     1},
    {"scratch, illegal device",
     subtest::scratch,
     illegal_aid,
     {},
     0,
     2,
     illegal_device + "get_slot(aid, &slot) failed\n",
     {},
     2},
    // CPU-to-SC interrupt: expander number, agent-id bit 3 and bits 1:0.
    {"interrupt, second core", subtest::cpu2sc, core1_aid, {}, 0, 1, "", {0xad}},
    {"interrupt, slot 0", subtest::cpu2sc, slot0_aid, {}, 0, 1, "", {0x28}},
    {"interrupt, device 13", subtest::cpu2sc, device13_aid, {}, 0, 1, "", {0x2d}},
    {"interrupt dropped",
     subtest::cpu2sc,
     slot1_aid,
     {{"pellux-cpu2sc-dropped", ""}},
     0,
     1,
     "",
     {}},
    {"expander in use",
     subtest::cpu2sc,
     slot1_aid,
     {},
     1u << 5,
     1,
     "\tExpander 5 in use. Skipping CPU to SC interrupt test.\n",
     {}},
    {"expander 21 in use",
     subtest::cpu2sc,
     core1_aid,
     {},
     1u << 21,
     1,
     "\tExpander 21 in use. Skipping CPU to SC interrupt test.\n",
     {}},
    {"in use skips an illegal device",
     subtest::cpu2sc,
     illegal_aid,
     {},
     1u << 5,
     1,
     "\tExpander 5 in use. Skipping CPU to SC interrupt test.\n",
     {}},
    {"another expander in use", subtest::cpu2sc, slot1_aid, {}, 1u << 6, 1, "", {0x2c}},
    {"only the low half of tp1 counts",
     subtest::cpu2sc,
     slot1_aid,
     {},
     uint64_t{1} << 37,
     1,
     "",
     {0x2c}},
    {"interrupt, illegal device",
     subtest::cpu2sc,
     illegal_aid,
     {},
     0,
     2,
     illegal_device + addr_slot_failed +
         "get_pellux_sysreg_addr(PELLUX_CPU2SC_INT, &addr) failed\n",
     {},
     3},
};

class PelluxSubtest : public PelluxTest, public ::testing::WithParamInterface<subtest_case> {};

TEST_P(PelluxSubtest, ResultConsoleAndInterrupts) {
    const subtest_case& c = GetParam();
    use_expander(c.aid, c.faults);
    // Follows use_expander, which sets up the board whose memory holds tp1. All eight bytes are
    // written, so a row can set a bit in the upper half.
    write_be(dcb_addr + fw::dcb_off::tp1, 8, c.tp1);
    static subtest which;
    static uint32_t rc;
    which = c.which;
    body = [] {
        // The argument is ignored: every subtest tests its own processor's expander.
        constexpr uint16_t other_testee = 0x3ff;
        // 0x3ff would be expander 31, device 31, an illegal device. A subtest that used its
        // argument would report that id instead of giving the row's messages.
        switch (which) {
            case subtest::node:
                rc = fw::pellux_node_compare_test(other_testee);
                break;
            case subtest::scratch:
                rc = fw::pellux_scratch_test(other_testee);
                break;
            case subtest::cpu2sc:
                rc = fw::pellux_cpu2sc_test(other_testee);
                break;
        }
    };
    run();
    EXPECT_EQ(rc, c.rc);
    const console_text text = split(published());
    EXPECT_EQ(text.messages, c.messages);
    // Every report has its header: tcflags asks for all of them.
    EXPECT_EQ(text.headers, c.reports);
    // Compared in every row, so the node and scratch subtests are also shown to send the SC
    // nothing.
    EXPECT_EQ(sc_interrupts(), c.sc_interrupts);
}

INSTANTIATE_TEST_SUITE_P(Subtests, PelluxSubtest, ::testing::ValuesIn(subtest_cases));

// A passing scratch test leaves the register it tested holding the last pattern, 0, and the
// other register as it was.
TEST_F(PelluxTest, ScratchTestLeavesZeroInTheRegisterItTests) {
    struct register_pair {
        uint16_t aid;
        uint64_t tested;
        uint64_t other;
    };
    // Each row pairs the register its agent tests with the other register of the same slot:
    // scratch at 0xe0 and cage base at 0x80 trade places between the rows.
    for (const register_pair& r : {register_pair{slot0_aid, scratch_of_slot0, 0x4005f000080},
                                   register_pair{slot1_aid, cage_base_of_slot1, 0x4005f8000e0}}) {
        SCOPED_TRACE(r.tested);
        use_expander(r.aid);
        // The seed is nonzero, so a test that wrote nothing would not leave the expected 0, and it
        // fits in the 24 bits compared for the cage base.
        write_be(r.tested, 4, 0x5a5a5a);
        write_be(r.other, 4, 0x5a5a5a);
        body = [] { fw::pellux_scratch_test(0); };
        run();
        EXPECT_EQ(read_be(r.tested, 4), 0u);
        EXPECT_EQ(read_be(r.other, 4), 0x5a5a5au);
    }
}

}  // namespace
}  // namespace fwtest
