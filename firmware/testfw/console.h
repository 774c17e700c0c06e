// The console ring: each processor's log in SRAM, drained by the SC.
//
// The record is the SC's; the firmware uses four big-endian words of its header. The ring holds
// ring_limit - ring_base bytes, at most one less are ever unread, and rdptr == wrptr means
// empty. The firmware alone writes the data bytes and wrptr, the SC alone writes rdptr.
//
// A printf call writes under a private forward offset and publishes the whole call at once
// with set_writeptr. The SC's header is checked on every access: without a record, with a ring
// that does not lie inside the record behind its header, or with an offset outside the ring, the
// output is dropped, so SC data can never make the firmware write outside the console area.
// A call whose output alone would fill the ring publishes what it has written so far once the SC
// has read everything else, and then waits for room, so such a call neither loses bytes nor
// waits forever.
#pragma once

#include <cstdint>

#include "dcb/pointers.h"

namespace fw {

// Header words of the console record (offsets from its first byte).
namespace con_off {
inline constexpr uint32_t ring_base = 0x1c;
inline constexpr uint32_t ring_limit = 0x20;
inline constexpr uint32_t rdptr = 0x24;
inline constexpr uint32_t wrptr = 0x28;
inline constexpr uint32_t header_end = 0x2c;  // the ring may not begin below this
}  // namespace con_off

// Draining counts in units of this many system-tick counts.
inline constexpr uint64_t flush_stick_unit = 12500;
// What con_putchar_flush returns when the SC did not drain the ring in time (-1).
inline constexpr uint64_t flush_timed_out = ~uint64_t{0};

// The writer's private position inside the ring during one printf call.
extern uint32_t forward_wrptr[max_cpus];
// Size of each processor's console area as the tag directory gives it; filled by the start-up
// code next to con_p. The ring must lie inside it.
extern uint32_t con_size[max_cpus];

// Stores one character at the forward offset and advances it, waiting while the ring is full.
void con_putchar_dup(uint32_t c);
// Starts a call: the forward offset becomes the ring's wrptr.
void init_forward_wrptr();
// Publishes everything written since init_forward_wrptr (the data bytes reach SRAM first).
void set_writeptr();
// The ring's wrptr; 0 without a usable ring.
uint32_t get_writeptr();
// Waits until the SC has read everything, for at most `timeout` units of flush_stick_unit
// system ticks. Returns the elapsed units (rounded down) once drained, flush_timed_out on
// time-out; 0 at once without a usable ring.
uint64_t con_putchar_flush(uint64_t timeout);
// There is no console input: always 0.
uint32_t getchar();

// Clears every processor's forward offset and area size (the next board boots).
void reset_console_state();

}  // namespace fw
