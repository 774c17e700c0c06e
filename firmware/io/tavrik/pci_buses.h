// What sits on the controller's PCI buses: the leaf-B PCI-to-PCI bridge of the later variant
// and its set-up, the boot-bus controller Zarnet with its I/O SRAM and their subtests, and the
// PCI card debug list (bus probing, the data-line walk through the DMA loopback, the 21554
// bridge on leaf A and the Vornet card behind it).
//
// Subtests take the testee agent id and return 1 (pass) or 2 (fail); the probes print what they
// find and pass.
#pragma once

#include <cstdint>

#include "io/tavrik/tavrik.h"

namespace fw {

// ---- Leaf-B bridge set-up.
extern const tavrik_reg2 morrin_tandrel_bridge2_init[];
extern const tavrik_reg4 morrin_tandrel_bridge4_init[];
extern const tavrik_reg1 morrin_tandrel_bridge1_init[];

uint64_t tandrel_morrin_bridge_get_pci_config_addr(uint32_t aid, uint32_t leaf_number);
uint32_t tandrel_morrin_bridge_reg1_init(uint64_t base, uint64_t offset, uint64_t asi,
                                         uint8_t write, uint8_t expected, uint8_t mask);
uint32_t tandrel_morrin_bridge_reg2_init(uint64_t base, uint64_t offset, uint64_t asi,
                                         uint16_t write, uint16_t expected, uint16_t mask);
uint32_t tandrel_morrin_bridge_reg4_init(uint64_t base, uint64_t offset, uint64_t asi,
                                         uint32_t write, uint32_t expected, uint32_t mask);
uint32_t tandrel_morrin_bridge1_init(uint64_t base, const tavrik_reg1* table);
uint32_t tandrel_morrin_bridge2_init(uint64_t base, const tavrik_reg2* table);
uint32_t tandrel_morrin_bridge4_init(uint64_t base, const tavrik_reg4* table);
// "ZARNET PCI Bridge Initialization" / "KESWIN PCI Bridge Initialization": the controller's
// probe, then the bridge's set-up.
uint32_t init_tandrel_morrin_bridge(uint16_t aid);
// The bridge's set-up alone, for a subtest that has probed the controller itself: leaf B's
// control register and configuration header, then the bridge's tables. 1 at once on the original
// chip (no bridge); 2, with the register's report, when one does not take its value. Every
// subtest that reaches a function on leaf B calls it, as the subtest may run without the list's
// first subtest before it and a cycle behind a bridge still as the reset left it is never answered.
uint32_t tandrel_morrin_bridge_setup(uint16_t aid);

// ---- Boot-bus controller and I/O SRAM.
inline constexpr uint64_t zarnet_sram_in_bar = 0x900000;
inline constexpr uint64_t zarnet_sram_tested = 0x20000;
// "ZARNET PCI Reg Initialization".
uint32_t tavrik_zarnet_pci_init(uint16_t aid);
// "ZARNET IOSRAM MEMORY Test".
uint32_t tavrik_zarnet_iosram_mem_test(uint16_t aid);
uint32_t tavrik_zarnet_iosram_address_line_test(uint64_t sram);
uint32_t tavrik_zarnet_iosram_march_c_minus(uint64_t sram, uint64_t step, uint64_t pattern);
void tavrik_zarnet_iosram_prt_err(uint64_t address, uint64_t observed, uint64_t expected);
// The number of march passes the diagnostic level asks for (1, 2 or 4).
uint32_t tavrik_zarnet_march_passes(uint32_t level);

// ---- PCI card debug list.
// The configuration space and the register space of leaf `leaf` ('A' or 'B') of the controller
// `aid`.
uint64_t tavrik_leaf_config_base(uint32_t aid, uint32_t leaf);
uint64_t tavrik_leaf_devpair_base(uint32_t aid, uint32_t leaf);
// `n` memory barriers: the settling time between a probe's cycle and its status read.
void tavrik_settle(uint32_t n);
// The processor's fault status and address cleared after a probe.
void tavrik_clear_probe_faults();
uint64_t tavrik_probe_error_handler(uint64_t type, uint64_t arg);
// The probe's handler armed and the processor's fault registers cleared.
void tavrik_arm_probe();
// The PCI address/data line that carries bit `bit` of a big-endian 64-bit word.
constexpr uint32_t tavrik_pci_data_line(uint32_t bit) { return 56 - 8 * (bit / 8) + bit % 8; }

struct pci_config_regfile {
    uint16_t vendor, device, command, status;
    uint8_t revision, interface, subclass, base_class, cache_line, latency;
    uint32_t bar[6], rom;
    uint8_t bus_number, subordinate;
};
void get_pci_config_regfile(uint32_t aid, uint32_t leaf, uint32_t bus, uint32_t device,
                            uint32_t function, pci_config_regfile* record);
void print_pci_config_regfile(uint32_t aid, uint32_t leaf, uint32_t bus, uint32_t device,
                              uint32_t function);
uint32_t probe_pbm_devices(uint32_t aid, uint32_t leaf);
uint32_t probe_pci_devices(uint16_t aid);

uint32_t tavrikpci64bit_walktests(uint32_t aid, uint32_t leaf, uint32_t kind);
uint32_t tavrik_pcibus_walktests(uint16_t aid);
void tavrik_pbm_pcibus_walktests_onebit(uint32_t aid, uint32_t leaf, uint32_t form);
uint32_t tavrik_pcibus_walktests_onebit(uint16_t aid);

// 21554 bridge registers in its primary configuration space.
namespace b21554 {
inline constexpr uint64_t device_id = 0x02;
inline constexpr uint64_t primary_command = 0x04;
inline constexpr uint64_t subclass = 0x0a;
inline constexpr uint64_t secondary_command = 0x44;
inline constexpr uint64_t downstream_address = 0x80;
inline constexpr uint64_t downstream_data = 0x84;
inline constexpr uint64_t config_own = 0x92;
inline constexpr uint64_t chip_control = 0xcc;
inline constexpr uint64_t reset_control = 0xd8;
inline constexpr uint16_t device_21554 = 0x46;
inline constexpr uint8_t subclass_pci_bridge = 9;
}  // namespace b21554

uint32_t isDevice21554(uint64_t address);
uint32_t isCardVornet(uint64_t b21);
uint32_t b21554SetMasterAbort(uint64_t b21);
uint32_t isChipReset(uint64_t b21);
uint32_t isDownStreamConfigRegsOwned(uint64_t b21);
uint32_t enableDownStreamConfigTransactions(uint64_t b21);
uint32_t disableDownStreamConfigTransactions(uint64_t b21);
uint8_t bridge21554_pci_config_read_byte(uint64_t b21, uint32_t device, uint32_t function,
                                         uint32_t reg);
uint32_t bridge21554_pci_config_read_word(uint64_t b21, uint32_t device, uint32_t function,
                                          uint32_t reg);
void bridge21554_pci_config_write_word(uint64_t b21, uint32_t device, uint32_t function,
                                       uint32_t reg, uint32_t value);
uint64_t getdevConfigBase(uint32_t aid);
void tavrik_print_cfg_reg(uint64_t address, uint32_t size);
void tavrik_print_21554_config_space(uint64_t b21);
void tavrik_print_21554_primary_cfgspace(uint64_t b21);
void tavrik_print_21554_sec_cfgspace(uint64_t b21);
void tavrik_print_21554_dev_cfgspace(uint64_t b21);
void tavrik21554PciDevConfigRegPrint(uint64_t b21, uint32_t device, uint32_t function,
                                     uint32_t size);
void tavrik_probe_21554_pci_devices(uint64_t b21, uint64_t cb);
void tavrik_probe_vornet(uint32_t aid, uint32_t leaf, uint64_t b21, uint64_t cb);
uint32_t tavrik_probe_pbm_21554(uint32_t aid, uint32_t leaf);
uint32_t tavrik_probe_21554(uint16_t aid);
uint32_t test21554ConfigSPErrEnable(uint16_t aid);
uint32_t test21554ConfigSPErrDisable(uint16_t aid);
uint32_t test21554ConfigPErrEnable(uint16_t aid);
uint32_t test21554ConfigSErrEnable(uint16_t aid);
uint32_t test21554ConfigWrite(uint16_t aid);
uint32_t test21554MemoryWrite(uint16_t aid);

}  // namespace fw
