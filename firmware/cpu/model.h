// Processor models: what the version register tells the firmware about the processor it runs on.
// Every model decision reads the register afresh; nothing is cached between calls.
#pragma once

#include <cstdint>

namespace fw {

// Implementation numbers (bits 47:32 of the version register, `cpu_impl`).
namespace impl {
inline constexpr uint32_t ostrel = 0x14;       // first generation, one core
inline constexpr uint32_t ostrel_plus = 0x15;  // one core, secondary fault registers
inline constexpr uint32_t dravin = 0x18;       // two cores per chip
inline constexpr uint32_t zelvan = 0x19;       // two cores, on-chip L2 and external L3
}  // namespace impl

// Mask revision: bits 31:24 of the version register. Only the Zelvan decisions look at it.
uint32_t cpu_mask_rev();

}  // namespace fw
