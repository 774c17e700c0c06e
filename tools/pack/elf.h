// The loadable segments of an ELF file (32- or 64-bit, either byte order), read with every
// offset and size checked against the file: the boot firmware's text is what its executable
// segments hold, its data what the writable ones hold, and the writable segments' memory beyond
// their file bytes is the uninitialised-data area.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/pack/image.h"

namespace pack {

struct elf_segment {
    uint64_t vaddr;
    uint64_t file_size;
    uint64_t mem_size;
    bool executable;
    bool writable;
    std::vector<uint8_t> bytes;  // file_size bytes
};

// Throws std::invalid_argument with a one-line reason for bytes that are not a well-formed ELF
// file with loadable segments.
std::vector<elf_segment> read_load_segments(std::span<const uint8_t> file);

// Text from the executable segments, data from the writable ones (each laid out by address from
// its first segment, gaps zero), the uninitialised area after the last data byte. Throws
// std::invalid_argument when there is no executable segment, or a kind's segments lie more than
// the boot firmware's room apart.
boot_firmware boot_firmware_from_elf(std::span<const uint8_t> file);

}  // namespace pack
