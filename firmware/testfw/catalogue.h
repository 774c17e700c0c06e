// The message catalogue: the fixed format strings of every error report and test message,
// shared read-only by all images. A family is an array from which a call site picks one entry by a
// constant index; a single text stands alone, as a printf format or as a %s argument.
#pragma once

namespace fw {

// ---- Message families.

// Test-case announcements of the cache and memory tests.
extern const char* const cache_testcase_txt[5];

// Labels of the MMU tests.
extern const char* const mmu_err_txt[6];

// Labels of the second-, third-level and write-cache tests.
extern const char* const l2c_err_txt[4];
extern const char* const l3c_err_txt[4];
extern const char* const wc_err_txt[5];

// Memory tests: the skip warning and the miscompare label.
extern const char* const mem_err_txt[2];

// One line per asynchronous fault status bit.
extern const char* const async_err_txt[27];

// One line per extended fault status bit of the two-core model with the third-level cache.
extern const char* const afsr_ext_err_txt[14];

// Coherency-state transition tests.
extern const char* const mp_coherency_err_txt[2];

// Cross-call tests.
extern const char* const xcall_err_txt[9];

// Global-domain memory tests.
extern const char* const gpost_err_txt[4];

// The link mailbox writer.
extern const char* const version_mismatch_txt[1];

// ---- Single texts.

// Test-case progress lines (printed through tprintf).
extern const char standard_debug_format[];
extern const char debug_format[];
extern const char pass_tc_txt[];
extern const char fail_tc_txt[];

// The memory controller's register check.
extern const char memory_control_register_err_txt[];

// The prefix of test-detail lines.
extern const char tcase[];

// The error header.
extern const char error_header_txt[];
extern const char warning_header_txt[];

// Miscompare reports: label, address, expected, observed and their exclusive-or.
extern const char standard_err_txt[];
extern const char ecache_err_txt[];
extern const char ecache_err_dimm_txt[];
extern const char both_ecache_err_dimm_txt[];
extern const char standard_noaddr_err_txt[];
extern const char nc_err_txt[];

// Access and fast-ECC error reports of the trap handlers.
extern const char inst_string[];
extern const char data_string[];
extern const char access_err_txt[];
extern const char fast_ecc_err_txt[];
extern const char fast_ecc_invalid_afsr_err_txt[];

// System-bus interface set-up failures.
extern const char scorvel_config_reg_2_err_txt[];
extern const char scorvel_interrupt_id_err_txt[];
extern const char scorvel_addr_reg_err_txt[];
extern const char scorvel_config_err_txt[];
extern const char cesr_id_err_txt[];

// Register dump lines: a register name, an equals sign and its value.
extern const char afsr_txt[];
extern const char afar_txt[];
extern const char secondary_afsr_afar_txt[];
extern const char afsr_ext_txt[];
extern const char immu_sfsr_txt[];
extern const char dmmu_sfsr_txt[];
extern const char dmmu_sfar_txt[];
extern const char pstate_txt[];
extern const char dcr_txt[];
extern const char dcu_txt[];
extern const char scorvel_config_txt[];
extern const char estate_txt[];
extern const char ae_event_txt[];
extern const char ino_txt[];

// ECC syndrome decoding.
extern const char synd_err_txt[];
extern const char ce_data_bit_txt[];
extern const char ce_ecc_bit_txt[];
extern const char mtag_synd_err_txt[];
extern const char ce_mtag_data_bit_txt[];
extern const char ce_mtag_ecc_bit_txt[];

// Locating a failing memory part.
extern const char mem_bank_hit[];
extern const char mem_bank_nohit[];
extern const char incorrect_board_type[];
extern const char uncorr_err[];
extern const char multibit_ecc_err[];

// Board and reset-state checks.
extern const char platform_err_txt[];
extern const char stop_stick_err_txt[];

// Reports of the later single-core model, with the secondary fault registers.
extern const char ostrel_plus_access_err_txt[];
extern const char ostrel_plus_fast_ecc_err_txt[];

// Cache parity errors.
extern const char dc_parity_err_string[];
extern const char ic_parity_err_string[];
extern const char fprs_txt[];

}  // namespace fw
