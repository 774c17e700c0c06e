/*
 * Switches floating point on and moves doublewords between memory and the floating-point
 * registers.
 */
#include "cpu/fpu.h"

#include "hw/hw.h"

namespace fw {

namespace {
constexpr uint64_t fprs_fef = 0x4;
}  // namespace

// Both enables are needed: with either one clear, a floating-point instruction traps as
// fp_disabled.
void fpu_enable() {
    wr_asr(asr::fprs, rd_asr(asr::fprs) | fprs_fef);
    wrpr(pr::pstate, rdpr(pr::pstate) | pstate::pef);
}

void block_fill_fregs_same_addr(uint64_t pa) {
    lddfa_f0(pa);
    lddfa_f2(pa);
    lddfa_f4(pa);
    lddfa_f6(pa);
    lddfa_f8(pa);
    lddfa_f10(pa);
    lddfa_f12(pa);
    lddfa_f14(pa);
}

// Stores the upper bank, not the f0 to f14 loaded above.
void fregs_fill_block(uint64_t pa) {
    stdfa_f16(pa);
    stdfa_f18(pa + 0x08);
    stdfa_f20(pa + 0x10);
    stdfa_f22(pa + 0x18);
    stdfa_f24(pa + 0x20);
    stdfa_f26(pa + 0x28);
    stdfa_f28(pa + 0x30);
    stdfa_f30(pa + 0x38);
}

}  // namespace fw
