// The compressed boot-firmware image as the firmware's download reads it from the boot-bus image
// chain: the 32-byte image header (magic "VRDX", the next image's offset at 0x0c, the name
// "RLVN " at 0x10), the 0x24-byte compression header at 0x20, the compressed text from 0x44 and
// the compressed data after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/pack/lzw.h"

namespace pack {

inline constexpr uint32_t image_magic = 0x56524458;  // "VRDX"
inline constexpr uint16_t compression_magic = 0x1f9e;
inline constexpr uint64_t header_size = 0x20;
inline constexpr uint64_t compression_header_size = 0x24;
inline constexpr uint64_t text_start = header_size + compression_header_size;
inline constexpr uint64_t next_image_offset = 0x0c;
inline constexpr char image_name[] = "RLVN ";

struct boot_firmware {
    std::vector<uint8_t> text;
    std::vector<uint8_t> data;
    uint32_t bss_offset = 0;  // from the data's destination
    uint32_t bss_length = 0;
};

// What the compression header says, as the packer wrote it or as read back from an image.
struct image_info {
    uint32_t text_length = 0;  // compressed bytes
    uint32_t data_length = 0;
    uint32_t data_offset = 0;
    uint16_t text_sum = 0;
    uint16_t data_sum = 0;
    uint32_t bss_offset = 0;
    uint32_t bss_length = 0;
};

// The image of `fw`. An empty section is the end code alone, whose sum is 0 (what the decoder
// returns for it).
std::vector<uint8_t> pack_image(const boot_firmware& fw, const lzw_options& options = {});
// The sum the header carries for a section of these bytes.
uint16_t header_sum(std::span<const uint8_t> section);
// The compression header's fields; nullopt when the bytes are too short for the headers or do
// not carry the image magic, the name, the compression magic and the 14-bit width.
std::optional<image_info> read_image_info(std::span<const uint8_t> image);

// Images one after another as the boot-bus PROM holds them: each starts on an 8 KB boundary and
// its header's next-image offset (from the chain's start) names the next one, 0 in the last.
std::vector<uint8_t> chain_images(const std::vector<std::vector<uint8_t>>& images);

// The boot firmware the project ships for its simulated boards: a small text whose bytes 8 … 15
// hold the identification word 0x0000000056524458, some data and an uninitialised-data area.
boot_firmware default_boot_firmware();

}  // namespace pack
