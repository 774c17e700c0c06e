// Failing-part location: which processor's memory bank holds a failing address, which DIMM,
// DRAM device and DQ pin a decoded bit lies on, which external-cache module failed, and the
// "MEMFAIL" / "ECHFAIL" mailbox messages that tell the SC.
#pragma once

#include <cstdint>

namespace fw {

// The bit argument of locate_DIMM for an uncorrectable error that names no bit.
inline constexpr int32_t bit_uncorrectable = -2;

// Bank decoding registers of a memory controller: bank b of the caller's own through space 0x72
// at dec_bank[b], another agent's through space 0x15 at its port space + dec_reg_offset[b].
inline constexpr uint32_t mem_banks = 4;
inline constexpr uint64_t dec_bank[mem_banks] = {0x10, 0x18, 0x20, 0x28};
inline constexpr uint64_t dec_reg_offset[mem_banks] = {0x400010, 0x400018, 0x400020, 0x400028};
inline constexpr uint64_t dec_valid = uint64_t{1} << 63;

// The memory test of the processor's own memory (test id at offset 8 of the test record).
inline constexpr uint32_t mem_test_id = 0x3d;

// 1 if the decoding register value `reg` maps physical address `pa` (valid bit not looked at).
uint32_t hit_bank(uint64_t pa, uint64_t reg);

// Bank searches: the logical bank 0..3 that maps `afar`, or -1. Every hit is reported with
// "\tData was sourced from logical bank %d for cpu %d\n".
// The caller's own controller (`*aid` is only printed).
int32_t locate_bank_local(uint64_t afar, uint32_t* aid);
// The controller of agent `*aid`, through the system bus; during the memory test the hit bank
// is taken out of the memory map.
int32_t locate_bank_scorvel(uint64_t afar, uint32_t* aid);
// The processors of the caller's board; on a hit `*aid` names the owning agent.
int32_t locate_bank_same_board(uint64_t afar, uint32_t* aid);
// Every processor the component status array lists; on a hit `*aid` names the owning agent.
int32_t locate_bank_system(uint64_t afar, uint32_t* aid);

// Names and records the failing part of a memory error at `afar`: `bit` is a data/check bit
// index 0..136, a memory-tag index 0..6 (AFSR bit 48), or bit_uncorrectable.
void locate_DIMM(uint64_t afar, int32_t bit, uint64_t afsr);

// During the memory test: every bank of the caller's own controller that maps `afar` leaves the
// memory map (valid bit cleared).
void disable_local_bank(uint64_t afar);

// The J number of the external-cache module of agent `aid` that holds `afar` (side from bit 4),
// recorded in the caller's "ECHFAIL" message.
uint32_t locate_ecache_DIMM(uint32_t aid, uint64_t afar);
// Reports and records both external-cache modules of agent `aid`.
void mark_both_ecache_fail(uint32_t aid);

// Mailbox writers of the calling processor's "MEMFAIL" and "ECHFAIL" messages.
void update_cpu_mem_mbx(const char* kind, uint32_t bank, uint32_t dimm, uint32_t dq, uint32_t dram,
                        uint32_t j, uint64_t afsr, uint32_t aid);
void update_cpu_ecache_mbx(uint32_t j, uint32_t side);

// Decodes a corrected error's syndrome (AFSR bits 8:0), prints the corrected bit and names the
// part (the DIMM for a memory error, the cache otherwise); clears the errors. 6 the syndrome
// names no single bit, else 5.
uint32_t decode_esynd_dimm(uint64_t afsr, uint64_t afar);

// The memory test's uncorrectable error: the failing bits from the expected block in f0..f14 and
// the block read in f16..f30, each located; the bank leaves the memory map.
void locate_DIMM_mem_test_multibit_error(uint64_t afar, uint64_t afsr);

}  // namespace fw
