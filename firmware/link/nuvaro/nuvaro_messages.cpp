#include "link/nuvaro/nuvaro_messages.h"

namespace fw {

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
const char nuvaro_value_txt[] = "%s\t Val: %L \n";
const char nuvaro_element_value_txt[] = "%s[%d]\t Val: %L \n";
const char nuvaro_reset_mismatch_txt[] =
    "CSR Reset Check \n\t%s\n\texpected %L\n\tobserved %L\n\txor      %L\n";
const char nuvaro_reset_element_mismatch_txt[] =
    "CSR Reset Check \n\t%s[%d]\n\texpected %L\n\tobserved %L\n\txor      %L\n";
const char nuvaro_sram_size_txt[] =
    "Invalid or unsupported size of NUVARO SRAM DIMM found at 0x%x \n";

const char nuvaro_setup_error_txt[] = "\tError Seting up %s at NUVARO(0x%x)\n";
const char nuvaro_setup_element_error_txt[] = "\tError Seting up %s[%d] at NUVARO(0x%x)\n";
const char nuvaro_setup_done_txt[] = "Setup %s with 0x%L\n";

const char nuvaro_esr_logged_txt[] = "\t\t Error has been logged in ESR: \n";
const char nuvaro_esr_value_txt[] = "\t\t\t %s Val %L\n";
const char nuvaro_esr_pass_txt[] = "(nuvaro_check_esr)\trc == PASS \n";
const char nuvaro_mask_fail_txt[] = "ERROR: (setup_nuvaro_esr_mask)     rc == FAIL\n";
const char nuvaro_timeout_fail_txt[] = "ERROR: (setup_nuvaro_timeout_config)     rc ==";
const char nuvaro_fail_txt[] = "FAIL\n";
const char nuvaro_skip_init_txt[] = "Skipping Error Mask and Timeout initialisation \n";
const char nuvaro_logging_enabled_txt[] =
    "nuvaro_regsiter_init: Enabled Error Logging in NUVARO 0x%x\n";
const char nuvaro_timeouts_enabled_txt[] =
    "nuvaro_register_init: Enabled timeout's in NUVARO 0x%x\n";

const char nuvaro_cesr_name_txt[] = "NUVARO_CLUSTER_ERROR_STATUS_ARRAY";
const char nuvaro_no_boxid_txt[] =
    "Unsupported or Unknown version of NUVARO, could not find boxid \n";
const char nuvaro_cesr_index_txt[] = "boxID = %x , cpuid = %x, cesr index = %d\n";
const char nuvaro_cesr_cannot_clear_txt[] =
    "Unsupported or Unknown version of NUVARO, could not clear %s \n";
const char nuvaro_cesr_not_cleared_txt[] = "Could not clear Cluster Error Status Register[%d] \n";
const char nuvaro_cesr_clear_pass_txt[] = "(clear_cesr)\t rc == PASS\n";
const char nuvaro_cesr_cannot_check_txt[] =
    "Unsupported or Unknown version of NUVARO, could not check %s \n";
const char nuvaro_cesr_overflow_txt[] = "CESR index overflow. index = %d, number of CESR = %d\n";
const char nuvaro_cesr_clean_txt[] = "No errors reported in CESR[%d] \n";
const char nuvaro_cesr_errors_txt[] = "\nCESR[%d] has recorded errors, error_code = %d \n";

}  // namespace fw
