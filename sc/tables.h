// The SC's descriptions of the domain, built from the board description: port descriptors, the
// component status array, slice records and the tandrel domain descriptor. Each is returned as
// the bytes the firmware reads (big-endian); the SRAM layout places them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sc/board.h"

namespace sc {

inline constexpr unsigned table_slots = 18;        // slots of the domain
inline constexpr unsigned table_ports = 32;        // system-bus ports of a slot
inline constexpr unsigned ldd_ports_per_slot = 6;  // port records of a slot in the descriptor

inline constexpr uint32_t port_descriptor_size = 0x70;
inline constexpr uint32_t pda_header_size = 0x10;
inline constexpr uint32_t pda_size =
    pda_header_size + table_slots * table_ports * port_descriptor_size;
inline constexpr uint32_t slice_record_size = 0x18;
inline constexpr uint32_t slice_records_size = table_slots * slice_record_size;
inline constexpr uint32_t domain_descriptor_size = 0x2000;

// Port descriptor fields.
namespace spd {
inline constexpr uint32_t pstat = 0x05;
inline constexpr uint32_t ptype = 0x06;
inline constexpr uint32_t version_reg = 0x08;
inline constexpr uint32_t agent = 0x14;
inline constexpr uint32_t btype = 0x15;
inline constexpr uint32_t bank_stat = 0x17;  // u8 per bank
inline constexpr uint32_t bank_size = 0x1c;  // u16 per bank, in MB
inline constexpr uint32_t agent1 = 0x29;
}  // namespace spd

// Domain descriptor: version byte, port records (slot, port) and where the slice records lie,
// per structure version.
namespace ldd {
inline constexpr uint32_t version = 0x04;
inline constexpr uint32_t ports = 0x06;
inline constexpr uint32_t port_ptype = 0x00;
inline constexpr uint32_t port_cstat = 0x01;  // bits 3:0 first core, 7:4 second core
inline constexpr uint32_t port_impl = 0x10;   // version 2 on
struct shape {
    uint32_t slot_size;
    uint32_t port_size;
    uint32_t slices;
    uint32_t retained_memory;
};
inline constexpr shape v1{0x54, 0x0e, 0x5f0, 0x7a0};  // versions below 2
inline constexpr shape v2{0x138, 0x34, 0x15f8, 0x17a8};
const shape& shape_of(uint8_t version);
// Offset of the port record of (slot, port) in a descriptor of `version`.
uint32_t port_record(uint8_t version, unsigned slot, unsigned port);
}  // namespace ldd

// Slice record fields.
namespace slice {
inline constexpr uint32_t valid = 0x01;
inline constexpr uint32_t base = 0x08;
inline constexpr uint32_t size = 0x10;
}  // namespace slice

inline constexpr uint8_t ptype_single = 0x01;
inline constexpr uint8_t ptype_dual = 0x15;
inline constexpr uint8_t btype_processor_board = 0x01;

// The I/O SRAM of the domain tables (platforms 1 and 2): its directory ("TOCSRAM", N = 2 at
// 0x0c, 16-byte entries from 0x10) names "PTDESCA", "SLCINFO" and "RETAINM" in that order.
inline constexpr uint32_t retained_memory_size = 0x100;  // zero: no memory is retained
inline constexpr uint8_t isrm_type_pci = 1;              // isrm_bd_type of a PCI I/O board

// Whether the board has a processor on chip 0 or 1 (either core).
bool has_chip(const board_desc& board, unsigned chip);
// Writes the port descriptor of chip `chip` into `out` (port_descriptor_size bytes): pstat,
// ptype and version register of its model, one status per core present, the processor-board
// type; the banks are the memory ranges the chip's controller decodes, in the board's order.
void fill_port_descriptor(std::span<uint8_t> out, const board_desc& board, unsigned chip);
// The component status array: header, then one descriptor per (slot, port); the board's chips
// sit at its node and their first core's port, every other descriptor is empty.
std::vector<uint8_t> component_status_array(const board_desc& board);
// One record per slot. The node's slice spans the banks the board's controllers decode, from the
// lowest base to the highest end; on a board whose controllers decode nothing (platform 3 hands
// memory out through the control block), it is the board's first memory range.
std::vector<uint8_t> slice_records(const board_desc& board);
// The tandrel domain descriptor in the board's structure version: the board's cores in its
// slot's port records and its slice records.
std::vector<uint8_t> domain_descriptor(const board_desc& board);

// The slice-range record the SC leaves in a processor's cross-board area (platform 3) before a
// step that tests a PCI I/O controller: u64 magic "ICSCASM", u16 the processor's agent id, u16
// the controller's, u16 the lowest slice and u16 one past the highest slice the domain's memory
// lies in (the board's node: the one slice slice_records fills).
inline constexpr uint64_t ioc_slice_magic = 0x4943534341534d00;
inline constexpr uint32_t ioc_slice_record_size = 0x10;
std::vector<uint8_t> ioc_slice_record(const board_desc& board, uint16_t cpu_aid, uint16_t ioc_aid);

// The physical address of the I/O SRAM of I/O board `isrm_board` in the board's node: the
// SRAM lies 0x900000 into the leaf-B memory window 0x60000000000 | node << 38 | port << 33 that
// the I/O board's controller (port 0x18 + 2 (board - 6)) decodes.
uint64_t io_sram_address(const board_desc& board);
// The I/O SRAM's contents up to the end of its last table: the directory, the component status
// array, the slice records and an empty retained-memory descriptor.
std::vector<uint8_t> io_sram_tables(const board_desc& board);

}  // namespace sc
