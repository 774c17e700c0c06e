// The board options shared by the commands that boot a board.
#include <fmt/format.h>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/numbers.h"
#include "sc/emu_port.h"

namespace cli {

bool emulated(const board_options& options) {
    if (options.target != "sim" && options.target != "qemu") {
        throw input_error(fmt::format("--target: \"{}\" is neither sim nor qemu", options.target));
    }
    return options.target == "qemu";
}

sc::boot_options boot_options_of(const board_options& options) {
    sc::boot_options boot;
    if (emulated(options)) {
        if (options.seed) {
            throw input_error("--seed: the emulated target has no seed");
        }
        sc::emu_options emu;
        emu.cpu_model = options.emu_cpu;
        emu.images = options.images.empty() ? TORVEL_SPARC64_IMAGES : options.images;
        boot.target = [emu](const sc::board_desc& board, const sc::boot_options& o,
                            sc::console_listener listener) {
            return sc::boot_emu(board, o, std::move(listener), emu);
        };
    }
    for (const auto& f : options.inject) {
        boot.faults.push_back(sc::parse_fault(f));
    }
    boot.seed = options.seed;
    return boot;
}

std::optional<uint64_t> parse_seed(const std::string& text) {
    return parse_number(text, "--seed", UINT64_MAX);
}

}  // namespace cli
