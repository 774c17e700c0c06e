// The domain tables of platforms 1 and 2 in the I/O SRAM of the board file's "iosram" board: the
// directory and tables the SC writes there, where the SRAM lies, and every processor of the
// expander and PCI boards finding them through map_isrm's window as a run-subtest maps.
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "sc/big_endian.h"
#include "sc/board.h"
#include "sc/session.h"
#include "sc/tables.h"

#include "tests/sc/booted_board.h"

namespace {

// Checks the I/O SRAM tables from both ends, and then the board-file rules they depend on. The
// first suite parses the bytes that the SC builds and compares them with the tables they must
// carry. The second boots a board, lets a run-subtest map the window, and peeks through it on each
// processor, using offsets taken from the same bytes. That order matters, because the window
// addresses resolve only after the mapping command. The remaining tests write small JSON boards to
// temporary files and compare the loader's refusal text, or the memory banks it read.
sc::board_desc shipped(const std::string& name) {
    return sc::load_board(TORVEL_SOURCE_DIR "/boards/" + name + ".json");
}

// Reads a big-endian field of width bytes. Only a pointer is passed on, so the caller must keep
// off + width within the vector.
uint64_t word(const std::vector<uint8_t>& v, size_t off, unsigned width) {
    return sc::load_be(v.data() + off, width);
}

struct io_case {
    const char* board;
    uint8_t isrm_board;
    // For exp, node 5 and board 6 (port 0x18) give 0x60000000000 | 0x14000000000 | 0x3000000000 =
    // 0x77000000000, and adding 0x900000 gives 0x77000900000.
    uint64_t address;  // 0x60000000000 | node << 38 | port << 33, + 0x900000
};

class IoSramTables : public testing::TestWithParam<io_case> {};

TEST_P(IoSramTables, DirectoryNamesTheTablesTheFirmwareLooksUp) {
    const io_case& c = GetParam();
    const sc::board_desc b = shipped(c.board);
    EXPECT_EQ(b.isrm_board, c.isrm_board);
    EXPECT_EQ(sc::io_sram_address(b), c.address);
    const std::vector<uint8_t> v = sc::io_sram_tables(b);
    // The length of 8 takes in the literal's terminating zero, so the padding byte of the name is
    // compared as well. The keys below are compared the same way.
    EXPECT_EQ(std::string(v.begin(), v.begin() + 8), std::string("TOCSRAM", 8));
    // This word holds the index of the last entry, not the number of entries: three tables give 2.
    EXPECT_EQ(word(v, 0x0c, 4), 2u);  // entries 0 ... 2
    // The expected contents stand in the same order as the keys below, since one index walks both
    // lists. The third table is 0x100 zero bytes.
    const std::vector<std::vector<uint8_t>> tables = {
        sc::component_status_array(b), sc::slice_records(b), std::vector<uint8_t>(0x100, 0)};
    const char* const keys[] = {"PTDESCA", "SLCINFO", "RETAINM"};
    // The directory is a 0x10-byte header and three 16-byte entries, so it ends at 0x40 and no
    // table may start before that.
    uint64_t previous_end = 0x10 + 3 * 16;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(keys[i]);
        const size_t e = 0x10 + 16 * i;
        EXPECT_EQ(std::string(v.begin() + e, v.begin() + e + 8), std::string(keys[i], 8));
        // An entry is an 8-byte key, then a 4-byte size, then a 4-byte offset counted from the
        // start of the SRAM.
        const uint64_t size = word(v, e + 8, 4);
        const uint64_t offset = word(v, e + 12, 4);
        EXPECT_EQ(size, tables[i].size());
        EXPECT_EQ(offset % 0x40, 0u);
        // Offsets must rise in directory order, which also shows that no table overlaps the
        // directory or the table before it.
        EXPECT_GE(offset, previous_end);
        // Fatal on purpose: the comparison below would read past the end of the vector if the
        // entry pointed outside it.
        ASSERT_LE(offset + size, v.size());
        ASSERT_LE(v.size(), 0x80000u);  // the SRAM's 512 KB
        EXPECT_TRUE(std::equal(tables[i].begin(), tables[i].end(), v.begin() + offset));
        previous_end = offset + size;
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedBoards, IoSramTables,
                         testing::Values(io_case{"exp", 6, 0x77000900000},
                                         io_case{"pci", 7, 0x6f400900000},
                                         io_case{"linkio", 6, 0x6b000900000}),
                         [](const testing::TestParamInfo<io_case>& i) {
                             return std::string(i.param.board);
                         });

// A board booted with diag_pv 3, so that a run-subtest maps the boot-bus space and the I/O SRAM
// before it runs the (empty) subtest record.
// Boots with the boot-bus space and SRAM mapped on the first command.
sc::boot_options mapping_options() {
    sc::boot_options o;
    o.settings.diag_pv = 3;
    // At this verbosity a successful mapping is expected to print just its address line, and the
    // window test compares the whole console text with it.
    o.settings.verbosity_level = 0x10;
    return o;
}

struct mapping_board : booted_board {
    explicit mapping_board(const sc::board_desc& b) : booted_board(b, mapping_options()) {}

    // Has the processor map the window as a side effect of a run-subtest. The test_rc tells the
    // outcome: 0 when the mapping worked, 2 when it failed. Call it before peek_virtual on a
    // window address.
    sc::command_result map(unsigned cpu) {
        sc::command c;
        c.code = sc::DCB_RUN_SUBTEST;
        c.subtest_rec = 0;
        return s->cpu(cpu).run(c);
    }

    // A peek through the primary space: after the mapping, through the data TLB.
    uint64_t peek_virtual(unsigned cpu, uint64_t va, unsigned size) {
        sc::command c;
        c.code = sc::DCB_PEEK;
        c.tp[0] = va;
        c.tp[1] = sc::access_tp2(size, 0x80);
        const sc::command_result r = s->cpu(cpu).run(c);
        EXPECT_EQ(r.test_rc, 1u);
        // The peek leaves its value in the third parameter word of the control block, so it is
        // read back from there and not from the command result.
        return s->cpu(cpu).read(sc::dcb::tp[2]);
    }
};

class IoSramWindow : public testing::TestWithParam<const char*> {};

// Every processor, second cores included (their node has bit 4 set), maps the I/O SRAM, and
// the window shows the SC's directory and its own port descriptor in the component status
// array; the board-wide pointers name the tables inside the window.
TEST_P(IoSramWindow, EveryProcessorFindsTheTables) {
    const sc::board_desc desc = shipped(GetParam());
    mapping_board b(desc);
    // Built again from the same description, so the offsets below are those of the directory the
    // processors should find. Entries 0, 1 and 2 start at 0x10, 0x20 and 0x30, with the offset at
    // byte 12 of each.
    const std::vector<uint8_t> io = sc::io_sram_tables(desc);
    const uint64_t pda = word(io, 0x10 + 12, 4);
    const uint64_t slices = word(io, 0x20 + 12, 4);
    const uint64_t retained = word(io, 0x30 + 12, 4);
    for (const sc::processor_desc& p : desc.processors) {
        SCOPED_TRACE(p.index);
        const sc::command_result r = b.map(p.index);
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 0u);  // mapped; the empty record has no function
        // These are the eight bytes of "TOCSRAM" with its final zero, read as one big-endian
        // doubleword.
        EXPECT_EQ(b.peek_virtual(p.index, fw::isrm_window, 8), 0x544f435352414d00u);
        // Descriptors start 0x10 bytes into the table and are indexed by node and the low five
        // bits of the aid: aid 0x0a8 on node 5 gives 5 * 32 + 8 = 168. The node comes from the
        // board, not from the aid, so the extra node bit of a second core does not move the index.
        const uint64_t own = fw::isrm_window + pda + 0x10 +
                             (desc.node * 32 + (p.aid & 0x1f)) * sc::port_descriptor_size;
        EXPECT_EQ(b.peek_virtual(p.index, own + 0x05, 1), 1u);  // pstat
        EXPECT_EQ(b.peek_virtual(p.index, own + 0x06, 1), p.model >= 0x18 ? 0x15u : 0x01u);
        EXPECT_EQ(fw::pda_p, fw::isrm_window + pda);
        EXPECT_EQ(fw::slice_info_p, fw::isrm_window + slices);
        EXPECT_EQ(fw::retm_p, fw::isrm_window + retained);
        b.s->drain();
        const uint64_t sram = sc::io_sram_address(desc);
        // Equality with the whole text means that the mapping printed one line and the peeks none.
        // For exp, 0x77000900000 prints as 00000770.00900000.
        EXPECT_EQ(b.text[p.index],
                  fmt::format("IoSram Add : {:08x}.{:08x}\n", sram >> 32, sram & 0xffffffff));
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedBoards, IoSramWindow, testing::Values("exp", "pci"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param);
                         });

// Without an "iosram" chip the control block names no I/O board: the mapping fails, so the
// run-subtest ends with 2 and the firmware says why.
TEST(IoSramWindow, BoardWithoutOneCannotMap) {
    sc::board_desc desc = shipped("exp");
    std::erase_if(desc.chips, [](const sc::chip_desc& c) { return c.type == "iosram"; });
    // Loading has already set this to 6 from the chip, so erasing the chip alone would still leave
    // an I/O board named. Both have to go before the board boots.
    desc.isrm_board = 0;
    mapping_board b(desc);
    const sc::command_result r = b.map(0);
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.test_rc, 2u);
    b.s->drain();
    EXPECT_NE(b.text[0].find("iosram board type is not valid: 0\n"), std::string::npos)
        << b.text[0];
}

// The board file's checks of the "iosram" chip and of the memory controllers.
struct bad_board {
    // Goes into both the temporary file's name and the test's name, so it must be unique and made
    // of letters, digits and underscores.
    const char* name;
    const char* json;
    const char* problem;
};

class BoardFileIoSram : public testing::TestWithParam<bad_board> {};

TEST_P(BoardFileIoSram, RefusedWithOneLine) {
    const std::string path = testing::TempDir() + "/iosram_" + GetParam().name + ".json";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(GetParam().json, f);
        // Closing flushes the buffered text, which has to be in the file before the loader opens
        // it.
        std::fclose(f);
    }
    try {
        sc::load_board(path);
        ADD_FAILURE() << "accepted";
    } catch (const sc::board_error& e) {
        // The whole message is compared: the path, a colon and the one problem. Extra text or a
        // second problem would fail the case.
        EXPECT_EQ(std::string(e.what()), path + ": " + GetParam().problem);
    }
}

// Adjacent literals join into one string constant, so the pointer kept in a case stays valid for
// the whole run. The arguments must therefore be string literals themselves. The single processor,
// aid 0x0a8, is what the controller and agent cases are checked against.
#define BOARD(PLATFORM, MEMORY, CHIPS)                                            \
    "{\"name\": \"b\", \"image\": \"torvel_exp\", \"platform\": " PLATFORM        \
    ", \"node\": 5, "                                                             \
    "\"processors\": [{\"index\": 0, \"model\": \"0x19\", \"aid\": \"0x0a8\"}], " \
    "\"memory\": " MEMORY ", \"chips\": " CHIPS "}"

// Several cases sit just past a limit: boards 5 and 10 around 6 ... 9, controller 2 above 1, agent
// 0x400 above 0x3ff. Controller 1 is within range but has no chip on this one-processor board, so
// it gets a different message from controller 2. A size of 0x100000 is 1 MB, less than one 64 MB
// unit (0x4000000).
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardFileIoSram,
    testing::Values(
        bad_board{"board_5", BOARD("2", "[]", "[{\"type\": \"iosram\", \"board\": 5}]"),
                  "chips[0].board: 5 is not an I/O board (6 ... 9)"},
        bad_board{"board_10", BOARD("2", "[]", "[{\"type\": \"iosram\", \"board\": 10}]"),
                  "chips[0].board: 10 is not an I/O board (6 ... 9)"},
        bad_board{"two",
                  BOARD("2", "[]",
                        "[{\"type\": \"iosram\", \"board\": 6}, {\"type\": \"iosram\", "
                        "\"board\": 7}]"),
                  "chips[1]: one \"iosram\" chip with a \"board\", on platform 1 or 2"},
        bad_board{"platform_3", BOARD("3", "[]", "[{\"type\": \"iosram\", \"board\": 6}]"),
                  "chips[0]: one \"iosram\" chip with a \"board\", on platform 1 or 2"},
        bad_board{"no_board", BOARD("2", "[]", "[{\"type\": \"iosram\"}]"),
                  "chips[0]: one \"iosram\" chip with a \"board\", on platform 1 or 2"},
        bad_board{
            "bank_not_64mb",
            BOARD("2", "[{\"base\": \"0x4000000\", \"size\": \"0x100000\", \"controller\": 0}]",
                  "[]"),
            "memory[0]: a bank of a memory controller is a whole number of 64 MB units"},
        bad_board{
            "controller_of_no_chip",
            BOARD("2", "[{\"base\": \"0x4000000\", \"size\": \"0x4000000\", \"controller\": 1}]",
                  "[]"),
            "memory: controller 1 is not a chip of the board"},
        bad_board{
            "controller_2",
            BOARD("2", "[{\"base\": \"0x4000000\", \"size\": \"0x4000000\", \"controller\": 2}]",
                  "[]"),
            "memory[0].controller: 0x2 is above the largest value 0x1"},
        bad_board{"agent_and_controller",
                  BOARD("2",
                        "[{\"base\": \"0x4000000\", \"size\": \"0x4000000\", "
                        "\"controller\": 0, \"agent\": \"0x0c4\"}]",
                        "[]"),
                  "memory[0]: a bank has one controller: a chip of the board or another agent"},
        bad_board{"agent_is_a_processor_here",
                  BOARD("2",
                        "[{\"base\": \"0x4000000\", \"size\": \"0x4000000\", "
                        "\"agent\": \"0x0a8\"}]",
                        "[]"),
                  "memory: agent 0x0a8 is a processor of the board; name its chip"},
        bad_board{"agent_bank_not_64mb",
                  BOARD("2",
                        "[{\"base\": \"0x4000000\", \"size\": \"0x100000\", "
                        "\"agent\": \"0x0c4\"}]",
                        "[]"),
                  "memory[0]: a bank of a memory controller is a whole number of 64 MB units"},
        bad_board{"agent_past_10_bits",
                  BOARD("2",
                        "[{\"base\": \"0x4000000\", \"size\": \"0x4000000\", "
                        "\"agent\": \"0x400\"}]",
                        "[]"),
                  "memory[0].agent: 0x400 is above the largest value 0x3ff"}),
    [](const testing::TestParamInfo<bad_board>& i) { return std::string(i.param.name); });

// A bank of another board's processor is read with its agent and without a chip.
TEST(BoardFileMemory, ARemoteAgentsBankIsRead) {
    // The process id keeps test processes running at the same time from writing each other's file.
    const std::string path =
        testing::TempDir() + "/remote_agent_" + std::to_string(getpid()) + ".json";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(BOARD("2",
                         "[{\"base\": \"0x0\", \"size\": \"0x4000000\"}, "
                         "{\"base\": \"0x40000000\", \"size\": \"0x4000000\", "
                         "\"agent\": \"0x0c4\"}]",
                         "[]"),
                   f);
        std::fclose(f);
    }
    const sc::board_desc b = sc::load_board(path);
    // Fatal, because the checks below index the second bank. The first bank names neither a
    // controller nor an agent and is accepted too.
    ASSERT_EQ(b.memory.size(), 2u);
    // Agent 0x0c4 is not the board's own processor 0x0a8, so the bank keeps the agent number and
    // its controller stays empty.
    EXPECT_FALSE(b.memory[1].controller);
    ASSERT_TRUE(b.memory[1].agent);
    EXPECT_EQ(*b.memory[1].agent, 0x0c4);
}

#undef BOARD

}  // namespace
