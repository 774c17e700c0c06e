// What a processor learns about itself: version, system-bus configuration, core id and the
// boot-bus controller's chip bit, per model and processor index.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sim/harness.h"

namespace simtest {
namespace {

struct identity_case {
    uint16_t model;
    unsigned index;
    uint16_t aid;
};

struct identity {
    uint64_t impl = 0;
    uint64_t sysbus0 = 0;
    std::optional<uint64_t> sysbus10;
    std::optional<uint64_t> core_id;
    uint64_t chip_bit = 0;
    // Outside the range 0 to 3 that processor_index can return, so a body that did not run shows
    // up as a wrong index.
    unsigned pid = 9;
};

// Loads a register, or nullopt when the access traps.
std::optional<uint64_t> probe(uint64_t addr, uint32_t asi, bool& trapped) {
    // The flag must be the variable that the test's trap callback sets. It is cleared first
    // because an earlier probe may have left it set; the callback then runs inside the load, and
    // the load returns a value that is dropped.
    trapped = false;
    const uint64_t v = fw::ldxa(addr, asi);
    return trapped ? std::nullopt : std::optional<uint64_t>(v);
}

using IdentityTest = sim_test;

TEST_F(IdentityTest, RegistersAnswerPerModelAndIndex) {
    const std::vector<identity_case> cases = {
        {0x14, 0, 0x00}, {0x15, 1, 0x23}, {0x18, 0, 0x02},
        {0x18, 2, 0x04}, {0x19, 1, 0x05}, {0x19, 3, 0x07},
    };
    for (const identity_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << std::hex << c.model << " index " << c.index);
        const bool two_core = c.model >= 0x18;
        bool trapped = false;
        identity got;
        current().trap = [&](uint32_t tt) {
            // Another trap type leaves the flag false, so probe returns a value and the check for
            // nullopt fails.
            trapped = tt == fw::tt::data_access_exception;
            return fw::trap_return::done;
        };
        current().body = [&](unsigned pid) {
            got.pid = pid;
            got.impl = (fw::rdpr(fw::pr::ver) >> 32) & 0xffff;
            got.sysbus0 = fw::ldxa(0, fw::asi::sysbus_config);
            got.sysbus10 = probe(0x10, fw::asi::sysbus_config, trapped);
            got.core_id = probe(0x10, fw::asi::core_regs, trapped);
            got.chip_bit = fw::lduwa(0x7fff0800050, fw::asi::phys_io) & 0x1f;
        };
        sim::board_config cfg;
        // The node is the agent id above its low five bits: 0x23 gives node 1, the other ids here
        // give node 0.
        cfg.node = c.aid >> 5;
        cfg.processors.push_back({c.index, c.model, c.aid});
        cfg.memory.push_back({0, dram_size});
        sim::board b(cfg);
        run(b, {c.index});
        EXPECT_EQ(got.impl, c.model);
        // The ten-bit agent id sits in bits 26:17; its lowest bit, bit 17, is the chip.
        EXPECT_EQ((got.sysbus0 >> 17) & 0x3ff, c.aid);
        EXPECT_EQ((got.sysbus0 >> 17) & 1, c.index & 1);
        EXPECT_EQ(got.chip_bit, c.index & 1);
        EXPECT_EQ(got.pid, c.index);
        if (two_core) {
            EXPECT_EQ(got.sysbus10, uint64_t{c.aid} << 17);
            // Indices 2 and 3 are core 1 of chips 0 and 1, so index 3 has chip bit 1 and core id
            // 1.
            EXPECT_EQ(got.core_id, c.index >= 2 ? 1u : 0u);
        } else {
            EXPECT_EQ(got.sysbus10, std::nullopt);
            EXPECT_EQ(got.core_id, std::nullopt);
        }
    }
}

struct bad_board {
    const char* why;
    sim::board_config cfg;
};

TEST_F(IdentityTest, BoardsTheSimCannotBuildAreRefused) {
    auto with = [](std::vector<sim::processor_config> p, uint16_t node = 0) {
        sim::board_config cfg;
        cfg.processors = std::move(p);
        cfg.node = node;
        return cfg;
    };
    // Each processor is index, model, agent id. The entries are chosen to clash in one respect:
    // for "index twice" the agent ids 0 and 2 differ and both fit chip 0.
    std::vector<bad_board> cases = {
        {"unknown model", with({{0, 0x16, 0}})},
        {"index above 3", with({{4, 0x18, 0}})},
        {"core 1 of a one-core model", with({{2, 0x14, 2}})},
        {"agent id wider than 10 bits", with({{0, 0x14, 0x400}})},
        {"agent id bit 0 not the chip", with({{1, 0x14, 2}})},
        {"index twice", with({{0, 0x14, 0}, {0, 0x14, 2}})},
        {"agent id twice", with({{0, 0x18, 0}, {2, 0x18, 0}})},
        {"cores of one chip with two models", with({{0, 0x18, 0}, {2, 0x19, 2}})},
        {"node above 31", with({}, 32)},
    };
    sim::board_config platform = with({});
    platform.platform = 4;
    cases.push_back({"platform 4", platform});
    // An empty range, one that runs from below 0x80000000000 to 0x1000000 beyond it, and one whose
    // end wraps round 64 bits: 0xfffffffffffffff5 + 100 gives 0x59.
    for (sim::memory_range m :
         {sim::memory_range{0, 0}, sim::memory_range{0x7ffff000000, 0x2000000},
          sim::memory_range{~uint64_t{0} - 10, 100}}) {
        sim::board_config cfg = with({});
        cfg.memory.push_back(m);
        cases.push_back({"bad memory range", cfg});
    }
    sim::board_config overlap = with({});
    overlap.memory = {{0, 0x2000}, {0x1000, 0x1000}};
    cases.push_back({"overlapping memory", overlap});
    sim::board_config quantum = with({});
    quantum.quantum = 0;
    cases.push_back({"quantum 0", quantum});

    for (const bad_board& c : cases) {
        SCOPED_TRACE(c.why);
        // Only std::invalid_argument is caught here, so a board that throws another type fails the
        // test. The message must be a single line that is not empty.
        try {
            sim::board b(c.cfg);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

}  // namespace
}  // namespace simtest
