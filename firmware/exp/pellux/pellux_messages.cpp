/*
 * Holds the texts that the PELLUX address look-ups and register subtests pass to Error_func and
 * vprintf. Callers supply arguments by position, so a changed conversion needs its call changed
 * too.
 */
#include "exp/pellux/pellux_messages.h"

namespace fw {

const char pellux_get_slot_name_txt[] = "get_slot(): ";
const char pellux_sysreg_addr_name_txt[] = "get_pellux_sysreg_addr(): ";

const char pellux_illegal_device_txt[] = "%sIllegal device number aid = %L\n";
const char pellux_slot_failed_txt[] = "%sget_slot(aid, &slot) failed\n";
const char pellux_test_slot_failed_txt[] = "get_slot(aid, &slot) failed\n";
const char pellux_node_addr_failed_txt[] =
    "get_pellux_sysreg_addr(PELLUX_NODE_NUMBER, &addr) failed\n";
const char pellux_scratch_addr_failed_txt[] =
    "get_pellux_sysreg_addr(PELLUX_SCRATCH, &addr) failed\n";
const char pellux_cage_addr_failed_txt[] =
    "get_pellux_sysreg_addr(PELLUX_IO_CAGE_BASE, &addr) failed\n";
const char pellux_cpu2sc_addr_failed_txt[] =
    "get_pellux_sysreg_addr(PELLUX_CPU2SC_INT, &addr) failed\n";

// Observed is the whole register word, though the test compares only its low 5 bits, so xor can
// show higher bits.
const char pellux_node_err_txt[] =
    "\tPELLUX Node Number Error\n\texpected %5X\n\tobserved %5X\n\txor      %5X\n";
// Both values arrive already masked: for slot 1 at most 24 bits are shown.
const char pellux_scratch_err_txt[] =
    "\tPELLUX scratch register error\n\texpected %08X\n\tobserved %08X\n\txor      %08X\n";

const char pellux_node_passed_txt[] = "PASSED PELLUX Node Number\n";
const char pellux_scratch_passed_txt[] = "PASSED PELLUX Scratch Register\n";
const char pellux_expander_in_use_txt[] =
    "\tExpander %d in use. Skipping CPU to SC interrupt test.\n";

}  // namespace fw
