// The Ethernet function of the Keswin chip on leaf B of the PCI I/O controller: how the tests
// reach it, its configuration and register tables, the register and FIFO subtests, and the
// internal and external loopback subtests that send frames by DMA through the leaf's IOMMU.
//
// Subtests take the testee agent id of the I/O controller and return 1 (pass) or 2 (fail).
#pragma once

#include <cstdint>

namespace fw {

// ---- Access flags of a table entry.
namespace kflag {
inline constexpr uint32_t read = 0x1;
inline constexpr uint32_t write = 0x2;
inline constexpr uint32_t compare = 0x4;
inline constexpr uint32_t stuck_bits = 0x100;
inline constexpr uint32_t skip = 0x800;
inline constexpr uint32_t big_endian = 0x1000;
}  // namespace kflag

// Size codes.
namespace ksize {
inline constexpr uint32_t b64 = 7;  // read only
inline constexpr uint32_t b32 = 9;
inline constexpr uint32_t b16 = 10;
inline constexpr uint32_t b8 = 11;
}  // namespace ksize

// One register of a table; a table ends with an entry whose label is null.
struct keswin_reg_entry {
    const char* label;
    uint64_t offset;
    uint32_t size;
    uint32_t value;
    uint32_t mask;
    uint32_t flags;
};

extern const keswin_reg_entry keswin_ether_config_regs[];
// The register table: a first "Enet SEB State" entry the walks leave out, then the registers
// the walks visit in order.
extern const keswin_reg_entry ether_regs[];
inline constexpr uint32_t ether_regs_walk_from = 1;

extern const uint32_t keswin_bss32_patterns[6];
extern const uint8_t keswin_bss8_patterns[4];

// ---- Registers the routines use, from the register base.
namespace kreg {
inline constexpr uint64_t config = 0x4;
inline constexpr uint64_t status = 0xc;
inline constexpr uint64_t int_mask = 0x10;
inline constexpr uint64_t status_alias = 0x1c;
inline constexpr uint64_t sw_reset = 0x1010;
inline constexpr uint64_t tx_kick = 0x2000;
inline constexpr uint64_t tx_config = 0x2004;
inline constexpr uint64_t tx_base_low = 0x2008;
inline constexpr uint64_t tx_base_high = 0x200c;
inline constexpr uint64_t tx_completion = 0x2100;
inline constexpr uint64_t tx_fifo_addr = 0x2104;
inline constexpr uint64_t tx_fifo_tag = 0x2108;
inline constexpr uint64_t tx_fifo_low = 0x210c;
inline constexpr uint64_t tx_fifo_high_t1 = 0x2110;
inline constexpr uint64_t tx_fifo_high_t0 = 0x2114;
inline constexpr uint64_t rx_config = 0x4000;
inline constexpr uint64_t rx_base_low = 0x4004;
inline constexpr uint64_t rx_base_high = 0x4008;
inline constexpr uint64_t rx_kick = 0x4100;
inline constexpr uint64_t rx_completion = 0x4104;
inline constexpr uint64_t rx_fifo_addr = 0x410c;
inline constexpr uint64_t rx_fifo_tag = 0x4110;
inline constexpr uint64_t rx_fifo_low = 0x4114;
inline constexpr uint64_t rx_fifo_high_t0 = 0x4118;
inline constexpr uint64_t rx_fifo_high_t1 = 0x411c;
inline constexpr uint64_t tx_mac_reset = 0x6000;
inline constexpr uint64_t rx_mac_reset = 0x6004;
inline constexpr uint64_t tx_mac_config = 0x6030;
inline constexpr uint64_t rx_mac_config = 0x6034;
inline constexpr uint64_t xif_config = 0x603c;
inline constexpr uint64_t ipg0 = 0x6040;
inline constexpr uint64_t ipg1 = 0x6044;
inline constexpr uint64_t ipg2 = 0x6048;
inline constexpr uint64_t min_frame = 0x6050;
inline constexpr uint64_t max_frame = 0x6054;
inline constexpr uint64_t preamble = 0x6058;
inline constexpr uint64_t jam = 0x605c;
inline constexpr uint64_t attempts = 0x6060;
inline constexpr uint64_t control_type = 0x6064;
inline constexpr uint64_t mac_address = 0x6080;  // nine registers at steps of 4
inline constexpr uint64_t addr_filter = 0x60a4;  // three
inline constexpr uint64_t hash_table = 0x60c0;   // sixteen
inline constexpr uint64_t random_seed = 0x6130;
}  // namespace kreg

// ---- Access (11.1).
uint64_t keswin_get_pci_config_addr(uint32_t aid, uint32_t leaf_number);
uint64_t keswin_get_pci_mem_addr(uint32_t aid, uint32_t leaf_number);
void keswin_disable(uint32_t aid);
uint32_t keswin_config_reg_rwv(const char* label, uint64_t address, uint32_t size, uint32_t value,
                               uint32_t mask, uint32_t flags);
uint32_t keswin_reg_test(const char* label, uint64_t address, uint32_t size, uint32_t value,
                         uint32_t mask, uint32_t flags);
uint32_t keswin_bss32(uint64_t address, uint32_t mask, uint32_t flags);
uint32_t keswin_bss8(uint64_t address, uint32_t mask, uint32_t flags);
uint32_t keswin_config_space_test(uint32_t aid);
uint32_t keswin_config_space_config(uint32_t aid, uint64_t base);
uint32_t keswin_reg_space_test(uint64_t base);
uint32_t keswin_reg_space_config(uint64_t base);
void keswin_reset(uint64_t base);
uint32_t keswin_rxmac_bits_on_off(uint64_t base, uint32_t bits, uint32_t on);
uint32_t keswin_txmac_bits_on_off(uint64_t base, uint32_t bits, uint32_t on);
uint32_t keswin_tx_fifo_test(uint64_t base);
uint32_t keswin_rx_fifo_test(uint64_t base);
// Waits until (register & bits) == 0 for at most `ticks` processor ticks; true when it came.
bool keswin_wait_clear(uint64_t address, uint32_t bits, uint64_t ticks);
inline constexpr uint64_t keswin_reset_ticks = 0x90000;
inline constexpr uint64_t keswin_xfer_ticks = 0x4000000;

// "KESWIN PCI Register Initialization", "KESWIN PCI FIFO Test".
uint32_t keswin_init(uint16_t aid);
uint32_t keswin_fifo_test(uint16_t aid);

// ---- Loopback (11.2).
inline constexpr uint32_t keswin_ring_entries = 32;
inline constexpr uint32_t keswin_max_attempts = 16;
inline constexpr uint32_t keswin_iommu_pages = 16;

extern uint32_t external_test;
extern uint64_t expander;
extern uint64_t keswin_sc_ether_addr;
extern uint64_t keswin_my_ether_addr;
extern uint8_t numb_pkts_to_send;
extern uint16_t len_of_each_packet;
extern uint32_t mii_int_loopback;
extern uint32_t tx_mii_oe;
extern uint32_t linkled;
extern uint32_t fdplxled;
extern uint32_t disable_echo;
extern uint32_t tx_ignore_carrier_sense;
extern uint32_t tx_ignore_collisions;

extern uint32_t keswin_packets_received;
extern uint32_t keswin_packet_not_fully_received[keswin_max_attempts];
extern uint64_t keswin_xfer_data_errors[keswin_max_attempts];
extern uint32_t keswin_statuses[keswin_max_attempts];
extern uint32_t keswin_status_num_pkts_xfered[keswin_max_attempts];
extern uint32_t keswin_status_num_bad_bytes[keswin_max_attempts];

extern uint64_t cur_mem_ptr;
extern uint64_t virtual_cur_mem_ptr;
extern uint64_t init_mem_ptr;
extern uint64_t ether_io_rx_base_ptr;
extern uint64_t virtual_ether_io_rx_base_ptr;
extern uint64_t ether_io_tx_base_ptr;
extern uint64_t virtual_ether_io_tx_base_ptr;
extern uint64_t ether_rx_desc_addrs[keswin_ring_entries];
extern uint64_t ether_tx_desc_addrs[keswin_ring_entries];
extern uint64_t ether_io_txether_packet_data;
extern uint64_t keswin_buffer_addrs[keswin_ring_entries];
extern uint32_t keswin_buffer_lengths[keswin_ring_entries];

// Result codes of the external test's routines besides 1 and 2.
inline constexpr int32_t keswin_retry = -3;
inline constexpr int32_t keswin_give_up = -4;
inline constexpr int32_t keswin_rx_error = -5;
inline constexpr int32_t keswin_timeout = -6;

uint32_t keswin_setup_iommu_and_memory(uint32_t aid);
uint64_t keswin_map_iommu(uint32_t aid, uint64_t pa, uint32_t leaf);
void keswin_unmap_iommu(uint32_t aid, uint32_t leaf);
uint64_t keswin_allocate_mem(uint64_t size, uint64_t alignment, uint64_t* dvma);
void keswin_allocate_rx_descs();
void keswin_allocate_tx_descs();
void keswin_init_desc_ring();
void clear_rx_bufs();
uint32_t keswin_lpbk_config_keswin(uint64_t config_address);
int32_t keswin_init_dev(uint64_t base);
void keswin_setup_packets(uint64_t base, uint32_t count, uint32_t length);
uint32_t keswin_enable_rxmac(uint64_t base);
uint32_t keswin_enable_txmac(uint64_t base);
int32_t keswin_confirm_packets_sent(uint64_t base);
int32_t keswin_poll_receive_packets(uint64_t base);
int32_t keswin_lpbk_test(uint64_t base);
int32_t keswin_ext_test_evaluate(uint32_t retries, uint32_t attempt, int32_t result);
void keswin_pass_back_status(uint32_t attempt);
void keswin_clean_up(uint32_t aid, uint64_t base);

// "KESWIN PCI LOOPBACK Test", "KESWIN PCI External LOOPBACK Test".
uint32_t keswin_int_loopback_test(uint16_t aid);
uint32_t keswin_ext_loopback_test(uint16_t aid);

}  // namespace fw
