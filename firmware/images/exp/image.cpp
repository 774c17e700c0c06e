// The torvel_exp image: header, test tables and description.
#include "images/image.h"
#include "exp/pellux/pellux.h"
#include "images/start_points.h"
#include "start/reset.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fw {

// Builds the expander image's test tables from the innermost level outwards and ties them to the
// image. A phase points to a null-ended list of test arrays and a test to its subtests, while each
// record array marks its final entry with a flag instead of carrying a length.
const subtest_record pellux_sysreg_list[] = {
    {pellux_node_compare_test, "PELLUX Node Number Test", 30, 0, 0, 0x10, sub_stop_on_fail},
    {pellux_scratch_test, "PELLUX Scratch Register Test", 30, 1, 0, 0x10, sub_stop_on_fail},
    {pellux_cpu2sc_test, "PELLUX CPU to SC Interrupt Test", 30, 2, 0, 0x10,
     sub_stop_on_fail | sub_last},
};

// The two test_pro_epi records bracket the register tests and have no subtest list. A test
// appended here must take over test_last.
const test_record pellux_test_list[] = {
    {"ProPelluxR1", 200, {}, nullptr, 0, 4, 0x10, test_pro_epi},
    {"PELLUX System Register Tests", 201, {}, pellux_sysreg_list, 0, 120, 0x10, 0},
    {"EpiPelluxR1", 202, {}, nullptr, 0, 4, 0x10, test_pro_epi | test_last},
};

const test_record* const expander_list[] = {pellux_test_list, nullptr};

}  // namespace fw

namespace fw::exp {

// Minute 0x28 is 40, matching the 21:40 in the image's banner together with hour byte 0x15.
TORVEL_IMAGE_HEADER constexpr image_header header = make_header({'x', 0x28, false});

const phase_record phases[] = {{"Expander tests", expander_list, 0, 0x10, phase_last, 0}};

TORVEL_TEST_TABLE_POINTER const phase_record* const test_table = phases;

}  // namespace fw::exp

namespace fw {
#if !defined(TORVEL_SPARC64)
// Without extern, a const object at namespace scope would have internal linkage.
extern const image_desc exp_image = {"torvel_exp",
                                     &exp::header,
                                     exp_start_point,
                                     exp::test_table,
                                     trap_entry,
                                     sc_entry_points,
                                     builtin_test_records,
                                     builtin_subtest_records,
                                     &reset_entries_of<torvel_main>};
#endif
}  // namespace fw
