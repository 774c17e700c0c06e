// A whole POST run of the expander board (boards/exp.json) as `torvel-sc run` does it: the SC
// builds the board, places the image, boots every processor and runs every test on each.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "sc/board.h"
#include "sc/post_run.h"

namespace {

void post_run_expander(benchmark::State& state) {
    const sc::board_desc board = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    for (auto _ : state) {
        const sc::post_report r = sc::run_post(board, {}, {}, {});
        if (!r.passed()) {
            state.SkipWithError("the expander board's POST run failed");
            break;
        }
        benchmark::DoNotOptimize(r.steps.size());
    }
}
BENCHMARK(post_run_expander)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
