// The per-processor record of the firmware's own state, one per processor index.
#pragma once

#include <cstdint>

#include "dcb/pointers.h"

namespace fw {

struct post_bss_record {
    // Expected-trap control.
    uint64_t trap_arg;
    uint32_t trap_taken;
    uint32_t trap_expected;
    uint64_t trap_flags;
    uint64_t trap_handler;
    // Expected-interrupt control.
    uint64_t intr_arg;
    uint32_t intr_taken;
    uint32_t intr_expected;
    uint64_t intr_flags;
    uint64_t intr_handler;
    // External-cache geometry.
    uint64_t ec_size;
    uint64_t ec_line_shift;
    uint64_t ec_tag_mask;
    uint64_t ec_index_mask;
    uint64_t ec_state_mask;
    // Globals parked by the externally-initiated-reset path; the first two words double as the
    // handler-to-test mailbox.
    uint64_t xir_scratch[5];
    uint8_t error_seen;
    uint8_t mapped;
    uint8_t cache_run_flags;
};

extern post_bss_record post_bss[max_cpus];

// trap_flags / intr_flags bits.
inline constexpr uint64_t trap_flag_header_printed = 1u << 0;
inline constexpr uint64_t trap_flag_armed = 1u << 1;
inline constexpr uint64_t trap_flag_handler = 1u << 3;

// The calling processor's record.
post_bss_record& my_bss();

// Clears every record (the next board boots).
void reset_post_bss();

}  // namespace fw
