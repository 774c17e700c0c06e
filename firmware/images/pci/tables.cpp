// Test records both PCI images carry: the controller's bring-up list and the external
// functional tests (DMA loopback and merge buffer with the transaction out on the PCI bus).
#include "images/pci/tables.h"

#include "io/tavrik/tavrik.h"

namespace fw {

const subtest_record tavrik_bas_list[] = {
    {tavrik_init, "PCI IOC Register Initialization", 30, 0, 0, 7, sub_stop_on_fail | sub_last},
};

const subtest_record tavrik_ext_func_list[] = {
    {tavrik_dmalptst_external, "PCI IOC DMA External loopback Tests", 30, 0, 0, 0x10,
     sub_stop_on_fail},
    {tavrik_blkdmalptst_external, "PCI IOC block DMA External loopback Tests", 30, 1, 0, 0x10,
     sub_stop_on_fail},
    {tavrik_mergtst_external, "PCI IOC External MergeBuffer Tests", 30, 2, 0, 0x10,
     sub_stop_on_fail | sub_last},
};

const test_record tavrik_ext_test_list[] = {
    {"ProTavrikExtR1", 195, {}, nullptr, 0, 4, 0x10, test_pro_epi},
    {"PCI IOC External Functional Tests", 196, {}, tavrik_ext_func_list, 0, 120, 0x10, 0},
    {"EpiTavrikExtR1", 197, {}, nullptr, 0, 4, 0x10, test_pro_epi | test_last},
};

}  // namespace fw
