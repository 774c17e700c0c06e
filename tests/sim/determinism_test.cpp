// The same board, seed and SC operations give the same board state byte for byte, whatever
// the host does meanwhile.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "sim/harness.h"

namespace simtest {
namespace {

constexpr uint64_t shared_word = sram + 0x80;
constexpr uint64_t tick_words = sram + 0x100;
constexpr uint64_t logs = sram + 0x1000;

// Each processor reads the shared word, prints what it saw into its own log in SRAM and writes
// the word back changed: without any lock, so what each one sees depends on the interleaving.
void toy_start() {
    const unsigned pid = processor_index();
    uint64_t out = logs + 0x1000 * pid;
    for (int i = 0; i < 60; ++i) {
        const uint64_t v = fw::ldxa(shared_word, fw::asi::phys_io);
        char line[48];
        const int n = std::snprintf(line, sizeof line, "cpu%u saw %llx\n", pid,
                                    static_cast<unsigned long long>(v));
        for (int k = 0; k < n; ++k) {
            fw::stba(out++, fw::asi::phys_io, static_cast<uint8_t>(line[k]));
        }
        fw::stxa(shared_word, fw::asi::phys_io, v * 3 + pid + 1);
    }
    fw::stxa(tick_words + 8 * pid, fw::asi::phys_io, fw::rdpr(fw::pr::tick));
    fw::halt();
}

const fw::image_header header = fw::make_header({'x', 0x28, false});
const fw::image_desc toy = {"toy", &header, toy_start, nullptr, nullptr, nullptr, nullptr, nullptr};

struct outcome {
    std::vector<uint8_t> sram_bytes = std::vector<uint8_t>(sim::sram_size);
    std::array<uint64_t, 4> ticks{};
    uint64_t accesses = 0;
    bool operator==(const outcome&) const = default;
};

outcome run_toy(sim::board& b) {
    run(b, {0, 1, 2, 3}, toy);
    outcome o;
    b.read(sram, o.sram_bytes.data(), o.sram_bytes.size());
    for (unsigned i = 0; i < 4; ++i) {
        o.ticks[i] = b.state(i).tick;
        o.accesses += b.state(i).accesses;
    }
    return o;
}

sim::board_config toy_config(uint64_t seed) {
    sim::board_config cfg = config(0x18, 4);
    cfg.quantum = 7;
    cfg.seed = seed;
    return cfg;
}

using DeterminismTest = sim_test;

TEST_F(DeterminismTest, FourProcessorsGiveTheSameResultEveryRun) {
    sim::board first(toy_config(42));
    const outcome expect = run_toy(first);
    EXPECT_NE(expect.ticks[0], 0u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(expect.sram_bytes[logs - sram + 0x1000 * i], 'c') << "log of cpu " << i;
    }

    // Two more boards of the same description run at the same time on two host threads.
    sim::board second(toy_config(42));
    sim::board third(toy_config(42));
    outcome a;
    outcome b;
    std::thread other([&] { a = run_toy(second); });
    b = run_toy(third);
    other.join();
    EXPECT_TRUE(a == expect);
    EXPECT_TRUE(b == expect);
}

TEST_F(DeterminismTest, AnotherSeedInterleavesDifferently) {
    sim::board one(toy_config(42));
    sim::board two(toy_config(43));
    EXPECT_FALSE(run_toy(one).sram_bytes == run_toy(two).sram_bytes);
}

}  // namespace
}  // namespace simtest
