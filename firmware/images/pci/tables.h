// Test records both PCI images carry (their phase lists and the lists that differ between them:
// images/pci_plain and images/cagedpci).
#pragma once

#include "testfw/records.h"

namespace fw {

// "PCI IOC Basic Tests": the controller's bring-up.
extern const subtest_record tavrik_bas_list[];
// "PCI IOC External Functional Tests" (id 196) and its family.
extern const subtest_record tavrik_ext_func_list[];
extern const test_record tavrik_ext_test_list[];
// "PCI IOC Ecc Tests" (id 155) and its family.
extern const subtest_record tavrik_ecc_list[];
extern const test_record tavrik_ecc_test_list[];
// "ZARNET Basic Tests" (id 161): the leaf-B bridge, the boot-bus controller, its I/O SRAM.
extern const subtest_record zarnet_bas_list[];
extern const test_record zarnet_test_list[];
// The PCI card debug list, which no phase names.
extern const subtest_record iocards_debug_list[];
extern const test_record iocard_test_list[];
// "KESWIN Advanced Tests": the external loopback.
extern const subtest_record keswin_adv_list[];
// Lists no phase names: the coherent functional tests.
extern const subtest_record tavrik_cfunc_list[];
extern const test_record tavrik_cfunc_test_list[];

}  // namespace fw
