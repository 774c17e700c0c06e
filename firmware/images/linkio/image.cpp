// The torvel_linkio image: header, phase list and description.
#include "images/image.h"
#include "images/start_points.h"
#include "link/nuvaro/nuvaro.h"
#include "start/reset.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fw {

// The basic link test: identification and reset state, the error masks and time-outs, the
// cluster loopback set-up, the counters started, and the confidence test.
const subtest_record nuvaro_basic_subtest[] = {
    {check_reset_state, "Nuvaro Check Reset State", 30, 0, 0, 7, sub_stop_on_fail},
    {nuvaro_register_init, "Nuvaro Register Initialization", 30, 1, 0, 7, sub_stop_on_fail},
    {nuvaro_cluster_init, "Nuvaro Cluster Loopback Initialization", 30, 2, 0, 0x10,
     sub_stop_on_fail},
    {init_clear_count, "Nuvaro Cluster Start Performance Registers", 30, 3, 0, 0x10,
     sub_stop_on_fail},
    {cmmu_confidence_test, "Basic Loopback Confidence Test", 60, 4, 0, 0x10, sub_last},
};

// Data and address lines of the loopback, then the links.
const subtest_record nuvaro_normal_subtest[] = {
    {data_walks, "Cluster Data Walk 1's and 0's across 512 bits", 60, 5, 0, 0x10, sub_stop_on_fail},
    {data_halves, "Cluster Data Half Patterns across 256 bits", 60, 6, 0, 0x10, sub_stop_on_fail},
    {addr_12_to_6, "Cluster LoopBack Address Bits 12 to 6", 60, 7, 0, 0x10, sub_stop_on_fail},
    {addr_21_to_13, "Cluster LoopBack Address Bits 21 to 13", 60, 8, 0, 0x10, sub_stop_on_fail},
    {addr_33_to_22, "Cluster LoopBack Address Bits 33 to 22", 60, 9, 0, 0x10, sub_stop_on_fail},
    {link_loopback, "Cluster Link LoopBack", 1200, 12, 0, 0x40, sub_last},
};

const subtest_record nuvaro_multislice_subtest[] = {
    {addr_41_to_34, "Cluster LoopBack Address Bits 41 to 34", 60, 10, 0, 0x10, sub_last},
};

// The controller put back as it was found, and the floating-point unit off again.
const subtest_record nuvaro_teardown_subtest[] = {
    {stop_restore, "Cluster Restore NUVARO ASIC Macro State", 30, 11, 0, 0x10, 0},
    {disable_pio, "Cluster Disable PIO", 30, 13, 0, 7, sub_last},
};

const test_record nuvaro_basic_test[] = {
    {"ProBasicNuvaroR1", 170, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"Basic Loopback Confidence Test", 171, {}, nuvaro_basic_subtest, 0, 4800, 7, 0},
    {"EpiBasicNuvaroR1", 172, {}, nullptr, 0, 4, 7, test_pro_epi | test_last},
};

const test_record nuvaro_normal_test[] = {
    {"ProNormalNuvaroR1", 173, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"Normal Cluster & Link Loopback", 174, {}, nuvaro_normal_subtest, 0, 4800, 7, 0},
    {"EpiNormalNuvaroR1", 175, {}, nullptr, 0, 4, 7, test_pro_epi | test_last},
};

const test_record nuvaro_multislice_test[] = {
    {"ProMultiSliceNuvaroR1", 176, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"Multi Slice Address Walk", 177, {}, nuvaro_multislice_subtest, 0, 4800, 7, 0},
    {"EpiMultiSliceNuvaroR1", 178, {}, nullptr, 0, 4, 7, test_pro_epi | test_last},
};

const test_record nuvaro_teardown_test[] = {
    {"ProTearDownNuvaroR1", 180, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"Restore NUVARO State", 181, {}, nuvaro_teardown_subtest, 0, 4800, 7, 0},
    {"EpiTearDownNuvaroR1", 182, {}, nullptr, 0, 4, 7, test_pro_epi | test_last},
};

const test_record* const nuvaro_test_list[] = {
    nuvaro_basic_test, nuvaro_normal_test, nuvaro_multislice_test, nuvaro_teardown_test, nullptr};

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
