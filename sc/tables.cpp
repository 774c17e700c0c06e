// The domain tables the SC writes for the firmware, from one board's description: the board's
// own chips and memory are the domain's only ones.
#include "sc/tables.h"

#include <algorithm>
#include <stdexcept>

#include "sc/big_endian.h"

namespace sc {

namespace {

// Header of the component status array: its dimensions, which the firmware does not read.
constexpr uint32_t pda_header_slots = 0x00;
constexpr uint32_t pda_header_ports = 0x02;
constexpr uint32_t pda_header_descriptor = 0x04;

constexpr unsigned memory_banks = 4;

bool two_cores(uint16_t model) { return model == 0x18 || model == 0x19; }

const processor_desc* find_processor(const board_desc& board, unsigned index) {
    const auto it = std::find_if(board.processors.begin(), board.processors.end(),
                                 [&](const processor_desc& p) { return p.index == index; });
    return it == board.processors.end() ? nullptr : &*it;
}

// The processor of chip `chip` that describes it: its first core, or the second when the first
// is not on the board.
const processor_desc* chip_processor(const board_desc& board, unsigned chip) {
    const processor_desc* core0 = find_processor(board, chip);
    return core0 != nullptr ? core0 : find_processor(board, chip + 2);
}

void put(std::vector<uint8_t>& v, uint32_t off, unsigned width, uint64_t value) {
    if (off + width > v.size()) {
        throw std::logic_error("table field outside its table");
    }
    store_be(v.data() + off, width, value);
}

// Ports 0..3 of a tandrel slot are the slot-0 processors, 8 and 9 the slot-1 agents, which the
// descriptor keeps as port records 4 and 5; bit 2 marks a second core, which shares its first
// core's record.
unsigned ldd_port_of(uint16_t aid) { return (aid & 0x8) != 0 ? 4 + (aid & 1) : (aid & 3); }
unsigned ldd_core_of(uint16_t aid) { return (aid >> 2) & 1; }

void fill_slices(std::vector<uint8_t>& v, uint32_t at, const board_desc& board) {
    if (board.node >= table_slots || board.memory.empty()) {
        return;
    }
    const uint32_t rec = at + board.node * slice_record_size;
    put(v, rec + slice::valid, 1, 1);
    put(v, rec + slice::base, 8, board.memory[0].base);
    put(v, rec + slice::size, 8, board.memory[0].size);
}

}  // namespace

const ldd::shape& ldd::shape_of(uint8_t version) { return version < 2 ? v1 : v2; }

uint32_t ldd::port_record(uint8_t version, unsigned slot, unsigned port) {
    const shape& s = shape_of(version);
    return ports + slot * s.slot_size + port * s.port_size;
}

bool has_chip(const board_desc& board, unsigned chip) {
    return chip_processor(board, chip) != nullptr;
}

void fill_port_descriptor(std::span<uint8_t> out, const board_desc& board, unsigned chip) {
    const processor_desc* cpu = chip_processor(board, chip);
    if (cpu == nullptr || out.size() < port_descriptor_size) {
        return;
    }
    uint8_t* d = out.data();
    d[spd::pstat] = 1;
    d[spd::ptype] = two_cores(cpu->model) ? ptype_dual : ptype_single;
    store_be(d + spd::version_reg, 8, uint64_t{cpu->model} << 32);
    d[spd::agent] = find_processor(board, chip) != nullptr ? 1 : 0;
    d[spd::btype] = btype_processor_board;
    d[spd::agent1] = find_processor(board, chip + 2) != nullptr ? 1 : 0;
    if (chip != 0) {
        return;
    }
    for (size_t bank = 0; bank < std::min<size_t>(board.memory.size(), memory_banks); ++bank) {
        d[spd::bank_stat + bank] = 1;
        store_be(d + spd::bank_size + 2 * bank, 2,
                 std::min<uint64_t>(board.memory[bank].size >> 20, 0xffff));
    }
}

std::vector<uint8_t> component_status_array(const board_desc& board) {
    std::vector<uint8_t> v(pda_size, 0);
    put(v, pda_header_slots, 2, table_slots);
    put(v, pda_header_ports, 2, table_ports);
    put(v, pda_header_descriptor, 2, port_descriptor_size);
    if (board.node >= table_slots) {
        return v;
    }
    for (unsigned chip = 0; chip < 2; ++chip) {
        const processor_desc* cpu = chip_processor(board, chip);
        if (cpu == nullptr) {
            continue;
        }
        const uint32_t off =
            pda_header_size + (board.node * table_ports + (cpu->aid & 0x1f)) * port_descriptor_size;
        fill_port_descriptor(std::span(v).subspan(off, port_descriptor_size), board, chip);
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
        put(v, rec + ldd::port_cstat, 1,
            v[rec + ldd::port_cstat] | (1u << (4 * ldd_core_of(p.aid))));
        if (version >= 2) {
            put(v, rec + ldd::port_impl, 2, p.model);
        }
    }
    fill_slices(v, ldd::shape_of(version).slices, board);
    return v;
}

}  // namespace sc
