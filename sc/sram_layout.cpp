// The SRAM builder: places every area of a board one after another behind the tag directory,
// 64-byte aligned, and fills in what the firmware expects to find in them.
#include "sc/sram_layout.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

#include "sc/big_endian.h"
#include "sc/tables.h"

namespace sc {

namespace {

constexpr uint32_t area_align = 0x40;
// The directory's own room: header and up to 62 entries, far more than a board needs.
constexpr uint32_t directory_room = 0x400;
constexpr uint32_t entry_size = tag_directory::entry_size;
constexpr uint32_t entry_count_offset = tag_directory::count;
constexpr uint32_t first_entry = tag_directory::first_entry;

// The upper half of the SRAM is the download buffer; the space between the last area and it
// stays free for the domain tables.
constexpr uint32_t download_offset = 0x40000;
constexpr uint32_t download_size = sram_size - download_offset;

struct cpu_area_size {
    cpu_area area;
    uint32_t size;
};
// Per-processor areas in directory order. The saved-state record is 0xb10 bytes and the
// debugger area is used up to 0x738; the stack is the firmware's only stack.
constexpr std::array<cpu_area_size, 8> cpu_area_sizes{{
    {cpu_area::dcb, 0x100},
    {cpu_area::console, 0x4000},
    {cpu_area::stack, 0x2000},
    {cpu_area::mailbox, 0x200},
    {cpu_area::xir_command, 0x40},
    {cpu_area::saved_state, 0xc00},
    {cpu_area::debugger, 0x800},
    {cpu_area::xco, 0x500},  // one 0x28-byte memory-controller record per port
}};

constexpr uint32_t board_config_size = 0x100;  // "CPUBSPD"

// Console record: the firmware uses four header words; the ring follows the 0x40-byte header.
constexpr uint32_t con_ring_base = console_record::ring_base;
constexpr uint32_t con_ring_limit = console_record::ring_limit;
constexpr uint32_t con_rdptr = console_record::rdptr;
constexpr uint32_t con_wrptr = console_record::wrptr;
constexpr uint32_t con_header_size = console_record::header_size;

// Mailbox: a five-entry directory, then the messages, each 8-byte aligned.
struct mailbox_message {
    const char* key;
    uint32_t size;
};
constexpr std::array<mailbox_message, 5> mailbox_messages{{
    {"MEMFAIL", 0x88},
    {"XCLFAIL", 0xc2},
    {"ECHFAIL", 0x0c},  // count, two sides, two J numbers
    {"NVRINFO", 0x11},  // three link reports, three node ids, mode
    {"SSMINFO", 0x13},  // failed count and 18 node states
}};
constexpr uint32_t mbx_init = 0x08;
constexpr uint32_t mbx_last = 0x09;
constexpr uint32_t mbx_messages = 0x60;

uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

class builder {
public:
    builder() { out_.bytes.assign(sram_size, 0); }

    // Appends an area behind the previous one.
    uint32_t add(std::string key, uint32_t size) {
        return place(std::move(key), align_up(next_, area_align), size);
    }

    uint32_t place(std::string key, uint32_t offset, uint32_t size) {
        if (offset < next_ || offset + size > sram_size) {
            throw std::logic_error(fmt::format("SRAM area {} does not fit", key));
        }
        out_.areas.push_back({std::move(key), offset, size});
        next_ = offset + size;
        return offset;
    }

    void put(uint32_t offset, unsigned width, uint64_t value) {
        store_be(&out_.bytes[offset], width, value);
    }

    void put_bytes(uint32_t offset, const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), out_.bytes.begin() + offset);
    }

    std::span<uint8_t> span(uint32_t offset, uint32_t size) {
        return std::span(out_.bytes).subspan(offset, size);
    }

    void put_key(uint32_t offset, std::string_view key) {
        std::copy(key.begin(), key.end(), out_.bytes.begin() + offset);
    }

    // Writes the directory: magic, N = entries - 1, one entry per area.
    sram_layout finish() {
        if (first_entry + entry_size * out_.areas.size() > directory_room) {
            throw std::logic_error("SRAM directory overflows its room");
        }
        put_key(0, "TOCSRAM");
        put(entry_count_offset, 4, out_.areas.size() - 1);
        uint32_t e = first_entry;
        for (const auto& a : out_.areas) {
            put_key(e, a.key);
            put(e + tag_directory::entry_area_size, 4, a.size);
            put(e + tag_directory::entry_area_offset, 4, a.offset);
            e += entry_size;
        }
        return std::move(out_);
    }

private:
    sram_layout out_;
    uint32_t next_ = directory_room;
};

void fill_console(builder& b, uint32_t off, uint32_t size) {
    b.put(off + con_ring_base, 4, con_header_size);
    b.put(off + con_ring_limit, 4, size);
    b.put(off + con_rdptr, 4, con_header_size);
    b.put(off + con_wrptr, 4, con_header_size);
}

void fill_mailbox(builder& b, uint32_t off) {
    b.put_key(off, "POSTMBX");
    b.put(off + mbx_init, 1, 1);
    b.put(off + mbx_last, 1, mailbox_messages.size() - 1);
    uint32_t msg = align_up(off + mbx_messages, 8);
    uint32_t e = off + first_entry;
    for (const auto& m : mailbox_messages) {
        b.put_key(e, m.key);
        b.put(e + 8, 4, m.size);
        b.put(e + 12, 4, msg);
        msg = align_up(msg + m.size, 8);
        e += entry_size;
    }
}

}  // namespace

std::string cpu_area_key(cpu_area area, unsigned index) {
    static constexpr std::array<const char*, 4> prefix{"CPU0", "CPU1", "P0C1", "P1C1"};
    if (index >= prefix.size()) {
        throw std::out_of_range(fmt::format("processor index {} outside 0..3", index));
    }
    const std::string p = prefix[index];
    switch (area) {
        case cpu_area::dcb:
            return p + "DCB";
        case cpu_area::console:
            return p + "CON";
        case cpu_area::stack:
            return p + "STK";
        case cpu_area::mailbox:
            return index < 2 ? fmt::format("PST{}MBX", index) : p + "MBX";
        case cpu_area::xir_command:
            return fmt::format("XIR{}CMD", index);
        case cpu_area::saved_state:
            return p + "XIR";
        case cpu_area::debugger:
            return p + "DBG";
        case cpu_area::xco:
            return p + "XCO";
    }
    throw std::out_of_range("unknown processor area");
}

std::string port_descriptor_key(unsigned index) { return fmt::format("PRT{}SPD", index & 1); }

const sram_area* sram_layout::find(std::string_view key) const {
    const auto it =
        std::find_if(areas.begin(), areas.end(), [&](const sram_area& a) { return a.key == key; });
    return it == areas.end() ? nullptr : &*it;
}

uint64_t sram_layout::address(std::string_view key) const {
    const sram_area* a = find(key);
    if (a == nullptr) {
        throw std::out_of_range(fmt::format("no SRAM area {}", key));
    }
    return sram_base + a->offset;
}

std::optional<uint64_t> sram_layout::mailbox_message(unsigned cpu, std::string_view key) const {
    const sram_area* mbx = cpu < 4 ? find(cpu_area_key(cpu_area::mailbox, cpu)) : nullptr;
    if (mbx == nullptr || mbx->offset + mbx_messages > bytes.size()) {
        return std::nullopt;
    }
    const uint32_t last = bytes[mbx->offset + mbx_last];
    for (uint32_t i = 0; i <= last && first_entry + (i + 1) * entry_size <= mbx_messages; ++i) {
        const uint32_t e = mbx->offset + first_entry + i * entry_size;
        std::string name(reinterpret_cast<const char*>(&bytes[e]), 8);
        name = name.substr(0, name.find('\0'));
        if (name == key) {
            uint32_t off = 0;
            for (unsigned b = 0; b < 4; ++b) {
                off = off << 8 | bytes[e + tag_directory::entry_area_offset + b];
            }
            return sram_base + off;
        }
    }
    return std::nullopt;
}

sram_layout build_sram(const board_desc& board) {
    std::vector<processor_desc> cpus = board.processors;
    std::sort(cpus.begin(), cpus.end(),
              [](const processor_desc& a, const processor_desc& c) { return a.index < c.index; });
    const bool tandrel = board.platform == 3;

    builder b;
    for (const auto& p : cpus) {
        for (const auto& [area, size] : cpu_area_sizes) {
            if (area == cpu_area::xco && !tandrel) {
                continue;
            }
            const uint32_t off = b.add(cpu_area_key(area, p.index), size);
            if (area == cpu_area::console) {
                fill_console(b, off, size);
            } else if (area == cpu_area::mailbox) {
                fill_mailbox(b, off);
            }
        }
    }
    for (unsigned chip = 0; chip < 2; ++chip) {
        if (has_chip(board, chip)) {
            const uint32_t off = b.add(port_descriptor_key(chip), port_descriptor_size);
            fill_port_descriptor(b.span(off, port_descriptor_size), board, chip);
        }
    }
    if (tandrel) {
        b.put_bytes(b.add("TDRLLDD", domain_descriptor_size), domain_descriptor(board));
    } else {
        b.add("CPUBSPD", board_config_size);
        b.add("BDSLCIN", slice_records_size);
    }
    b.place("DLDBUFR", download_offset, download_size);
    return b.finish();
}

}  // namespace sc
