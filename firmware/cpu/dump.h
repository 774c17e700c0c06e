// Processor-state reports of the trap layer: the unexpected-event report, the register dump
// after an unexpected trap or interrupt, the trap stack, and single-register lines. Every line
// is printed on the verbose channel unless said otherwise.
#pragma once

#include <cstdint>

namespace fw {

// Reports "Unexpected event occurred" as an error and marks the caller's test failed.
void ae_event();
// The processor state after an unexpected trap or interrupt.
void dump_cpu();
// Every processor free to dump (a freshly loaded image).
void reset_dump_state();
// The trap stack from the current trap level down to 1; nothing at trap level 0. Changes the
// trap level while it runs: call it with interrupts off.
void dump_tstate();
// An interrupt's data word and the sender's agent id from the receive status.
void dump_ino(uint64_t word, uint64_t receive_status);

// One line each with the register's value.
void dump_afsr();
void dump_afar();
void dump_immu_sfsr();
void dump_dmmu_sfsr();
void dump_dmmu_sfar();
void dump_fprs();
void dump_pstate();
void dump_dcr();
void dump_dcu_control();
void dump_scorvel_config();
void dump_estate();

}  // namespace fw
