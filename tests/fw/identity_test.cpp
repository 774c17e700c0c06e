// Who a processor is, as the firmware works it out on every model and processor index: its
// index, agent ids and model, and the top of its stack from the tag directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "start/identity.h"

namespace fwtest {
namespace {

using IdentityTest = fw_test;

struct board_case {
    uint16_t model;
    unsigned cpus;
};
const std::vector<board_case> boards = {{0x14, 2}, {0x15, 2}, {0x18, 4}, {0x19, 4}};

bool two_core(uint16_t model) { return model >= 0x18; }

// On the two-core models the test writes another agent id at address 0x10 of the system-bus
// configuration space than the one at address 0, so a read of the wrong address shows.
uint32_t core_agent_id(unsigned index) { return 0x2a0 + index; }

TEST_F(IdentityTest, IndexAgentIdsAndModelOfEveryProcessor) {
    for (const board_case& b : boards) {
        for (unsigned index = 0; index < b.cpus; ++index) {
            SCOPED_TRACE(testing::Message()
                         << "model 0x" << std::hex << b.model << " index " << index);
            use_board(b.model, b.cpus);
            uint32_t pid = 99;
            uint32_t cid = 99;
            uint32_t aid = 0;
            uint32_t iid = 0;
            uint32_t impl = 0;
            body = [&] {
                if (two_core(b.model)) {
                    fw::stxa(0x10, fw::asi::sysbus_config, uint64_t{core_agent_id(index)} << 17);
                }
                pid = fw::get_pid();
                cid = fw::get_cid();
                aid = fw::get_aid();
                iid = fw::get_iid();
                impl = fw::cpu_impl();
            };
            start(index);
            run_to_end();
            EXPECT_EQ(pid, index);
            EXPECT_EQ(cid, index);
            EXPECT_EQ(impl, b.model);
            // The board's agent ids are the indices.
            EXPECT_EQ(iid, index);
            EXPECT_EQ(aid, two_core(b.model) ? core_agent_id(index) : index);
        }
    }
}

const char* const stack_tags[] = {"CPU0STK", "CPU1STK", "P0C1STK", "P1C1STK"};

// A directory with every processor's stack among other areas; processor i's stack lies at
// 0x20000 + 0x8000 * i and is 0x1000 + 0x100 * i long.
std::vector<tag> stack_directory() {
    std::vector<tag> d = {{"CPU0DCB", 0x100, 0x1000}, {"CPU0CON", 0x1000, 0x4000}};
    for (uint32_t i = 0; i < 4; ++i) {
        d.push_back({stack_tags[i], 0x1000 + 0x100 * i, 0x20000 + 0x8000 * i});
    }
    d.push_back({"DLDBUFR", 0x10000, 0x40000});
    return d;
}

TEST_F(IdentityTest, StackTopOfEveryProcessorIsTheEndOfItsArea) {
    for (unsigned index = 0; index < 4; ++index) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        use_board(0x19, 4);
        const std::vector<tag> d = stack_directory();
        write_directory(d, static_cast<uint32_t>(d.size() - 1));
        uint64_t top = 0;
        body = [&] { top = fw::get_stack(); };
        start(index);
        run_to_end();
        EXPECT_EQ(top, sram + 0x20000 + 0x8000 * index + 0x1000 + 0x100 * index);
    }
}

// Where the processor's stack tag stands in the directory and what the count says.
struct count_case {
    const char* why;
    std::vector<tag> entries;
    uint32_t count;
    uint64_t top;
};

TEST_F(IdentityTest, StackTagIsLookedForInEntriesZeroToTheCount) {
    const tag mine = {"CPU0STK", 0x800, 0x30000};
    const tag other = {"CPU1STK", 0x800, 0x38000};
    const uint64_t found = sram + 0x30800;
    const uint64_t fallback = 0x7fff091f000;
    const std::vector<count_case> cases = {
        {"no directory", {}, 0, fallback},
        {"only another processor's tag", {other, other, other}, 2, fallback},
        {"count 0 looks at entry 0", {mine}, 0, found},
        {"match at entry n", {other, other, mine}, 2, found},
        {"match at entry n + 1", {other, other, mine}, 1, fallback},
        {"a tag with another ending", {{"CPU0STKX", 0x800, 0x30000}}, 0, fallback},
        {"a shorter tag", {{"CPU0ST", 0x800, 0x30000}}, 0, fallback},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(0x14, 1);
        write_directory(c.entries, c.count);
        uint64_t top = 0;
        body = [&] { top = fw::get_stack(); };
        run_to_end();
        EXPECT_EQ(top, c.top);
    }
}

}  // namespace
}  // namespace fwtest
