// What a SPARC V9 instruction changes, as far as the reset-path checks need it: the integer
// register it writes, the integer register a store saves, and whether it changes any other
// processor state.
#pragma once

#include <cstdint>
#include <optional>

namespace images_test {

struct insn_effect {
    // The integer register written (1 ... 31; %g0 is never reported), if any. A doubleword load
    // also writes the next register.
    std::optional<uint32_t> reg;
    // Changes state besides the integer registers, %asi and the condition codes: privileged or
    // ancillary registers, floating-point registers, the register window, the trap level.
    bool other_state = false;
};

insn_effect effect_of(uint32_t insn);

// The integer register an integer store writes to memory; nullopt for any other instruction.
std::optional<uint32_t> stored_register(uint32_t insn);

// The 13-bit signed immediate of a format-3 instruction, when it has one (i = 1).
std::optional<int64_t> simm13(uint32_t insn);

}  // namespace images_test
