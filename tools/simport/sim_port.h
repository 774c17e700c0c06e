// The simulated board behind the SC's port. This is the one place that knows both sides: the SC
// library sees only sc::board_port, the sim never sees the SC.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sc/board.h"
#include "sc/port.h"

namespace simport {

// A simulated board built from a description, with the description's faults and any given here
// (NAME or NAME=ARGUMENT) switched on. Throws std::invalid_argument with a one-line reason for a
// description the sim cannot build (unknown model, unknown fault, bad fault argument).
std::unique_ptr<sc::board_port> make_sim_port(const sc::board_desc& board,
                                              const std::vector<sc::fault_desc>& extra_faults = {});

struct fault_info {
    std::string name;
    std::string description;
};
// Every fault the sim offers; with a board, the faults of that board's processors and chips.
std::vector<fault_info> list_faults(const sc::board_desc* board = nullptr);

// The host build of an image, as bytes laid out at its link address; nullopt for an unknown name.
std::optional<std::vector<uint8_t>> host_image_bytes(const std::string& image);

}  // namespace simport
