// The saved-state record: the processor's registers written into the processor's SRAM area by
// the reset paths and the debugger's entry, read back by the SC and by load_state.
#pragma once

#include <cstdint>

namespace fw {

// Offsets of the record's fields the reset paths and the SC name.
namespace saved {
inline constexpr uint64_t size_word = 0x008;   // 32 bits: record_size after a full save
inline constexpr uint64_t state_word = 0x00c;  // 32 bits: full_state, or 0 when none is held
inline constexpr uint64_t tick = 0x010;
inline constexpr uint64_t tl = 0x040;               // 8 bits
inline constexpr uint64_t normal_globals = 0x050;   // normal globals 0..7, 64 bits each
inline constexpr uint64_t window_counters = 0x042;  // 8 bits each: cansave, canrestore,
                                                    // cleanwin, otherwin
inline constexpr uint64_t alt_globals = 0x090;      // alternate globals 0..7, 64 bits each
inline constexpr uint64_t trap_stack = 0x550;       // level k at trap_stack + (k - 1) * 0x20
inline constexpr uint64_t nested_offset = 0x768;    // 32 bits: nested_section
inline constexpr uint64_t nested_section = 0xa50;
inline constexpr uint64_t nested_marker = 0xa50;  // 32 bits: nested_recorded once one is
inline constexpr uint64_t nested_count = 0xa54;   // 32 bits
inline constexpr uint64_t nested_off = 0xa58;     // 8 bits: nonzero suppresses nested records
inline constexpr uint64_t nested_tl = 0xa59;      // 8 bits
inline constexpr uint64_t nested_tick = 0xa60;
inline constexpr uint64_t nested_stick = 0xa68;
inline constexpr uint64_t nested_trap_stack = 0xa70;

inline constexpr uint32_t record_size = 0xb10;
inline constexpr uint32_t full_state = 0x500;
inline constexpr uint32_t nested_recorded = 0x100;
// The externally-initiated-reset command area: its command byte, which the reset consumes.
inline constexpr uint64_t xir_command_byte = 9;
}  // namespace saved

// The record at physical address `record`, through space 0x15. save_state fills every field but
// the alternate globals, sets the data-MMU primary context to 0 and leaves tl at 0, and marks
// the record as holding a full state.
void save_state(uint64_t record);
// A reset while the record still holds a state: unless suppressed, counts it and records tick,
// system tick, tl and the trap stack in the nested section (tl left at 0, primary context 0).
void save_nested(uint64_t record);
// Puts back what save_state saved: fprs and the floating-point registers, the window counters,
// pil, wstate and y, the trap stack and tl, both data-MMU contexts and tba.
void load_state(uint64_t record);

}  // namespace fw
