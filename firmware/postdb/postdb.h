// The debugger: the per-processor debugger area and its tables, the management operations the
// SC calls while a processor is stopped, the trap-side handlers that stop it, and the monitor
// context that serves the SC during a stop.
#pragma once

#include <cstdint>

#include "hw/hw.h"

namespace fw {

// Offsets in the debugger area (SRAM, big-endian, reached through space 0x15).
namespace dbg {
inline constexpr uint64_t saved_globals = 0x48;  // globals 1 ... 6 of the trap context
inline constexpr uint64_t return_pc = 0x78;
inline constexpr uint64_t watch_enables = 0x80;
inline constexpr uint64_t ibp_value = 0x88;  // mask in 63:32, match in 31:0
inline constexpr uint64_t pa_watch = 0x90;   // address; rw at + 8, mask at + 9
inline constexpr uint64_t va_watch = 0xa0;
inline constexpr uint64_t watch_rw = 8;
inline constexpr uint64_t watch_mask = 9;
inline constexpr uint64_t other_fp = 0xb0;
inline constexpr uint64_t other_ret = 0xb8;
inline constexpr uint64_t ibp_count = 0xc0;
inline constexpr uint64_t srbp_count = 0xc8;
inline constexpr uint64_t ignore_count = 0xd0;
inline constexpr uint64_t ibp_table = 0xd8;
inline constexpr uint64_t srbp_table = 0x2d8;
inline constexpr uint64_t ignore_table = 0x4d8;
inline constexpr uint64_t trap_watch_tl1 = 0x6d8;
inline constexpr uint64_t trap_watch_tl2 = 0x708;
inline constexpr uint64_t area_end = 0x738;
// Past the fields above, in the same SRAM area: the image address of postdb_request, written
// when the debugger is entered, so the SC can call it through the memory call.
inline constexpr uint64_t request_entry = 0x738;

inline constexpr unsigned table_slots = 64;
inline constexpr uint64_t table_capacity = 63;
inline constexpr uint32_t watch_words = 6;  // bitmap words: types 0 ... 0x17f
inline constexpr uint32_t last_watchable = 0x17f;

inline constexpr uint32_t entry_word = debugger_entry_word;
inline constexpr uint32_t marker_word = debugger_marker_word;
}  // namespace dbg

// Data-cache-unit control bits of the two data watchpoints.
namespace watch_bits {
inline constexpr unsigned va_rw_shift = 21;  // bit 21 write, 22 read
inline constexpr unsigned pa_rw_shift = 23;  // bit 23 write, 24 read
inline constexpr unsigned va_mask_shift = 25;
inline constexpr unsigned pa_mask_shift = 33;
}  // namespace watch_bits

// Data-MMU registers (space 0x58) holding the watched addresses.
inline constexpr uint64_t dmmu_va_watch = 0x38;
inline constexpr uint64_t dmmu_pa_watch = 0x40;

// ---- Tables: 64 slots of 64-bit addresses, 0 empty, probed from (a >> 2) mod 64 in steps of
// ((a >> 7) | 1) mod 64. Returns 1 and the slot when `addr` is there, else 0 and the empty slot
// where it would go (64 when the table has none left).
int bplookup(uint64_t table, uint64_t addr, uint64_t* slot);
// Whether a trap of `type` may be watched at the levels of `levels` (bit 0 level 1, bit 1
// above).
bool trap_can_stop(uint32_t type, uint32_t levels);

// ---- Management operations: 0 on success, -1 with the area unchanged.
int postdb_set_vemtraiii_ibp(uint64_t area, uint64_t addr);
int postdb_del_vemtraiii_ibp(uint64_t area, uint64_t addr);
int postdb_set_srbp(uint64_t area, uint64_t addr);
int postdb_del_srbp(uint64_t area, uint64_t addr);
int postdb_ignore_bp(uint64_t area, uint64_t addr);
int postdb_enable_bp(uint64_t area, uint64_t addr);
int postdb_set_trap_watch(uint64_t area, uint32_t type, uint32_t levels);
int postdb_del_trap_watch(uint64_t area, uint32_t type, uint32_t levels);
int postdb_set_vemtra_wpt(uint64_t area, uint64_t physical, uint64_t addr, uint64_t mask,
                          uint64_t rw);
int postdb_del_vemtra_wpt(uint64_t area, uint64_t physical);
int postdb_single_step(uint64_t area);
// Builds watch_enables and lets the stopped program go on; returns 0 when the next stop resumes
// the monitor context.
int postdb_continue(uint64_t area);

// The context switch between the stopped program and the monitor context.
void postdb_switch(uint64_t area);

// The SC's way in while a processor is stopped (through the memory call): operation `op` of
// postdb_request_op on this processor's area, with up to three arguments; the result is the
// operation's 0 or -1 as a 32-bit value (0xffffffff), or -1 for an unknown operation. The memory
// call passes the function's own address first.
namespace postdb_op {
inline constexpr uint64_t set_ibp = 1;    // a = address
inline constexpr uint64_t del_ibp = 2;    // a = address
inline constexpr uint64_t set_srbp = 3;   // a = address
inline constexpr uint64_t del_srbp = 4;   // a = address
inline constexpr uint64_t ignore_bp = 5;  // a = address
inline constexpr uint64_t enable_bp = 6;  // a = address
inline constexpr uint64_t set_trap = 7;   // a = type, b = levels
inline constexpr uint64_t del_trap = 8;   // a = type, b = levels
inline constexpr uint64_t set_wpt = 9;    // a = physical, b = address, c = mask | rw << 8
inline constexpr uint64_t del_wpt = 10;   // a = physical
inline constexpr uint64_t single_step = 11;
inline constexpr uint64_t resume = 12;  // postdb_continue
}  // namespace postdb_op
uint64_t postdb_request(uint64_t self, uint64_t op, uint64_t a, uint64_t b, uint64_t c);

// ---- Trap side. Each returns how the trapping instruction ends.
// The illegal-instruction trap: false when the instruction is none of the debugger's (the
// general entry then takes the trap), else true with the trap's end in `end`.
bool illegal_instruction_handler(trap_return* end);
trap_return watchpoint_handler();
// The spill and fill traps of other windows: false when the processor has no debugger area
// (they are then ordinary window traps).
bool sr_breakpoint(trap_return* end);
// The general entry's trap-watch step: stops when the debugger watches `tt` at the current
// trap level. True when it stopped (the watchpoints are re-armed then).
bool trap_watch_step(uint32_t tt);
// Whether this processor is stopped (its monitor context runs).
bool postdb_stopped();

// Clears the debugger's per-processor state at board start.
void reset_debugger_state();

}  // namespace fw
