// The floating-point unit: its enable, and the two register-bank transfers of the memory and
// error services.
#pragma once

#include <cstdint>

namespace fw {

// Sets fprs bit 2 (floating point enabled) and pstate.PEF; every other bit is kept.
void fpu_enable();
// Loads the 8 bytes at physical pa into each of f0, f2, ..., f14: eight copies of one pattern
// for a following 64-byte block store.
void block_fill_fregs_same_addr(uint64_t pa);
// Stores f16, f18, ..., f30 at pa, pa + 8, ..., pa + 0x38.
void fregs_fill_block(uint64_t pa);

}  // namespace fw
