// The expander's address-queue chip (PELLUX): where its system registers lie for an agent, and the
// subtests of "PELLUX System Register Tests" that a processor runs on its own expander's chip.
#pragma once

#include <cstdint>

namespace fw {

// System-register offsets in a slot's window; every register is a 32-bit word reached through
// address space 0x15.
inline constexpr int32_t PELLUX_NODE_NUMBER = 0x00;   // low 5 bits: the expander's node number
inline constexpr int32_t PELLUX_CPU2SC_INT = 0x60;    // a store interrupts the SC
inline constexpr int32_t PELLUX_IO_CAGE_BASE = 0x80;  // 24 significant bits
inline constexpr int32_t PELLUX_SCRATCH = 0xe0;       // 32 bits

// The twelve words the scratch test writes and reads back, in order; the last one, 0, is what
// the register holds after a pass.
inline constexpr uint32_t pellux_pattern_count = 12;
extern const uint32_t pellux_bss_patterns[pellux_pattern_count];

// The expander slot of the agent's device (bits 4:0): 0 for devices 0..7, 1 for 8, 9, 12 and 13.
// Returns 0 with the slot stored, or -1 after reporting an illegal device number.
int32_t get_slot(uint32_t aid, uint32_t* slot);

// Physical address of the register at `offset` for the agent: the expander number (bits 9:5)
// picks a 256 MB window above 0x40000000000, the slot the half of its top 16 MB. Returns 0 with
// the address stored, or 2 after reporting that the slot cannot be found.
uint32_t get_pellux_sysreg_addr(uint32_t aid, int32_t offset, uint64_t* addr);

// Subtests (1 pass, 2 fail). Each ignores its argument and tests the chip of the running
// processor's own expander.
uint32_t pellux_node_compare_test(uint16_t testee_aid);
uint32_t pellux_scratch_test(uint16_t testee_aid);
uint32_t pellux_cpu2sc_test(uint16_t testee_aid);

}  // namespace fw
