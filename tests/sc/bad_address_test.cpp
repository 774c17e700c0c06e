// Commands with an address nothing on the board answers: the access traps, the firmware reports
// the unexpected event, the command ends with result 2 and the processor goes on polling.
#include <string>

#include <gtest/gtest.h>

#include "sc/session.h"

#include "tests/sc/booted_board.h"

namespace {

constexpr uint64_t unclaimed = 0x40000000000;
constexpr uint64_t phys_io_doubleword = 0x158;  // size 8 in bits 3:0, space 0x15 in bits 11:4
constexpr uint64_t none = ~uint64_t{0};

struct bad_command {
    const char* name;
    sc::command cmd;
    bool reported;  // the access itself trapped (a download fails earlier, at its mapping)
};

sc::command with_tps(uint8_t code, std::initializer_list<uint64_t> tps) {
    sc::command c;
    c.code = code;
    size_t i = 0;
    for (uint64_t v : tps) {
        c.tp[i++] = v;
    }
    return c;
}

class BadAddress : public testing::TestWithParam<bad_command> {};

TEST_P(BadAddress, EndsWithTwoAndTheProcessorKeepsPolling) {
    const bad_command& c = GetParam();
    booted_board b(TORVEL_SOURCE_DIR "/boards/exp.json");
    const auto& s = b.s;
    const std::string& console = b.text[0];
    sc::dcb_channel& cpu = s->cpu(0);

    const sc::command_result r = cpu.run(c.cmd);
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.test_rc, 2u);
    s->drain();
    EXPECT_EQ(console.find("    Unexpected event occurred \n") != std::string::npos, c.reported)
        << console;

    const sc::command_result noop = cpu.run(sc::command{});
    EXPECT_EQ(noop.ack, 1);
    EXPECT_EQ(noop.test_rc, 1u);
    EXPECT_TRUE(s->port().cpu_running(0));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BadAddress,
    testing::Values(
        bad_command{"peek", with_tps(sc::DCB_PEEK, {unclaimed, phys_io_doubleword}), true},
        bad_command{"poke", with_tps(sc::DCB_POKE, {unclaimed, phys_io_doubleword, 0x5a}), true},
        bad_command{"dload", with_tps(sc::DCB_DLOAD, {unclaimed, none, 0, 8}), true}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
