// Decoding of the unconditional control transfers a trap-table slot may start with.
#pragma once

#include <cstdint>
#include <optional>

namespace images_test {

// The target of `insn` at address `pc` if it is an unconditional transfer with a displacement:
// ba or ba,a (Bicc, 22-bit displacement), ba on a condition-code set (BPcc, 19-bit) or call
// (30-bit); nullopt for any other instruction.
std::optional<uint64_t> branch_target(uint32_t insn, uint64_t pc);

}  // namespace images_test
