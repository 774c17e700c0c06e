// The asynchronous-error report and the steps the error handlers share: the fault status bits
// they look at, the texts of the logged bits, the two special address windows, the part
// location after an access error and the scrub that re-arms error reporting.
#pragma once

#include <cstdint>

namespace fw {

// Fault status (AFSR) bits.
inline constexpr unsigned first_error_bit = 33;
inline constexpr unsigned afsr_ce = 33;
inline constexpr unsigned afsr_ue = 34;
inline constexpr unsigned afsr_edu = 35;
inline constexpr unsigned afsr_edc = 36;
inline constexpr unsigned afsr_wdu = 37;
inline constexpr unsigned afsr_wdc = 38;
inline constexpr unsigned afsr_cpu = 39;
inline constexpr unsigned afsr_cpc = 40;
inline constexpr unsigned afsr_ucu = 41;
inline constexpr unsigned afsr_ucc = 42;
inline constexpr unsigned afsr_berr = 43;
inline constexpr unsigned afsr_to = 44;
inline constexpr unsigned afsr_ivu = 45;
inline constexpr unsigned afsr_ivc = 46;
inline constexpr unsigned afsr_emu = 47;
inline constexpr unsigned afsr_emc = 48;
inline constexpr unsigned afsr_tue = 55;
inline constexpr unsigned afsr_tsce = 56;
inline constexpr unsigned afsr_thce = 57;
inline constexpr uint64_t afsr_syndrome = 0x1ff;
inline constexpr unsigned afsr_mtag_shift = 16;
inline constexpr uint64_t afsr_mtag_syndrome = 0xf;

// Zelvan's extension registers (address space 0x4c) and the third-level cache's bits.
inline constexpr uint64_t afsr_ext1_addr = 0x10;
inline constexpr uint64_t afsr_ext2_addr = 0x18;
inline constexpr unsigned ext_l3_wdu = 0;
inline constexpr unsigned ext_l3_wdc = 1;
inline constexpr unsigned ext_l3_cpu = 2;
inline constexpr unsigned ext_l3_cpc = 3;
inline constexpr unsigned ext_l3_ucu = 4;
inline constexpr unsigned ext_l3_ucc = 5;
inline constexpr unsigned ext_l3_edu = 6;
inline constexpr unsigned ext_l3_edc = 7;
inline constexpr unsigned ext_l3_tue = 8;
inline constexpr unsigned ext_l3_thce = 10;

// The report's texts (testfw/catalogue.h): one line per AFSR bit from 33 on, one per extension
// bit.
inline constexpr unsigned async_err_lines = 27;
inline constexpr unsigned afsr_ext_lines = 14;

// The two 8 KB windows whose errors the fast-ECC handler and the report treat apart.
inline constexpr uint64_t special_window_0 = 0x33f8f000000;
inline constexpr uint64_t special_window_1 = 0x33f8f0a0000;
inline constexpr uint64_t special_window_size = 0x2000;
bool in_special_window(uint64_t pa);

// The control block's test result that marks the running test failed.
inline constexpr uint32_t test_failed = 2;

// Report kinds.
inline constexpr uint32_t report_data = 0;
inline constexpr uint32_t report_instruction = 1;
inline constexpr uint32_t report_fast_ecc = 2;

// Prints the report of an error of `kind` (nothing when only corrected errors are logged and
// they are ignored), marks the test failed unless only a hardware-corrected tag error outside
// the special windows is logged, and keeps the AFSR in the processor's scratch word.
void dump_async_error(uint32_t kind, uint64_t afsr, uint64_t afar);
// Names the failing part of an access error, then scrubs and re-arms.
void dump_inst_data_ecc_error(uint64_t afsr, uint64_t afar);
// Clears the errors, scrubs the 64-byte block of `afar` if it is memory (rewriting it with
// fresh check bits) and switches error reporting on again; 1 during the memory test, else 0.
uint32_t deferred_trap_handler(uint64_t afar);

}  // namespace fw
