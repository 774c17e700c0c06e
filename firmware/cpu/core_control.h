// Core control on the two-core models: parking and releasing a core of the chip, and which
// core the caller is. Work on what both cores of a chip share (the second- and third-level
// caches and their error enable) is done by one core while the chip holds the other parked.
//
// Masks name cores of the caller's chip: bit 0 core 0, bit 1 core 1; only the low 8 bits of a
// mask argument are used. Results: 1 done, 2 refused or not taken.
#pragma once

#include <cstdint>

namespace fw {

// The chip-wide core-control registers (address space 0x41, 64-bit, shared by both cores).
namespace core_ctl {
inline constexpr uint64_t available = 0x00;
inline constexpr uint64_t enabled = 0x10;
inline constexpr uint64_t enable = 0x20;
inline constexpr uint64_t xir_steering = 0x30;
inline constexpr uint64_t err_steering = 0x40;
// A core whose bit is cleared here is parked; setting the bit releases it.
inline constexpr uint64_t running = 0x50;
// Bit 0 core 0 running, bit 1 core 1 running.
inline constexpr uint64_t running_status = 0x58;
// The busy-wait after a park, in loop turns, so that the parked core has stopped before the
// caller goes on.
inline constexpr uint32_t park_settle_turns = 0x2000;
}  // namespace core_ctl

// Parks the cores of `mask`: clears their Core Running bits, waits for them to stop and reads
// the register back; 2 when it does not hold the value written. A core never parks itself: a
// mask that names the caller's own core is refused with 2 before anything is written. On a
// single-core model there is no core to park and the result is 2 without an access.
uint32_t cmp_park_core(uint32_t mask);
// Releases the cores of `mask`: sets their Core Running bits and reads the register back; 2
// when it does not hold the value written, or on a single-core model.
uint32_t cmp_unpark_core(uint32_t mask);
// 1 when the caller is core 0 of its chip (processor index 0 or 1), else 0.
uint32_t is_core0();
// 1 when the chip reports both cores running (status exactly 3), else 0; 0 on a single-core
// model, which has no other core.
uint32_t cmp_other_core_running();
// Park or release the caller's sibling: core 1 when the caller is core 0, else core 0.
uint32_t cmp_park_other_core();
uint32_t cmp_unpark_other_core();

}  // namespace fw
