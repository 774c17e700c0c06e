// The register description of the Keswin multifunction PCI chip's Ethernet function: its
// configuration header and the 32-bit registers of its memory space (offsets from the base
// address register's base), each with its reset value, the bits a store changes, the bits a
// read clears (the status register; its alias reads the same bits without clearing them), the
// reset bits that clear themselves once the reset has run, and what the model does besides
// storing the value. Bits that are neither writable nor computed are read-only and keep their
// reset value.
//
// Written from what the chip does, apart from the firmware's check tables.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/pci/ioc_registers.h"

namespace sim {

// What the model does with a register besides storing it.
enum class keswin_effect : uint8_t {
    none,
    status,         // read-only event bits, cleared by the read; bits 31:19 the TX completion
    status_alias,   // the same bits, left as they are
    int_ack,        // a store of one clears those status bits; reads 0
    global_reset,   // bit 0 resets the transmit DMA, bit 1 the receive DMA; both clear themselves
    tx_kick,        // the last transmit descriptor software handed to the chip, plus one
    tx_completion,  // read-only: the next transmit descriptor the chip will take
    rx_kick,        // the last receive descriptor software handed to the chip, plus one
    rx_completion,  // read-only: the next receive descriptor the chip will fill
    tx_mac_reset,   // bit 0 resets the TX MAC and clears itself
    rx_mac_reset,   // bit 0 resets the RX MAC and clears itself
    tx_mac_config,  // bit 0 enables the TX MAC
    rx_mac_config,  // bit 0 enables the RX MAC
    xif_config,     // bit 0 drives the port, bit 1 loops frames inside the media interface
    // FIFO diagnostic ports: the address, the tag of the entry there, its low word, and its high
    // word with the tag a store gives the entry (a store of the high word completes the entry and
    // moves the address on by one).
    tx_fifo_address,
    tx_fifo_tag,
    tx_fifo_low,
    tx_fifo_high_tag0,
    tx_fifo_high_tag1,
    rx_fifo_address,
    rx_fifo_tag,
    rx_fifo_low,
    rx_fifo_high_tag0,
    rx_fifo_high_tag1,
    rx_frame_count,  // the RX MAC counts every frame it takes in
};

struct keswin_reg {
    const char* name;
    uint32_t offset;    // from the register base; every register is 32 bits, little-endian
    uint32_t reset;     // value after power-on, read-only fields included
    uint32_t writable;  // bits a store sets to the value written
    uint32_t w1c = 0;   // bits a store of one clears
    uint32_t rc = 0;    // bits a read of the register clears
    uint32_t sc = 0;    // reset bits that clear themselves once their reset has run
    keswin_effect effect = keswin_effect::none;
};

// Every register of the Ethernet function's memory space.
std::vector<keswin_reg> keswin_registers();

// The size of the memory space the base address register decodes.
inline constexpr uint64_t keswin_space_size = 0x8000;

// The configuration headers of the chip's two functions (natural, little-endian values, offsets
// from the start of the header): function 0, the chip's bus interface, which has no space of its
// own, and function 1, the Ethernet function with its base address register at 0x10.
std::vector<ioc_reg> keswin_interface_header();
std::vector<ioc_reg> keswin_ether_header();

namespace keswin_id {
inline constexpr uint16_t vendor = 0x1a57;
inline constexpr uint16_t interface_device = 0x1100;
inline constexpr uint16_t ether_device = 0x1101;
inline constexpr uint8_t revision = 0x01;
inline constexpr unsigned device_number = 3;  // on the bus it sits on
inline constexpr unsigned ether_function = 1;
}  // namespace keswin_id

// Bits the model acts on.
namespace keswin_bits {
// Status (0xc / 0x1c).
inline constexpr uint32_t tx_all = 0x2;     // every handed transmit descriptor is done
inline constexpr uint32_t tx_done = 0x4;    // a frame was transmitted
inline constexpr uint32_t tx_mac = 0x8;     // the TX MAC logged an event
inline constexpr uint32_t rx_done = 0x10;   // a frame was received into memory
inline constexpr uint32_t rx_nobuf = 0x20;  // a frame came with no receive descriptor free
inline constexpr uint32_t rx_error = 0x40;  // a frame came in that did not fit its buffer
inline constexpr uint32_t status_events = 0x7e07f;
inline constexpr unsigned status_completion_shift = 19;
// Global software reset (0x1010).
inline constexpr uint32_t reset_tx = 0x1;
inline constexpr uint32_t reset_rx = 0x2;
// TX and RX configuration (0x2004 / 0x4000): DMA enable, ring size 32 << bits 4:1.
inline constexpr uint32_t dma_enable = 0x1;
inline constexpr unsigned ring_code_shift = 1;
inline constexpr uint32_t ring_code_mask = 0xf;
inline constexpr unsigned largest_ring_code = 8;
// MAC configuration (0x6030 / 0x6034).
inline constexpr uint32_t mac_enable = 0x1;
inline constexpr uint32_t rx_promiscuous = 0x8;
// XIF configuration (0x603c).
inline constexpr uint32_t xif_output_enable = 0x1;
inline constexpr uint32_t xif_loopback = 0x2;
// Descriptor control words (64 bits, little-endian in memory).
inline constexpr uint64_t desc_own = uint64_t{1} << 31;
inline constexpr uint64_t tx_desc_length = 0x3fff;
inline constexpr unsigned rx_desc_size_shift = 16;
inline constexpr uint64_t rx_desc_size = 0x7fff;
inline constexpr uint64_t rx_desc_error = uint64_t{1} << 62;
// Counters that wrap at 13 bits (kick and completion registers).
inline constexpr uint32_t index_mask = 0x1fff;
}  // namespace keswin_bits

}  // namespace sim
