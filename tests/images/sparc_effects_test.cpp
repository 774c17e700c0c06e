// The instruction-effect decoder the reset-handler checks rely on, against encodings the
// assembler produced.
#include "sparc_effects.h"

#include <gtest/gtest.h>

namespace images_test {
namespace {

// An instruction word with what both decoders must say of it: reg and other_state come from
// effect_of, stored from stored_register.
struct effect_case {
    const char* what;
    uint32_t insn;
    std::optional<uint32_t> reg;
    bool other_state;
    std::optional<uint32_t> stored;
};

// The stxa row traced: 0xc6f060a8 has op 3, op3 0x1e and rd 3, so rd is the register saved and
// nothing is written. The stba row expects a stored register of 0 and not nullopt, because storing
// %g0 is still a store, whereas a write to %g0 is reported as none.
const effect_case effect_cases[] = {
    {"rdpr %ver, %g1", 0x8357c000, 1, false, std::nullopt},
    {"sllx %g1, 0x10, %g1", 0x83287010, 1, false, std::nullopt},
    {"cmp %g1, 0x18", 0x80a06018, std::nullopt, false, std::nullopt},
    {"ldxa [%g0] 0x4a, %g2", 0xc4d80940, 2, false, std::nullopt},
    {"sethi %hi(0), %g1", 0x03000000, 1, false, std::nullopt},
    {"ldx [%g1 + %g2], %g1", 0xc2584002, 1, false, std::nullopt},
    {"wr %g0, 0x15, %asi", 0x87802015, std::nullopt, false, std::nullopt},
    {"wr %g1, %asr19", 0xa7806000, std::nullopt, true, std::nullopt},
    {"brz,pn %g1, .+0x44", 0x02c04011, std::nullopt, false, std::nullopt},
    {"lda [%g1 + 0xc] %asi, %g2", 0xc480600c, 2, false, std::nullopt},
    {"stxa %g3, [%g1 + 0xa8] %asi", 0xc6f060a8, std::nullopt, false, 3},
    {"stx %g7, [%g1 + 0x20]", 0xce706020, std::nullopt, false, 7},
    {"stba %g0, [%g1 + 9] %asi", 0xc0a86009, std::nullopt, false, 0},
    {"jmpl %g7, %g7", 0x8fc1e000, 7, false, std::nullopt},
    {"call .", 0x40000000, 15, false, std::nullopt},
    {"wrpr %g3, 0, %cwp", 0x9390e000, std::nullopt, true, std::nullopt},
    {"wrpr 0x35, %pstate", 0x8d902035, std::nullopt, true, std::nullopt},
    {"save %sp, -192, %sp", 0x9de3bf40, std::nullopt, true, std::nullopt},
    {"done", 0x81f00000, std::nullopt, true, std::nullopt},
    {"ldda [%g1 + 0x5f0] %asi, %f0", 0xc19865f0, std::nullopt, true, std::nullopt},
    {"stda %f0, [%g1 + 0x5f0] %asi", 0xc1b865f0, std::nullopt, false, std::nullopt},
    {"nop", 0x01000000, std::nullopt, false, std::nullopt},
};

// Both decoders run on every row, so a load mistaken for a store, or a store reported as writing
// its rd, fails here.
TEST(SparcEffects, RegistersWrittenStoredAndOtherState) {
    for (const effect_case& c : effect_cases) {
        SCOPED_TRACE(c.what);
        const insn_effect e = effect_of(c.insn);
        EXPECT_EQ(e.reg, c.reg);
        EXPECT_EQ(e.other_state, c.other_state);
        EXPECT_EQ(stored_register(c.insn), c.stored);
    }
}

// The save word has 0x1f40 in its low 13 bits, and 8000 - 8192 = -192. The ldx word has bit 13
// clear: its second operand is a register, so there is no immediate to return.
TEST(SparcEffects, SignedImmediate) {
    EXPECT_EQ(simm13(0xc6f060a8), 0xa8);          // stxa %g3, [%g1 + 0xa8] %asi
    EXPECT_EQ(simm13(0x9de3bf40), -192);          // save %sp, -192, %sp
    EXPECT_EQ(simm13(0xc2584002), std::nullopt);  // ldx [%g1 + %g2], %g1
}

}  // namespace
}  // namespace images_test
