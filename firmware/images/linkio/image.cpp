// The torvel_linkio image: header, phase list and description.
#include "images/image.h"
#include "images/start_points.h"
#include "link/nuvaro/nuvaro.h"
#include "start/reset.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fw {

// The basic link test: identification and reset state, then the error masks and time-outs.
const subtest_record nuvaro_basic_subtest[] = {
    {check_reset_state, "Nuvaro Check Reset State", 30, 0, 0, 7, sub_stop_on_fail},
    {nuvaro_register_init, "Nuvaro Register Initialization", 30, 1, 0, 7,
     sub_stop_on_fail | sub_last},
};

const test_record nuvaro_basic_test[] = {
    {"ProBasicNuvaroR1", 170, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"Basic Loopback Confidence Test", 171, {}, nuvaro_basic_subtest, 0, 4800, 7, 0},
    {"EpiBasicNuvaroR1", 172, {}, nullptr, 0, 4, 7, test_pro_epi | test_last},
};

const test_record* const nuvaro_test_list[] = {nuvaro_basic_test, nullptr};

}  // namespace fw

namespace fw::linkio {

TORVEL_IMAGE_HEADER constexpr image_header header = make_header({'w', 0x28, true});

// One phase per link controller of the board: the phase number selects the controller the SC
// names as the testee.
const phase_record phases[] = {
    {"NUVARO 0", nuvaro_test_list, 0, 7, 0, 0},
    {"NUVARO 1", nuvaro_test_list, 1, 7, 0, 0},
    {"NUVARO 2", nuvaro_test_list, 2, 7, phase_last, 0},
};

TORVEL_TEST_TABLE_POINTER const phase_record* const test_table = phases;

}  // namespace fw::linkio

namespace fw {
#if !defined(TORVEL_SPARC64)
extern const image_desc linkio_image = {"torvel_linkio",
                                        &linkio::header,
                                        nuvaro_start_point,
                                        linkio::test_table,
                                        trap_entry,
                                        sc_entry_points,
                                        builtin_test_records,
                                        builtin_subtest_records,
                                        &reset_entries_of<linkio::torvel_main>};
#endif
}  // namespace fw
