// The link controller's entries of the message catalogue: error reports and progress lines.
#pragma once

namespace fw {

// Identification and revision.
extern const char nuvaro_v30_found_txt[];
// select_revision prints the text of the matching row in its revisions table with nuvaro::aid as
// the single argument, so the four found texts must accept the same one argument. A
// namespace-scope const object has internal linkage unless it was declared extern, so the defining
// file needs these declarations in view, or its own extern, for the names to link.
extern const char nuvaro_v31_found_txt[];
extern const char nuvaro_v40_found_txt[];
extern const char nuvaro_v41_found_txt[];
// The bound is left open, so a text can change length without touching this header, but sizeof
// cannot be applied to these names. They are arrays, not pointers: declaring one elsewhere as
// const char* would make the program read the first characters as an address.
extern const char nuvaro_unknown_version_txt[];
extern const char nuvaro_cannot_setup_txt[];
extern const char nuvaro_ssm_found_txt[];

// Reset state.
extern const char nuvaro_reset_por_txt[];
// Printed when the reset status register differs from its reset value in the selected table. After
// this line, a mismatch in a register marked por_only is no longer an error, because those
// registers are not compared.
extern const char nuvaro_reset_warm_txt[];
// Goes through vprintf, unlike the other progress lines of the reset check, and stands in for the
// whole register comparison. The SRAM size pins are still checked after it.
extern const char nuvaro_skip_reset_check_txt[];
// Heading without arguments, printed once before the walk over the register table.
extern const char nuvaro_register_display_txt[];
// Takes the register name. It means "not compared", not "not read": the value line still follows,
// and for an array this text comes once, ahead of the lines for its elements.
extern const char nuvaro_skip_register_txt[];
// Arguments are the name, passed through addr_of, and the value as read. The reset mask has not
// been applied yet, so the number shown may differ from the reset value in masked-out bits without
// a mismatch being reported.
extern const char nuvaro_value_txt[];
// Arguments are the name, the element index and the unmasked value, in that order. One line
// appears per element, so a large array produces long output.
extern const char nuvaro_element_value_txt[];
// Takes four arguments: name, expected value, masked observed value, and the exclusive-or of the
// two. With 0x5 expected and 0x4 observed the last is 0x1, which marks the differing bit. The
// contents are not visible where the text is used, so the compiler cannot check the conversions
// against the arguments there.
extern const char nuvaro_reset_mismatch_txt[];
// Takes five arguments: the element index, widened to 64 bits, sits between the name and the
// expected value. The text is therefore not interchangeable with the single-register one.
extern const char nuvaro_reset_element_mismatch_txt[];
// Takes the aid only, not the pin value. It is reported for pin values 2 and 3, and also when
// get_sram_size_pins could not read the register because the revision was refused.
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

namespace fw {

// Cluster loopback configuration and restore.
extern const char nuvaro_config_fail_txt[];
// This block reopens the namespace of the first one, so both share a single scope and a new name
// must be unique across the two.
extern const char nuvaro_ca_config_fail_txt[];
extern const char nuvaro_members_fail_txt[];
extern const char nuvaro_local_device_fail_txt[];
extern const char nuvaro_cesr_number_fail_txt[];
extern const char nuvaro_slice_config_fail_txt[];
extern const char nuvaro_route_map0_fail_txt[];
extern const char nuvaro_route_map1_fail_txt[];
extern const char nuvaro_fo_tnid_fail_txt[];
extern const char nuvaro_gnid_map0_fail_txt[];
extern const char nuvaro_gnid_map1_fail_txt[];
extern const char nuvaro_sw_config_fail_txt[];
extern const char nuvaro_unsupported_csr_txt[];
extern const char nuvaro_sram_4mbit_txt[];
extern const char nuvaro_sram_8mbit_txt[];
extern const char nuvaro_sram_type_txt[];
extern const char nuvaro_nc2nid_first_txt[];
extern const char nuvaro_nc2nid_middle_txt[];
extern const char nuvaro_nc2nid_last_txt[];
extern const char nuvaro_nc2nid_sram_txt[];
extern const char nuvaro_nc2nid_loopback_txt[];
extern const char nuvaro_nc2nid_fail_txt[];
extern const char nuvaro_unmap_txt[];
extern const char nuvaro_physical_addr_txt[];
extern const char nuvaro_cmmu_addr_txt[];
extern const char nuvaro_cmmu_entry0_txt[];
extern const char nuvaro_cmmu_entry1_txt[];
extern const char nuvaro_cmmu_entry0_name[];
extern const char nuvaro_cmmu_entry1_name[];
extern const char nuvaro_cmmu0_fail_txt[];
extern const char nuvaro_cmmu1_fail_txt[];
extern const char nuvaro_bad_ecache_txt[];
extern const char nuvaro_cannot_reset_counters_txt[];
extern const char nuvaro_cannot_restore_txt[];
extern const char nuvaro_restoring_txt[];
extern const char nuvaro_restoring_element_txt[];
extern const char nuvaro_reseting_txt[];
extern const char nuvaro_ecc_off_txt[];
extern const char nuvaro_sram_start_txt[];
extern const char nuvaro_sram_entries_txt[];
extern const char nuvaro_sram_error_txt[];
extern const char nuvaro_reading_esr_txt[];
extern const char nuvaro_clearing_cesr_txt[];
extern const char nuvaro_cpu_aid_txt[];
extern const char nuvaro_local_page_txt[];
extern const char nuvaro_no_local_page_txt[];
extern const char nuvaro_cluster_page_txt[];

// Cluster loopback data and address tests.
extern const char nuvaro_checking_cesr_txt[];
extern const char nuvaro_checking_lpbk_ctr_txt[];
extern const char nuvaro_lpbk_ctr_mismatch_txt[];
extern const char nuvaro_lpbk_data_ok_txt[];
extern const char nuvaro_lpbk_addr_ok_txt[];
extern const char nuvaro_checking_misc_ctr_txt[];
extern const char nuvaro_misc_ctr_mismatch_txt[];
extern const char nuvaro_lookup_events_txt[];
extern const char nuvaro_lookup_halves_txt[];
extern const char nuvaro_lookup_events_addr_txt[];
extern const char nuvaro_confidence_addr_txt[];
extern const char nuvaro_confidence_msg[];
extern const char nuvaro_walk_addr_txt[];
extern const char nuvaro_walk_msg[];
extern const char nuvaro_walk_pass_txt[];
extern const char nuvaro_halves_addr_txt[];
extern const char nuvaro_halves_msg[];
extern const char nuvaro_halves_pass_txt[];
extern const char nuvaro_addr_init_txt[];
extern const char nuvaro_addr_start_txt[];
extern const char nuvaro_addr_end_txt[];
extern const char nuvaro_addr_check_txt[];
extern const char nuvaro_addr_pass_txt[];
extern const char nuvaro_addr_pass_21_txt[];
extern const char nuvaro_addr_12_msg[];
extern const char nuvaro_addr_21_msg[];
extern const char nuvaro_addr_33_msg[];
extern const char nuvaro_addr_41_msg[];
extern const char nuvaro_test_slice_txt[];
extern const char nuvaro_skipping_addr_txt[];

// Link loopback.
extern const char nuvaro_link_control_name[];
extern const char nuvaro_link_unknown_txt[];
extern const char nuvaro_link_where_txt[];
extern const char nuvaro_link_unpopulated_txt[];
extern const char nuvaro_attempt_txt[];
extern const char nuvaro_laser_off_txt[];
extern const char nuvaro_laser_fail_txt[];
extern const char nuvaro_link_setup_txt[];
extern const char nuvaro_enable_laser_txt[];
extern const char nuvaro_link_ready_txt[];
extern const char nuvaro_end_state_txt[];
extern const char nuvaro_not_ready_txt[];
extern const char nuvaro_after_attempts_txt[];
extern const char nuvaro_node_slot_port_txt[];
extern const char nuvaro_ctrl_link_txt[];
extern const char nuvaro_ctrl_link_sp_txt[];
extern const char nuvaro_not_looped_txt[];
extern const char nuvaro_in_loopback_txt[];
extern const char nuvaro_usr_dat_fail_txt[];
extern const char nuvaro_pattern_mismatch_txt[];
extern const char nuvaro_usr_data_txt[];
extern const char nuvaro_ustat_txt[];
extern const char nuvaro_admin_walk_txt[];
extern const char nuvaro_pass_txt[];
extern const char nuvaro_newline_txt[];

}  // namespace fw
