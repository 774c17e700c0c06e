// The board options shared by the commands that boot a board.
#include <fmt/format.h>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/numbers.h"
#include "sc/emu_port.h"
#include "tools/pack/image.h"

namespace cli {

// Turns the board options of a command line into the sc::boot_options used to start a board.
// emulated() is where the target name is checked, and boot_options_of calls it first, so a wrong
// name is reported before other options are looked at. For qemu a boot function is stored in
// boot.target; for sim that member is left as it was.
bool emulated(const board_options& options) {
    if (options.target != "sim" && options.target != "qemu") {
        throw input_error(fmt::format("--target: \"{}\" is neither sim nor qemu", options.target));
    }
    return options.target == "qemu";
}

std::string emu_images(const board_options& options) {
    return options.images.empty() ? TORVEL_SPARC64_IMAGES : options.images;
}

sc::boot_options boot_options_of(const board_options& options) {
    sc::boot_options boot;
    if (emulated(options)) {
        // Tests presence, so an explicit seed of 0 is refused too.
        if (options.seed) {
            throw input_error("--seed: the emulated target has no seed");
        }
        sc::emu_options emu;
        emu.cpu_model = options.emu_cpu;
        emu.images = emu_images(options);
        // Captures emu by value, because the function is called after this one has returned.
        boot.target = [emu](const sc::board_desc& board, const sc::boot_options& o,
                            sc::console_listener listener) {
            return sc::boot_emu(board, o, std::move(listener), emu);
        };
    }
    for (const auto& f : options.inject) {
        boot.faults.push_back(sc::parse_fault(f));
    }
    boot.seed = options.seed;
    if (options.boot_firmware.empty()) {
        // The simulated board's PROM holds the project's own; the emulated target's loader PROM
        // is its own business.
        if (!emulated(options)) {
            boot.boot_firmware = pack::pack_image(pack::default_boot_firmware());
        }
    } else {
        boot.boot_firmware = read_file(options.boot_firmware, "--boot-firmware");
        // Checking here lets the message name the option and the file.
        if (!pack::read_image_info(boot.boot_firmware)) {
            throw input_error("--boot-firmware: " + options.boot_firmware +
                              " is not a packed boot-firmware image (torvel-sc pack)");
        }
    }
    return boot;
}

std::optional<uint64_t> parse_seed(const std::string& text) {
    return parse_number(text, "--seed", UINT64_MAX);
}

}  // namespace cli
