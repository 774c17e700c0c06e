// A board of one processor that runs a routine as its image's start point, for benchmarks that
// time work on the simulated processor.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/board.h"

namespace bench {

// Host time around the part of a routine a benchmark measures. The routine runs on the
// processor's fiber, on the benchmark's own thread, so a clock read there times the simulated
// accesses themselves and not the board's start.
class stopwatch {
public:
    void start() { t0_ = std::chrono::steady_clock::now(); }
    void stop() { elapsed_ += std::chrono::steady_clock::now() - t0_; }
    double take_seconds() {
        const double s = std::chrono::duration<double>(elapsed_).count();
        elapsed_ = {};
        return s;
    }

private:
    std::chrono::steady_clock::time_point t0_;
    std::chrono::steady_clock::duration elapsed_{};
};

// Runs `body` (which ends with fw::halt) on a single 0x14 processor with `memory_bytes` of
// memory from physical 0: once untimed, so that the memory it touches is there, then once per
// benchmark iteration, with the time `watch` took as the iteration's time. The board is handed
// `pass_accesses` accesses at a time; one processor gets long turns and few hand-overs.
inline void run_on_one_processor(benchmark::State& state, fw::start_fn body, uint64_t memory_bytes,
                                 uint64_t pass_accesses, stopwatch& watch) {
    static const fw::image_header header = fw::make_header({'x', 0x28, false});
    const fw::image_desc image = {"bench", &header, body,    nullptr,
                                  nullptr, nullptr, nullptr, nullptr};
    sim::board_config cfg;
    cfg.processors.push_back({0, 0x14, 0});
    sim::memory_range dram;
    dram.size = memory_bytes;
    cfg.memory.push_back(dram);
    cfg.quantum = 1 << 16;
    sim::board b(cfg);
    b.place(std::make_shared<const sim::built_image>(sim::build_image(image)), 0);
    const auto run_once = [&] {
        b.start(0, fw::layout::start_slot);
        while (b.running(0)) {
            b.pass(pass_accesses);
        }
    };
    run_once();
    watch.take_seconds();
    for (auto _ : state) {
        run_once();
        state.SetIterationTime(watch.take_seconds());
    }
}

}  // namespace bench
