// The decoder that the image checks rely on, against encodings the assembler produced.
#include "sparc_branch.h"

#include <gtest/gtest.h>

namespace images_test {
namespace {

struct branch_case {
    const char* what;
    uint32_t insn;
    uint64_t pc;
    std::optional<uint64_t> target;
};

// The ba backward row has 0x3ffffe in its 22-bit field, which is -2 words, so the target is 0x100
// - 8 = 0xf8. Of the nullopt rows, bne and bn,a have the op2 of ba and fail on the condition alone
// (9 and 0 instead of 8), while nop, brz and the zero word differ in op2 as well.
const branch_case branch_cases[] = {
    {"ba,a forward", 0x30801818, 0x20, 0x6080},
    {"ba,a to itself", 0x30800000, 0x606c, 0x606c},
    {"ba without annul", 0x10800004, 0x100, 0x110},
    {"ba backward", 0x10bffffe, 0x100, 0xf8},
    {"ba,a,pt %xcc", 0x30680006, 0x8, 0x20},
    {"call backward", 0x7fffffe7, 0x6084, 0x6020},
    {"call forward", 0x40000010, 0x6000, 0x6040},
    {"nop", 0x01000000, 0x20, std::nullopt},
    {"bne", 0x12800004, 0x20, std::nullopt},
    {"bn,a", 0x20800004, 0x20, std::nullopt},
    {"brz (register branch)", 0x02ce0004, 0x20, std::nullopt},
    {"save", 0x9de3bf50, 0x20, std::nullopt},
    {"zero word", 0x00000000, 0x20, std::nullopt},
};

TEST(SparcBranch, DecodesUnconditionalTransfersOnly) {
    for (const branch_case& c : branch_cases) {
        EXPECT_EQ(branch_target(c.insn, c.pc), c.target) << c.what;
    }
}

}  // namespace
}  // namespace images_test
