// The firmware's global state belongs to the board that runs: a board clears it when it is
// built, through the functions the firmware registered.
#include <mutex>
#include <vector>

#include "hw/hw.h"
#include "platform/sim/board.h"

namespace sim {

namespace {
struct hook_list {
    std::mutex m;
    std::vector<void (*)()> fns;
};
hook_list& hooks() {
    static hook_list h;
    return h;
}
}  // namespace

void run_boot_hooks() {
    hook_list& h = hooks();
    std::lock_guard lk(h.m);
    for (void (*fn)() : h.fns) {
        fn();
    }
}

}  // namespace sim

namespace fw {

void on_board_boot(void (*reset)()) {
    sim::hook_list& h = sim::hooks();
    std::lock_guard lk(h.m);
    h.fns.push_back(reset);
}

}  // namespace fw
