// The SC's side of the reset path: asserting a reset on a processor of a booted board and
// reading back the saved-state record the reset handlers left in its "CPUnXIR" area.
#pragma once

#include <cstdint>

#include "sc/port.h"

namespace sc {

class session;

// The words of a saved-state record an SC looks at.
struct saved_state {
    uint32_t size_word = 0;      // 0xb10 once a full state was saved
    uint32_t state_word = 0;     // 0x500: a state is held; 0: none
    uint32_t nested_marker = 0;  // 0x100 once a nested reset was recorded
    uint32_t nested_count = 0;   // resets recorded while a state was held
    uint64_t tick = 0;           // tick at the full save
    uint64_t nested_tick = 0;    // tick at the last nested reset
};

// Asserts a reset of `kind` on processor `index`; std::out_of_range when the board has no
// such processor.
void assert_reset(session& s, unsigned index, reset_kind kind);

// The record of processor `index`; std::out_of_range when the SRAM has no saved-state area for
// it.
saved_state read_saved_state(session& s, unsigned index);

// Clears the state word, so that the next reset saves a full state again.
void clear_saved_state(session& s, unsigned index);

}  // namespace sc
