// The hand-off to the boot firmware as the SC sees it on the simulated board: the download on
// the boot processor, then the enter command on every processor. The board records each entry
// (arguments, state, translations, the platform-information record) and stops the processor in
// the firmware, or lets a firmware whose entry returns come back, after which the processor
// serves commands again. Expected values are worked out by hand from the translation and
// record layouts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "handoff/handoff.h"
#include "sc/board.h"
#include "sc/booted_board.h"
#include "sc/dcb.h"
#include "sc/handoff.h"
#include "sc/session.h"
#include "tools/pack/image.h"
#include "tools/simport/sim_port.h"

#include "tests/sc/sc_process.h"

namespace {

const std::string boards_dir = std::string(TORVEL_SOURCE_DIR) + "/boards/";
constexpr uint64_t text_pa = 0x8000000;  // on a 512 KB boundary
constexpr uint64_t data_pa = 0x9000000;  // on a 4 MB boundary
constexpr uint64_t entry_va = 0xf00000c0;

// The stand-in firmware with "retl; mov N, %o0" at its entry: it returns N.
pack::boot_firmware returning_firmware(uint32_t n) {
    pack::boot_firmware fw = pack::default_boot_firmware();
    const uint8_t code[8] = {0x81, 0xc3, 0xe0, 0x08, 0x90, 0x10, 0x20, static_cast<uint8_t>(n)};
    std::copy(std::begin(code), std::end(code), fw.text.begin() + 0xc0);
    return fw;
}

sc::boot_options options_with(const pack::boot_firmware& fw) {
    sc::boot_options o;
    o.boot_firmware = pack::pack_image(fw);
    o.settings.verbosity_level = 0x40;  // the register lines print at test-case verbosity
    return o;
}

uint32_t download(booted_board& b, unsigned cpu = 0) {
    sc::command c;
    c.code = sc::DCB_MEM_CALL;
    c.tp = {*simport::host_image_symbol(b.s->board().image, "download_relvin"),
            text_pa,
            data_pa,
            0,
            0,
            std::nullopt};
    c.time_allowance = 60;
    return b.s->cpu(cpu).run(c).test_rc;
}

const sc::cpu_handoff::tlb_entry* tlb_at(const sc::cpu_handoff& h, bool instruction,
                                         unsigned index) {
    for (const auto& e : h.tlb) {
        if (e.instruction == instruction && e.part == 0 && e.index == index) {
            return &e;
        }
    }
    return nullptr;
}

bool serves(booted_board& b, unsigned cpu) {
    sc::command noop;
    return b.s->cpu(cpu).run(noop).test_rc == 1;
}

struct board_case {
    const char* board;
    const char* cache_line;  // what the hand-off prints of the cache control
};

class HandOver : public testing::TestWithParam<board_case> {};

// Every processor enters the firmware: the boot processor last, with the text and data
// addresses, the SC's argument and the platform-information record (the I/O SRAM 0x900000 into
// leaf B of the controller of I/O board N: 0x60000000000 | node << 38 | port << 33 with port
// 0x18 + 2 (N - 6)), every other
// processor with zeros; all with the three locked translations, both MMUs on and both caches
// off, error reporting on and cpu_status 6.
TEST_P(HandOver, EveryProcessorIsHandedWhatItsRoleGets) {
    const sc::board_desc board = sc::load_board(boards_dir + GetParam().board + ".json");
    booted_board b(board, options_with(pack::default_boot_firmware()));
    sc::handoff_plan plan;
    plan.text_pa = text_pa;
    plan.data_pa = data_pa;
    plan.arg = 0x1234;
    const sc::handoff_report r = sc::hand_over(*b.s, plan);
    ASSERT_EQ(r.download_rc, 1u) << r.download_error << b.text[0];
    EXPECT_TRUE(r.passed());
    ASSERT_EQ(r.cpus.size(), board.processors.size());
    EXPECT_EQ(r.cpus.back().cpu, 0u);  // the boot processor goes last
    const uint64_t port = 0x18 + 2 * (uint64_t{board.isrm_board} - 6);
    const uint64_t sram = 0x60000000000 | uint64_t{board.node} << 38 | port << 33;
    for (const sc::handoff_outcome& o : r.cpus) {
        SCOPED_TRACE("cpu " + std::to_string(o.cpu));
        EXPECT_EQ(o.boot, o.cpu == 0);
        EXPECT_EQ(o.problem, "");
        EXPECT_EQ(o.cpu_status, 6);
        ASSERT_TRUE(o.handed);
        const sc::cpu_handoff& h = *o.handed;
        EXPECT_FALSE(h.returned);
        EXPECT_EQ(h.entry, entry_va);
        EXPECT_EQ(h.text_pa, text_pa);
        if (o.boot) {
            EXPECT_EQ(h.args[0], text_pa);
            EXPECT_EQ(h.args[1], data_pa);
            EXPECT_EQ(h.args[2], 0x1234u);
            ASSERT_TRUE(h.record);
            EXPECT_EQ((*h.record)[0], sram + 0x900000);
            EXPECT_EQ((*h.record)[1], 0x10u);
        } else {
            EXPECT_EQ(h.args, (std::array<uint64_t, 5>{0, 0, 0, 0, 0}));
        }
        EXPECT_EQ(h.dcu & 0xf, 0xcu);                  // MMUs on, caches off
        EXPECT_EQ(h.dcu & (uint64_t{0xf} << 21), 0u);  // no watchpoint enabled
        EXPECT_EQ(h.error_enable & 0xb, 0xbu);
        const auto* itext = tlb_at(h, true, 1);
        const auto* ddata = tlb_at(h, false, 0);
        const auto* dtext = tlb_at(h, false, 1);
        ASSERT_TRUE(itext && ddata && dtext);
        EXPECT_EQ(itext->tag & ~uint64_t{0x1fff}, 0xf0000000u);
        EXPECT_EQ(itext->data, 0xc000000008000064u);
        EXPECT_EQ(ddata->tag & ~uint64_t{0x1fff}, 0xf0400000u);
        EXPECT_EQ(ddata->data, 0xe000000009000066u);
        EXPECT_EQ(dtext->tag & ~uint64_t{0x1fff}, 0xf0000000u);
        EXPECT_EQ(dtext->data, 0xc000000008000064u);
        // The enter command cleared data-TLB entries 0 ... 13 before the two were loaded.
        for (unsigned e = 2; e < 14; ++e) {
            EXPECT_EQ(tlb_at(h, false, e), nullptr) << "dtlb entry " << e;
        }
        EXPECT_NE(b.text[o.cpu].find("Estate = "), std::string::npos) << b.text[o.cpu];
        EXPECT_NE(b.text[o.cpu].find(GetParam().cache_line), std::string::npos) << b.text[o.cpu];
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, HandOver,
                         testing::Values(board_case{"exp", "L3CR: "},
                                         board_case{"pci", "Ecache control = "}),
                         [](const testing::TestParamInfo<board_case>& i) {
                             return std::string(i.param.board);
                         });

// A firmware whose entry returns: the enter command ends with 2 and the processor polls again;
// 0xb6 then calls into the same firmware (through its mapping) with cpu_status 6 at the call and
// gives the firmware's own result.
TEST(HandOff, ABootFirmwareThatReturnsGivesTheProcessorBack) {
    const sc::board_desc board = sc::load_board(boards_dir + "exp.json");
    booted_board b(board, options_with(returning_firmware(5)));
    ASSERT_EQ(download(b), 1u) << b.text[0];
    const sc::handoff_outcome o =
        sc::enter_firmware(*b.s, board.processors[0], 0xa8, 0x77, text_pa, data_pa, 60);
    EXPECT_EQ(o.ack, 1);
    ASSERT_TRUE(o.test_rc);
    EXPECT_EQ(*o.test_rc, 2u);
    EXPECT_EQ(o.cpu_status, 1);
    ASSERT_TRUE(o.handed);
    EXPECT_TRUE(o.handed->returned);
    EXPECT_EQ(o.handed->result, 5u);
    EXPECT_EQ(o.handed->args[2], 0x77u);
    EXPECT_EQ(o.problem, "the boot firmware returned 5; test_rc 2");
    EXPECT_TRUE(serves(b, 0));

    sc::command call;
    call.code = sc::DCB_RELVIN_CALL;
    call.tp = {entry_va, 0x11, 0x22, 0x33, 0x44, std::nullopt};
    b.text[0].clear();
    const sc::command_result r = b.s->cpu(0).run(call);
    b.s->drain();
    EXPECT_EQ(r.test_rc, 5u);
    const auto h = b.s->port().cpu_handoff_of(0);
    ASSERT_TRUE(h);
    // The memory call passes the called address first, then tp2 ... tp5.
    EXPECT_EQ(h->args, (std::array<uint64_t, 5>{entry_va, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_NE(b.text[0].find("Calling into Relvin\n"), std::string::npos) << b.text[0];
    EXPECT_TRUE(serves(b, 0));
}

// 0xb6 into a firmware that keeps the processor: cpu_status 6 and the processor is gone.
TEST(HandOff, CallingIntoAFirmwareThatStaysLeavesStatusSix) {
    const sc::board_desc board = sc::load_board(boards_dir + "exp.json");
    booted_board b(board, options_with(pack::default_boot_firmware()));
    ASSERT_EQ(download(b), 1u) << b.text[0];
    // Both MMUs off, so that the call reaches the text's entry at its physical address.
    sc::command poke;
    poke.code = sc::DCB_POKE;
    poke.tp = {0, sc::access_tp2(8, 0x45), 0, std::nullopt, std::nullopt, std::nullopt};
    ASSERT_EQ(b.s->cpu(0).run(poke).test_rc, 1u);
    sc::command call;
    call.code = sc::DCB_RELVIN_CALL;
    call.tp = {text_pa + 0xc0, 1, 2, 3, 4, std::nullopt};
    EXPECT_EQ(b.s->cpu(0).issue(call), 1);
    EXPECT_THROW(b.s->cpu(0).wait_result(10), sc::cpu_error);
    EXPECT_EQ(b.s->cpu(0).read(sc::dcb::cpu_status), 6u);
    const auto h = b.s->port().cpu_handoff_of(0);
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->returned);
    EXPECT_EQ(h->entry, text_pa + 0xc0);
    EXPECT_EQ(h->dcu & 0xc, 0u);
    EXPECT_FALSE(b.s->port().cpu_running(0));
}

// The identification word must be the whole doubleword 0x0000000056524458 at text + 8: the
// processor says where it looked, gives 2, enters nothing and goes on serving commands.
TEST(HandOff, NoFirmwareAtTheTextAddress) {
    struct ident_case {
        const char* what;
        std::vector<uint8_t> bytes;  // at text + 8
    };
    const ident_case cases[] = {
        {"nothing there", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"the magic in bytes 8 ... 11", {'V', 'R', 'D', 'X', 0, 0, 0, 0}},
        {"one byte off", {0, 0, 0, 1, 'V', 'R', 'D', 'X'}},
    };
    const sc::board_desc board = sc::load_board(boards_dir + "exp.json");
    for (const ident_case& c : cases) {
        SCOPED_TRACE(c.what);
        booted_board b(board);
        b.s->port().write(text_pa + 8, c.bytes.data(), c.bytes.size());
        const sc::handoff_outcome o =
            sc::enter_firmware(*b.s, board.processors[1], 0xa9, 0, text_pa, data_pa, 10);
        ASSERT_TRUE(o.test_rc);
        EXPECT_EQ(*o.test_rc, 2u);
        EXPECT_FALSE(o.handed);
        EXPECT_NE(b.text[1].find("Relvin not found at PA=00000000.08000000\n"), std::string::npos)
            << b.text[1];
        EXPECT_EQ(b.text[1].find("Estate"), std::string::npos) << b.text[1];
        EXPECT_TRUE(serves(b, 1));
    }
}

// A boot id that names no processor: every processor enters with zeros and nobody fills the
// platform-information record.
TEST(HandOff, ABootIdOfNobodyGivesEveryoneZeros) {
    const sc::board_desc board = sc::load_board(boards_dir + "exp.json");
    booted_board b(board, options_with(pack::default_boot_firmware()));
    ASSERT_EQ(download(b), 1u) << b.text[0];
    for (const sc::processor_desc& p : board.processors) {
        const sc::handoff_outcome o =
            sc::enter_firmware(*b.s, p, 0x3ff, 0x55, text_pa, data_pa, 60);
        ASSERT_TRUE(o.handed) << o.problem;
        EXPECT_EQ(o.handed->args, (std::array<uint64_t, 5>{0, 0, 0, 0, 0}));
        EXPECT_FALSE(o.boot);
    }
    EXPECT_EQ(fw::pif_info_p[0], 0u);
    EXPECT_EQ(fw::pif_info_p[1], 0u);
}

// An I/O SRAM board type that names no SRAM of the domain tables: the boot processor says so
// and is handed over all the same, with the platform-information record as it was (zero).
TEST(HandOff, ABadIoSramBoardTypeStillHandsOver) {
    struct type_case {
        uint8_t type;
        const char* says;
    };
    const type_case cases[] = {{4, "iosram board type is not valid: 4\n"},
                               {3, "Can't use Nuvaro IO sram as global IO sram!\n"}};
    const sc::board_desc board = sc::load_board(boards_dir + "exp.json");
    for (const type_case& c : cases) {
        SCOPED_TRACE(c.says);
        booted_board b(board, options_with(pack::default_boot_firmware()));
        ASSERT_EQ(download(b), 1u) << b.text[0];  // maps, so the enter command maps no more
        b.s->cpu(0).write(sc::dcb::isrm_bd_type, c.type);
        const sc::handoff_outcome o =
            sc::enter_firmware(*b.s, board.processors[0], 0xa8, 0, text_pa, data_pa, 60);
        EXPECT_EQ(o.problem, "");
        ASSERT_TRUE(o.handed);
        EXPECT_EQ(o.handed->args[0], text_pa);
        ASSERT_TRUE(o.handed->record);
        EXPECT_EQ((*o.handed->record)[0], 0u);
        EXPECT_EQ((*o.handed->record)[1], 0u);
        EXPECT_NE(b.text[0].find(c.says), std::string::npos) << b.text[0];
    }
}

// A second core maps the firmware virtually cacheable when the first core of its chip has the
// feature bit, whatever its own control block says; the other chip's cores follow their own
// first core.
TEST(HandOff, SecondCoresTakeTheFirstCoresFeatures) {
    const sc::board_desc board = sc::load_board(boards_dir + "exp.json");
    booted_board b(board, options_with(pack::default_boot_firmware()));
    ASSERT_EQ(download(b), 1u) << b.text[0];
    b.s->cpu(0).write(sc::dcb::ostrel_features, 1);
    b.s->cpu(2).write(sc::dcb::ostrel_features, 0);
    b.s->cpu(3).write(sc::dcb::ostrel_features, 1);
    struct feature_case {
        unsigned cpu;
        uint64_t text_word;
    };
    const feature_case cases[] = {{2, 0xc000000008000074}, {3, 0xc000000008000064}};
    for (const feature_case& c : cases) {
        const sc::handoff_outcome o =
            sc::enter_firmware(*b.s, board.processors[c.cpu], 0, 0, text_pa, data_pa, 60);
        ASSERT_TRUE(o.handed) << o.problem;
        const auto* itext = tlb_at(*o.handed, true, 1);
        ASSERT_NE(itext, nullptr);
        EXPECT_EQ(itext->data, c.text_word) << "cpu " << c.cpu;
    }
}

// A processor that cannot map its boot-bus space and SRAM ends the enter command with 2 before
// it touches anything, and goes on serving commands.
TEST(HandOff, AMappingFailureEndsTheCommand) {
    sc::board_desc board = sc::load_board(boards_dir + "exp.json");
    std::erase_if(board.chips, [](const sc::chip_desc& c) { return c.type == "iosram"; });
    board.isrm_board = 0;
    booted_board b(board, options_with(pack::default_boot_firmware()));
    const sc::handoff_outcome o =
        sc::enter_firmware(*b.s, board.processors[0], 0xa8, 0, text_pa, data_pa, 10);
    ASSERT_TRUE(o.test_rc);
    EXPECT_EQ(*o.test_rc, 2u);
    EXPECT_FALSE(o.handed);
    EXPECT_NE(b.text[0].find("iosram board type is not valid: 0\n"), std::string::npos)
        << b.text[0];
    EXPECT_TRUE(serves(b, 0));
}

// ---- torvel-sc run --handoff.
using sc_process::outcome;

std::string temp_path(const std::string& name) { return sc_process::temp_path("handoff_" + name); }

outcome run_sc(const std::string& args) { return sc_process::run(args, "handoff"); }

TEST(RunHandoff, EndsThePassingRunWithEveryProcessorHandedOver) {
    const std::string args = "run --board " + boards_dir + "exp.json --handoff";
    const outcome r = run_sc(args);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const char* line :
         {"[sc] hand-off: text 0x4400000, data 0x4800000, boot id 0xa8\n",
          "[sc] cpu 1 (aid 0x0a9): entered 0xf00000c0 (text 0x4400000) with 0x0 0x0 0x0 0x0\n",
          "[sc] cpu 1 (aid 0x0a9): handed over\n",
          "[sc] cpu 0 (aid 0x0a8, boot processor): entered 0xf00000c0 (text 0x4400000) with "
          "0x4400000 0x4800000 0x0 &record\n",
          "[sc]     record: 0x77000900000 0x10\n",
          "[sc]     itlb 0.1: tag 0xf0000000 data 0xc000000004400064\n",
          "[sc]     dtlb 0.0: tag 0xf0400000 data 0xe000000004800066\n",
          "[sc] cpu 0 (aid 0x0a8, boot processor): handed over\n"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    // The same board gives the same text.
    EXPECT_EQ(run_sc(args).out, r.out);
}

TEST(RunHandoff, AFirmwareThatReturnsFailsTheRun) {
    const std::string image = temp_path("returning.img");
    const std::vector<uint8_t> bytes = pack::pack_image(returning_firmware(7));
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const outcome r =
        run_sc("run --board " + boards_dir + "exp.json --handoff --boot-firmware " + image);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("[sc] cpu 0 (aid 0x0a8, boot processor): not handed over: the boot "
                         "firmware returned 7; test_rc 2\n"),
              std::string::npos)
        << r.out;
}

TEST(RunHandoff, BadUsage) {
    struct usage_case {
        std::string args;
        const char* says;
    };
    const std::string exp = " --board " + boards_dir + "exp.json";
    const usage_case cases[] = {
        {"run" + exp + " --handoff --boot-cpu 3 --cpu 7", "--cpu"},
        {"run --board " + boards_dir + "linkio.json --handoff --boot-cpu 3",
         "--boot-cpu: the board has no processor 3"},
        {"run" + exp + " --text-pa 0x8000000", "go with --handoff"},
        {"run" + exp + " --handoff --data-pa x", "--data-pa"},
    };
    for (const usage_case& c : cases) {
        const outcome r = run_sc(c.args);
        EXPECT_EQ(r.code, 2) << c.args << r.out << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << r.err;
    }
}

}  // namespace
