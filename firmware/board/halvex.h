// The memory services of the halvex server: the SC's commands that map and unmap ranges of the
// domain's memory in the TLBs, copy a download from SRAM into memory and zero a range, with
// their workers and the bank search behind the allocate command's address check.
//
// Every address, length and flag word comes from the SC. Before anything is written the
// workers check that the range lies inside what was asked for: inside the SRAM (or its
// download buffer) for a source, below the physical-address limit for a physical destination,
// inside the virtual-address range and inside the data TLB's translations for a virtual one.
// The loops that touch SC-given addresses run as recovery points, so an address that still
// traps ends the command with 2 instead of stopping the processor.
#pragma once

#include <cstdint>

#include "hw/hw.h"

namespace fw {

inline constexpr uint64_t halvex_absent = ~uint64_t{0};    // a parameter the SC left out
inline constexpr uint64_t phys_limit = uint64_t{1} << 43;  // bits 63:43 of a PA are zero
inline constexpr uint64_t virt_limit = uint64_t{1} << 43;  // below the virtual-address hole
inline constexpr uint64_t page_8k = 0x2000;

// Allocate flags (tp5).
namespace halvex_flag {
inline constexpr uint64_t itlb = 0x001;
inline constexpr uint64_t dtlb = 0x002;
inline constexpr uint64_t bit47 = 0x004;
inline constexpr uint64_t writable = 0x010;
inline constexpr uint64_t side_effect = 0x020;
inline constexpr uint64_t privileged = 0x040;
inline constexpr uint64_t global = 0x080;
inline constexpr uint64_t phys_cacheable = 0x100;
inline constexpr uint64_t virt_cacheable = 0x200;
inline constexpr uint64_t locked = 0x400;
inline constexpr uint64_t local = 0x1000;  // check the PA against the caller's own memory
inline constexpr uint64_t own_board_a = 0x2000;
inline constexpr uint64_t own_board_b = 0x4000;
inline constexpr uint64_t aid_board = 0x8000;
}  // namespace halvex_flag

// True when [addr, addr + len) lies below `limit` (no wrap-around); len 0 counts as inside.
constexpr bool range_below(uint64_t addr, uint64_t len, uint64_t limit) {
    return len <= limit && addr <= limit - len;
}

// The page the mapping commands use next at `va` (and physical `source`, whose page offset the
// TLB ignores): the largest of 4 MB, 512 KB, 64 KB and 8 KB that the remaining length holds and
// that both addresses are aligned to; 0 when not even 8 KB fits.
uint64_t halvex_page(uint64_t length, uint64_t va, uint64_t source);
// The TLB tag and data word that map `va` to `source` with a page of `page` bytes and the
// attribute bits of the allocate flags.
uint64_t halvex_tag(uint64_t va, uint64_t flags);
uint64_t halvex_tte(uint64_t source, uint64_t page, uint64_t flags);

// Whether the data TLB translates every page of [va, va + len) in context 0.
bool dtlb_maps_range(uint64_t va, uint64_t len);

// Runs fn(arg) as a recovery point: 1 when it returned 1, else 2; interrupts are left off.
uint32_t halvex_guarded(recovery_fn fn, uint64_t arg);

// The bank of the board's memory that holds [pa, pa + len) for agent `aid`; its start or 0.
uint64_t halvex_get_mem(uint32_t aid, uint64_t pa, uint64_t len, uint64_t flags);
uint32_t halvex_dload_to_pa(uint64_t sa, uint64_t pa, uint64_t len);
uint32_t halvex_dload_to_va(uint64_t sa, uint64_t va, uint64_t len);
uint32_t halvex_bzero_mem(uint64_t va, uint64_t pa, int32_t len);

}  // namespace fw
