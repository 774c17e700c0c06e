// The SRAM builder: places every area of a board one after another behind the tag directory,
// 64-byte aligned, and fills in what the firmware expects to find in them.
#include "sc/sram_layout.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "sc/big_endian.h"

namespace sc {

namespace {

constexpr uint32_t area_align = 0x40;
// The directory's own room: header and up to 62 entries, far more than a board needs.
constexpr uint32_t directory_room = 0x400;
constexpr uint32_t entry_size = 16;
constexpr uint32_t entry_count_offset = 0x0c;
constexpr uint32_t first_entry = 0x10;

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

constexpr uint32_t port_descriptor_size = 0x70;
constexpr uint32_t board_config_size = 0x100;        // "CPUBSPD"
constexpr uint32_t board_slices_size = 0x1b0;        // "BDSLCIN": 18 slot records of 0x18 bytes
constexpr uint32_t domain_descriptor_size = 0x2000;  // "TDRLLDD"

// Console record: the firmware uses four header words; the ring follows the 0x40-byte header.
constexpr uint32_t con_ring_base = 0x1c;
constexpr uint32_t con_ring_limit = 0x20;
constexpr uint32_t con_rdptr = 0x24;
constexpr uint32_t con_wrptr = 0x28;
constexpr uint32_t con_header_size = 0x40;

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

// Port descriptor fields.
constexpr uint32_t spd_pstat = 0x05;
constexpr uint32_t spd_ptype = 0x06;
constexpr uint32_t spd_version = 0x08;
constexpr uint32_t spd_agent = 0x14;
constexpr uint32_t spd_btype = 0x15;
constexpr uint32_t spd_bank_stat = 0x17;
constexpr uint32_t spd_bank_size = 0x1c;
constexpr uint32_t spd_agent1 = 0x29;
constexpr uint8_t ptype_single = 0x01;
constexpr uint8_t ptype_dual = 0x15;
constexpr uint8_t btype_processor_board = 0x01;

// Domain descriptor (structure version 2): port records per slot and the slice records.
constexpr uint32_t ldd_version = 0x04;
constexpr uint32_t ldd_ports = 0x06;
constexpr uint32_t ldd_slot_size = 0x138;
constexpr uint32_t ldd_port_size = 0x34;
constexpr uint32_t ldd_slices = 0x15f8;
constexpr uint32_t ldd_port_ptype = 0x00;
constexpr uint32_t ldd_port_cstat = 0x01;
constexpr uint32_t ldd_port_impl = 0x10;
constexpr uint32_t slice_size = 0x18;
constexpr uint32_t slice_valid = 0x01;
constexpr uint32_t slice_base = 0x08;
constexpr uint32_t slice_length = 0x10;
constexpr unsigned max_slots = 18;

bool two_cores(uint16_t model) {
    return model == 0x18 || model == 0x19;
}

uint32_t align_up(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

const processor_desc* find_processor(const board_desc& board, unsigned index) {
    for (const auto& p : board.processors) {
        if (p.index == index) {
            return &p;
        }
    }
    return nullptr;
}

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

    uint8_t get(uint32_t offset) const { return out_.bytes[offset]; }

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
            put(e + 8, 4, a.size);
            put(e + 12, 4, a.offset);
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

// The port descriptor of chip `chip` (0 or 1): its processor and cores; the board's memory
// banks belong to chip 0's memory controller.
void fill_port_descriptor(builder& b, uint32_t off, const board_desc& board, unsigned chip) {
    const processor_desc* core0 = find_processor(board, chip);
    const processor_desc* core1 = find_processor(board, chip + 2);
    const uint16_t model = (core0 != nullptr ? core0 : core1)->model;
    b.put(off + spd_pstat, 1, 1);
    b.put(off + spd_ptype, 1, two_cores(model) ? ptype_dual : ptype_single);
    b.put(off + spd_version, 8, uint64_t{model} << 32);
    b.put(off + spd_agent, 1, core0 != nullptr ? 1 : 0);
    b.put(off + spd_btype, 1, btype_processor_board);
    b.put(off + spd_agent1, 1, core1 != nullptr ? 1 : 0);
    if (chip != 0) {
        return;
    }
    for (size_t bank = 0; bank < std::min<size_t>(board.memory.size(), 4); ++bank) {
        b.put(off + spd_bank_stat + bank, 1, 1);
        b.put(off + spd_bank_size + 2 * bank, 2,
              std::min<uint64_t>(board.memory[bank].size >> 20, 0xffff));
    }
}

// The domain descriptor of the tandrel platform, version 2: the board's own port records and
// its slice (the first memory range).
void fill_domain_descriptor(builder& b, uint32_t off, const board_desc& board) {
    b.put(off + ldd_version, 1, 2);
    if (board.node >= max_slots) {
        return;
    }
    for (const auto& p : board.processors) {
        // Ports 0..3 are the slot-0 processors, 8 and 9 the slot-1 agents; bit 2 marks a
        // second core, which shares its first core's record.
        const unsigned port = (p.aid & 0x8) != 0 ? 4 + (p.aid & 1) : (p.aid & 3);
        const unsigned core = (p.aid >> 2) & 1;
        const uint32_t rec = off + ldd_ports + board.node * ldd_slot_size + port * ldd_port_size;
        const uint8_t cstat = b.get(rec + ldd_port_cstat);
        b.put(rec + ldd_port_ptype, 1, two_cores(p.model) ? ptype_dual : ptype_single);
        b.put(rec + ldd_port_cstat, 1, cstat | (1u << (4 * core)));
        b.put(rec + ldd_port_impl, 2, p.model);
    }
    if (!board.memory.empty()) {
        const uint32_t slice = off + ldd_slices + board.node * slice_size;
        b.put(slice + slice_valid, 1, 1);
        b.put(slice + slice_base, 8, board.memory[0].base);
        b.put(slice + slice_length, 8, board.memory[0].size);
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

std::string port_descriptor_key(unsigned index) {
    return fmt::format("PRT{}SPD", index & 1);
}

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
        if (find_processor(board, chip) != nullptr || find_processor(board, chip + 2) != nullptr) {
            fill_port_descriptor(b, b.add(port_descriptor_key(chip), port_descriptor_size), board,
                                 chip);
        }
    }
    if (tandrel) {
        fill_domain_descriptor(b, b.add("TDRLLDD", domain_descriptor_size), board);
    } else {
        b.add("CPUBSPD", board_config_size);
        b.add("BDSLCIN", board_slices_size);
    }
    b.place("DLDBUFR", download_offset, download_size);
    return b.finish();
}

}  // namespace sc
