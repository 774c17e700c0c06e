// Clearing 64 MB of simulated memory the way the memory services do (64-byte block-commit
// stores from a zeroed floating-point bank) against memset of 64 MB of host memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "board/block_clear.h"
#include "hw/hw.h"
#include "platform/sim/board.h"

namespace {

constexpr uint64_t clear_bytes = 64ull << 20;
constexpr uint64_t clear_base = 0x1000000;

void clear_body() {
    fw::zero_block_bank();
    fw::block_clear(clear_base, clear_bytes, fw::store_path::physical_addr);
    fw::halt();
}

const fw::image_header header = fw::make_header({'x', 0x28, false});
const fw::image_desc image = {"bench", &header, clear_body, nullptr,
                              nullptr, nullptr, nullptr,    nullptr};

void sim_block_clear_64mb(benchmark::State& state) {
    sim::board_config cfg;
    cfg.processors.push_back({0, 0x14, 0});
    sim::memory_range dram;
    dram.size = clear_base + clear_bytes;
    cfg.memory.push_back(dram);
    cfg.quantum = 1 << 16;  // one processor: long turns, few hand-overs
    sim::board b(cfg);
    b.place(std::make_shared<const sim::built_image>(sim::build_image(image)), 0);
    for (auto _ : state) {
        b.start(0, fw::layout::start_slot);
        while (b.running(0)) {
            b.pass(1 << 20);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * clear_bytes));
}
// The stores run on the processor thread: measure wall time.
BENCHMARK(sim_block_clear_64mb)->Unit(benchmark::kMillisecond)->UseRealTime();

void host_memset_64mb(benchmark::State& state) {
    std::vector<uint8_t> buffer(clear_bytes, 0xa5);
    for (auto _ : state) {
        std::memset(buffer.data(), 0, buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * clear_bytes));
}
BENCHMARK(host_memset_64mb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
