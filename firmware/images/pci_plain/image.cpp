// The torvel_pci image: header, test tables and description.
#include "images/image.h"
#include "images/pci/tables.h"
#include "images/start_points.h"
#include "io/keswin/keswin.h"
#include "io/tavrik/pci_buses.h"
#include "io/tavrik/tavrik.h"
#include "start/reset.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fw::pci {

// The controller's functional tests whose loop closes inside the chip (on a Morrin; they pass
// on a Tavrik). The list keeps its subtest numbers.
const subtest_record tavrik_func_list[] = {
    {tavrik_iommu_compare_test, "PCI IOC IOMMU TLB Compare Tests", 30, 0, 0, 0x10,
     sub_stop_on_fail},
    {tavrik_iommu_flush_test, "PCI IOC IOMMU TLB Flush Tests", 30, 1, 0, 0x10, sub_stop_on_fail},
    {tavrik_dmalptst_internal, "PCI IOC DMA Internal loopback Tests", 30, 2, 0, 0x10,
     sub_stop_on_fail},
    {tavrik_blkdmalptst_internal, "PCI IOC block DMA Internal loopback Tests", 30, 3, 0, 0x10,
     sub_stop_on_fail},
    {test_tavrik_interrupts, "PCI IOC Interrupt Tests", 30, 4, 0, 0x10, sub_stop_on_fail},
    {tavrik_mergtst_internal, "PCI IOC Internal MergeBuffer Tests", 30, 5, 0, 0x10,
     sub_stop_on_fail},
    {test_tavrik_stcache, "PCI IOC StreamCache Tests", 30, 6, 0, 0x10, sub_stop_on_fail | sub_last},
};

// The prologue and epilogue records carry no subtest list and only frame the family. The basic
// record stands before the functional one, so the controller's registers are initialised before
// the loops that depend on them run. The test_last flag on the epilogue ends the list, so a new
// record has to go in front of it.
const test_record tavrik_test_list[] = {
    {"ProTavrikR1", 150, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"PCI IOC Basic Tests", 151, {}, tavrik_bas_list, 0, 120, 7, 0},
    {"PCI IOC Functional Tests", 152, {}, tavrik_func_list, 0, 120, 0x10, 0},
    {"EpiTavrikR1", 153, {}, nullptr, 0, 4, 7, test_pro_epi | test_last},
};

// The Ethernet function on leaf B: its register, FIFO and internal loopback subtests, then the
// external loopback.
const subtest_record keswin_bas_list[] = {
    {init_tandrel_morrin_bridge, "KESWIN PCI Bridge Initialization", 30, 0, 0, 7, sub_stop_on_fail},
    {keswin_init, "KESWIN PCI Register Initialization", 30, 1, 0, 7, sub_stop_on_fail},
    {keswin_fifo_test, "KESWIN PCI FIFO Test", 30, 2, 0, 0x10, sub_stop_on_fail},
    {keswin_int_loopback_test, "KESWIN PCI LOOPBACK Test", 30, 3, 0, 0x10,
     sub_stop_on_fail | sub_last},
};

// Table order, not id order: 193 stands before the epilogue's 192. Subtest number 3 occurs in both
// lists, as the internal loopback under 191 and as the external one under 193, so a subtest number
// means something only together with its test id.
const test_record keswin_test_list[] = {
    {"ProKESWINR1", 190, {}, nullptr, 0, 4, 7, test_pro_epi},
    {"KESWIN Basic Tests", 191, {}, keswin_bas_list, 0, 120, 7, 0},
    {"KESWIN Advanced Tests", 193, {}, keswin_adv_list, 0, 120, 0x10, 0},
    {"EpiKESWINR1", 192, {}, nullptr, 0, 4, 7, test_pro_epi | test_last},
};

// The phase number tells the SC which of the board's two controllers a phase tests.
const test_record* const tavrik_A_list[] = {tavrik_test_list,     tavrik_ext_test_list,
                                            tavrik_ecc_test_list, zarnet_test_list,
                                            keswin_test_list,     nullptr};
// The bridge, I/O SRAM and Ethernet lists appear only in the first controller's list. The null
// pointer ends the list, as in the one above.
const test_record* const tavrik_B_list[] = {tavrik_test_list, tavrik_ext_test_list,
                                            tavrik_ecc_test_list, nullptr};

// Being constexpr, the header is a finished constant in the image and needs no start-up code to
// fill it in.
TORVEL_IMAGE_HEADER constexpr image_header header = make_header({'i', 0x27, false});

// The third field is the phase number, 0 or 1 here. The phase_last flag marks the end of the
// table, so it has to move when a phase is appended.
const phase_record phases[] = {
    {"PCI IOC 0 tests", tavrik_A_list, 0, 7, 0, 0},
    {"PCI IOC 1 tests", tavrik_B_list, 1, 7, phase_last, 0},
};

// On the host the same pointer is also handed out through the image description below.
TORVEL_TEST_TABLE_POINTER const phase_record* const test_table = phases;

}  // namespace fw::pci

namespace fw {
#if !defined(TORVEL_SPARC64)
// Built for the host only. The extern is needed because a const object at namespace scope is
// otherwise private to its source file, and registry_host.cpp refers to this one by name. The
// lookup there compares the whole string "torvel_pci".
extern const image_desc pci_image = {"torvel_pci",
                                     &pci::header,
                                     pci_start_point,
                                     pci::test_table,
                                     trap_entry,
                                     sc_entry_points,
                                     builtin_test_records,
                                     builtin_subtest_records,
                                     &reset_entries_of<torvel_main>};
#endif
}  // namespace fw
