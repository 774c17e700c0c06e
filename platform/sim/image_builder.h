// The host build of an image: its tables serialised into the byte layout the target image has
// (header at 0, trap table from 0x20, test-table pointer at 0x6000, then text, strings and
// records, all big-endian with 64-bit image addresses), plus what the sim needs to run it: which
// host function stands behind each code address, and the image address of every host object the
// image holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "images/image.h"

namespace sim {

// Bytes per trap-table slot, and the upper half's power-on slot (entered on a power-on reset).
inline constexpr uint64_t trap_slot_size = 0x20;
inline constexpr uint64_t upper_power_on_slot =
    fw::layout::trap_table_upper + fw::layout::start_slot;

// The host function behind a code address; the alternative tells how it is entered.
using code_entry = std::variant<fw::start_fn, fw::trap_entry_fn, fw::subtest_fn, fw::image_call_fn>;

struct built_image {
    std::vector<uint8_t> bytes;                           // at link address 0
    std::map<uint64_t, code_entry> entries;               // image address -> code
    std::unordered_map<const void*, uint64_t> addresses;  // host object -> image address
    std::map<std::string, uint64_t> symbols;              // entry points by name
    // Ranges of text that run from a copy as well: offset and size (code_map.h).
    std::vector<std::pair<uint64_t, uint64_t>> copied_blocks;
    // The word the debugger-entry instruction (0xfff) sits at, and the debugger's step marker
    // (0xffe), at the end of the text.
    uint64_t entry_instruction = 0;
    uint64_t step_marker = 0;
};

// The start slot at 0x20 enters the start point; every trap slot (0x40 ... 0x3fe0 and
// 0x4000 ... 0x5fe0 but the upper half's power-on slot 0x4020) enters the trap entry, except
// that an image with reset entries has its power-on slot and the slots of types 2 ... 5 of
// both halves lead to the reset handlers; each
// function the image reaches has its own 4-byte-aligned address in the text range after 0x6008.
// The routines of a copied code block lie one after the other in the block's bytes, every word of
// which holds its own image address, so that a copy of the block names its routines.
built_image build_image(const fw::image_desc& desc);

}  // namespace sim
