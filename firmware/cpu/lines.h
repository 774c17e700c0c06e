// Coherency lines: one external-cache line (third-level on Zelvan) placed in a chosen state with
// a known data word, and the check of a line's state, for the multiprocessor coherency check
// that other processors drive by cross-call. Also the external-cache facts the fast ECC error
// handler needs.
#pragma once

#include <cstdint>

namespace fw {

// Places the line of physical address `pa` in coherency state `state` (bits 2:0) holding `data`
// in its first doubleword; 1.
uint32_t install_line(uint64_t pa, uint64_t state, uint64_t data);
// 1 when the line of `pa` is held in `state`, else 2.
uint32_t verify_line(uint64_t pa, uint64_t state);
// The shift of a physical address into the external-cache tag: 1 on Ostrel, 2 on Ostrel+, 0 on
// Dravin; 0 elsewhere, where it is not used.
uint32_t phyAddrShift();
// 1 when the external cache runs in late-select mode (Ostrel+ and Dravin), else 0.
uint32_t isEcacheLateSelect();

}  // namespace fw
