// A one-processor board for firmware tests: processor 0 runs a test's body on the simulated
// processor, with its control block and console record in SRAM at known addresses and the
// firmware's pointers to them set, the way the start-up code leaves them. The test plays the SC
// between the board's turns: it prepares SRAM, lets the board run and reads what the firmware
// left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/board.h"

namespace fwtest {

inline constexpr uint64_t sram = sim::sram_base;
inline constexpr uint64_t dram_size = 0x1000000;
inline constexpr uint64_t dcb_addr = sram + 0x1000;
inline constexpr uint64_t console_addr = sram + 0x4000;
inline constexpr uint32_t console_size = 0x1000;
inline constexpr uint32_t default_ring_base = 0x40;

// The four header words of a console record the firmware uses.
struct console_header {
    uint32_t ring_base = default_ring_base;
    uint32_t ring_limit = console_size;
    uint32_t rdptr = default_ring_base;
    uint32_t wrptr = default_ring_base;
};

// Comparing SRAM snapshots: the offset of the first byte that differs outside the allowed
// ranges, or no_change.
struct byte_range {
    uint64_t offset;
    uint64_t length;
};
inline constexpr uint64_t no_change = ~uint64_t{0};
uint64_t first_change(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                      const std::vector<byte_range>& allowed = {});

class fw_test : public ::testing::Test {
protected:
    // What processor 0 runs once its pointers are set; it halts when the body returns.
    std::function<void()> body;
    // The pointers the start point gives the firmware; change them before start().
    uint64_t con_p = console_addr;
    uint32_t con_size = console_size;
    uint64_t dcb_p = dcb_addr;

    // A fresh board with an empty console (the default header) and verbosity 0.
    void SetUp() override;
    void TearDown() override;

    sim::board& board() { return *board_; }

    // ---- The SC's side.
    // Places the test image and starts processor 0.
    void start();
    // Starts processor 0 if it was not started and lets the board run until it stops; the test
    // fails unless it halted at the end of its body.
    void run_to_end();
    // Lets the board run about `accesses` hardware accesses.
    void pass(uint64_t accesses) { board_->pass(accesses); }
    bool running() const { return board_->running(0); }

    std::vector<uint8_t> read(uint64_t addr, size_t n);
    void write(uint64_t addr, const std::vector<uint8_t>& bytes);
    void write_string(uint64_t addr, const std::string& s);  // with its NUL
    void set_verbosity(uint8_t level);
    void set_console(const console_header& h);
    console_header console();
    // The ring's bytes from offset `from` up to `to`, wrapping at the header's bounds.
    std::string ring_text(uint32_t from, uint32_t to);
    // Everything published since the console was set up: from the wrptr it was set up with up to
    // the present wrptr, assuming the SC read nothing.
    std::string published();
    // Reads what the firmware published past rdptr and moves rdptr up to it.
    std::string drain();

    // ---- Meeting points of body and SC. The body announces checkpoint n and waits until the
    // SC releases it; the SC runs the board until the body stands at n.
    static void checkpoint(uint8_t n);
    void run_to_checkpoint(uint8_t n);
    void release(uint8_t n);

private:
    std::unique_ptr<sim::board> board_;
    bool started_ = false;
    uint32_t first_offset_ = default_ring_base;
};

}  // namespace fwtest
