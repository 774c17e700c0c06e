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

// One class of a fault's parameter, as a coverage run injects it: the argument `--inject` takes
// and the name the coverage matrix shows for it ("bit 5", "entry 3", "0x15").
struct fault_class {
    std::string parameter;
    std::string argument;
};

struct fault_def {
    const char* name;
    const char* description;  // one line, with the argument's form
    // Switches the fault on; throws std::invalid_argument (one line) for a bad argument.
    void (*apply)(board& b, const std::string& argument);
    // Whether a board of this description has the faulty part (and, where only some
    // processors test it, one that does); null: every board has it.
    bool (*offered)(const board_config& cfg);
    // The subtests, by record name, whose run can see the fault (the SC's own check of a
    // subtest's effect counts as the subtest's). A board offers the fault only when its image
    // holds one of them, or when `sc_protocol` is set.
    std::span<const char* const> tests;
    // The fault lies in memory the SC's own protocol reads and writes (its SRAM areas, the image
    // it places), so the SC's checks can see it on every board.
    bool sc_protocol;
    // The parameter's classes on a board of `cfg`: each bit of a register class, each entry, a
    // few values; one class with an empty argument for a fault without one. Null for a memory
    // address, whose classes the memory's user (the SC's layout) decides.
    std::vector<fault_class> (*classes)(const board_config& cfg);
    // The fault lies in the cross-calls between a board's processors and the scripted master:
    // the master's checks (torvel-sc xcall) see it, a POST run sends no cross-call. Offered on
    // every board with the part; a coverage run leaves it out.
    bool cross_call = false;
};

// The tables of the models.
std::span<const fault_def> memory_faults();
std::span<const fault_def> cache_tlb_faults();
std::span<const fault_def> pellux_faults();
std::span<const fault_def> tavrik_faults();
std::span<const fault_def> keswin_faults();
std::span<const fault_def> nuvaro_faults();
std::span<const fault_def> error_faults();
std::span<const fault_def> xcall_faults();

// Every fault, or those of the parts a board of `cfg` has.
std::vector<fault_def> all_faults(const board_config* cfg = nullptr);
// Whether an image whose subtests have these record names exercises `f`: one of them is among
// `f.tests`, or the SC's own protocol sees the fault.
bool exercised(const fault_def& f, std::span<const std::string> image_subtests);
// The faults a board of `cfg` running an image with these subtests offers: those of a part it
// has that the image or the SC's protocol exercises.
std::vector<fault_def> offered_faults(const board_config& cfg,
                                      std::span<const std::string> image_subtests);
// Switches a fault on; std::invalid_argument for an unknown name or a bad argument.
void apply_fault(board& b, const fault_setting& f);

// Classes of a fault's parameter: "bit N" for every bit set in `bits`, with the argument
// `prefix` + N; and the single class of a fault without an argument.
std::vector<fault_class> bit_classes(uint64_t bits, const std::string& prefix = "");
std::vector<fault_class> no_argument_class(const board_config& cfg);

// Parses ADDRESS:BIT (address in C notation, bit 0..7) for the memory-cell faults.
struct cell_bit {
    uint64_t addr;
    unsigned bit;
};
cell_bit parse_cell_bit(const std::string& argument);

// Parses a number in C notation (decimal, 0x... or 0...) of at most `max`; throws
// std::invalid_argument (one line) for anything else.
uint64_t parse_unsigned(const std::string& text, uint64_t max);

// The fields of a fault's argument, split at ':'; exactly `count` of them, else
// std::invalid_argument naming the expected `form`.
std::vector<std::string> split_fields(const std::string& arg, size_t count, const char* form);

}  // namespace sim
