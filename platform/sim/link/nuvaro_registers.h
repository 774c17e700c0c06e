// The NUVARO link controller's registers as the chip has them: where each lies in the agent's
// window, how many elements it has, what a power-on reset leaves in it, whether a node or agent
// reset leaves it alone, and which bits software changes. The model in nuvaro.h keeps the values
// and adds what plain storage does not do (read-only pins, write-one-to-clear error bits, the
// derived error summary, logging of error conditions through the masks).
#pragma once

#include <cstdint>
#include <span>

namespace sim {

// What a register is to the model.
enum class nuvaro_role : uint8_t {
    control,       // storage under the writable mask
    timeout,       // a time-out or queue-limit setting: storage under the writable mask
    capture,       // error capture (first packet, address, freeze ...): storage, cleared by 0
    counter,       // a count software presets or clears: storage
    status,        // read-only: holds what the hardware put there
    esr,           // error status: writable bits are write-one-to-clear
    esr_mask,      // a block's error mask: a set bit keeps that error from being logged
    summary,       // read-only: one bit per error block that has something logged
    ident,         // read-only: the revision's identification value
    reset_status,  // read-only: which reset the controller came out of
    stick,         // read-only: a running count of the system tick
    sram_config,   // bits 1:0 are the SRAM size pins (read-only), the rest storage
    config,        // bits 41:39 are the board position straps (read-only), the rest storage
    cesr,          // cluster error status elements: storage
};

inline constexpr uint64_t nuvaro_revision_id = ~uint64_t{0};  // power-on value placeholder

struct nuvaro_register {
    const char* name;
    uint32_t offset;     // in the agent's window
    uint32_t elements;   // element i at offset + i * 0x20
    uint64_t power_on;   // after a power-on reset (nuvaro_revision_id: the revision's id)
    bool keeps_on_warm;  // a node or agent reset leaves the value as it was
    uint64_t writable;   // bits a store changes; for an error status register the bits a one clears
    nuvaro_role role;
};

// An error status register's place in its block: the mask that gates its errors (bit b of the
// register is mask bit b + mask_shift), the error bits proper (the first errors; bit b + 16 records
// a later one, bit 15 that more than one came) and the summary bit of its block.
struct nuvaro_error_block {
    const char* esr;
    const char* mask;
    unsigned mask_shift;
    uint64_t errors;
    unsigned summary_bit;
};

inline constexpr uint64_t nuvaro_element_stride = 0x20;
inline constexpr unsigned nuvaro_later_error_shift = 16;
inline constexpr uint64_t nuvaro_more_errors_bit = uint64_t{1} << 15;

std::span<const nuvaro_register> nuvaro_registers();
std::span<const nuvaro_error_block> nuvaro_error_blocks();

}  // namespace sim
