// Test records both PCI images carry: the controller's bring-up list, the external functional
// tests (DMA loopback and merge buffer with the transaction out on the PCI bus), the Ethernet
// function's external loopback, and the coherent functional tests no phase names.
//
// Lists keep their subtest numbers.
#include "images/pci/tables.h"

#include "io/keswin/keswin.h"
#include "io/tavrik/pci_buses.h"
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

// The ECC correction test at the high level: 128 bit positions per leaf.
const subtest_record tavrik_ecc_list[] = {
    {test_tavrik_ecc, "PCI IOC ECC Tests", 30, 0, 0, 0x40, sub_stop_on_fail | sub_last},
};

const test_record tavrik_ecc_test_list[] = {
    {"ProTavrikEccR1", 154, {}, nullptr, 0, 4, 0x40, test_pro_epi},
    {"PCI IOC Ecc Tests", 155, {}, tavrik_ecc_list, 0, 120, 0x40, 0},
    {"EpiTavrikEccR1", 156, {}, nullptr, 0, 4, 0x40, test_pro_epi | test_last},
};

// Four march passes over the I/O SRAM (the highest levels) take about 0.66 M accesses, 66 s of
// board time: the test record's 120 s holds them, and the SC gives a subtest run alone its test
// record's allowance when that is longer.
const subtest_record zarnet_bas_list[] = {
    {init_tandrel_morrin_bridge, "ZARNET PCI Bridge Initialization", 30, 0, 0, 7, sub_stop_on_fail},
    {tavrik_zarnet_pci_init, "ZARNET PCI Reg Initialization", 30, 1, 0, 7, sub_stop_on_fail},
    {tavrik_zarnet_iosram_mem_test, "ZARNET IOSRAM MEMORY Test", 30, 2, 0, 0x10,
     sub_stop_on_fail | sub_last},
};

const test_record zarnet_test_list[] = {
    {"ProZARNETR1", 160, {}, nullptr, 0, 4, 0x10, test_pro_epi},
    {"ZARNET Basic Tests", 161, {}, zarnet_bas_list, 0, 120, 7, 0},
    {"EpiZARNETR1", 162, {}, nullptr, 0, 4, 0x10, test_pro_epi | test_last},
};

const subtest_record iocards_debug_list[] = {
    {probe_pci_devices, "Probe all PCI Devices", 30, 0, 0, 0xe3, 0},
    {tavrik_probe_21554, "Probe all 21554 Devices", 4800, 1, 0, 0xe3, 0},
    {test21554ConfigSPErrEnable, "Config 21554 with SERR & PERR Enabled ...", 4800, 1, 0, 0xe3, 0},
    {test21554ConfigSPErrDisable, "Config 21554 with SERR & PERR Disabled ...", 4800, 1, 0, 0xe3,
     0},
    {test21554ConfigPErrEnable, "Config 21554 with  PERR Enabled ...", 4800, 1, 0, 0xe3, 0},
    {test21554ConfigSErrEnable, "Config 21554 with SERR Enabled ...", 4800, 1, 0, 0xe3, 0},
    {test21554ConfigWrite, "Config Write Testing ...", 4800, 1, 0, 0xe3, 0},
    {test21554MemoryWrite, "Memory Write Testing ...", 4800, 1, 0, 0xe3, 0},
    {tavrik_pcibus_walktests, "PCI BUS Data Walking 1/0 Tests", 30, 2, 0, 0xe3, 0},
    {tavrik_pcibus_walktests_onebit, "PCI BUS Data Walking 1/0 Tests(LOOP)", 30, 3, 0, 0xe3,
     sub_last},
};

const test_record iocard_test_list[] = {
    {"ProTavrikR1", 150, {}, nullptr, 0, 4, 0xe3, test_pro_epi},
    {"Probe io Devices", 151, {}, iocards_debug_list, 0, 120, 0xe3, 0},
    {"EpiTavrikR1", 153, {}, nullptr, 0, 4, 0xe3, test_pro_epi | test_last},
};

const subtest_record keswin_adv_list[] = {
    {keswin_ext_loopback_test, "KESWIN PCI External LOOPBACK Test", 30, 3, 0, 0x10,
     sub_stop_on_fail | sub_last},
};

const subtest_record tavrik_cfunc_list[] = {
    {tavrik_iommu_flush_test, "PCI IOC IOMMU TLB Flush Tests", 30, 0, 0, 0x10, sub_stop_on_fail},
    {tavrik_dmalptst_internal, "PCI IOC DMA loopback Tests", 30, 1, 0, 0x10, sub_stop_on_fail},
    {tavrik_mergtst_internal, "PCI IOC MergeBuffer Tests", 30, 2, 0, 0x10, sub_stop_on_fail},
    {test_tavrik_stcache, "PCI IOC StreamCache Tests", 30, 3, 0, 0x10, sub_stop_on_fail | sub_last},
};

const test_record tavrik_cfunc_test_list[] = {
    {"ProTavrikCoR1", 157, {}, nullptr, 0, 4, 0x10, test_pro_epi},
    {"PCI IOC Coherent Functional Tests", 158, {}, tavrik_cfunc_list, 0, 120, 0x10, 0},
    {"EpiTavrikCoR1", 159, {}, nullptr, 0, 4, 0x10, test_pro_epi | test_last},
};

}  // namespace fw
