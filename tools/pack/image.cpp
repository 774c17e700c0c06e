/*
 * Builds compressed boot-firmware images, reads their headers back and links finished images into
 * a chain. Packing and reading use the same fixed big-endian offsets, so a change to one needs the
 * same change in the other. A generated firmware with fixed contents serves as input for packing.
 */
#include "tools/pack/image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pack {

namespace {

constexpr uint64_t chain_alignment = 0x2000;

// Overwrites bytes in place, so out must already reach at + width. The value 0x1f9e with width 2
// is stored as 1f 9e.
void put_be(std::vector<uint8_t>& out, uint64_t at, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

uint64_t get_be(std::span<const uint8_t> in, uint64_t at, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v = v << 8 | in[at + i];
    }
    return v;
}

}  // namespace

uint16_t header_sum(std::span<const uint8_t> section) {
    // Summing no bytes would give 0xffff, so the empty section is handled apart.
    return section.empty() ? 0 : section_checksum(section);
}

std::vector<uint8_t> pack_image(const boot_firmware& fw, const lzw_options& options) {
    const std::vector<uint8_t> text = lzw_compress(fw.text, options);
    const std::vector<uint8_t> data = lzw_compress(fw.data, options);
    // Keeps both lengths and the data offset within their 4-byte fields.
    if (text_start + text.size() + data.size() > 0x7fffffff) {
        throw std::invalid_argument("the compressed sections do not fit in an image");
    }
    std::vector<uint8_t> out(text_start, 0);
    put_be(out, 0, image_magic, 4);
    // The size includes the closing zero, so six bytes are written and later compared.
    std::memcpy(out.data() + 0x10, image_name, sizeof image_name);
    const uint64_t c = header_size;
    put_be(out, c + 0x00, compression_magic, 2);
    out[c + 0x02] = max_bits;
    put_be(out, c + 0x04, text.size(), 4);
    put_be(out, c + 0x0c, data.size(), 4);
    put_be(out, c + 0x10, text_start + text.size(), 4);
    // The sums cover the uncompressed sections, unlike the lengths above.
    put_be(out, c + 0x14, header_sum(fw.text), 2);
    put_be(out, c + 0x16, header_sum(fw.data), 2);
    put_be(out, c + 0x1c, fw.bss_offset, 4);
    put_be(out, c + 0x20, fw.bss_length, 4);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::optional<image_info> read_image_info(std::span<const uint8_t> image) {
    // The size test must come first, as the reads after it are unchecked.
    if (image.size() < text_start || get_be(image, 0, 4) != image_magic ||
        std::memcmp(image.data() + 0x10, image_name, sizeof image_name) != 0 ||
        get_be(image, header_size, 2) != compression_magic || image[header_size + 2] != max_bits) {
        return std::nullopt;
    }
    const uint64_t c = header_size;
    image_info info;
    info.text_length = static_cast<uint32_t>(get_be(image, c + 0x04, 4));
    info.data_length = static_cast<uint32_t>(get_be(image, c + 0x0c, 4));
    info.data_offset = static_cast<uint32_t>(get_be(image, c + 0x10, 4));
    info.text_sum = static_cast<uint16_t>(get_be(image, c + 0x14, 2));
    info.data_sum = static_cast<uint16_t>(get_be(image, c + 0x16, 2));
    info.bss_offset = static_cast<uint32_t>(get_be(image, c + 0x1c, 4));
    info.bss_length = static_cast<uint32_t>(get_be(image, c + 0x20, 4));
    return info;
}

std::vector<uint8_t> chain_images(const std::vector<std::vector<uint8_t>>& images) {
    std::vector<uint8_t> out;
    uint64_t previous = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const std::vector<uint8_t>& image = images[i];
        if (image.size() < header_size) {
            throw std::invalid_argument("an image of the chain is shorter than its header");
        }
        // Rounds up to the next boundary: a chain of 0x2345 bytes continues at 0x4000, and one of
        // exactly 0x2000 stays there.
        const uint64_t at = (out.size() + chain_alignment - 1) / chain_alignment * chain_alignment;
        out.resize(at, 0);
        out.insert(out.end(), image.begin(), image.end());
        // Clears a link the image may have brought along; it is filled in only if another image
        // follows.
        put_be(out, at + next_image_offset, 0, 4);
        if (i > 0) {
            put_be(out, previous + next_image_offset, at, 4);
        }
        previous = at;
    }
    return out;
}

boot_firmware default_boot_firmware() {
    boot_firmware fw;
    fw.text.resize(0x2000);
    for (size_t i = 0; i < fw.text.size(); ++i) {
        // The shifted term changes the pattern from one 256-byte block to the next, which would
        // otherwise repeat exactly.
        fw.text[i] = static_cast<uint8_t>((i * 7 + (i >> 8)) & 0xff);
    }
    // Identification: bytes 8 … 11 zero, 12 … 15 the image magic; the entry at 0xc0.
    put_be(fw.text, 8, image_magic, 8);
    const char banner[] = "torvel stand-in boot firmware";
    // Must follow the fill loop. The text and its closing zero take 0x10 to 0x2d, clear of the
    // entry.
    std::copy(std::begin(banner), std::end(banner), fw.text.begin() + 0x10);
    // The entry keeps the processor: "ba,a ." (a branch to itself), then a nop.
    put_be(fw.text, 0xc0, 0x3080000001000000, 8);
    fw.data.resize(0x800);
    for (size_t i = 0; i < fw.data.size(); ++i) {
        fw.data[i] = static_cast<uint8_t>(i % 13 == 0 ? 0 : i);
    }
    // Equals the data size, so the area starts right after the data.
    fw.bss_offset = 0x800;
    fw.bss_length = 0x1000;
    return fw;
}

}  // namespace pack
