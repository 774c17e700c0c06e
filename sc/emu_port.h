// The emulated target behind the SC's port: the cross-built image on an emulated SPARC V9
// (qemu-system-sparc64, machine sun4u), started by the loader PROM of platform/emu_loader. The
// emulator shares an 8 MB file with the SC that the processor sees at the boot-bus controller
// registers and SRAM, so the same session, control-block protocol and console draining drive
// it. One processor: index 0 of the board.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sc/board.h"
#include "sc/port.h"
#include "sc/session.h"

namespace sc {

struct emu_options {
    std::string emulator = "qemu-system-sparc64";
    std::string loader;         // the loader PROM (.bin); empty: torvel_emu_loader.bin in images
    std::string images;         // folder of the flat images (torvel_<img>.bin)
    std::string cpu_model;      // the emulator's processor model; empty: from processor 0's model
    uint32_t ready_ms = 10000;  // time the emulator gets to bring the loader to "ready"
    uint32_t pass_us = 4;       // real time the SC pauses per access of pass(), between polls
};

// The emulator's processor model for an implementation number ("Sun UltraSparc IV+" for
// 0x19, ...); nullopt for one it does not have.
std::optional<std::string> emu_cpu_model(uint16_t model);

// Starts the emulator with the loader and waits until the loader is ready. Throws
// std::invalid_argument for a board it cannot emulate and std::runtime_error (one line) when
// the emulator is missing or does not come up.
std::unique_ptr<board_port> make_emu_port(const board_desc& board, const emu_options& options);

// The board as the emulated target runs it: processor 0 only.
board_desc emu_board(const board_desc& board);

// Boots `board` (processor 0) on the emulated target.
std::unique_ptr<session> boot_emu(const board_desc& board, const boot_options& options,
                                  console_listener listener, const emu_options& emu);

}  // namespace sc
