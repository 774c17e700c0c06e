// The chip's entries of the message catalogue: error reports and the progress lines of its tests.
#pragma once

namespace fw {

// Who reports a failed slot look-up (the %s of the first two texts below).
extern const char pellux_get_slot_name_txt[];
extern const char pellux_sysreg_addr_name_txt[];

// Address look-ups.
extern const char pellux_illegal_device_txt[];
extern const char pellux_slot_failed_txt[];
extern const char pellux_test_slot_failed_txt[];
extern const char pellux_node_addr_failed_txt[];
extern const char pellux_scratch_addr_failed_txt[];
extern const char pellux_cage_addr_failed_txt[];
extern const char pellux_cpu2sc_addr_failed_txt[];

// Miscompares: expected, observed and their exclusive-or.
extern const char pellux_node_err_txt[];
extern const char pellux_scratch_err_txt[];

// Progress lines (verbose channel).
extern const char pellux_node_passed_txt[];
extern const char pellux_scratch_passed_txt[];
extern const char pellux_expander_in_use_txt[];

}  // namespace fw
