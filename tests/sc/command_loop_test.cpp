// The command loop of the expander image on its four-processor board, driven the way the SC
// drives it: through the control blocks and console rings only.
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sc/big_endian.h"
#include "sc/session.h"
#include "testfw/records.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

#include "tests/sc/booted_board.h"

namespace {

constexpr uint8_t asi_phys = 0x14;     // physical, cacheable: memory
constexpr uint8_t asi_phys_io = 0x15;  // physical, non-cacheable: boot-bus space and SRAM
constexpr uint8_t asi_phys_le = 0x1d;  // physical, little-endian
constexpr uint32_t cpu_count = 4;

// What a dload prints when get_mem finds no memory for it: a physical download of 1 TB, more
// than any share of the board's banks.
const std::string dload_without_memory =
    "\tWARNING :Memory is not available in this board. Skipping test.\n";

// The expander board booted with every processor in its command loop and the boot output put
// aside; `text` then collects what each processor prints.
struct exp_board : booted_board {
    explicit exp_board(const sc::boot_options& options = {}, bool keep_boot_text = false)
        : booted_board(TORVEL_SOURCE_DIR "/boards/exp.json", options, keep_boot_text) {}

    sc::dcb_channel& cpu(unsigned i) { return s->cpu(i); }
    uint64_t read(uint64_t phys, unsigned width) { return sc::read_be(s->port(), phys, width); }

    // The name of the record at `rec` whose name pointer is at `name_field`, read from the
    // image's bytes on the board; a pointer outside the image names no record.
    std::string record_name(uint64_t rec, uint32_t name_field) {
        const uint64_t image_size = simport::host_image_bytes("torvel_exp")->size();
        if (rec == 0 || rec + name_field + 8 > image_size) {
            return "(no record at " + std::to_string(rec) + ")";
        }
        const uint64_t name = read(rec + name_field, 8);
        std::string out;
        for (char c = 0; name + out.size() < image_size && out.size() < 64 &&
                         (c = static_cast<char>(read(name + out.size(), 1))) != 0;) {
            out += c;
        }
        return out;
    }
    // The names of the records the control block shows: test record, then subtest record.
    std::pair<std::string, std::string> shown_records(unsigned i) {
        return {record_name(cpu(i).read(sc::dcb::test_rec), fw::layout::test_name),
                record_name(cpu(i).read(sc::dcb::subtest_rec), fw::layout::sub_name)};
    }

    // A doubleword per processor in SRAM no area claims: past the last per-processor and
    // board-wide area, below the download buffer.
    uint64_t free_sram(unsigned i) {
        uint32_t end = 0;
        for (const auto& a : s->sram().areas) {
            if (a.key != "DLDBUFR") {
                end = std::max(end, a.offset + a.size);
            }
        }
        const uint32_t offset = (end + 0x3f) / 0x40 * 0x40 + i * 8;
        EXPECT_LT(offset + 8, s->sram().find("DLDBUFR")->offset);
        return sc::sram_base + offset;
    }
    // A doubleword per processor in memory above the image.
    static uint64_t free_dram(unsigned i) {
        const uint64_t image_end = simport::host_image_bytes("torvel_exp")->size();
        return (image_end + 0xfffff) / 0x100000 * 0x100000 + i * 8;
    }
};

sc::command peek(uint64_t addr, uint8_t size, uint8_t asi) {
    sc::command c;
    c.code = sc::DCB_PEEK;
    c.tp[0] = addr;
    c.tp[1] = sc::access_tp2(size, asi);
    return c;
}

sc::command poke(uint64_t addr, uint8_t size, uint8_t asi, uint64_t value) {
    sc::command c = peek(addr, size, asi);
    c.code = sc::DCB_POKE;
    c.tp[2] = value;
    return c;
}

sc::command dload_command() {
    sc::command c;
    c.code = sc::DCB_DLOAD;
    c.tp = {0, ~uint64_t{0}, uint64_t{1} << 40, 8, std::nullopt, std::nullopt};
    return c;
}

sc::command of_code(uint8_t code) {
    sc::command c;
    c.code = code;
    return c;
}

TEST(CommandLoop, EveryProcessorPollsWithAMovingHeartbeat) {
    exp_board b;
    ASSERT_EQ(b.s->cpus().size(), cpu_count);
    for (auto& cpu : b.s->cpus()) {
        SCOPED_TRACE(cpu.cpu());
        EXPECT_EQ(cpu.read(sc::dcb::cpu_status), sc::cpu_waiting);
        const uint64_t beat = cpu.read(sc::dcb::heartbeat);
        b.s->run_for(1);
        EXPECT_NE(cpu.read(sc::dcb::heartbeat), beat);
    }
}

struct code_case {
    uint8_t code;
    uint8_t ack;
    bool writes_result;  // false: test_rc keeps what it held
    uint32_t test_rc;
};

class CommandCodes : public testing::TestWithParam<code_case> {};

// The SC plants a result no command gives, so a refused command that writes test_rc shows.
TEST_P(CommandCodes, AcknowledgeAndResultOnEveryProcessor) {
    constexpr uint32_t planted = 0x5a5a5a5a;
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        b.cpu(i).write(sc::dcb::test_rc, planted);
        const auto r = b.cpu(i).run(of_code(GetParam().code));
        EXPECT_EQ(r.ack, GetParam().ack);
        EXPECT_EQ(r.test_rc, GetParam().writes_result ? GetParam().test_rc : planted);
        EXPECT_EQ(b.cpu(i).read(sc::dcb::diag_cmd), 0u);
        EXPECT_EQ(b.text[i], "");
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, CommandCodes,
                         testing::Values(code_case{sc::DCB_NOOP, 1, true, 1},
                                         code_case{0xa7, 1, true, 2}, code_case{0xac, 1, true, 2},
                                         code_case{0x90, 2, false, 0}, code_case{0xad, 2, false, 0},
                                         code_case{0xb0, 2, false, 0}, code_case{0xb7, 2, false, 0},
                                         code_case{0xb8, 2, false, 0},
                                         code_case{0xff, 2, false, 0}),
                         [](const testing::TestParamInfo<code_case>& i) {
                             return fmt::format("code_{:02x}", i.param.code);
                         });

struct access_case {
    uint8_t asi;
    uint8_t size;
};

class PeekPoke : public testing::TestWithParam<access_case> {};

// Each processor writes the low `size` bytes of a pattern over a doubleword of ones, and reads
// them back zero-extended; the board's bytes show the big-endian placement.
TEST_P(PeekPoke, RoundTripOnEveryProcessor) {
    const auto [asi, size] = GetParam();
    constexpr uint64_t pattern = 0x8899aabbccddeeff;
    const uint64_t low = size == 8 ? pattern : pattern & ((uint64_t{1} << (8 * size)) - 1);
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        const uint64_t addr = asi == asi_phys ? exp_board::free_dram(i) : b.free_sram(i);
        ASSERT_EQ(b.cpu(i).run(poke(addr, 8, asi, ~uint64_t{0})).test_rc, 1u);
        const auto put = b.cpu(i).run(poke(addr, size, asi, pattern));
        EXPECT_EQ(put.ack, 1);
        EXPECT_EQ(put.test_rc, 1u);
        EXPECT_EQ(b.shown_records(i), std::make_pair(std::string("Dummy"), std::string("Poke")));
        EXPECT_EQ(b.read(addr, size), low);
        EXPECT_EQ(b.read(addr + size, 8 - size), size == 8 ? 0 : ~uint64_t{0} >> (8 * size));

        const auto got = b.cpu(i).run(peek(addr, size, asi));
        EXPECT_EQ(got.ack, 1);
        EXPECT_EQ(got.test_rc, 1u);
        EXPECT_EQ(b.cpu(i).read(sc::dcb::tp[2]), low);
        EXPECT_EQ(b.shown_records(i), std::make_pair(std::string("Dummy"), std::string("Peek")));
        EXPECT_EQ(b.text[i], "");
    }
}

INSTANTIATE_TEST_SUITE_P(SpacesAndSizes, PeekPoke,
                         testing::Values(access_case{asi_phys_io, 1}, access_case{asi_phys_io, 2},
                                         access_case{asi_phys_io, 4}, access_case{asi_phys_io, 8},
                                         access_case{asi_phys, 1}, access_case{asi_phys, 2},
                                         access_case{asi_phys, 4}, access_case{asi_phys, 8}),
                         [](const testing::TestParamInfo<access_case>& i) {
                             return (i.param.asi == asi_phys ? std::string("dram_size")
                                                             : std::string("sram_size")) +
                                    std::to_string(i.param.size);
                         });

TEST(PeekPokeEdges, LittleEndianSpaceReversesTheBytes) {
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        const uint64_t addr = exp_board::free_dram(i);
        ASSERT_EQ(b.cpu(i).run(poke(addr, 8, asi_phys, 0x0102030405060708)).test_rc, 1u);
        ASSERT_EQ(b.cpu(i).run(peek(addr, 8, asi_phys_le)).test_rc, 1u);
        EXPECT_EQ(b.cpu(i).read(sc::dcb::tp[2]), 0x0807060504030201u);
        ASSERT_EQ(b.cpu(i).run(peek(addr, 4, asi_phys_le)).test_rc, 1u);
        EXPECT_EQ(b.cpu(i).read(sc::dcb::tp[2]), 0x04030201u);
    }
}

TEST(PeekPokeEdges, SizeThreeFailsAndLeavesTp3) {
    constexpr uint64_t planted = 0x1122334455667788;
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        sc::command c = peek(b.free_sram(i), 3, asi_phys_io);
        c.tp[2] = planted;
        const auto r = b.cpu(i).run(c);
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 2u);
        EXPECT_EQ(b.cpu(i).read(sc::dcb::tp[2]), planted);
        const auto w = b.cpu(i).run(poke(b.free_sram(i), 3, asi_phys_io, 0));
        EXPECT_EQ(w.test_rc, 2u);
    }
}

// No region of the board claims this physical address: the access traps inside the peek, the
// peek fails and the processor goes on polling.
TEST(PeekPokeEdges, UnclaimedAddressFailsThePeekAndTheProcessorPollsOn) {
    constexpr uint64_t unclaimed = 0x50000000000;
    constexpr uint64_t planted = 0x0123456789abcdef;
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        sc::command c = peek(unclaimed, 8, asi_phys_io);
        c.tp[2] = planted;
        const auto r = b.cpu(i).run(c);
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 2u);
        EXPECT_EQ(b.cpu(i).read(sc::dcb::tp[2]), planted);
        EXPECT_TRUE(b.s->port().cpu_running(i));
        const auto after = b.cpu(i).run(of_code(sc::DCB_NOOP));
        EXPECT_EQ(after.ack, 1);
        EXPECT_EQ(after.test_rc, 1u);
    }
}

TEST(Download, FailsWithoutMemoryForTheCopy) {
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        const auto r = b.cpu(i).run(dload_command());
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 2u);
        EXPECT_EQ(b.shown_records(i),
                  std::make_pair(std::string("Dummy"), std::string("Download")));
        b.s->drain();
        EXPECT_EQ(b.text[i], dload_without_memory);
    }
}

// A subtest record pointer of 0 reads as the empty record: no function, result 0, nothing
// printed.
TEST(RunSubtest, EmptyRecordGivesResultZeroSilently) {
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        b.cpu(i).write(sc::dcb::test_rc, 1);
        sc::command c = of_code(sc::DCB_RUN_SUBTEST);
        c.subtest_rec = 0;
        const auto r = b.cpu(i).run(c);
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 0u);
        b.s->drain();
        EXPECT_EQ(b.text[i], "");
    }
}

// Test 201 of the expander image, read from the image's bytes.
const tables::test_entry& pellux_test() {
    static const tables::image_tables t =
        tables::read_tables(*simport::host_image_bytes("torvel_exp"));
    for (const auto& phase : t.phases) {
        for (const auto& test : phase.tests) {
            if (test.id == 201) {
                return test;
            }
        }
    }
    throw std::logic_error("the expander image has no test 201");
}

struct record_case {
    std::string name;
    uint8_t code;
    uint64_t rec;  // test_rec of 0xa2, subtest_rec of 0xa9
};

class BadRecordPointer : public testing::TestWithParam<record_case> {};

// A nonzero record pointer that names no whole record of the image fails the command with one
// line naming it, instead of running an empty record; the processor polls on.
TEST_P(BadRecordPointer, FailsTheCommandAndNamesThePointer) {
    const record_case& c = GetParam();
    const bool test = c.code == sc::DCB_RUN_TEST;
    exp_board b;
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        sc::command cmd = of_code(c.code);
        cmd.test_rec = test ? c.rec : pellux_test().addr;
        cmd.subtest_rec = test ? 0 : c.rec;
        const auto r = b.cpu(i).run(cmd);
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 2u);
        b.s->drain();
        const std::string pointer = fmt::format("{:08x}.{:08x}", c.rec >> 32, c.rec & 0xffffffff);
        EXPECT_EQ(b.text[i], test ? "DCB_RUN_TEST: test_rec " + pointer +
                                        " names no test record of this image\n"
                                  : "DCB_RUN_SUBTEST: subtest_rec " + pointer +
                                        " names no subtest record of this image\n");
        b.text[i].clear();
        EXPECT_EQ(b.cpu(i).run(of_code(sc::DCB_NOOP)).test_rc, 1u);
    }
}

const uint64_t exp_image_size = simport::host_image_bytes("torvel_exp")->size();

INSTANTIATE_TEST_SUITE_P(
    Records, BadRecordPointer,
    testing::Values(record_case{"test_above_the_image", sc::DCB_RUN_TEST, 0x100000},
                    record_case{"test_in_the_bootbus_space", sc::DCB_RUN_TEST, 0x7fff00060a0},
                    // The record would start inside the image but end past it.
                    record_case{"test_across_the_end", sc::DCB_RUN_TEST, exp_image_size - 8},
                    record_case{"test_misaligned", sc::DCB_RUN_TEST, pellux_test().addr + 4},
                    record_case{"subtest_past_the_image", sc::DCB_RUN_SUBTEST,
                                exp_image_size + 0x100},
                    record_case{"subtest_far_outside", sc::DCB_RUN_SUBTEST, 0x7ffff000000}),
    [](const testing::TestParamInfo<record_case>& i) { return i.param.name; });

// Test 201's first subtest on a board without the PELLUX: its first load traps. Run by itself
// the subtest is a recovery point as it is inside a run-test: result 2, and the processor polls
// on.
TEST(RunSubtest, TrappingSubtestFailsAndTheProcessorPollsOn) {
    sc::board_desc board = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    board.chips.erase(std::remove_if(board.chips.begin(), board.chips.end(),
                                     [](const sc::chip_desc& c) { return c.type == "pellux"; }),
                      board.chips.end());
    booted_board b(board);
    const tables::test_entry& t = pellux_test();
    for (unsigned i = 0; i < cpu_count; ++i) {
        SCOPED_TRACE(i);
        sc::command c = of_code(sc::DCB_RUN_SUBTEST);
        c.test_rec = t.addr;
        c.subtest_rec = t.subtests[0].addr;
        const auto r = b.s->cpu(i).run(c);
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 2u);
        EXPECT_TRUE(b.s->port().cpu_running(i));
        EXPECT_EQ(b.s->cpu(i).run(of_code(sc::DCB_NOOP)).test_rc, 1u);
    }
}

// Every run-subtest starts its subtest afresh: each failing run reports its error.
TEST(RunSubtest, EveryFailingRunReportsItsError) {
    sc::boot_options o;
    o.faults = {{"pellux-node", "0x3"}};
    exp_board b(o);
    const tables::test_entry& t = pellux_test();
    sc::command c = of_code(sc::DCB_RUN_SUBTEST);
    c.test_rec = t.addr;
    c.subtest_rec = t.subtests[0].addr;
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(b.cpu(0).run(c).test_rc, 2u) << run;
    }
    b.s->drain();
    size_t headers = 0;
    for (size_t pos = 0; (pos = b.text[0].find("ERROR: TEST=", pos)) != std::string::npos; ++pos) {
        ++headers;
    }
    EXPECT_EQ(headers, 3u) << b.text[0];
}

// Until the image has a debugger, the debug command says so and fails; the processor keeps
// polling.
// Processor 0 prints while the SC reads nothing until its ring is as full as the message
// allows; then the SC reads a few bytes a poll and the processor waits for room before each
// further message. Every character arrives once, in order.
TEST(ConsoleRing, SlowReaderStallsTheWriterAndLosesNothing) {
    exp_board b;
    const uint64_t rec = b.s->sram().address("CPU0CON");
    const uint32_t base = static_cast<uint32_t>(b.read(rec + 0x1c, 4));
    const uint32_t size = static_cast<uint32_t>(b.read(rec + 0x20, 4)) - base;
    const size_t message = dload_without_memory.size();
    const size_t fitting = (size - 1) / message;
    const size_t stalled = 3;

    b.s->set_console_pace(0);
    for (size_t n = 0; n < fitting; ++n) {
        ASSERT_EQ(b.cpu(0).run(dload_command()).test_rc, 2u) << n;
    }
    const uint32_t rd = static_cast<uint32_t>(b.read(rec + 0x24, 4));
    const uint32_t wr = static_cast<uint32_t>(b.read(rec + 0x28, 4));
    ASSERT_EQ((wr + size - rd) % size, fitting * message);
    ASSERT_LT(size - 1 - fitting * message, message) << "the next message would still fit";
    EXPECT_EQ(b.text[0], "");

    b.s->set_console_pace(8);
    for (size_t n = 0; n < stalled; ++n) {
        ASSERT_EQ(b.cpu(0).run(dload_command()).test_rc, 2u) << n;
    }
    b.s->drain();
    std::string expected;
    for (size_t n = 0; n < fitting + stalled; ++n) {
        expected += dload_without_memory;
    }
    EXPECT_EQ(b.text[0], expected);
}

// A fixed scenario over all four processors: boot output, command results and every control
// block's bytes come out the same on every run.
TEST(Determinism, SameScenarioSameConsoleAndControlBlocks) {
    const auto scenario = [] {
        exp_board b({}, true);
        std::string results;
        for (unsigned i = 0; i < cpu_count; ++i) {
            for (const sc::command& c :
                 {of_code(sc::DCB_NOOP), poke(b.free_sram(i), 4, asi_phys_io, 0xfeedf00d + i),
                  peek(b.free_sram(i), 2, asi_phys_io), dload_command(), of_code(0xb7),
                  of_code(0xa7)}) {
                const auto r = b.cpu(i).run(c);
                results += std::to_string(r.ack) + "/" + std::to_string(r.test_rc) + " ";
            }
        }
        b.s->run_for(10);
        std::vector<uint8_t> dcbs;
        for (auto& cpu : b.s->cpus()) {
            std::vector<uint8_t> bytes(0x100);
            b.s->port().read(cpu.address(), bytes.data(), bytes.size());
            dcbs.insert(dcbs.end(), bytes.begin(), bytes.end());
        }
        return std::make_tuple(b.text, results, dcbs);
    };
    const auto first = scenario();
    const auto second = scenario();
    EXPECT_FALSE(std::get<0>(first).empty());
    EXPECT_EQ(std::get<0>(first), std::get<0>(second));
    EXPECT_EQ(std::get<1>(first), std::get<1>(second));
    EXPECT_EQ(std::get<2>(first), std::get<2>(second));
}

}  // namespace
