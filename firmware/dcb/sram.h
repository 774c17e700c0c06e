// SRAM tag directories: the board-local one, another board's I/O SRAM, and the per-processor
// mailbox directory. Every area the SC and the firmware share is found here by name.
#pragma once

#include <cstdint>

#include "dcb/pointers.h"

namespace fw {

inline constexpr uint64_t sram_local_dir = 0x7fff0900000;  // board-local SRAM and its directory
inline constexpr uint64_t sram_size = 0x80000;             // every SRAM is 512 KB, 512 KB-aligned
inline constexpr uint64_t default_stack_top = 0x7fff091f000;
inline constexpr uint64_t isrm_window = 0xfff8200000;  // virtual window of the I/O SRAM

// Reads of an SRAM: the board-local SRAM lies in the boot-bus space and is read physically;
// another board's I/O SRAM is read through its virtual window.
uint64_t sram_ld8(uint64_t addr);
uint64_t sram_ld16(uint64_t addr);
uint64_t sram_ld32(uint64_t addr);
uint64_t sram_ld64(uint64_t addr);

struct sram_entry {
    uint32_t size;
    uint32_t offset;
};

// Looks `key` up in the directory at `dir` (entries 0 to the directory's count inclusive, first
// match wins). Entries are read only as far as the SRAM reaches, and an area that does not lie
// wholly inside the SRAM counts as absent: the SC's count and offsets cannot make the firmware
// read or write outside it. Prints nothing.
bool sram_find(uint64_t dir, const char* key, sram_entry& out);

// The area of `key`: its address (the SRAM's base + offset) and size; 0 and size 0 after
// "Can't find the key %s in tag list!" when it is absent.
uint64_t sram_lookup(uint64_t dir, const char* key, uint32_t* size);

// Resolves the calling processor's areas of the board-local directory into its pointers.
void load_local_csrm_pointers();

// Makes the domain-wide tables reachable: 1 done, 2 failed.
uint32_t map_isrm();
// Fills pda_p, slice_info_p and retm_p from the I/O SRAM directory in its window (the first two
// nulled when the window holds no directory).
void load_isrm_pointers();

// Mailboxes.
uint32_t get_cpumbx_offset(uint32_t index);
void init_cpumbx_tags();
uint64_t mbx_lookup(uint32_t index, const char* key, uint32_t* size);
void load_mbx_msg_pointers();
// At start-up: the message pointers of a processor the SC gave a mailbox area, so the failure
// reports reach the SC; without an area they stay null and nothing is printed.
void load_given_mbx_msg_pointers();
void update_cpu_xcall_mbx(uint32_t code, uint32_t aid);

}  // namespace fw
