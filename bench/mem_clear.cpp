// Clearing 64 MB of simulated memory the way the memory services do (64-byte block-commit
// stores from a zeroed floating-point bank) against memset of 64 MB of host memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/one_processor.h"
#include "board/block_clear.h"
#include "hw/hw.h"

namespace {

constexpr uint64_t clear_bytes = 64ull << 20;
constexpr uint64_t clear_base = 0x1000000;

bench::stopwatch clear_watch;

void clear_body() {
    fw::zero_block_bank();
    clear_watch.start();
    fw::block_clear(clear_base, clear_bytes, fw::store_path::physical_addr);
    clear_watch.stop();
    fw::halt();
}

void sim_block_clear_64mb(benchmark::State& state) {
    bench::run_on_one_processor(state, clear_body, clear_base + clear_bytes, 1 << 20, clear_watch);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * clear_bytes));
}
// Timed on the processor, around the clear alone.
BENCHMARK(sim_block_clear_64mb)->Unit(benchmark::kMillisecond)->UseManualTime();

void host_memset_64mb(benchmark::State& state) {
    std::vector<uint8_t> buffer(clear_bytes, 0xa5);  // written (faulted in) before the timing
    for (auto _ : state) {
        std::memset(buffer.data(), 0, buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * clear_bytes));
}
BENCHMARK(host_memset_64mb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
