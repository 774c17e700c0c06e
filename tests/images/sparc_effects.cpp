/*
 * Classifies a SPARC V9 instruction word by what it changes, from its bits alone. effect_of splits
 * on the top two bits and then on op2 or op3; stored_register shares its list of integer stores,
 * so the two agree on what a store is. Among arithmetic and memory instructions, an op3 that is
 * not singled out counts as writing its rd, so one that changes other state has to be listed here
 * to be noticed.
 */
#include "sparc_effects.h"

namespace images_test {

namespace {

constexpr uint32_t op_call = 1;
constexpr uint32_t op_arith = 2;
constexpr uint32_t op_memory = 3;
constexpr uint32_t op2_sethi = 4;

// Format-3 arithmetic and control instructions that change more than rd.
constexpr uint32_t op3_wr = 0x30;  // wr to %y, %ccr, %asi or an ancillary register
constexpr uint32_t wr_ccr = 2;
constexpr uint32_t wr_asi = 3;
constexpr uint32_t op3_saved = 0x31;
constexpr uint32_t op3_wrpr = 0x32;
constexpr uint32_t op3_flushw = 0x2b;
constexpr uint32_t op3_fpop1 = 0x34;
constexpr uint32_t op3_impdep2 = 0x37;
constexpr uint32_t op3_tcc = 0x3a;
constexpr uint32_t op3_save = 0x3c;
constexpr uint32_t op3_restore = 0x3d;
constexpr uint32_t op3_return = 0x39;
constexpr uint32_t op3_done_retry = 0x3e;

bool is_integer_store(uint32_t op3) {
    switch (op3) {
        case 0x04:  // stw
        case 0x05:  // stb
        case 0x06:  // sth
        case 0x07:  // std
        case 0x0e:  // stx
        case 0x14:  // stwa
        case 0x15:  // stba
        case 0x16:  // stha
        case 0x17:  // stda
        case 0x1e:  // stxa
            return true;
        default:
            return false;
    }
}

bool is_fp_load(uint32_t op3) {
    return (op3 >= 0x20 && op3 <= 0x23) || (op3 >= 0x30 && op3 <= 0x33);
}

bool is_prefetch_or_fp_store(uint32_t op3) {
    return op3 == 0x2d || op3 == 0x3d || (op3 >= 0x24 && op3 <= 0x27) ||
           (op3 >= 0x34 && op3 <= 0x37);
}

// Register 0 is %g0, which discards writes, so it counts as no register. This also covers nop,
// which is a sethi with rd 0, and cmp, a subtraction into %g0.
std::optional<uint32_t> nonzero(uint32_t rd) {
    return rd == 0 ? std::nullopt : std::optional<uint32_t>(rd);
}

}  // namespace

insn_effect effect_of(uint32_t insn) {
    const uint32_t op = insn >> 30;
    const uint32_t rd = (insn >> 25) & 0x1f;
    const uint32_t op3 = (insn >> 19) & 0x3f;
    if (op == op_call) {
        return {15, false};  // %o7
    }
    if (op == 0) {
        const uint32_t op2 = (insn >> 22) & 0x7;
        return {op2 == op2_sethi ? nonzero(rd) : std::nullopt, false};
    }
    if (op == op_arith) {
        switch (op3) {
            case op3_wr:
                // For wr, rd numbers the state register and not an integer one, so it is never
                // reported as reg: %asi is 3 and gives false, %asr19 is 19 and gives true.
                return {std::nullopt, rd != wr_ccr && rd != wr_asi};
            case op3_saved:
            case op3_wrpr:
            case op3_flushw:
            case op3_tcc:
            case op3_save:
            case op3_restore:
            case op3_return:
            case op3_done_retry:
                return {std::nullopt, true};
            default:
                // The four op3 values from 0x34 to 0x37 are consecutive, so one range test covers
                // them.
                if (op3 >= op3_fpop1 && op3 <= op3_impdep2) {
                    return {std::nullopt, true};
                }
                return {nonzero(rd), false};
        }
    }
    if (op == op_memory) {
        if (is_integer_store(op3) || is_prefetch_or_fp_store(op3)) {
            return {std::nullopt, false};
        }
        if (is_fp_load(op3)) {
            return {std::nullopt, true};
        }
        // Integer loads end up here, after stores, prefetches and floating-point accesses have
        // been taken out.
        return {nonzero(rd), false};
    }
    return {};
}

std::optional<uint32_t> stored_register(uint32_t insn) {
    if (insn >> 30 != op_memory || !is_integer_store((insn >> 19) & 0x3f)) {
        return std::nullopt;
    }
    return (insn >> 25) & 0x1f;
}

// Only the i bit is looked at, not the opcode, so the caller has to know that the word is a
// format-3 instruction.
std::optional<int64_t> simm13(uint32_t insn) {
    if (((insn >> 13) & 1) == 0) {
        return std::nullopt;
    }
    // Bit 12 is the sign, so the result lies in -4096 ... 4095: a field of 0x1fff gives 8191 -
    // 8192 = -1.
    return static_cast<int64_t>(insn & 0x1fff) - ((insn & 0x1000) ? 0x2000 : 0);
}

}  // namespace images_test
