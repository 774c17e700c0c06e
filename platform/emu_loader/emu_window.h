// The window the loader PROM and the SC's emulator port share: an 8 MB file that the emulated
// machine sees as an NVMe persistent-memory region, placed where the board's boot-bus
// controller registers and SRAM are. Offsets are from the start of the file; every word is
// big-endian, as the processor stores it.
#pragma once

#include <cstdint>

namespace emu_window {

inline constexpr uint64_t size = 0x800000;
// Where the firmware reaches the window: the boot-bus controller registers, then the SRAM.
inline constexpr uint64_t firmware_base = 0x7fff0800000;
inline constexpr uint64_t sram_offset = 0x100000;
inline constexpr uint64_t sram_size = 0x80000;

// The loader's mailbox, above the SRAM.
inline constexpr uint64_t mailbox = 0x1c0000;
inline constexpr uint64_t mb_state = mailbox + 0x00;       // loader: where it is (below)
inline constexpr uint64_t mb_go = mailbox + 0x08;          // SC: go_flag | entry offset
inline constexpr uint64_t mb_image_size = mailbox + 0x10;  // SC: bytes staged
inline constexpr uint64_t mb_stack = mailbox + 0x18;       // loader: the %sp it gave the image
inline constexpr uint64_t mb_trap_tt = mailbox + 0x20;     // loader: a trap it took
inline constexpr uint64_t mb_trap_tl = mailbox + 0x28;
inline constexpr uint64_t mb_trap_tpc = mailbox + 0x30;
inline constexpr uint64_t mb_trap_tnpc = mailbox + 0x38;
inline constexpr uint64_t mb_trap_tstate = mailbox + 0x40;

inline constexpr uint64_t state_ready = 1;    // PCI set up, waiting for the go word
inline constexpr uint64_t state_entered = 2;  // image copied, processor entered it
inline constexpr uint64_t state_trapped = 3;  // a trap reached the loader's table; parked
inline constexpr uint64_t go_flag = uint64_t{1} << 63;
// With the go word: memory keeps what it holds (a reset), nothing is copied.
inline constexpr uint64_t keep_memory = uint64_t{1} << 62;

// The image the SC stages for the loader to copy to physical 0.
inline constexpr uint64_t image_offset = 0x200000;
inline constexpr uint64_t image_room = size - image_offset;

}  // namespace emu_window
