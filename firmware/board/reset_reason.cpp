/*
 * Keeps eight one-byte reset reasons per processor in a 64-bit word.
 */
#include "board/reset_reason.h"

#include "board/memory.h"
#include "start/identity.h"

namespace fw {

uint64_t reset_reason[max_cpus];

namespace {
constexpr uint64_t reason_reset = 0xff;
}  // namespace

void reset_reset_reason() {
    const uint32_t pid = get_pid();
    // A history of 0x12 becomes 0x12ff; the oldest byte drops out.
    reset_reason[pid] = (reset_reason[pid] << 8) | reason_reset;
}

void clear_reset_reasons() {
    for (uint64_t& r : reset_reason) {
        r = 0;
    }
}

}  // namespace fw
