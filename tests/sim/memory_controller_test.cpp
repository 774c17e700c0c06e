// The memory controllers' decoding registers: the banks of the board's chips and of remote
// agents, where each answers, stores through either path, and the board files the sim refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/memory_controller.h"
#include "sc/big_endian.h"

namespace {

constexpr uint64_t gb = 0x40000000;
constexpr uint64_t valid = uint64_t{1} << 63;

uint64_t read64(sim::board& b, uint64_t addr) {
    uint8_t bytes[8];
    b.read(addr, bytes, 8);
    return sc::load_be(bytes, 8);
}

void write64(sim::board& b, uint64_t addr, uint64_t value) {
    uint8_t bytes[8];
    sc::store_be(bytes, 8, value);
    b.write(addr, bytes, 8);
}

// Node 2: chips at ports 0 and 1; a remote agent 0x0c4 (node 6, port 4) with two banks.
sim::board_config remote_board() {
    sim::board_config cfg;
    cfg.processors = {{0, 0x15, 0x040}, {1, 0x15, 0x041}};
    cfg.memory = {{0, 0x1000000},
                  {gb, gb, 0},
                  {4 * gb, 2 * gb, std::nullopt, 0x0c4},
                  {2 * gb, 0x4000000, 1},
                  {8 * gb, 0x8000000, std::nullopt, 0x0c4}};
    cfg.platform = 2;
    cfg.node = 2;
    return cfg;
}

// valid | mask (units - 1) << 41 | match (base units) << 20 | lower mask 0xf << 14, by hand.
constexpr uint64_t reg(uint64_t mask, uint64_t match) {
    return valid | mask << 41 | match << 20 | uint64_t{0xf} << 14;
}

TEST(MemoryController, EachControllerAnswersInItsAgentsSpace) {
    sim::board b(remote_board());
    const uint64_t chip0 = sim::config_space_of(0x040) + 0x400010;
    const uint64_t chip1 = sim::config_space_of(0x041) + 0x400010;
    const uint64_t remote = sim::config_space_of(0x0c4) + 0x400010;
    EXPECT_EQ(read64(b, chip0), reg(15, 16));
    EXPECT_EQ(read64(b, chip0 + 8), 0u);
    EXPECT_EQ(read64(b, chip1), reg(0, 32));
    // The remote agent's banks in the board's order.
    EXPECT_EQ(read64(b, remote), reg(31, 64));
    EXPECT_EQ(read64(b, remote + 8), reg(1, 128));
    EXPECT_EQ(read64(b, remote + 0x10), 0u);
    // A store reaches the register, and the model reads it back.
    write64(b, remote + 8, reg(1, 128) & ~valid);
    EXPECT_EQ(read64(b, remote + 8), reg(1, 128) & ~valid);
    ASSERT_NE(b.remote_controller(0x0c4), nullptr);
    EXPECT_EQ(b.remote_controller(0x0c4)->decoding(1), reg(1, 128) & ~valid);
    EXPECT_EQ(b.remote_controller(0x0c5), nullptr);
}

TEST(MemoryController, BoardsTheSimRefuses) {
    struct refusal {
        const char* why;
        sim::memory_range range;
        const char* message;
    };
    const std::vector<refusal> cases = {
        {"a chip and an agent", {gb, gb, 0, 0x0c4}, "a bank has one controller"},
        {"an agent that is a processor here",
         {gb, gb, std::nullopt, 0x041},
         "is a processor of the board"},
        {"an agent past 10 bits", {gb, gb, std::nullopt, 0x400}, "is not 0..0x3ff"},
        {"a remote bank of part of a unit",
         {gb, 0x100000, std::nullopt, 0x0c4},
         "whole 64 MB units"},
    };
    for (const refusal& c : cases) {
        sim::board_config cfg = remote_board();
        cfg.memory = {{0, 0x1000000}, c.range};
        try {
            sim::board b(cfg);
            ADD_FAILURE() << c.why << ": built";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.why << ": " << e.what();
        }
    }
    sim::board_config five = remote_board();
    five.memory = {{0, 0x1000000}};
    for (uint64_t i = 0; i < 5; ++i) {
        five.memory.push_back({(i + 1) * gb, 0x4000000, std::nullopt, 0x0c4});
    }
    EXPECT_THROW(sim::board{five}, std::invalid_argument);
}

}  // namespace
