/*
 * Supplies the console text for the controller code as format strings, from version detection and
 * register setup to the loopback and link tests. Callers hand a string to printf, vprintf or
 * Error_func with arguments that must agree with its conversions in number, order and width;
 * changing a string means checking its callers. Some strings are pieces of a line and rely on the
 * next one for the rest and the newline. The header has to be included here, because a const array
 * at namespace scope is local to its file unless an earlier declaration makes it extern.
 */
#include "link/nuvaro/nuvaro_messages.h"

namespace fw {

// The four version strings take the same single argument, so they can be exchanged without
// touching the argument list.
const char nuvaro_v30_found_txt[] = "NUVARO v3.0 found at agent-id 0x%x\n";
const char nuvaro_v31_found_txt[] = "NUVARO v3.1 found at agent-id 0x%x\n";
const char nuvaro_v40_found_txt[] = "NUVARO v4.0 found at agent-id 0x%x\n";
const char nuvaro_v41_found_txt[] = "NUVARO v4.1 found at agent-id 0x%x\n";
const char nuvaro_unknown_version_txt[] = "Unknown or an Unsupported Version found at 0x%x\n";
const char nuvaro_cannot_setup_txt[] =
    "Unsupported or unknown version of NUVARO,could not setup %s\n";
const char nuvaro_ssm_found_txt[] = "Found SSM NUVARO at agent-id 0x%x\n";

const char nuvaro_reset_por_txt[] = "nuvaro_reset_status register reported a por\n";
const char nuvaro_reset_warm_txt[] = "nuvaro_reset_status register reported node/agent rst\n";
const char nuvaro_skip_reset_check_txt[] = "Skipping Reset NUVARO Check \n";
const char nuvaro_register_display_txt[] = "NUVARO Register Display  :\n";
const char nuvaro_skip_register_txt[] = "Skip reset check %s \n";
// %L is a conversion of its own here, used for 64-bit values; in standard printf L is a length
// modifier that needs a letter after it. These strings therefore suit the firmware's own print
// functions. The prefix 0x is not part of %L and appears where the text spells it out.
const char nuvaro_value_txt[] = "%s\t Val: %L \n";
const char nuvaro_element_value_txt[] = "%s[%d]\t Val: %L \n";
const char nuvaro_reset_mismatch_txt[] =
    "CSR Reset Check \n\t%s\n\texpected %L\n\tobserved %L\n\txor      %L\n";
// The element form takes the index between the name and the three values; the order after it stays
// expected, observed, XOR.
const char nuvaro_reset_element_mismatch_txt[] =
    "CSR Reset Check \n\t%s[%d]\n\texpected %L\n\tobserved %L\n\txor      %L\n";
const char nuvaro_sram_size_txt[] =
    "Invalid or unsupported size of NUVARO SRAM DIMM found at 0x%x \n";

const char nuvaro_setup_error_txt[] = "\tError Seting up %s at NUVARO(0x%x)\n";
// set_link passes the register name, the link and the agent id, so link 1 at 0x65 ends in [1] at
// NUVARO(0x65). The index is decimal, the agent id hexadecimal.
const char nuvaro_setup_element_error_txt[] = "\tError Seting up %s[%d] at NUVARO(0x%x)\n";
const char nuvaro_setup_done_txt[] = "Setup %s with 0x%L\n";

const char nuvaro_esr_logged_txt[] = "\t\t Error has been logged in ESR: \n";
const char nuvaro_esr_value_txt[] = "\t\t\t %s Val %L\n";
const char nuvaro_esr_pass_txt[] = "(nuvaro_check_esr)\trc == PASS \n";
const char nuvaro_mask_fail_txt[] = "ERROR: (setup_nuvaro_esr_mask)     rc == FAIL\n";
// Ends after "rc ==" without a newline, so a result word such as nuvaro_fail_txt has to follow to
// complete the line.
const char nuvaro_timeout_fail_txt[] = "ERROR: (setup_nuvaro_timeout_config)     rc ==";
const char nuvaro_fail_txt[] = "FAIL\n";
const char nuvaro_skip_init_txt[] = "Skipping Error Mask and Timeout initialisation \n";
const char nuvaro_logging_enabled_txt[] =
    "nuvaro_regsiter_init: Enabled Error Logging in NUVARO 0x%x\n";
const char nuvaro_timeouts_enabled_txt[] =
    "nuvaro_register_init: Enabled timeout's in NUVARO 0x%x\n";

// A bare name without conversions, fit to fill a %s and not a message in itself.
const char nuvaro_cesr_name_txt[] = "NUVARO_CLUSTER_ERROR_STATUS_ARRAY";
const char nuvaro_no_boxid_txt[] =
    "Unsupported or Unknown version of NUVARO, could not find boxid \n";
// The first two numbers are hexadecimal without a 0x prefix and the index is decimal, so 10 stands
// for sixteen in the former and for ten in the latter.
const char nuvaro_cesr_index_txt[] = "boxID = %x , cpuid = %x, cesr index = %d\n";
const char nuvaro_cesr_cannot_clear_txt[] =
    "Unsupported or Unknown version of NUVARO, could not clear %s \n";
const char nuvaro_cesr_not_cleared_txt[] = "Could not clear Cluster Error Status Register[%d] \n";
const char nuvaro_cesr_clear_pass_txt[] = "(clear_cesr)\t rc == PASS\n";
const char nuvaro_cesr_cannot_check_txt[] =
    "Unsupported or Unknown version of NUVARO, could not check %s \n";
const char nuvaro_cesr_overflow_txt[] = "CESR index overflow. index = %d, number of CESR = %d\n";
const char nuvaro_cesr_clean_txt[] = "No errors reported in CESR[%d] \n";
// The leading newline separates the report from whatever stands on the current line.
const char nuvaro_cesr_errors_txt[] = "\nCESR[%d] has recorded errors, error_code = %d \n";

const char nuvaro_config_fail_txt[] = "ERROR: (setup_nuvaro_config)\t  rc == FAIL\n";
const char nuvaro_ca_config_fail_txt[] = "ERROR: (setup_nuvaro_ca_config)\t rc == FAIL\n";
const char nuvaro_members_fail_txt[] = "ERROR: (setup_nuvaro_cluster_members_bits)rc == FAIL\n";
const char nuvaro_local_device_fail_txt[] = "ERROR: (setup_nuvaro_local_device_id) rc == FAIL\n";
const char nuvaro_cesr_number_fail_txt[] =
    "ERROR: (setup_nuvaro_generates_cesr_number) rc== FAIL\n";
const char nuvaro_slice_config_fail_txt[] = "ERROR: (setup_nc_slice_config_array) rc == FAIL\n";
const char nuvaro_route_map0_fail_txt[] = "ERROR: (setup_nuvaro_route_map_0)\t   rc == FAIL\n";
const char nuvaro_route_map1_fail_txt[] = "ERROR: (setup_nuvaro_route_map_1)\t   rc == FAIL\n";
const char nuvaro_fo_tnid_fail_txt[] = "ERROR: (setup_nuvaro_fo_tnid_map)    rc == FAIL\n";
const char nuvaro_gnid_map0_fail_txt[] = "ERROR: (setup_gnid_map)\t   rc == FAIL\n";
const char nuvaro_gnid_map1_fail_txt[] = "ERROR: (setup_nuvaro_gnid_map)\t   rc == FAIL\n";
const char nuvaro_sw_config_fail_txt[] = "ERROR: (setup_nuvaro_sw_config) rc == FAIL\n";
const char nuvaro_unsupported_csr_txt[] = "Unsupported CSR for NUVARO version\n";
const char nuvaro_sram_4mbit_txt[] = "4Mbit Full NUVARO SRAM DIMM found \n";
const char nuvaro_sram_8mbit_txt[] = "8Mbit Full NUVARO SRAM DIMM found \n";
const char nuvaro_sram_type_txt[] =
    "Invalid or unsupported type of NUVARO SRAM DIMM found at 0x%x \n";
const char nuvaro_nc2nid_first_txt[] = "Setup %s[0] with 0x%L\n";
// Takes one value for the whole range and no index, unlike the sram and loopback strings below.
// With the lines for entries 0 and 255 it describes a table of 256 entries.
const char nuvaro_nc2nid_middle_txt[] = "Setup %s[1-254] with 0x%L\n";
const char nuvaro_nc2nid_last_txt[] = "Setup %s[255] with 0x%L\n";
const char nuvaro_nc2nid_sram_txt[] = "Setup %s[%d] as sram slice with 0x%L\n";
const char nuvaro_nc2nid_loopback_txt[] = "Setup %s[%d] as loopback slice with 0x%L\n";
const char nuvaro_nc2nid_fail_txt[] = "ERROR: (setup_nc2nid_array)\trc == FAIL\n";
const char nuvaro_unmap_txt[] = "Unmap %s[%d].\n";
const char nuvaro_physical_addr_txt[] = "physical_addr = %L\n";
const char nuvaro_cmmu_addr_txt[] = "cmmu_addr = %L\n";
// The register name is part of the text, so the value is the sole argument; the plain names below
// serve where a %s is wanted.
const char nuvaro_cmmu_entry0_txt[] = "Setup CMMU_ENTRY_0 with 0x%L\n";
const char nuvaro_cmmu_entry1_txt[] = "Setup CMMU_ENTRY_1 with 0x%L\n";
const char nuvaro_cmmu_entry0_name[] = "CMMU_ENTRY_0";
const char nuvaro_cmmu_entry1_name[] = "CMMU_ENTRY_1";
const char nuvaro_cmmu0_fail_txt[] = "ERROR: (setup_cmmu_entry_0)\t rc == FAIL\n";
const char nuvaro_cmmu1_fail_txt[] = "ERROR: (setup_cmmu_entry_1)\t rc == FAIL\n";
const char nuvaro_bad_ecache_txt[] = "Suspected Bad NUVARO ECACHE module\n";
const char nuvaro_cannot_reset_counters_txt[] =
    "Unsupported or Unknown version of NUVARO, could not reset counters";
const char nuvaro_cannot_restore_txt[] =
    "Unsupported or Unknown version of NUVARO, cannot restore state\n";
const char nuvaro_restoring_txt[] = "Restoring %s  Val 0x%L\n";
const char nuvaro_restoring_element_txt[] = "Restoring %s[%d] Val 0x%L\n";
const char nuvaro_reseting_txt[] = "Reseting %s\n";
const char nuvaro_ecc_off_txt[] = "Failed to disable ECC generation forNUVARO SRAM at 0x%x\n";
const char nuvaro_sram_start_txt[] = "NUVARO SRAM starting addr = %L\n";
const char nuvaro_sram_entries_txt[] = "NUVARO SRAM entries = %L \n";
const char nuvaro_sram_error_txt[] =
    "Error in NUVARO SRAM Entry[%d] \n\texpected %L\n\tobserved %L\n\txor      %L\n";
const char nuvaro_reading_esr_txt[] = "Reading Error Status Registers \n";
const char nuvaro_clearing_cesr_txt[] = "Clearing Cluster Error Status Registers \n";
const char nuvaro_cpu_aid_txt[] = "CPU AID %x \n";
const char nuvaro_local_page_txt[] = "Local page Address = %L \n";
const char nuvaro_no_local_page_txt[] = "No local memory of 0x%x bytes for the loopback pages\n";
const char nuvaro_cluster_page_txt[] = "Cluster page address setup in CPU = %L \n";

const char nuvaro_checking_cesr_txt[] = "Checking Cluster Error Status Registers \n";
const char nuvaro_checking_lpbk_ctr_txt[] = "Checking LoopBack Counters \n";
// Used for the data and the address counter alike. If nuvaro_lpbk_data_ok_txt was printed just
// before it, the data count was right and the address count is wrong.
const char nuvaro_lpbk_ctr_mismatch_txt[] =
    "Mismatch in lpbk Counters\n\texpected  %d \n\tobserved  %d \n";
const char nuvaro_lpbk_data_ok_txt[] = "lpbk_counter == expected loopback data packets \n";
const char nuvaro_lpbk_addr_ok_txt[] = "lpbk_counter == expected loopback addr packets \n";
const char nuvaro_checking_misc_ctr_txt[] = "Checking Misc Counters \n";
const char nuvaro_misc_ctr_mismatch_txt[] =
    "Mismatch in Misc Counters\n\texpected  %d \n\tobserved  %d \n";
// The next three are closing lines chosen by the test: this one for the confidence test and the
// data walks, the second for the data halves, the third for the address tests. The last differs
// from the first by a single space before the newline.
const char nuvaro_lookup_events_txt[] = "misc_counter == expected cmmu lookup events\n";
const char nuvaro_lookup_halves_txt[] = "misc_counter == expected cmmu lookup \n";
const char nuvaro_lookup_events_addr_txt[] = "misc_counter == expected cmmu lookup events \n";
const char nuvaro_confidence_addr_txt[] = "Confidence test addr = %L \n";
// Goes with the plain report kind: expected, observed, XOR.
const char nuvaro_confidence_msg[] =
    "Cluster LoopBack Confidence\n\texpected %L\n\tobserved %L\n\txor      %L\n";
const char nuvaro_walk_addr_txt[] = "Data walk addr = %L \n";
// The number after "bit" is the pattern number, 0 to 511, not the bit within a word: 133 means
// word 2, bit 5.
const char nuvaro_walk_msg[] =
    "Cluster LoopBack Data Walks'x512\n\texpected %L\n\tobserved %L\n\txor      %L\n\tbit      "
    "%d\n";
const char nuvaro_walk_pass_txt[] = "\tData walk Pattern %d         rc == PASS \n";
const char nuvaro_halves_addr_txt[] = "Data half pattern addr = %L \n";
// The last two numbers are the table entry and the word of the block, so 16,3 is word 3 of entry
// 16.
const char nuvaro_halves_msg[] =
    "Cluster LoopBack Data Halves\n\texpected %L\n\tobserved %L\n\txor      %L\n\tentry    "
    "%d,%d\n";
const char nuvaro_halves_pass_txt[] = "\tData half Pattern %d         rc == PASS \n";
const char nuvaro_addr_init_txt[] = "Initialising Address with Pattern 0x%L\n";
// Printed while the first address is being written; the ending line comes with the last one,
// before the check phase.
const char nuvaro_addr_start_txt[] = "\tStarting address = %L\n";
const char nuvaro_addr_end_txt[] = "\tEnding address   = %L\n";
const char nuvaro_addr_check_txt[] = "Checking and Inverting Pattern \n";
const char nuvaro_addr_pass_txt[] = "\tAddress = %L           rc == PASS\n";
// Differs from the string above just in the spacing before "rc".
const char nuvaro_addr_pass_21_txt[] = "\tAddress = %L       rc == PASS\n";
// The address comes before the three values, as the address report kind passes it, and it is that
// of the failing word. A message of another kind would print the values under the wrong labels.
const char nuvaro_addr_12_msg[] =
    "Cluster LoopBack Addr 12 to 6\n\taddress  %L\n\texpected %L\n\tobserved %L\n\txor      %L\n";
const char nuvaro_addr_21_msg[] =
    "Cluster LoopBack Addr 21 to 13\n\taddress  %L\n\texpected %L\n\tobserved %L\n\txor      "
    "%L\n";
const char nuvaro_addr_33_msg[] =
    "Cluster LoopBack Addr 33 to 22\n\taddress  %L\n\texpected %L\n\tobserved %L\n\txor      "
    "%L\n";
const char nuvaro_addr_41_msg[] =
    "Cluster LoopBack Addr 41 to 34\n\taddress  %L\n\texpected %L\n\tobserved %L\n\txor      "
    "%L\n";
const char nuvaro_test_slice_txt[] = "Setting Test NC slice = %d\n";
// Printed in both phases of a walk, so a skipped address shows up twice in the output.
const char nuvaro_skipping_addr_txt[] = "Skipping address = %L\n";

// Fills the %s in both the success and the failure message of set_link.
const char nuvaro_link_control_name[] = "NUVARO_SW_LINK_CONTROL";
const char nuvaro_link_unknown_txt[] =
    "Unsupported or Unknown version of NUVARO, will skip link loopback \n";
// The label Board takes the value that other messages call Slot. The line has no newline;
// nuvaro_link_unpopulated_txt ends it.
const char nuvaro_link_where_txt[] = "Node=%d Board=%d Port=%d NUVARO=%d Link=%d";
const char nuvaro_link_unpopulated_txt[] = " Link unpopulated \n";
const char nuvaro_attempt_txt[] = "Attempt = %d \n";
// Printed before the register is read back, so it can stand directly above the failure message
// that follows.
const char nuvaro_laser_off_txt[] = "(disable_laser, STATE == OFF)\n";
const char nuvaro_laser_fail_txt[] = "Unable to Disable Laser at NUVARO(0x%x) \n";
const char nuvaro_link_setup_txt[] = "Setup %s with 0x%L \n";
// Chosen when the low two bits of the written control value are 2; the next string goes with 3.
const char nuvaro_enable_laser_txt[] = "(enable laser, STATE = SEEK)\n";
const char nuvaro_link_ready_txt[] = "(link ready, STATE = INUSE)\n";
// A ready link normally shows this twice per attempt, once from the polling loop and once from the
// check after it.
const char nuvaro_end_state_txt[] = "end state == ALLREADY \n";
const char nuvaro_not_ready_txt[] = "(link not ready, STATE != ALLREADY) \n";
// Opens a line made of four pieces, for example "After 2 Attempt(s), Node=3 Slot=4 Port=1 NUVARO=1
// Link=0 is in LoopBack". The success and the failure report share the first two pieces.
const char nuvaro_after_attempts_txt[] = "After %d Attempt(s), ";
const char nuvaro_node_slot_port_txt[] = "Node=%d Slot=%d Port=%d ";
// Lacks the trailing space of the string below, because the text that follows it begins with one
// while nuvaro_in_loopback_txt does not.
const char nuvaro_ctrl_link_txt[] = "NUVARO=%d Link=%d";
const char nuvaro_ctrl_link_sp_txt[] = "NUVARO=%d Link=%d ";
const char nuvaro_not_looped_txt[] = " link was not in loopback\n";
const char nuvaro_in_loopback_txt[] = "is in LoopBack\n";
const char nuvaro_usr_dat_fail_txt[] =
    "Error Writing into usr_dat_1 field atNUVARO(0x%x) Link %d\n";
// A mismatch prints this and the next two: the pattern wanted, then the link with the data sent,
// then the link with the data received.
const char nuvaro_pattern_mismatch_txt[] = "Mismatch in PATTERN               :0x%L\n";
const char nuvaro_usr_data_txt[] = "nuvaro_sw_link_control[%d].usr_data_1:0x%L\n";
const char nuvaro_ustat_txt[] = "nuvaro_sw_link_status[%d].ustat_1    :0x%L\n";
// The number is the bit position, 0 to 15, not the pattern value. nuvaro_pass_txt completes the
// line, and a failed pattern does not print it at all.
const char nuvaro_admin_walk_txt[] = "\tLink Admin walk Pattern %d       rc ==";
const char nuvaro_pass_txt[] = "PASS\n";
const char nuvaro_newline_txt[] = "\n";

}  // namespace fw
