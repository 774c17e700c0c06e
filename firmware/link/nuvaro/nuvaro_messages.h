// The link controller's entries of the message catalogue: error reports and progress lines.
#pragma once

namespace fw {

// Identification and revision.
extern const char nuvaro_v30_found_txt[];
extern const char nuvaro_v31_found_txt[];
extern const char nuvaro_v40_found_txt[];
extern const char nuvaro_v41_found_txt[];
extern const char nuvaro_unknown_version_txt[];
extern const char nuvaro_cannot_setup_txt[];
extern const char nuvaro_ssm_found_txt[];

// Reset state.
extern const char nuvaro_reset_por_txt[];
extern const char nuvaro_reset_warm_txt[];
extern const char nuvaro_skip_reset_check_txt[];
extern const char nuvaro_register_display_txt[];
extern const char nuvaro_skip_register_txt[];
extern const char nuvaro_value_txt[];
extern const char nuvaro_element_value_txt[];
extern const char nuvaro_reset_mismatch_txt[];
extern const char nuvaro_reset_element_mismatch_txt[];
extern const char nuvaro_sram_size_txt[];

// Set-up of a register.
extern const char nuvaro_setup_error_txt[];
extern const char nuvaro_setup_element_error_txt[];
extern const char nuvaro_setup_done_txt[];

// Error registers, masks and time-outs.
extern const char nuvaro_esr_logged_txt[];
extern const char nuvaro_esr_value_txt[];
extern const char nuvaro_esr_pass_txt[];
extern const char nuvaro_mask_fail_txt[];
extern const char nuvaro_timeout_fail_txt[];
extern const char nuvaro_fail_txt[];
extern const char nuvaro_skip_init_txt[];
extern const char nuvaro_logging_enabled_txt[];
extern const char nuvaro_timeouts_enabled_txt[];

// Cluster error status array.
extern const char nuvaro_cesr_name_txt[];
extern const char nuvaro_no_boxid_txt[];
extern const char nuvaro_cesr_index_txt[];
extern const char nuvaro_cesr_cannot_clear_txt[];
extern const char nuvaro_cesr_not_cleared_txt[];
extern const char nuvaro_cesr_clear_pass_txt[];
extern const char nuvaro_cesr_cannot_check_txt[];
extern const char nuvaro_cesr_overflow_txt[];
extern const char nuvaro_cesr_clean_txt[];
extern const char nuvaro_cesr_errors_txt[];

}  // namespace fw
