/*
 * Finds the I/O SRAM chip in a board configuration, derives its controller's agent id and window
 * addresses, and puts the controller on the bus. io_sram_of() does the checking and arithmetic;
 * the constructor and map() rely on its result without checking it again. The window base is
 * programmed at construction, before map() opens the windows.
 */
#include "platform/sim/io_sram.h"

#include <stdexcept>
#include <string>

#include "platform/sim/faults.h"

namespace sim {

namespace {

constexpr unsigned first_io_board = 6;
constexpr unsigned last_io_board = 9;
constexpr unsigned first_io_port = 0x18;
constexpr uint64_t leaf_b_window = 0x60000000000;  // platforms 1 and 2: | node << 38 | port << 33
constexpr uint64_t sram_in_window = 0x900000;
constexpr uint16_t second_core_node = 0x10;

}  // namespace

std::optional<io_sram_config> io_sram_of(const board_config& cfg) {
    std::optional<io_sram_config> found;
    for (const chip_config& c : cfg.chips) {
        if (c.type != "iosram") {
            continue;
        }
        if (found) {
            throw std::invalid_argument("iosram: a board names one I/O SRAM, not two");
        }
        if (cfg.platform == 3) {
            throw std::invalid_argument(
                "iosram: platform 3 keeps its tables in the domain descriptor, not in an I/O SRAM");
        }
        // An entry without a "board" setting keeps the default, board 6.
        io_sram_config io;
        for (const auto& [key, value] : c.settings) {
            if (key != "board") {
                throw std::invalid_argument("iosram: unknown setting '" + key +
                                            "' (expected \"board\")");
            }
            try {
                io.board_number = static_cast<unsigned>(parse_unsigned(value, last_io_board));
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument(std::string("iosram: board: ") + e.what());
            }
            if (io.board_number < first_io_board) {
                throw std::invalid_argument("iosram: board " + value +
                                            " is not an I/O board (6 ... 9)");
            }
        }
        // Board 7 of node 1 gives port 0x1a, agent id 0x3a, window 0x67400000000 and SRAM
        // 0x67400900000.
        const uint16_t port = first_io_port + 2 * (io.board_number - first_io_board);
        io.controller_aid = static_cast<uint16_t>(cfg.node << 5 | port);
        io.window = leaf_b_window | uint64_t{cfg.node} << 38 | uint64_t{port} << 33;
        io.sram = io.window + sram_in_window;
        found = io;
    }
    return found;
}

// The shift binds tighter than the XOR, so the alias uses the agent id with bit 9 toggled: 0x3a
// becomes 0x23a.
io_sram::io_sram(const io_sram_config& cfg)
    : cfg_(cfg),
      controller_(cfg.controller_aid),
      second_cores_(controller_, config_space_of(cfg.controller_aid ^ second_core_node << 5)) {
    controller_.program(tavrik::pcib_mem_match, tavrik::window_enable | cfg.window);
}

void io_sram::map(bus& b) {
    controller_.map(b);
    // The alias claims three register ranges, not the whole configuration space; its accesses are
    // rebased onto the controller's own addresses, so both nodes change the same state.
    const uint64_t at = second_cores_.base();
    b.map(at + tavrik::device_id, 8, second_cores_);
    b.map(at + tavrik::pcia_mem_match, tavrik::windows_end - tavrik::pcia_mem_match, second_cores_);
    b.map(at + tavrik::csr, 8, second_cores_);
    // The controller's windows where platforms 1 and 2 put them; the boot-bus controller's
    // memory space on and its base address 0, so the SRAM lies 0x900000 into the window.
    controller_.map_windows(b, 1, cfg_.controller_aid >> 5);
    zarnet& z = *controller_.boot_bus_controller();
    z.program(0x04, pci_cmd::memory_space);
    z.program(0x10, 0);
}

}  // namespace sim
