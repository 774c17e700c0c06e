// The wrpr decoder that the start-point check relies on, against encodings the assembler produced.
#include "sparc_wrpr.h"

#include <gtest/gtest.h>

namespace images_test {
namespace {

// An empty value occurs both for a word that is no wrpr and for a wrpr with an operand known only
// at run time; reg tells the two apart.
struct wrpr_case {
    const char* what;
    uint32_t insn;
    std::optional<uint32_t> reg;  // nullopt: not a wrpr
    std::optional<uint64_t> value;
};

// In the %pil row the 13-bit immediate is all ones, -1, and is sign-extended to 64 one bits.
const wrpr_case wrpr_cases[] = {
    {"wrpr %g0, 0, %cwp", 0x93902000, 9, 0},
    {"wrpr %g0, 6, %cansave", 0x95902006, 10, 6},
    {"wrpr %g0, 0, %tba", 0x8b902000, 5, 0},
    {"wrpr %g0, -1, %pil", 0x91903fff, 8, ~uint64_t{0}},
    {"wrpr %g0, %g0, %cleanwin", 0x99900000, 12, 0},
    {"wrpr %g1, 0, %pstate", 0x8d906000, 6, std::nullopt},
    {"wrpr %g0, %g1, %tl", 0x8f900001, 7, std::nullopt},
    {"rdpr %pstate, %g1", 0x83518000, std::nullopt, std::nullopt},
    {"mov %sp, %g1", 0x8210000e, std::nullopt, std::nullopt},
    {"wr %g0, 0x15, %asi", 0x87802015, std::nullopt, std::nullopt},
    {"ba,a", 0x30800010, std::nullopt, std::nullopt},
};

TEST(SparcWrpr, DecodesTheRegisterAndAConstantValue) {
    for (const wrpr_case& c : wrpr_cases) {
        SCOPED_TRACE(c.what);
        const std::optional<wrpr_write> w = decode_wrpr(c.insn);
        // Fatal, because past this point w and c.reg either both hold a value or are both empty,
        // which makes reading *c.reg below valid.
        ASSERT_EQ(w.has_value(), c.reg.has_value());
        if (w) {
            EXPECT_EQ(w->reg, *c.reg);
            EXPECT_EQ(w->value, c.value);
        }
    }
}

}  // namespace
}  // namespace images_test
