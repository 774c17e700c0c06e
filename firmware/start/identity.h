// Who this processor is: processor index, agent ids, model and stack.
#pragma once

#include <cstdint>

namespace fw {

// Implementation number of the processor: bits 47:32 of the version register.
uint32_t cpu_impl();
// Processor index 0..3 (0/1 core 0 of the board's two processor chips, 2/3 their core 1).
uint32_t get_pid();
uint32_t get_cid();
// 10-bit agent id of this core, and of the chip's first interface (address 0 of 0x4a).
uint32_t get_aid();
uint32_t get_iid();
// Top of this processor's stack area in SRAM (0x7fff091f000 when the SC gave none).
uint64_t get_stack();

}  // namespace fw
