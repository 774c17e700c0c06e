// The cost of a simulated hardware access: 8-byte stores to memory through the physical
// address space on a simulated processor, against the same number of plain host stores.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/one_processor.h"
#include "hw/hw.h"

namespace {

constexpr uint64_t stores_per_run = 1 << 16;
constexpr uint64_t buffer_words = 1 << 12;
constexpr uint64_t buffer_base = 0x100000;

bench::stopwatch store_watch;

void store_loop() {
    store_watch.start();
    for (uint64_t i = 0; i < stores_per_run; ++i) {
        fw::stxa(buffer_base + 8 * (i % buffer_words), fw::asi::phys_cached, i);
    }
    store_watch.stop();
    fw::halt();
}

void sim_stxa_to_dram(benchmark::State& state) {
    bench::run_on_one_processor(state, store_loop, 0x4000000, stores_per_run, store_watch);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stores_per_run));
}
// Timed on the processor, around the stores alone.
BENCHMARK(sim_stxa_to_dram)->Unit(benchmark::kMillisecond)->UseManualTime();

void host_stores(benchmark::State& state) {
    std::vector<uint64_t> buffer(buffer_words);  // written (faulted in) before the timing
    for (auto _ : state) {
        for (uint64_t i = 0; i < stores_per_run; ++i) {
            buffer[i % buffer_words] = i;
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stores_per_run));
}
BENCHMARK(host_stores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
