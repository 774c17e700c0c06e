// get_mem on the ostavo platforms over the sim's memory controllers: the caller's own banks
// first, then the other agents of its group through their configuration space, the share each
// processor and core gets, the tests that spread a whole slot over a bank, and the board types.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/mapping.h"
#include "board/memory.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/image_builder.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fwtest {
namespace {

constexpr uint64_t mb = 0x100000;
constexpr uint64_t gb = 0x40000000;
constexpr uint64_t none = fw::no_memory;

// The SC's own memory at 0 (the image), chip 0's bank of 512 MB at 1 GB, chip 1's of 8 GB at
// 4 GB. Processors 0 and 1 are the first cores of ports 0 and 1 of node 2, 2 and 3 their second.
sim::board_config two_chip_board() {
    sim::board_config cfg;
    cfg.processors = {{0, 0x19, 0x040}, {1, 0x19, 0x041}, {2, 0x19, 0x240}, {3, 0x19, 0x241}};
    cfg.memory = {{0, dram_size}, {gb, 512 * mb, 0}, {4 * gb, 8 * gb, 1}};
    cfg.platform = 2;
    cfg.node = 2;
    return cfg;
}

constexpr uint64_t spd_addr = sram + 0x3000;  // the caller's port descriptor
// A test record for its identifier, inside the running image (records outside it read as the
// empty record): in the trap area, which the fixture's image leaves unused.
constexpr uint64_t trec_addr = 0x1000;
constexpr uint32_t btype_at = 0x15;

struct get_mem_case {
    const char* name;
    unsigned cpu;
    uint64_t size;
    uint32_t flags;
    uint64_t expect;
    uint8_t btype = 0x01;
    uint16_t test = 1;
    const char* output = "";  // a line the console shows
};

// The trap table the body points tba at: a second image in memory, whose every slot is the
// firmware's trap entry, so that a read of an absent agent reaches getmem_trap_handler.
constexpr uint64_t trap_base = 0x800000;
const fw::image_header trap_header = fw::make_header({'x', 0, false});
const fw::image_desc trap_image_desc = {
    "traps",        &trap_header, nullptr, nullptr,
    fw::trap_entry, nullptr,      nullptr, fw::builtin_subtest_records};

class GetMemTest : public fw_test {
protected:
    // get_mem(size, flags) on processor `cpu` of `cfg` (platform 2), with `btype` in its port
    // descriptor and test `test` as the control block's current test.
    uint64_t get_mem_on(const sim::board_config& cfg, unsigned cpu, uint64_t size, uint32_t flags,
                        uint8_t btype, uint16_t test) {
        return run_on(cfg, cpu, btype, test, [=] { return fw::get_mem(size, flags); });
    }
    // `call` on processor `cpu` of `cfg` set up as for get_mem_on; its result.
    uint64_t run_on(const sim::board_config& cfg, unsigned cpu, uint8_t btype, uint16_t test,
                    const std::function<uint64_t()>& call) {
        use_board(cfg);
        static const auto traps =
            std::make_shared<const sim::built_image>(sim::build_image(trap_image_desc));
        board().place(traps, trap_base);
        set_verbosity(0xff);
        write(dcb_addr + fw::dcb_off::platform, {2});
        write(dcb_addr + fw::dcb_off::error_level, {0xff});
        write_be(dcb_addr + fw::dcb_off::test_rec, 8, trec_addr);
        write(spd_addr + btype_at, {btype});
        uint64_t got = 0;
        body = [&] {
            fw::wrpr(fw::pr::tba, trap_base);
            fw::spd_p[cpu] = spd_addr;
            fw::sth(trec_addr + fw::layout::test_id, test);  // after the image is placed
            got = call();
        };
        start(cpu);
        for (int i = 0; i < 50 && running(); ++i) {
            pass(100000);
        }
        EXPECT_FALSE(running());
        EXPECT_EQ(board().stop_reason(cpu), "halted");
        return got;
    }
};

class GetMem : public GetMemTest, public testing::WithParamInterface<get_mem_case> {};

TEST_P(GetMem, FindsTheSharesOfTheGroupsBanks) {
    const get_mem_case& c = GetParam();
    const uint64_t got = get_mem_on(two_chip_board(), c.cpu, c.size, c.flags, c.btype, c.test);
    EXPECT_EQ(got, c.expect) << std::hex << got;
    EXPECT_NE(published().find(c.output), std::string::npos) << published();
}

INSTANTIATE_TEST_SUITE_P(
    Shares, GetMem,
    testing::Values(
        // Own bank: 512 MB / 8 = 64 MB per share; port 0 core 0 has share 0.
        get_mem_case{"own_bank_port0", 0, 4 * mb, 2, gb},
        // 8 GB / 8 = 1 GB; core 0 of port 1 is share 2.
        get_mem_case{"own_bank_port1", 1, 4 * mb, 2, 4 * gb + 2 * gb},
        // A second core: share 1 of its own chip's bank, or share 0 with flag 2, 1 with flag 4.
        get_mem_case{"second_core", 2, 4 * mb, 0, gb + 64 * mb},
        get_mem_case{"second_core_share_of_core0", 2, 4 * mb, 2, gb},
        get_mem_case{"core1_share_by_flag", 1, 4 * mb, 4, 4 * gb + 3 * gb},
        // Flag 1: a share per processor, half as many.
        get_mem_case{"per_processor", 1, 4 * mb, 1, 4 * gb + 2 * gb},
        get_mem_case{"per_processor_second_core", 3, 4 * mb, 1, 4 * gb + 2 * gb},
        // Larger than the own share: the next agent of the group, at the caller's own index.
        get_mem_case{"neighbours_bank", 0, 128 * mb, 0, 4 * gb},
        // Test 100 spreads the slot: index from all port bits, 64 shares of 128 MB.
        get_mem_case{"wide_share", 1, 4 * mb, 0, 4 * gb + 2 * 128 * mb, 0x01, 100},
        get_mem_case{"wide_share_ends_at_149", 1, 4 * mb, 0, 4 * gb + 2 * gb, 0x01, 150},
        // Absent agents 2 and 3 trap and drop out; nothing holds 2 GB per share.
        get_mem_case{"no_fit", 1, 2 * gb, 0, none, 0x01, 1,
                     "Can't find valid memory in the same board\n"},
        // The hybrid boards have memory on two agents; the dual-core board type counts four.
        get_mem_case{"hybrid_board", 0, 128 * mb, 0, 4 * gb, 0x0c},
        get_mem_case{"dual_core_board", 0, 128 * mb, 0, 4 * gb, 0x15},
        get_mem_case{"not_a_cpu_board", 0, 4 * mb, 0, none, 0x02, 1,
                     "Board type for AID = 64 not a cpu or hybird or Quorvid board.\n"}),
    [](const testing::TestParamInfo<get_mem_case>& i) { return std::string(i.param.name); });

// Two agents on a hybrid board: the group's third and fourth are never looked at, not even when
// the caller is one of them.
TEST_F(GetMemTest, HybridBoardStopsAtTwoAgents) {
    sim::board_config cfg = two_chip_board();
    cfg.processors = {{0, 0x15, 0x042}, {1, 0x15, 0x043}};
    // Agents 0x42 (the caller) and 0x43 lie past the group's two; 0x40 and 0x41 do not exist.
    EXPECT_EQ(get_mem_on(cfg, 0, 4 * mb, 0, 0x0c, 1), none);
    // A processor board has four: the caller's own bank, share 2 × 2.
    EXPECT_EQ(get_mem_on(cfg, 0, 4 * mb, 0, 0x01, 1), gb + 4 * 64 * mb);
}

// Decoding registers that name no bank: every agent of the group answers, none has memory for
// the caller (the board's only memory is the SC's own). get_mem finds nothing, and the download
// window that needs it is refused with the memory warning.
TEST_F(GetMemTest, DecodingThatNamesNoBankLeavesNoMemory) {
    sim::board_config cfg = two_chip_board();
    cfg.memory = {{0, dram_size}};
    EXPECT_EQ(get_mem_on(cfg, 1, 4 * mb, 2, 0x01, 1), none);
    const std::string nothing = "    test case Can't find valid memory in the same board\n";
    EXPECT_EQ(published(), nothing);
    EXPECT_EQ(run_on(cfg, 1, 0x01, 1, [] { return uint64_t{fw::map_iopost()}; }), 2u);
    EXPECT_EQ(published(),
              nothing + "\tWARNING :Memory is not available in this board. Skipping test.\n");
}

// The trap handler records what it saw and continues after the error types only, whose logged
// errors it clears.
TEST_F(GetMemTest, TrapHandlerContinuesAfterErrorsOnly) {
    struct handler_case {
        uint64_t tt;
        uint64_t answer;
        uint64_t afsr_after;
    };
    constexpr uint64_t logged = 0x1800600000000;  // CE, UE, EMU, EMC
    const handler_case cases[] = {{0x32, 0, 0}, {0x63, 0, 0}, {0x30, 2, logged}, {0x08, 2, logged}};
    std::vector<uint64_t> answers;
    std::vector<uint64_t> seen;
    body = [&] {
        for (const handler_case& c : cases) {
            sim::processor::current()->async_faults().preset(fw::asi::async_fault_status, 0,
                                                             logged);
            uint64_t info[2] = {0, 0};
            answers.push_back(fw::getmem_trap_handler(c.tt, reinterpret_cast<uint64_t>(info)));
            seen.push_back(info[0]);
            seen.push_back(info[1]);
            seen.push_back(fw::ldxa(0, fw::asi::async_fault_status));
        }
    };
    run_to_end();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers.at(i), cases[i].answer) << i;
        EXPECT_EQ(seen.at(3 * i), cases[i].tt) << i;
        EXPECT_EQ(seen.at(3 * i + 1), logged) << i;
        EXPECT_EQ(seen.at(3 * i + 2), cases[i].afsr_after) << i;
    }
}

}  // namespace
}  // namespace fwtest
