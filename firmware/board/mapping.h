// Address-space mapping and the I/O configuration space.
//
// Two kinds of address arithmetic: the processor's own translations (the boot-bus space and the
// board-local SRAM in locked TLB entries, the download window at virtual 0), and the
// non-cacheable system-bus addresses of the I/O boards' devices: an agent's configuration
// space, the PCI windows that the PCI I/O controller decodes, and the I/O SRAM of the boot-bus
// controller behind it (also on the older boards whose bridge sits on the port bus).
//
// Node, port and bus arguments are unsigned; a bus argument of 1 selects leaf A of the
// controller, any other value leaf B.
#pragma once

#include <cstdint>

namespace fw {

// Translation-entry data words: bit 63 valid, 62:61 page size (2 = 512 KB, 3 = 4 MB), 42:13 the
// physical page, 6 locked, 5 physically cacheable, 4 virtually cacheable, 3 side effect,
// 1 writable, 0 global.
inline constexpr uint64_t tte_pa_mask = 0x7ffffffe000;
inline constexpr uint64_t tte_writable = 1u << 1;
// The locked entries of map_torvel (boot-bus space in entry 14, SRAM in entry 15) and the
// download window of map_iopost.
inline constexpr uint64_t bootbus_va = 0x7fff0000000;
inline constexpr uint64_t bootbus_tte = 0xe00007fff0000049;
inline constexpr uint64_t local_sram_va = 0x7fff0900000;
inline constexpr uint64_t local_sram_tte = 0xc00007fff090004b;
inline constexpr uint64_t download_window_size = 0x400000;
inline constexpr uint64_t download_tte = 0xe000000000000033;

// PCI I/O controller registers, as offsets from its configuration space.
namespace ioc {
inline constexpr uint64_t pcia_mem_match = 0x400040;
inline constexpr uint64_t pcia_mem_mask = 0x400048;
inline constexpr uint64_t pcia_cfgio_match = 0x400050;
inline constexpr uint64_t pcia_cfgio_mask = 0x400058;
inline constexpr uint64_t leaf_b = 0x20;  // the leaf-B registers follow leaf A's
inline constexpr uint64_t csr = 0x410000;
inline constexpr uint64_t match_enable = uint64_t{1} << 63;
inline constexpr uint64_t cfgio_mask_value = 0x7fffe000000;
inline constexpr uint64_t mem_mask_value = 0x7ff00000000;
}  // namespace ioc

// The I/O SRAM's offset in the controller's leaf-B memory window.
inline constexpr uint64_t iosram_in_window = 0x900000;
inline constexpr uint64_t iosram_in_window_halvex = 0x78000000;
// The alternative window layout the SC selects through tp5.
inline constexpr uint64_t alt_window_layout = 0x12345678;

// ---- Translations.
// Maps the boot-bus space and the board-local SRAM, turns both MMUs on, sets `mapped`; 1.
uint32_t map_torvel();
// Maps a 4 MB window of the board's memory at virtual address 0; 1, or 2 without memory.
uint32_t map_iopost();
// Demaps `demap_va` and loads a data-TLB entry for `va` with `data`, and the same instruction
// entry without the writable bit.
void map_idtlb(uint64_t demap_va, uint64_t va, uint64_t data);
// Print the data-cache-unit control and the 16 fully-associative entries (test-case verbosity).
void dump_dtlb_entry();
void dump_itlb_entry();

// ---- Device addresses.
// The configuration space of agent (node, port): 0x40000000000 | node << 28 | port << 23, each
// taken as five bits.
uint64_t get_scorveldev_config_space(uint32_t node, uint32_t port);
// Program the controller's configuration/IO (memory) window of the leaf, checked by read-back,
// and return the window's base.
uint64_t get_pci_config_space(uint32_t node, uint32_t port, uint32_t bus);
uint64_t get_tavrik_devpair_space(uint32_t node, uint32_t port, uint32_t bus);
// The bases those two program, worked out without touching the controller.
uint64_t pci_config_window(uint32_t node, uint32_t port, uint32_t bus);
uint64_t tavrik_devpair_window(uint32_t node, uint32_t port, uint32_t bus);
// Sets up the controller's control-and-status register; 1, or 2 on a read-back mismatch.
uint32_t config_tavrik_csr(uint32_t aid);
// Enables the boot-bus controller on leaf B and places its memory base; 2 on a mismatch.
uint32_t config_tavrik_zarnet(uint32_t node, uint32_t port, uint32_t bus);
// Sets the I/O SRAM up behind the controller and returns its physical address, or 2.
uint64_t init_iopci_sramadd(uint32_t node, uint32_t port);
// Whether the I/O SRAM is reachable as init_iopci_sramadd leaves it: the controller's leaf-B
// configuration and memory windows programmed and enabled at their bases, and the boot-bus
// controller's command register and base address 0 as written. Reads only; reports nothing.
bool iopci_sram_set_up(uint32_t node, uint32_t port);
// The I/O SRAM's physical address from the programmed leaf-B memory window.
uint64_t get_iopci_sramadd(uint32_t node, uint32_t port, uint32_t unused);
void print_iosram(uint64_t addr, uint64_t value);
// The same services behind the older bridge on the port bus.
uint64_t get_ivrane_devpair_space(uint32_t node, uint32_t port, uint32_t kind);
uint64_t get_brenix_config_baseadd(uint32_t node, uint32_t port, uint32_t bus);
uint32_t config_brenix_zarnet(uint32_t node, uint32_t port, uint32_t bus);
uint64_t get_iosbus_sramadd(uint32_t node, uint32_t port, uint32_t unused);
// The non-cacheable address of the board-test time-out register.
uint64_t get_boardtest_timeout_ncaddr();

}  // namespace fw
