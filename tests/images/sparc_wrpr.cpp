#include "sparc_wrpr.h"

namespace images_test {

namespace {
constexpr uint32_t op_arith = 2;
constexpr uint32_t op3_wrpr = 0x32;
}  // namespace

std::optional<wrpr_write> decode_wrpr(uint32_t insn) {
    if (insn >> 30 != op_arith || ((insn >> 19) & 0x3f) != op3_wrpr) {
        return std::nullopt;
    }
    wrpr_write w{(insn >> 25) & 0x1f, std::nullopt};
    const uint32_t rs1 = (insn >> 14) & 0x1f;
    const bool immediate = (insn >> 13) & 1;
    // The register written is rs1 XOR (simm13 or rs2): a constant only when rs1 is %g0 and the
    // other operand is an immediate or %g0 as well.
    if (rs1 == 0 && immediate) {
        const int64_t simm13 = static_cast<int64_t>(insn & 0x1fff) - ((insn & 0x1000) ? 0x2000 : 0);
        w.value = static_cast<uint64_t>(simm13);
    } else if (rs1 == 0 && (insn & 0x1f) == 0) {
        w.value = 0;
    }
    return w;
}

}  // namespace images_test
