// Expected-trap and expected-interrupt control: how a test announces the trap or interrupt it
// provokes, with an optional handler that decides how the trapping instruction ends.
#pragma once

#include <cstdint>

namespace fw {

// Handler contract: (trap type or interrupt data word, argument) → 0 handled, continue after
// the instruction; 1 handled, execute it again; anything else: not handled.
using expect_handler = uint64_t (*)(uint64_t what, uint64_t arg);

inline constexpr uint32_t expect_any_trap = 0xff;
inline constexpr uint32_t expect_any_device_intr = 0xfff;
inline constexpr uint32_t expect_any_xcall = 0x1ff;

void setup_trap(uint32_t type, uint64_t handler, uint64_t arg);
void reset_trap();
uint32_t check_trap(uint32_t type);
uint32_t get_trap_type();
void clear_trap_type();

void setup_interrupt(uint32_t number, uint64_t handler, uint64_t arg);
void reset_interrupt();
uint32_t check_interrupt(uint32_t number);
uint32_t get_interrupt_num();

}  // namespace fw
