// Decoding of wrpr, the write of a privileged register, as the start points of the images use it.
#pragma once

#include <cstdint>
#include <optional>

namespace images_test {

struct wrpr_write {
    uint32_t reg;                   // the privileged register, as the instruction numbers it (rd)
    std::optional<uint64_t> value;  // the value, when it is a constant (rs1 = %g0)
};

// `insn` as a wrpr; nullopt for any other instruction.
std::optional<wrpr_write> decode_wrpr(uint32_t insn);

}  // namespace images_test
