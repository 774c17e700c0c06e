// Zeroing memory with 64-byte block-commit stores from a zeroed floating-point bank.
#pragma once

#include <cstdint>

namespace fw {

// How the pieces around the blocks are stored: ordinary (virtual) stores, or physical stores
// through space 0x15. The block stores always go through the MMU; on the physical path the
// data-MMU miss handler maps memory to itself, so a physical address serves as a virtual one.
enum class store_path : uint8_t { virtual_addr, physical_addr };

// Enables the floating-point unit and zeroes f16 ... f30, the bank the block stores write: the
// same 64 bytes are block-loaded into both banks (from the SRAM's directory block, which every
// board has and nobody writes while the processors run) and combined by exclusive-or.
void zero_block_bank();

// Zeroes exactly [addr, addr + len): while the address is not 64-byte aligned, or fewer than 64
// bytes remain, one store of the largest size (8, 4, 2 or 1 bytes) that both the address's
// alignment and the remaining count allow; a block-commit store for every whole block between.
// Expects the bank zeroed by zero_block_bank; leaves the default address space primary.
void block_clear(uint64_t addr, uint64_t len, store_path path);

// The size of the next piece store at `addr` with `remaining` bytes to go (remaining > 0).
uint64_t piece_size(uint64_t addr, uint64_t remaining);

}  // namespace fw
