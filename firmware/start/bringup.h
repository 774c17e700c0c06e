// Small bring-up routines of the reset path and of the commands that re-initialise the
// processor's on-chip memories.
#pragma once

namespace fw {

// Opens a register window on the caller's stack pointer and makes eight calls, each to the
// instruction after it (and its delay slot), then returns: the return-address predictor then
// holds eight entries that match the returns to come.
void init_ret_stack();

// Starts the fast initialisation of the processor's on-chip memories: clears the
// instruction-MMU tag access register, then writes 0 to address 0 of space 0x40, each write
// between barriers.
void sram_fast_init();

// Starts the fast initialisation of the memories both cores of a chip share: 0 to address 0 of
// space 0x3f between two flushes of the instruction stream.
void sram_fast_init_shared();

}  // namespace fw
