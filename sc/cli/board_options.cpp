// The board options shared by the commands that boot a board.
#include "sc/board.h"
#include "sc/cli/commands.h"

namespace cli {

sc::boot_options boot_options_of(const board_options& options) {
    sc::boot_options boot;
    for (const auto& f : options.inject) {
        boot.faults.push_back(sc::parse_fault(f));
    }
    boot.seed = options.seed;
    return boot;
}

}  // namespace cli
