// The failure messages the firmware leaves in a processor's mailbox area: the "MEMFAIL" message
// (the DIMMs of memory errors) and the "ECHFAIL" message (external-cache modules).
//
// The area is read back whole and parsed on its own: the directory's count, the messages'
// offsets and sizes and the messages' entry counts are trusted only as far as the area and each
// message reach.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sc/port.h"
#include "sc/sram_layout.h"

namespace sc {

struct memory_failure {
    std::string kind;  // "ECC" a located bit, "UECC" an uncorrectable error
    uint8_t bank = 0;  // logical bank 0..3
    uint8_t dimm = 0;
    uint8_t dq = 0;
    uint8_t dram = 0;
    uint32_t j = 0;  // the DIMM's connector
    uint64_t afsr = 0;
    uint16_t aid = 0;  // the processor whose memory failed
};

struct ecache_failure {
    uint32_t j = 0;
    uint8_t side = 0;
};

struct mailbox_failures {
    std::vector<memory_failure> memory;
    std::vector<ecache_failure> ecache;
};

// Layout of the messages.
namespace memfail {
inline constexpr uint32_t size = 0x88;
inline constexpr uint32_t entries = 4;
inline constexpr uint32_t first = 0x08;
inline constexpr uint32_t entry_size = 0x20;
}  // namespace memfail
namespace echfail {
inline constexpr uint32_t entries = 2;
inline constexpr uint32_t side = 1;  // byte per entry
inline constexpr uint32_t j = 4;     // u32 per entry
}  // namespace echfail

// The messages of a mailbox area's bytes (`area_offset`: the area's offset in the SRAM, which
// the directory's message offsets count from).
mailbox_failures parse_mailbox(std::span<const uint8_t> area, uint32_t area_offset);

// Reads processor `index`'s mailbox area from the board; none when the layout has no area.
mailbox_failures read_mailbox(board_port& port, const sram_layout& layout, unsigned index);

// "failing part: DIMM J13300 (...)" and "failing part: E$ module J4300 (side 0)".
std::string describe(const memory_failure& f);
std::string describe(const ecache_failure& f);

}  // namespace sc
