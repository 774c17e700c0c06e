// The domain tables the SC writes for the firmware, from one board's description: the board's
// own chips and memory are the domain's only ones.
#include "sc/tables.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "sc/big_endian.h"

namespace sc {

namespace {

// Header of the component status array: its dimensions, which the firmware does not read.
constexpr uint32_t pda_header_slots = 0x00;
constexpr uint32_t pda_header_ports = 0x02;
constexpr uint32_t pda_header_descriptor = 0x04;

// The four status bytes run from 0x17 to 0x1a and the four sizes from 0x1c to 0x23, so a fifth
// bank would run past them; further ranges of a chip are left out.
constexpr unsigned memory_banks = 4;

constexpr uint64_t leaf_b_window = 0x60000000000;
constexpr uint64_t sram_in_window = 0x900000;
constexpr unsigned first_io_board = 6;
constexpr unsigned first_io_port = 0x18;

// The I/O SRAM's directory, then its areas, each 64-byte aligned.
constexpr uint32_t io_directory_room = 0x100;
constexpr uint32_t io_entry_count = 0x0c;
constexpr uint32_t io_first_entry = 0x10;
constexpr uint32_t io_entry_size = 16;
// Paired by index with the tables in io_sram_tables, so both lists must keep the same order. Seven
// characters leave the eighth key byte zero.
constexpr const char* io_keys[] = {"PTDESCA", "SLCINFO", "RETAINM"};

bool two_cores(uint16_t model) { return model == 0x18 || model == 0x19; }

// The result points into board.processors and is good only while that vector stays unchanged;
// nullptr means the index is not on the board.
const processor_desc* find_processor(const board_desc& board, unsigned index) {
    const auto it = std::find_if(board.processors.begin(), board.processors.end(),
                                 [&](const processor_desc& p) { return p.index == index; });
    return it == board.processors.end() ? nullptr : &*it;
}

// The processor of chip `chip` that describes it: its first core, or the second when the first
// is not on the board.
const processor_desc* chip_processor(const board_desc& board, unsigned chip) {
    // Chip 0 holds processor indexes 0 and 2, chip 1 holds 1 and 3.
    const processor_desc* core0 = find_processor(board, chip);
    return core0 != nullptr ? core0 : find_processor(board, chip + 2);
}

void put(std::vector<uint8_t>& v, uint32_t off, unsigned width, uint64_t value) {
    // A field may end exactly at the table's end: 8 bytes at 0x1ff8 fit a 0x2000-byte table, at
    // 0x1ff9 they throw.
    if (off + width > v.size()) {
        throw std::logic_error("table field outside its table");
    }
    store_be(v.data() + off, width, value);
}

// Ports 0..3 of a tandrel slot are the slot-0 processors, 8 and 9 the slot-1 agents, which the
// descriptor keeps as port records 4 and 5; bit 2 marks a second core, which shares its first
// core's record.
unsigned ldd_port_of(uint16_t aid) { return (aid & 0x8) != 0 ? 4 + (aid & 1) : (aid & 3); }
// Agent 5 gives port record 1, core 1; agent 9 gives port record 5, core 0. Bits above bit 3 do
// not matter to either function.
unsigned ldd_core_of(uint16_t aid) { return (aid >> 2) & 1; }

// 0x100 stays 0x100, while 0xfd10 becomes 0xfd40.
uint32_t align64(uint32_t v) { return (v + 0x3f) & ~0x3fu; }

void fill_slices(std::vector<uint8_t>& v, uint32_t at, const board_desc& board) {
    if (board.node >= table_slots || board.memory.empty()) {
        return;
    }
    uint64_t lo = UINT64_MAX;
    uint64_t hi = 0;
    for (const memory_desc& m : board.memory) {
        // The span covers gaps too: ranges 0 to 0x40000000 and 0x80000000 to 0xc0000000 give base
        // 0 and size 0xc0000000.
        if (m.controller) {
            lo = std::min(lo, m.base);
            hi = std::max(hi, m.base + m.size);
        }
    }
    // hi still zero means that no range with a controller raised it, so lo is still UINT64_MAX and
    // must be replaced as well.
    if (hi == 0) {
        lo = board.memory[0].base;
        hi = lo + board.memory[0].size;
    }
    const uint32_t rec = at + board.node * slice_record_size;
    put(v, rec + slice::valid, 1, 1);
    put(v, rec + slice::base, 8, lo);
    put(v, rec + slice::size, 8, hi - lo);
}

}  // namespace

std::vector<uint8_t> ioc_slice_record(const board_desc& board, uint16_t cpu_aid, uint16_t ioc_aid) {
    std::vector<uint8_t> v(ioc_slice_record_size, 0);
    put(v, 0x00, 8, ioc_slice_magic);
    put(v, 0x08, 2, cpu_aid);
    put(v, 0x0a, 2, ioc_aid);
    put(v, 0x0c, 2, board.node);
    put(v, 0x0e, 2, board.node + 1u);
    return v;
}

const ldd::shape& ldd::shape_of(uint8_t version) { return version < 2 ? v1 : v2; }

uint32_t ldd::port_record(uint8_t version, unsigned slot, unsigned port) {
    const shape& s = shape_of(version);
    // Version 1, slot 1, port 2: 0x06 + 0x54 + 2 * 0x0e = 0x76.
    return ports + slot * s.slot_size + port * s.port_size;
}

bool has_chip(const board_desc& board, unsigned chip) {
    return chip_processor(board, chip) != nullptr;
}

void fill_port_descriptor(std::span<uint8_t> out, const board_desc& board, unsigned chip) {
    const processor_desc* cpu = chip_processor(board, chip);
    // Nothing is written for an absent chip or a short buffer. Otherwise only the set fields are
    // stored, so the caller hands in zeroed bytes.
    if (cpu == nullptr || out.size() < port_descriptor_size) {
        return;
    }
    uint8_t* d = out.data();
    d[spd::pstat] = 1;
    d[spd::ptype] = two_cores(cpu->model) ? ptype_dual : ptype_single;
    // The model lands in bits 47:32: 0x18 is stored as 0x0000001800000000.
    store_be(d + spd::version_reg, 8, uint64_t{cpu->model} << 32);
    d[spd::agent] = find_processor(board, chip) != nullptr ? 1 : 0;
    d[spd::btype] = btype_processor_board;
    d[spd::agent1] = find_processor(board, chip + 2) != nullptr ? 1 : 0;
    unsigned bank = 0;
    for (const memory_desc& m : board.memory) {
        if (m.controller == chip && bank < memory_banks) {
            d[spd::bank_stat + bank] = 1;
            // Sizes are in MB, so 1 GB is 0x400. The clamp comes before the 16-bit store, which
            // would otherwise drop the high bits of a larger size.
            store_be(d + spd::bank_size + 2 * bank, 2, std::min<uint64_t>(m.size >> 20, 0xffff));
            ++bank;
        }
    }
}

std::vector<uint8_t> component_status_array(const board_desc& board) {
    std::vector<uint8_t> v(pda_size, 0);
    put(v, pda_header_slots, 2, table_slots);
    put(v, pda_header_ports, 2, table_ports);
    put(v, pda_header_descriptor, 2, port_descriptor_size);
    // A node outside the table leaves just the header filled in, and remote agents are skipped as
    // well.
    if (board.node >= table_slots) {
        return v;
    }
    for (unsigned chip = 0; chip < 2; ++chip) {
        const processor_desc* cpu = chip_processor(board, chip);
        if (cpu == nullptr) {
            continue;
        }
        // The low five bits of the agent id are the port. Node 1 with agent 0x21 gives 0x10 + (32
        // + 1) * 0x70 = 0xe80.
        const uint32_t off =
            pda_header_size + (board.node * table_ports + (cpu->aid & 0x1f)) * port_descriptor_size;
        fill_port_descriptor(std::span(v).subspan(off, port_descriptor_size), board, chip);
    }
    // A remote agent's chip: present, a processor, none of its cores in this run, its banks.
    for (const memory_desc& m : board.memory) {
        // The stores below go through a raw pointer without put's bounds check, so the slot is
        // checked here; the port is below 32 by its mask.
        if (!m.agent || (*m.agent >> 5) >= table_slots) {
            continue;
        }
        const uint16_t aid = *m.agent;
        const uint32_t off =
            pda_header_size + ((aid >> 5) * table_ports + (aid & 0x1f)) * port_descriptor_size;
        uint8_t* d = v.data() + off;
        d[spd::pstat] = 1;
        d[spd::ptype] = ptype_single;
        d[spd::btype] = btype_processor_board;
        for (unsigned bank = 0; bank < memory_banks; ++bank) {
            // Several ranges of one agent reach the same descriptor, and each takes the first bank
            // still free; once four are taken, the range is left out.
            if (d[spd::bank_stat + bank] == 0) {
                d[spd::bank_stat + bank] = 1;
                store_be(d + spd::bank_size + 2 * bank, 2,
                         std::min<uint64_t>(m.size >> 20, 0xffff));
                break;
            }
        }
    }
    return v;
}

std::vector<uint8_t> slice_records(const board_desc& board) {
    std::vector<uint8_t> v(slice_records_size, 0);
    fill_slices(v, 0, board);
    return v;
}

std::vector<uint8_t> domain_descriptor(const board_desc& board) {
    std::vector<uint8_t> v(domain_descriptor_size, 0);
    const uint8_t version = board.ldd_version;
    put(v, ldd::version, 1, version);
    if (board.node >= table_slots) {
        return v;
    }
    for (const auto& p : board.processors) {
        const uint32_t rec = ldd::port_record(version, board.node, ldd_port_of(p.aid));
        put(v, rec + ldd::port_ptype, 1, two_cores(p.model) ? ptype_dual : ptype_single);
        // Both cores of a chip share the record, so the earlier core's bit is kept by the OR: the
        // first alone gives 0x01, both give 0x11.
        put(v, rec + ldd::port_cstat, 1,
            v[rec + ldd::port_cstat] | (1u << (4 * ldd_core_of(p.aid))));
        // Version 1 records are 0x0e bytes long, so a store at 0x10 would land in the next port's
        // record.
        if (version >= 2) {
            put(v, rec + ldd::port_impl, 2, p.model);
        }
    }
    fill_slices(v, ldd::shape_of(version).slices, board);
    return v;
}

uint64_t io_sram_address(const board_desc& board) {
    const uint64_t port = first_io_port + 2 * (board.isrm_board - first_io_board);
    // The port fills bits 37:33, just below the node. Node 0 and I/O board 6 give port 0x18 and
    // address 0x63000900000.
    return (leaf_b_window | uint64_t{board.node} << 38 | port << 33) + sram_in_window;
}

std::vector<uint8_t> io_sram_tables(const board_desc& board) {
    const std::vector<uint8_t> tables[] = {component_status_array(board), slice_records(board),
                                           std::vector<uint8_t>(retained_memory_size, 0)};
    std::vector<uint8_t> v(io_directory_room, 0);
    const std::string_view magic = "TOCSRAM";
    std::copy(magic.begin(), magic.end(), v.begin());
    // The directory stores the count less one, so three entries give 2.
    put(v, io_entry_count, 4, std::size(io_keys) - 1);
    for (size_t i = 0; i < std::size(io_keys); ++i) {
        const uint32_t entry = io_first_entry + io_entry_size * i;
        // The areas start at 0x100, 0xfd40 and 0xff00, and the image ends at 0x10000.
        const uint32_t offset = align64(static_cast<uint32_t>(v.size()));
        const std::string_view key = io_keys[i];
        std::copy(key.begin(), key.end(), v.begin() + entry);
        put(v, entry + 8, 4, tables[i].size());
        put(v, entry + 12, 4, offset);
        // Zero padding up to the aligned offset comes first, so that the appended table starts
        // where its entry says.
        v.resize(offset, 0);
        v.insert(v.end(), tables[i].begin(), tables[i].end());
    }
    return v;
}

}  // namespace sc
