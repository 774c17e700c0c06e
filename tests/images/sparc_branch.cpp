/*
 * Works out where an unconditional SPARC branch or call lands, using nothing but the instruction
 * word and its address. branch_target picks the format from the top two bits, then from the
 * condition and op2, and passes the word to displacement with that format's field width.
 */
#include "sparc_branch.h"

namespace images_test {

namespace {
constexpr uint32_t cond_always = 0x8;
constexpr uint32_t op2_bpcc = 0x1;
constexpr uint32_t op2_bicc = 0x2;

// The low `bits` bits of `field` as a signed word count, turned into a byte displacement.
int64_t displacement(uint32_t field, unsigned bits) {
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    const uint64_t sign = uint64_t{1} << (bits - 1);
    const uint64_t v = field & mask;
    const int64_t words = (v & sign) ? static_cast<int64_t>(v) - static_cast<int64_t>(mask + 1)
                                     : static_cast<int64_t>(v);
    return words * 4;
}
}  // namespace

std::optional<uint64_t> branch_target(uint32_t insn, uint64_t pc) {
    const uint32_t op = insn >> 30;
    if (op == 1) {
        // The signed displacement turns unsigned in the sum and wraps, which makes backward
        // transfers work: 0x7fffffe7 at 0x6084 is -25 words, or -100 bytes, giving 0x6020.
        return pc + displacement(insn, 30);
    }
    const uint32_t op2 = (insn >> 22) & 0x7;
    // Bit 29, the annul bit, stays out of the mask, so ba and ba,a decode alike.
    const uint32_t cond = (insn >> 25) & 0xf;
    if (op != 0 || cond != cond_always) {
        return std::nullopt;
    }
    if (op2 == op2_bicc) {
        return pc + displacement(insn, 22);
    }
    if (op2 == op2_bpcc) {
        return pc + displacement(insn, 19);
    }
    return std::nullopt;
}

}  // namespace images_test
