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
    config,        // storage; bits 41:39 come out of a reset holding the board position straps
    cesr,          // cluster error status elements: storage
    link_control,  // a link's control: storage; bits 1:0 request its state (link fields below)
    link_status,   // a link's status: read-only, what the link reports (link fields below)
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

// ---- The cluster slices. The cluster space is 256 slices of 16 GB from nuvaro_cluster_space;
// element s of NUVARO_NC2NID_ARRAY says what the controller does with slice s.
inline constexpr uint64_t nuvaro_cluster_space = 0x40000000000;
inline constexpr unsigned nuvaro_slice_shift = 34;
inline constexpr uint32_t nuvaro_slices = 256;
inline constexpr uint64_t nuvaro_slice_unmapped = 0x0;
inline constexpr uint64_t nuvaro_slice_sram = 0x10;      // the controller's SRAM
inline constexpr uint64_t nuvaro_slice_loopback = 0xe0;  // OR the node: loop back to that node
inline constexpr uint64_t nuvaro_slice_kind_mask = 0xf0;
inline constexpr uint64_t nuvaro_slice_node_mask = 0x0f;

// ---- The SRAM behind the controller, reached in an SRAM slice at offset nuvaro_sram_offset plus
// (agent id & 1) << 32 (each controller of a pair has its half), one word per 0x20 bytes. A word
// keeps bits nuvaro_sram_bits; the size pins give its size.
inline constexpr uint64_t nuvaro_sram_offset = 0x200000000;
inline constexpr unsigned nuvaro_sram_half_shift = 32;
inline constexpr uint64_t nuvaro_sram_stride = 0x20;
inline constexpr uint64_t nuvaro_sram_bits = 0x800000001fffffff;
inline constexpr uint32_t nuvaro_sram_words_small = 0x280000;  // size pins 0
inline constexpr uint32_t nuvaro_sram_words_large = 0x500000;  // size pins 1

// ---- The cluster MMU: pair k (SRAM words 2k and 2k + 1) translates the 8 KB pages k, k + 0x8000,
// ... of a loopback slice. Word 0 must hold every bit of nuvaro_cmmu_valid; word 1 is the page
// number of a 16 MB window of local memory, and the low 24 bits of the slice offset select the
// byte in it.
inline constexpr unsigned nuvaro_cmmu_page_shift = 13;
inline constexpr uint64_t nuvaro_cmmu_pairs = 0x8000;
inline constexpr uint64_t nuvaro_cmmu_valid = 0x1c00000c;  // valid, loopback, read and write
inline constexpr uint64_t nuvaro_cmmu_frame = 0x1fffffff;
inline constexpr uint64_t nuvaro_cmmu_window = 0xffffff;
// A look-up through an invalid entry logs bit 4 of NUVARO_CA_ESR_0; a load reads all ones, a
// store is dropped.
inline constexpr unsigned nuvaro_cmmu_miss_bit = 4;

// ---- Traffic counters. NUVARO_LPBK_CTR counts loopback data packets in bits 31:0 and address
// packets in bits 63:32, each under a 10-bit field of NUVARO_LPBK_CTR_CTL (bits 9:0 and 25:16):
// bit 9 enable, bits 8:5 the node whose traffic counts, bits 4:0 the event. NUVARO_MISC_CTR bits
// 31:0 count cluster MMU look-ups while NUVARO_MISC_CTR_CTL has bit 17 set and event 0x8a in bits
// 7:0. NUVARO_CLUSTER_CTR_CTL bit 0 lets loopback packets reach the counters, bit 1 look-ups.
// A 64-byte block store is 2 data and 2 address packets, a block load 2 data and 1 address
// packet, an 8-byte access 1 of each; each makes one look-up.
inline constexpr unsigned nuvaro_ctr_field_bits = 10;
inline constexpr uint64_t nuvaro_ctr_enable = 0x200;
inline constexpr unsigned nuvaro_ctr_node_shift = 5;
inline constexpr uint64_t nuvaro_ctr_event_mask = 0x1f;
inline constexpr uint64_t nuvaro_event_lpbk_data = 1;
inline constexpr uint64_t nuvaro_event_lpbk_addr = 6;
inline constexpr uint64_t nuvaro_misc_enable = uint64_t{1} << 17;
inline constexpr uint64_t nuvaro_misc_event_mask = 0xff;
inline constexpr uint64_t nuvaro_event_cmmu_lookup = 0x8a;
inline constexpr uint64_t nuvaro_cluster_ctr_lpbk = 0x1;
inline constexpr uint64_t nuvaro_cluster_ctr_cmmu = 0x2;

// ---- The three serial links. NUVARO_SW_LINK_CONTROL bits 1:0 request OFF (0), SEEK (2) or
// INUSE (3), bits 31:16 the user data sent. NUVARO_SW_LINK_STATUS bits 4:3 the end state (0 OFF,
// 1 SEEKING, 2 FOUND, 3 ALLREADY), bits 31:16 the user status received, bit 54 set when no link
// is fitted. A fitted link with a loopback connector trains on a SEEK: the status reads SEEKING
// twice, FOUND twice, then ALLREADY; the user data comes back as user status while it is
// ALLREADY. A link without a connector stays SEEKING.
inline constexpr unsigned nuvaro_links = 3;
inline constexpr uint64_t nuvaro_link_request_mask = 0x3;
inline constexpr uint64_t nuvaro_link_off = 0;
inline constexpr uint64_t nuvaro_link_seek = 2;
inline constexpr uint64_t nuvaro_link_inuse = 3;
inline constexpr unsigned nuvaro_link_state_shift = 3;
inline constexpr uint64_t nuvaro_link_seeking = 1;
inline constexpr uint64_t nuvaro_link_found = 2;
inline constexpr uint64_t nuvaro_link_allready = 3;
inline constexpr unsigned nuvaro_link_user_shift = 16;
inline constexpr uint64_t nuvaro_link_user_mask = 0xffff;
inline constexpr uint64_t nuvaro_link_absent = uint64_t{1} << 54;
inline constexpr unsigned nuvaro_link_training_reads = 4;

std::span<const nuvaro_register> nuvaro_registers();
std::span<const nuvaro_error_block> nuvaro_error_blocks();

}  // namespace sim
