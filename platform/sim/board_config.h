// What the sim builds a board from: its processors, memory, platform and node, the faults
// switched on, and the seed and quantum of its schedule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The boot-bus space; the board's memory lies below it.
inline constexpr uint64_t bootbus_base = 0x7fff0000000;

struct processor_config {
    unsigned index = 0;     // 0..3: 0/1 core 0 of chips 0/1, 2/3 their core 1
    uint16_t model = 0x14;  // implementation number: 0x14, 0x15 (one core), 0x18, 0x19 (two)
    uint16_t aid = 0;       // 10-bit agent id; bit 0 is the chip
    uint8_t mask = 0x21;    // mask revision (version bits 31:24); only Zelvan decisions read it
};

// A range of DRAM. A range one of the chips' memory controllers decodes is a bank of that chip:
// its base and size are whole 64 MB units, and a controller decodes at most four. A range no
// controller decodes is memory only the SC uses (where it places the image): no decoding
// register names it, so the firmware's memory search never hands it out. A range with an
// `agent` is a bank of the memory controller of that agent: a processor of another board of the
// domain, whose cores do not run here but whose controller answers in its configuration space.
struct memory_range {
    uint64_t base = 0;
    uint64_t size = 0;
    std::optional<unsigned> controller =
        std::nullopt;                              // chip 0 or 1 (processor index & 1), or none
    std::optional<uint16_t> agent = std::nullopt;  // a remote agent's controller, or none
};

// A board chip, by model name ("pellux", ...) with the model's own settings (numbers as text).
// The sim builds the chips it has a model for and leaves the others out.
struct chip_config {
    std::string type;
    std::map<std::string, std::string> settings;
};

struct fault_setting {
    std::string name;
    std::string argument;  // "" for a fault without one
};

struct board_config {
    std::vector<processor_config> processors;
    std::vector<memory_range> memory;  // DRAM, below the boot-bus space
    uint8_t platform = 2;              // 1, 2 or 3
    uint16_t node = 0;                 // 0..31
    std::vector<chip_config> chips;
    std::vector<fault_setting> faults;
    uint64_t seed = 1;              // varies the lengths of the processors' turns
    uint64_t quantum = 256;         // mean accesses per turn
    uint64_t ticks_per_access = 1;  // virtual processor ticks each primitive takes
    // Plain memory accesses take the access fast path (fast_path.h); off, every access goes
    // through the processor's own path. The board behaves the same either way.
    bool fast_path = true;
    // The agent id of the scripted cross-call master, a processor of another board that sends
    // this board's processors cross-calls and takes what they send it (board::master_send).
    uint16_t master_aid = 0x3ff;
};

bool two_core_model(uint16_t model);

// The configuration space of agent `aid`: 0x40000000000 | node << 28 | port << 23.
inline uint64_t config_space_of(uint16_t aid) {
    return 0x40000000000 | uint64_t{(aid >> 5) & 0x1fu} << 28 | uint64_t{aid & 0x1fu} << 23;
}

// Throws std::invalid_argument with a one-line reason for a board the sim cannot build.
void check_config(const board_config& cfg);

}  // namespace sim
