// Named faults a board can have switched on. Every model lists its own faults in a table of
// these records; the registry gathers the tables, so a new model adds its faults with a table
// and one line in faults.cpp.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/sim/board_config.h"

namespace sim {

class board;

struct fault_def {
    const char* name;
    const char* description;  // one line, with the argument's form
    // Switches the fault on; throws std::invalid_argument (one line) for a bad argument.
    void (*apply)(board& b, const std::string& argument);
    // Whether a board of this description has the faulty part; null: every board has it.
    bool (*offered)(const board_config& cfg);
};

// The tables of the models.
std::span<const fault_def> memory_faults();
std::span<const fault_def> cache_tlb_faults();
std::span<const fault_def> pellux_faults();
std::span<const fault_def> tavrik_faults();

// Every fault, or those a board of `cfg` has.
std::vector<fault_def> all_faults(const board_config* cfg = nullptr);
// Switches a fault on; std::invalid_argument for an unknown name or a bad argument.
void apply_fault(board& b, const fault_setting& f);

// Parses ADDRESS:BIT (address in C notation, bit 0..7) for the memory-cell faults.
struct cell_bit {
    uint64_t addr;
    unsigned bit;
};
cell_bit parse_cell_bit(const std::string& argument);

// Parses a number in C notation (decimal, 0x... or 0...) of at most `max`; throws
// std::invalid_argument (one line) for anything else.
uint64_t parse_unsigned(const std::string& text, uint64_t max);

}  // namespace sim
