/*
 * Describes the chip's registers as data: one table for the Ethernet function's memory space and
 * one configuration header for each of the two functions. A memory-space row gives a name, an
 * offset, the value after reset and the writable bits; a row whose accesses do more than store
 * bits also names an effect, which is how the FIFO ports, kicks, resets and MAC enables are told
 * apart from plain storage. Nothing is kept here: each call builds a new vector, and the values
 * live with the chip.
 */
#include "platform/sim/pci/keswin_registers.h"

namespace sim {

namespace {

using e = keswin_effect;

// The writable mask of registers that store all 32 bits, such as the high halves of the ring
// bases.
constexpr uint32_t all = 0xffffffff;

// The 16-bit registers of the MAC's address, filter and hash blocks: plain storage.
void add_words(std::vector<keswin_reg>& r, const char* name, uint32_t first, unsigned count) {
    // Registers are 4 bytes apart though they hold 16 bits. With first 0x6080 and count 9 the last
    // one is at 0x6080 + 4 * 8 = 0x60a0. The whole run shares one name, so only the offset
    // identifies a single register.
    for (unsigned i = 0; i < count; ++i) {
        r.push_back({name, first + 4 * i, 0, 0xffff});
    }
}

}  // namespace

std::vector<keswin_reg> keswin_registers() {
    // A mask of 0 means a store leaves no bits behind, as in the FIFO size and state machine rows.
    // Masks also enforce alignment: 0x12345abc stored in a ring base's low half is kept as
    // 0x12345800, a multiple of 2 KB. The FIFO address masks match the depths, 0x7ff for 0x800 TX
    // entries and 0xfff for 0x1000 RX entries. Mind the high data ports: TX has tag 1 at the lower
    // offset and tag 0 above it, RX the reverse, so rows must not be copied from one side to the
    // other.
    std::vector<keswin_reg> r = {
        // ---- Global: the PCI side and the interrupt logic.
        {"seb_state", 0x0000, 0, 0},
        {"config", 0x0004, 0, 0x7ff},
        {"status", 0x000c, 0, 0, 0, keswin_bits::status_events, 0, e::status},
        {"interrupt_mask", 0x0010, 0x7e077, 0x7e077},
        {"interrupt_ack", 0x0014, 0, 0, 0, 0, 0, e::int_ack},
        {"status_alias", 0x001c, 0, 0, 0, 0, 0, e::status_alias},
        // Bits 1:0 reset the transmit and receive DMA and clear themselves; bit 2 is a plain bit.
        {"software_reset", 0x1010, 0, 0x7, 0, 0, keswin_bits::reset_tx | keswin_bits::reset_rx,
         e::global_reset},
        // ---- Transmit DMA.
        {"tx_kick", 0x2000, 0, 0x1fff, 0, 0, 0, e::tx_kick},
        {"tx_config", 0x2004, 0x118c10, 0x3ffc3f},
        {"tx_ring_base_low", 0x2008, 0, 0xfffff800},
        {"tx_ring_base_high", 0x200c, 0, all},
        {"tx_fifo_write_pointer", 0x2014, 0, 0x7ff},
        {"tx_fifo_shadow_write_pointer", 0x2018, 0, 0x7ff},
        {"tx_fifo_read_pointer", 0x201c, 0, 0x7ff},
        {"tx_fifo_shadow_read_pointer", 0x2020, 0, 0x7ff},
        {"tx_fifo_packet_counter", 0x2024, 0, 0},
        {"tx_state_machine", 0x2028, 0, 0},
        {"tx_data_pointer_low", 0x2030, 0, 0},
        {"tx_data_pointer_high", 0x2034, 0, 0},
        {"tx_completion", 0x2100, 0, 0, 0, 0, 0, e::tx_completion},
        {"tx_fifo_address", 0x2104, 0, 0x7ff, 0, 0, 0, e::tx_fifo_address},
        {"tx_fifo_tag", 0x2108, 0, 0, 0, 0, 0, e::tx_fifo_tag},
        {"tx_fifo_data_low", 0x210c, 0, 0, 0, 0, 0, e::tx_fifo_low},
        {"tx_fifo_data_high_tag1", 0x2110, 0, 0, 0, 0, 0, e::tx_fifo_high_tag1},
        {"tx_fifo_data_high_tag0", 0x2114, 0, 0, 0, 0, 0, e::tx_fifo_high_tag0},
        {"tx_fifo_size", 0x2118, 0x100, 0},
        // ---- Receive DMA.
        {"rx_config", 0x4000, 0x1000010, 0x7ffffff},
        {"rx_ring_base_low", 0x4004, 0, 0xfffff800},
        {"rx_ring_base_high", 0x4008, 0, all},
        {"rx_fifo_write_pointer", 0x400c, 0, 0x7ff},
        {"rx_fifo_shadow_write_pointer", 0x4010, 0, 0x7ff},
        {"rx_fifo_read_pointer", 0x4014, 0, 0x7ff},
        {"rx_fifo_packet_counter", 0x4018, 0, 0},
        {"rx_state_machine", 0x401c, 0, 0},
        {"rx_pause_thresholds", 0x4020, 0xf8, 0x1ff1ff},
        {"rx_data_pointer_low", 0x4024, 0, 0},
        {"rx_data_pointer_high", 0x4028, 0, 0},
        {"rx_kick", 0x4100, 0, 0x1fff, 0, 0, 0, e::rx_kick},
        {"rx_completion", 0x4104, 0, 0, 0, 0, 0, e::rx_completion},
        {"rx_blanking", 0x4108, 0, 0xff1ff},
        {"rx_fifo_address", 0x410c, 0, 0xfff, 0, 0, 0, e::rx_fifo_address},
        {"rx_fifo_tag", 0x4110, 0, 0, 0, 0, 0, e::rx_fifo_tag},
        {"rx_fifo_data_low", 0x4114, 0, 0, 0, 0, 0, e::rx_fifo_low},
        {"rx_fifo_data_high_tag0", 0x4118, 0, 0, 0, 0, 0, e::rx_fifo_high_tag0},
        {"rx_fifo_data_high_tag1", 0x411c, 0, 0, 0, 0, 0, e::rx_fifo_high_tag1},
        {"rx_fifo_size", 0x4120, 0x200, 0},
        // ---- MACs.
        {"tx_mac_software_reset", 0x6000, 0, 0x1, 0, 0, 0x1, e::tx_mac_reset},
        {"rx_mac_software_reset", 0x6004, 0, 0x1, 0, 0, 0x1, e::rx_mac_reset},
        {"send_pause", 0x6008, 0, 0x1ffff},
        {"tx_mac_status", 0x6010, 0, 0, 0, 0x1ff},
        {"rx_mac_status", 0x6014, 0, 0, 0, 0x7f},
        {"mac_control_status", 0x6018, 0, 0, 0, 0xffff0007},
        {"tx_mac_mask", 0x6020, 0x1ff, 0x1ff},
        {"rx_mac_mask", 0x6024, 0x7f, 0x7f},
        {"mac_control_mask", 0x6028, 0x7, 0x7},
        {"tx_mac_config", 0x6030, 0, 0x3ff, 0, 0, 0, e::tx_mac_config},
        {"rx_mac_config", 0x6034, 0, 0x1ff, 0, 0, 0, e::rx_mac_config},
        {"mac_control_config", 0x6038, 0, 0x7},
        {"xif_config", 0x603c, 0, 0x7f, 0, 0, 0, e::xif_config},
        {"inter_packet_gap0", 0x6040, 0, 0xff},
        {"inter_packet_gap1", 0x6044, 0x8, 0xff},
        {"inter_packet_gap2", 0x6048, 0x4, 0xff},
        {"slot_time", 0x604c, 0x40, 0x3ff},
        {"min_frame_size", 0x6050, 0x40, 0x3ff},
        {"max_frame_size", 0x6054, 0x5ee, 0x7fff},
        {"preamble_size", 0x6058, 0x7, 0x3ff},
        {"jam_size", 0x605c, 0x4, 0xf},
        {"attempt_limit", 0x6060, 0x10, 0xff},
        {"mac_control_type", 0x6064, 0x8808, 0xffff},
    };
    // The runs fit between their neighbours without overlap: nine words end at 0x60a0, the three
    // filter words take 0x60a4 to 0x60ac, and the two masks follow at 0x60b0 and 0x60b4.
    add_words(r, "mac_address", 0x6080, 9);
    add_words(r, "address_filter", 0x60a4, 3);
    // Written out because just 8 bits of it are writable, where add_words gives 16.
    r.push_back({"address_filter12_mask", 0x60b0, 0, 0xff});
    r.push_back({"address_filter0_mask", 0x60b4, 0, 0xffff});
    // Sixteen words of 16 bits make a 256-bit hash table, from 0x60c0 to 0x60fc.
    add_words(r, "hash_table", 0x60c0, 16);
    const std::vector<keswin_reg> tail = {
        {"normal_collisions", 0x6100, 0, 0xffff},
        {"first_attempt_collisions", 0x6104, 0, 0xffff},
        {"excess_collisions", 0x6108, 0, 0xffff},
        {"late_collisions", 0x610c, 0, 0xffff},
        {"defer_timer", 0x6110, 0, 0xffff},
        {"peak_attempts", 0x6114, 0, 0, 0, 0xff},
        {"receive_frames", 0x6118, 0, 0xffff, 0, 0, 0, e::rx_frame_count},
        {"length_errors", 0x611c, 0, 0xffff},
        {"alignment_errors", 0x6120, 0, 0xffff},
        {"fcs_errors", 0x6124, 0, 0xffff},
        {"code_violations", 0x6128, 0, 0xffff},
        {"random_seed", 0x6130, 0, 0x3ff},
        {"mac_state_machine", 0x6134, 0, 0},
        // ---- Management interface.
        {"mif_bitbang_clock", 0x6200, 0, 0x1},
        {"mif_bitbang_data", 0x6204, 0, 0x1},
        {"mif_bitbang_output_enable", 0x6208, 0, 0x1},
        {"mif_frame", 0x620c, 0, all},
        {"mif_config", 0x6210, 0, 0x7fff},
        {"mif_mask", 0x6214, 0xffff, 0xffff},
        {"mif_status", 0x6218, 0, 0, 0, all},
        {"mif_state_machine", 0x621c, 0, 0},
    };
    // Appended last, which keeps the whole list in ascending order of offset.
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
}

// Command: I/O (never decoded: the chip has no I/O space), memory, bus master, parity and
// SERR enables. Status: error bits a store of one clears in 15:11 and 8; medium DEVSEL timing,
// fast back-to-back and 66 MHz capable. Header type 0x80: the chip has more than one function.
std::vector<ioc_reg> keswin_interface_header() {
    // The masks decide what a store leaves: 0xffff written to the command register reads back as
    // 0x0146, and 0x47 written to the latency timer as 0x40, since its low three bits are fixed at
    // 0. There is no base address row, so this function asks for no address space. Class 0x06 with
    // subclass 0x80 is PCI's code for a bridge of no listed kind.
    return {
        {"vendor_id", 0x00, 2, keswin_id::vendor, 0},
        {"device_id", 0x02, 2, keswin_id::interface_device, 0},
        {"command", 0x04, 2, 0, 0x0146},
        {"status", 0x06, 2, 0x02a0, 0, 0xf900},
        {"revision", 0x08, 1, keswin_id::revision, 0},
        {"programming_interface", 0x09, 1, 0, 0},
        {"subclass", 0x0a, 1, 0x80, 0},
        {"class", 0x0b, 1, 0x06, 0},
        {"cacheline_size", 0x0c, 1, 0, 0xff},
        {"latency_timer", 0x0d, 1, 0, 0xf8},
        {"header_type", 0x0e, 1, 0x80, 0},
        {"bist", 0x0f, 1, 0, 0},
    };
}

std::vector<ioc_reg> keswin_ether_header() {
    // Class 0x02 with subclass 0x00 marks an Ethernet controller. For a space of 0x8000 bytes the
    // base address mask comes to 0xffff8000, so software that stores all ones reads that value
    // back and learns the size from the zero bits; the final AND keeps the mask within the
    // register's 32 bits. Interrupt pin 1 is INTA#, and the interrupt line is plain storage for
    // software. PCI counts minimum grant and maximum latency in quarter microseconds, so 0x40 asks
    // for 16 microseconds.
    return {
        {"vendor_id", 0x00, 2, keswin_id::vendor, 0},
        {"device_id", 0x02, 2, keswin_id::ether_device, 0},
        {"command", 0x04, 2, 0, 0x0146},
        {"status", 0x06, 2, 0x02a0, 0, 0xf900},
        {"revision", 0x08, 1, keswin_id::revision, 0},
        {"programming_interface", 0x09, 1, 0, 0},
        {"subclass", 0x0a, 1, 0x00, 0},
        {"class", 0x0b, 1, 0x02, 0},
        {"cacheline_size", 0x0c, 1, 0, 0xff},
        {"latency_timer", 0x0d, 1, 0, 0xf8},
        {"header_type", 0x0e, 1, 0x80, 0},
        {"bist", 0x0f, 1, 0, 0},
        // 32 KB of memory space, 32-bit, not prefetchable: the address bits above it writable.
        {"base_address0", 0x10, 4, 0, ~(keswin_space_size - 1) & 0xffffffff},
        {"interrupt_line", 0x3c, 1, 0, 0xff},
        {"interrupt_pin", 0x3d, 1, 0x01, 0},
        {"min_grant", 0x3e, 1, 0x40, 0},
        {"max_latency", 0x3f, 1, 0x40, 0},
    };
}

}  // namespace sim
