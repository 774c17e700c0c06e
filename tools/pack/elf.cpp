/*
 * Turns an ELF file into the boot firmware's text, data and uninitialised area. The program
 * headers are read through a bounds-checked reader that handles both byte orders, and each
 * loadable segment's bytes are copied out. The segments are then sorted by address, split by their
 * executable flag and joined into one block per group. The sort has to come first, because the
 * joining step takes the first segment's address as the base of its group.
 */
#include "tools/pack/elf.h"

#include <algorithm>
#include <stdexcept>

namespace pack {

namespace {

constexpr uint32_t pt_load = 1;
constexpr uint32_t pf_x = 1;
constexpr uint32_t pf_w = 2;
// How far the boot firmware's mappings reach: 512 KB of text, 4 MB of data.
constexpr uint64_t text_room = 0x80000;
constexpr uint64_t data_room = 0x400000;

class reader {
public:
    reader(std::span<const uint8_t> bytes, bool big) : bytes_(bytes), big_(big) {}
    // Testing at first keeps the subtraction from wrapping, so a huge offset taken from the file
    // is refused as well.
    uint64_t get(uint64_t at, unsigned width) const {
        if (at > bytes_.size() || width > bytes_.size() - at) {
            throw std::invalid_argument("ELF file ends inside its headers");
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            // Bytes are taken from the most significant down: the little-endian pair 34 12 is read
            // from its second byte and gives 0x1234.
            const uint8_t b = bytes_[at + (big_ ? i : width - 1 - i)];
            v = v << 8 | b;
        }
        return v;
    }

private:
    std::span<const uint8_t> bytes_;
    bool big_;
};

// Lays segments out by address from the first one's.
std::vector<uint8_t> lay_out(const std::vector<const elf_segment*>& segs, uint64_t room,
                             const char* what, uint64_t& mem_end) {
    std::vector<uint8_t> out;
    mem_end = 0;
    if (segs.empty()) {
        return out;
    }
    const uint64_t base = segs.front()->vaddr;
    for (const elf_segment* s : segs) {
        // Cannot wrap as long as segs is sorted by address.
        const uint64_t at = s->vaddr - base;
        if (at > room || s->mem_size > room - at) {
            throw std::invalid_argument(std::string("the ELF file's ") + what +
                                        " segments span more than the boot firmware's room");
        }
        // The block only grows, and only as far as file bytes reach. A gap between segments
        // becomes zeros, while memory after the last file byte shows up in mem_end alone.
        if (out.size() < at + s->file_size) {
            out.resize(at + s->file_size, 0);
        }
        std::copy(s->bytes.begin(), s->bytes.end(), out.begin() + static_cast<long>(at));
        mem_end = std::max(mem_end, at + s->mem_size);
    }
    return out;
}

}  // namespace

std::vector<elf_segment> read_load_segments(std::span<const uint8_t> file) {
    if (file.size() < 16 || file[0] != 0x7f || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
        throw std::invalid_argument("not an ELF file");
    }
    if ((file[4] != 1 && file[4] != 2) || (file[5] != 1 && file[5] != 2)) {
        throw std::invalid_argument("ELF file of an unknown class or byte order");
    }
    const bool wide = file[4] == 2;
    const reader r(file, file[5] == 2);
    const uint64_t phoff = wide ? r.get(0x20, 8) : r.get(0x1c, 4);
    const uint64_t phentsize = wide ? r.get(0x36, 2) : r.get(0x2a, 2);
    const uint64_t phnum = wide ? r.get(0x38, 2) : r.get(0x2c, 2);
    // A larger entry size is accepted, since it serves as the stride; a smaller one would make the
    // fields of neighbouring entries overlap.
    if (phentsize < (wide ? 0x38u : 0x20u)) {
        throw std::invalid_argument("ELF program headers are too small");
    }
    std::vector<elf_segment> out;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t h = phoff + i * phentsize;
        if (r.get(h, 4) != pt_load) {
            continue;
        }
        elf_segment s{};
        uint64_t offset = 0;
        uint64_t flags = 0;
        // The two classes order their fields differently: the flags follow the type in a 64-bit
        // header but come near the end of a 32-bit one.
        if (wide) {
            flags = r.get(h + 4, 4);
            offset = r.get(h + 8, 8);
            s.vaddr = r.get(h + 0x10, 8);
            s.file_size = r.get(h + 0x20, 8);
            s.mem_size = r.get(h + 0x28, 8);
        } else {
            offset = r.get(h + 4, 4);
            s.vaddr = r.get(h + 8, 4);
            s.file_size = r.get(h + 0x10, 4);
            s.mem_size = r.get(h + 0x14, 4);
            flags = r.get(h + 0x18, 4);
        }
        if (offset > file.size() || s.file_size > file.size() - offset) {
            throw std::invalid_argument("an ELF segment runs past the end of the file");
        }
        // The size of the uninitialised area is later found by subtraction, which relies on this
        // to stay non-negative.
        if (s.mem_size < s.file_size) {
            throw std::invalid_argument("an ELF segment holds more file bytes than memory");
        }
        s.executable = (flags & pf_x) != 0;
        s.writable = (flags & pf_w) != 0;
        s.bytes.assign(file.begin() + static_cast<long>(offset),
                       file.begin() + static_cast<long>(offset + s.file_size));
        out.push_back(std::move(s));
    }
    if (out.empty()) {
        throw std::invalid_argument("the ELF file has no loadable segment");
    }
    return out;
}

boot_firmware boot_firmware_from_elf(std::span<const uint8_t> file) {
    std::vector<elf_segment> segs = read_load_segments(file);
    std::sort(segs.begin(), segs.end(),
              [](const elf_segment& a, const elf_segment& b) { return a.vaddr < b.vaddr; });
    // Both lists point into segs, which must therefore not change until the layout is done.
    std::vector<const elf_segment*> text;
    std::vector<const elf_segment*> data;
    for (const elf_segment& s : segs) {
        (s.executable ? text : data).push_back(&s);
    }
    if (text.empty()) {
        throw std::invalid_argument("the ELF file has no executable segment");
    }
    boot_firmware fw;
    uint64_t text_end = 0;
    uint64_t data_end = 0;
    fw.text = lay_out(text, text_room, "text", text_end);
    fw.data = lay_out(data, data_room, "data", data_end);
    fw.bss_offset = static_cast<uint32_t>(fw.data.size());
    // For one data segment with 0x200 file bytes and 0x300 bytes of memory, the offset is 0x200
    // and the length 0x100. With no data segments both are 0.
    fw.bss_length = static_cast<uint32_t>(data_end - fw.data.size());
    return fw;
}

}  // namespace pack
