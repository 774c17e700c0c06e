/*
 * Arms, clears and queries the trap and interrupt expectations in the calling processor's record.
 * A test sets one up, provokes the event and reads what was taken; the trap entry code stores the
 * taken value and matches it against the expected one.
 */
#include "start/expect.h"

#include "hw/hw.h"
#include "start/post_bss.h"

namespace fw {

namespace {
constexpr uint32_t type_mask = 0xfff;
constexpr uint64_t armed_with_handler = trap_flag_armed | trap_flag_handler;
}  // namespace

void setup_trap(uint32_t type, uint64_t handler, uint64_t arg) {
    post_bss_record& b = my_bss();
    b.trap_expected = type & type_mask;
    b.trap_flags |= armed_with_handler;
    b.trap_handler = handler;
    if (handler == 0) {
        // Still armed, but with no handler to ask: a matching trap simply ends as done, and
        // trap_arg keeps its old value.
        b.trap_flags &= ~trap_flag_handler;
    } else {
        b.trap_arg = arg;
    }
}

void reset_trap() {
    post_bss_record& b = my_bss();
    b.trap_flags &= ~armed_with_handler;
    b.trap_taken = 0;
    b.trap_expected = 0;
    b.trap_handler = 0;
    clear_last_trap();
}

uint32_t check_trap(uint32_t type) { return (my_bss().trap_taken & 0xff) == type ? 1 : 0; }

uint32_t get_trap_type() { return my_bss().trap_taken & type_mask; }

void clear_trap_type() { my_bss().trap_taken &= ~type_mask; }

void setup_interrupt(uint32_t number, uint64_t handler, uint64_t arg) {
    post_bss_record& b = my_bss();
    b.intr_expected = number & type_mask;
    b.intr_flags |= armed_with_handler;
    b.intr_handler = handler;
    if (handler == 0) {
        b.intr_flags &= ~trap_flag_handler;
    } else {
        b.intr_arg = arg;
    }
}

void reset_interrupt() {
    post_bss_record& b = my_bss();
    b.intr_flags &= ~armed_with_handler;
    b.intr_taken = 0;
    b.intr_expected = 0;
    b.intr_handler = 0;
}

// Compares the whole word; an unexpected interrupt leaves 0 here, so it no longer matches a
// nonzero number.
uint32_t check_interrupt(uint32_t number) { return my_bss().intr_taken == number ? 1 : 0; }

uint32_t get_interrupt_num() { return my_bss().intr_taken; }

}  // namespace fw
