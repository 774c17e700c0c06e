// Commands with an address nothing on the board answers: the access traps, the firmware reports
// the access error (or the unexpected event of an MMU trap), the command ends with result 2 and the
// processor goes on polling. That holds as well for addresses of the host program's own memory (its
// headers, its data, the top of the address space): SC data never reaches host memory.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/session.h"
#include "sc/sram_layout.h"

#include "tests/sc/booted_board.h"

extern "C" char __executable_start[];

namespace {

constexpr uint64_t unclaimed = 0x40000000000;
constexpr uint64_t phys_io_doubleword = 0x158;  // size 8 in bits 3:0, space 0x15 in bits 11:4
constexpr uint64_t primary_doubleword = 0x808;  // size 8, space 0x80
constexpr uint64_t none = ~uint64_t{0};
constexpr uint64_t above_2_44 = 0x100000000000;

// Host memory an SC might name: the test program's load address (its ELF header), a constant
// and a variable of its data.
const uint64_t host_constant = 0x0123456789abcdef;
uint64_t host_variable = 0x5555;
uint64_t load_address() { return reinterpret_cast<uint64_t>(__executable_start); }
uint64_t address_of(const void* p) { return reinterpret_cast<uint64_t>(p); }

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
    // An address nothing answers is a data access error with a bus time-out logged, reported by
    // the access-error handler; the MMU's traps get the unexpected-event report.
    const bool reported = console.find("    Unexpected event occurred \n") != std::string::npos ||
                          (console.find("\tData Access Error from address ") != std::string::npos &&
                           console.find("\t(TO) Time-out from system bus\n") != std::string::npos);
    EXPECT_EQ(reported, c.reported) << console;

    const sc::command_result noop = cpu.run(sc::command{});
    EXPECT_EQ(noop.ack, 1);
    EXPECT_EQ(noop.test_rc, 1u);
    EXPECT_TRUE(s->port().cpu_running(0));
}

std::vector<bad_command> bad_commands() {
    return {
        {"peek", with_tps(sc::DCB_PEEK, {unclaimed, phys_io_doubleword}), true},
        {"poke", with_tps(sc::DCB_POKE, {unclaimed, phys_io_doubleword, 0x5a}), true},
        {"dload", with_tps(sc::DCB_DLOAD, {unclaimed, none, 0, 8}), true},
        {"peek_primary_above_2_44", with_tps(sc::DCB_PEEK, {above_2_44, primary_doubleword}), true},
        {"poke_primary_above_2_44", with_tps(sc::DCB_POKE, {above_2_44, primary_doubleword, 1}),
         true},
        {"peek_load_address", with_tps(sc::DCB_PEEK, {load_address(), primary_doubleword}), true},
        {"peek_host_constant",
         with_tps(sc::DCB_PEEK, {address_of(&host_constant), primary_doubleword}), true},
        {"poke_load_address", with_tps(sc::DCB_POKE, {load_address(), primary_doubleword, 0}),
         true},
        {"poke_host_variable",
         with_tps(sc::DCB_POKE, {address_of(&host_variable), primary_doubleword, 0}), true},
        {"dload_to_load_address", with_tps(sc::DCB_DLOAD, {sc::sram_base, load_address(), none, 8}),
         false},
        {"jump_top_of_memory", with_tps(sc::DCB_JP_MEM, {none}), true},
        {"jump_load_address", with_tps(sc::DCB_JP_MEM, {load_address()}), true},
        {"call_top_of_memory", with_tps(sc::DCB_MEM_CALL, {none}), true},
        {"call_load_address", with_tps(sc::DCB_MEM_CALL, {load_address()}), true},
    };
}

INSTANTIATE_TEST_SUITE_P(Commands, BadAddress, testing::ValuesIn(bad_commands()),
                         [](const auto& i) { return std::string(i.param.name); });

// The jump and call commands show the first byte at their address before they go there: that
// read traps like a peek of it, so no byte of the host program's data reaches the console.
TEST(BadAddress, JumpAndCallShowNoByteOfHostData) {
    booted_board b(TORVEL_SOURCE_DIR "/boards/exp.json");
    sc::dcb_channel& cpu = b.s->cpu(0);
    for (uint8_t code : {sc::DCB_JP_MEM, sc::DCB_MEM_CALL}) {
        SCOPED_TRACE(static_cast<int>(code));
        b.text[0].clear();
        EXPECT_EQ(cpu.run(with_tps(code, {address_of(&host_variable)})).test_rc, 2u);
        b.s->drain();
        EXPECT_EQ(b.text[0].find("Jumping to memory"), std::string::npos) << b.text[0];
        EXPECT_EQ(cpu.run(sc::command{}).test_rc, 1u);
    }
}

TEST(BadAddress, HostDataIsUnchangedByPokesAtIt) {
    booted_board b(TORVEL_SOURCE_DIR "/boards/exp.json");
    sc::dcb_channel& cpu = b.s->cpu(0);
    EXPECT_EQ(cpu.run(with_tps(sc::DCB_POKE, {address_of(&host_variable), 0x148, 0})).test_rc, 2u);
    EXPECT_EQ(cpu.run(with_tps(sc::DCB_POKE, {address_of(&host_variable), 0x808, 0})).test_rc, 2u);
    EXPECT_EQ(host_variable, 0x5555u);
}

}  // namespace

namespace {

// A physical peek switches the data MMU on for its load. When the load traps and the trap
// unwinds the command, the data-cache-unit control must read as before the peek: a data MMU
// left on would translate every later access of the processor.
TEST(BadAddressPeek, LeavesTheDataMmuAsItFoundIt) {
    constexpr uint64_t dcu_doubleword = 0x458;  // size 8, space 0x45 (data-cache-unit control)
    constexpr uint64_t dmmu_enable = 8;
    booted_board b(TORVEL_SOURCE_DIR "/boards/exp.json");
    sc::dcb_channel& cpu = b.s->cpu(0);

    ASSERT_EQ(cpu.run(with_tps(sc::DCB_PEEK, {0, dcu_doubleword})).test_rc, 1u);
    const uint64_t before = cpu.read(sc::dcb::tp[2]);
    ASSERT_EQ(before & dmmu_enable, 0u);

    ASSERT_EQ(cpu.run(with_tps(sc::DCB_PEEK, {unclaimed, phys_io_doubleword})).test_rc, 2u);
    ASSERT_EQ(cpu.run(with_tps(sc::DCB_PEEK, {0, dcu_doubleword})).test_rc, 1u);
    EXPECT_EQ(cpu.read(sc::dcb::tp[2]), before);
}

}  // namespace
