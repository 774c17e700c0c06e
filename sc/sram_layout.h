// The board-local SRAM as the SC lays it out before it starts the processors: the tag
// directory at its start, then every area the firmware finds there by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sc/board.h"

namespace sc {

inline constexpr uint64_t sram_base = 0x7fff0900000;  // physical address of the board-local SRAM
inline constexpr uint32_t sram_size = 0x80000;        // 512 KB

// The per-processor areas, each with one key per processor index.
enum class cpu_area : uint8_t {
    dcb,          // control block
    console,      // console record and ring
    stack,        // stack; the firmware's stack top is the area's end
    mailbox,      // mailbox directory and messages
    xir_command,  // externally-initiated-reset command byte
    saved_state,  // saved-state record
    debugger,     // debugger area
    xco,          // cross-board area (platform 3 only)
};

// The key of a processor's area: "CPU0DCB", "P1C1CON", "PST1MBX", "XIR2CMD", ...
std::string cpu_area_key(cpu_area area, unsigned index);
// The port descriptor shared by both cores of chip index & 1: "PRT0SPD" or "PRT1SPD".
std::string port_descriptor_key(unsigned index);

// The tag directory at the SRAM's start: the entry count less one (4 bytes) at 0x0c, then
// 16-byte entries from 0x10: the key (8 bytes), the area's size and its offset (4 bytes each).
namespace tag_directory {
inline constexpr uint32_t count = 0x0c;
inline constexpr uint32_t first_entry = 0x10;
inline constexpr uint32_t entry_size = 16;
inline constexpr uint32_t entry_area_size = 8;
inline constexpr uint32_t entry_area_offset = 12;
}  // namespace tag_directory

// A console record's header words (4 bytes each, offsets in the record); the ring follows the
// 0x40-byte header.
namespace console_record {
inline constexpr uint32_t ring_base = 0x1c;
inline constexpr uint32_t ring_limit = 0x20;
inline constexpr uint32_t rdptr = 0x24;
inline constexpr uint32_t wrptr = 0x28;
inline constexpr uint32_t header_size = 0x40;
}  // namespace console_record

struct sram_area {
    std::string key;
    uint32_t offset = 0;  // from the SRAM's base
    uint32_t size = 0;
};

struct sram_layout {
    std::vector<sram_area> areas;  // in directory order
    std::vector<uint8_t> bytes;    // the whole SRAM image, sram_size bytes

    // The area of `key`, or nullptr when the layout has none.
    const sram_area* find(std::string_view key) const;
    // The physical address of the area of `key`; throws std::out_of_range when it is absent.
    uint64_t address(std::string_view key) const;
    // The physical address of message `key` ("NVRINFO", ...) in processor `cpu`'s mailbox, as
    // its directory gives it; nullopt when the layout has no such mailbox or message.
    std::optional<uint64_t> mailbox_message(unsigned cpu, std::string_view key) const;
};

// Lays out the SRAM of a board: directory, per-processor areas of every processor of the
// board, the port descriptors of its chips, the platform's board-wide areas and the download
// buffer, with console rings, mailbox directories and descriptors filled in.
sram_layout build_sram(const board_desc& board);

}  // namespace sc
