// The per-processor reset-reason history: one byte per reset, the newest in the low byte.
// reset_reset_reason (board/memory.h) enters 0xFF as the caller's newest reason.
#pragma once

#include <cstdint>

#include "dcb/pointers.h"

namespace fw {

extern uint64_t reset_reason[max_cpus];

// Clears every history (the next board boots).
void clear_reset_reasons();

}  // namespace fw
