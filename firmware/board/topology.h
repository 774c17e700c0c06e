// What the SC tells the firmware about the domain: the component status array of port
// descriptors, the tandrel domain descriptor with its port records, the slice information, and
// the agent-id arithmetic and good-core walks built on them.
//
// All tables are written by the SC and only read here. Every address helper answers none (all
// ones) when its table pointer is null or the record would not lie inside the table's SRAM, and
// every reader treats a none address as an empty record, so no SC value can make the firmware
// read at a small address or past the SRAM.
#pragma once

#include <cstdint>

namespace fw {

inline constexpr uint64_t no_addr = ~uint64_t{0};
inline constexpr uint32_t no_id = ~uint32_t{0};

inline constexpr uint32_t max_sys_slots = 18;
inline constexpr uint32_t ports_per_slot = 32;
inline constexpr uint32_t ldd_ports_per_slot = 6;

// Port descriptor (component status array entry, and the processor's own "PRTnSPD").
namespace spd {
inline constexpr uint32_t size = 0x70;
inline constexpr uint32_t pstat = 0x05;
inline constexpr uint32_t ptype = 0x06;
inline constexpr uint32_t cache = 0x07;
inline constexpr uint32_t version_reg = 0x08;
inline constexpr uint32_t rfreq = 0x10;
inline constexpr uint32_t afreq = 0x12;
inline constexpr uint32_t agent = 0x14;
inline constexpr uint32_t btype = 0x15;
inline constexpr uint32_t bank_stat = 0x17;  // u8 per bank
inline constexpr uint32_t bank_size = 0x1c;  // u16 per bank
inline constexpr uint32_t agent1 = 0x29;
inline constexpr uint32_t banks = 4;
}  // namespace spd

// Port record of the domain descriptor.
namespace lspd {
inline constexpr uint32_t ptype = 0x00;
inline constexpr uint32_t cstat = 0x01;
inline constexpr uint32_t impl = 0x10;  // structure version 2 on
}  // namespace lspd

inline constexpr uint8_t ptype_cpu = 0x01;
inline constexpr uint8_t ptype_dual_cpu = 0x15;
inline constexpr uint8_t status_good = 1;

// Big-endian reads of the field at `off` of an SC table record: the board-local SRAM
// physically, another board's I/O SRAM through its window. Every field of a none record reads 0.
uint8_t table_ld8(uint64_t rec, uint32_t off);
uint16_t table_ld16(uint64_t rec, uint32_t off);
uint64_t table_ld64(uint64_t rec, uint32_t off);

// ---- Addresses and fields.
// pda_p, mapping the domain tables first while it is null; no_addr when they cannot be mapped.
uint64_t get_pda_addr();
// The port descriptor of (slot, port) in the component status array, or no_addr.
uint64_t get_spd_addr(uint32_t slot, uint32_t port);
// ldd_p, or no_addr; the descriptor's structure version (0 without a descriptor).
uint64_t get_ldd_addr();
uint32_t get_ldd_ver();
// The domain descriptor's port record of (slot, port 0..5), laid out by version, or no_addr.
uint64_t get_lspd_addr(uint32_t slot, uint32_t port);
// The slice record of `slot`: its size (0 when not valid), its base (all ones when not valid).
uint64_t get_slice_size(uint32_t slot);
uint64_t get_slice_start_addr(uint32_t slot);
uint32_t get_max_sys_slots();
// The boot-bus controller's reset-control register.
uint32_t get_ulvo_reset_cntrl_reg();
// Prints every port descriptor whose pstat is not 0 (verbosity 0x10).
void display_pda();

// ---- Topology.
uint32_t get_nodeid();
// The caller's slot per platform, or no_id after "dcb platform %d is not valid!\n".
uint32_t get_slotnum();
uint32_t get_system_board_number(uint32_t aid);
uint32_t cpus_on_board(uint32_t aid);
uint32_t iid2aid(uint32_t iid);

// ---- Search.
// Whether core 0 or 1 of the port descriptor at `d` is usable.
bool is_good_core(uint64_t d, uint32_t core);
// The first good `core` of ports first .. end-1 of `slot` whose id differs from `cur`; `cur` when
// there is none. Ports past 31 are not in the table and are not looked at.
uint32_t traverse_core(uint32_t first_port, uint32_t end_port, uint32_t cur, uint32_t slot,
                       uint32_t core);
uint32_t ostavo_get_next_good_core(uint32_t cur, uint32_t mode);
uint32_t tandrel_get_next_good_core(uint32_t cur, uint32_t mode);
// The next usable core after `aid` in the platform's order, or `aid` itself. Every mode walks
// as mode 0 does.
uint32_t get_next_good_core(uint32_t aid, uint32_t mode);

}  // namespace fw
