// A board for firmware tests: one processor (processor 0 unless the test chooses a board and a
// processor) runs a test's body on the simulated processor, with its control block and console
// record in SRAM at known addresses and the firmware's pointers to them set, the way the
// start-up code leaves them. The test plays the SC between the board's turns: it prepares SRAM,
// lets the board run and reads what the firmware left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "testfw/records.h"

namespace fwtest {

inline constexpr uint64_t sram = sim::sram_base;
inline constexpr uint64_t dram_size = 0x1000000;
inline constexpr uint64_t dcb_addr = sram + 0x1000;
inline constexpr uint64_t console_addr = sram + 0x4000;
inline constexpr uint32_t console_size = 0x1000;
inline constexpr uint32_t default_ring_base = 0x40;
// The meeting bytes of body and SC, past the room of the tag directories tests write.
inline constexpr uint64_t checkpoint_addr = sram + 0x3f00;  // the body's checkpoint number
inline constexpr uint64_t release_addr = sram + 0x3f01;     // the last checkpoint released

// The four header words of a console record the firmware uses.
struct console_header {
    uint32_t ring_base = default_ring_base;
    uint32_t ring_limit = console_size;
    uint32_t rdptr = default_ring_base;
    uint32_t wrptr = default_ring_base;
};

// A tag-directory entry as the SC writes it: the key's bytes NUL-padded to 8 (a key of eight
// characters has no NUL), the area's size and its offset from the SRAM's base.
struct tag {
    std::string key;
    uint32_t size = 0;
    uint32_t offset = 0;
};
inline constexpr uint32_t tag_entries = 0x10;  // entry i at 0x10 + 16 * i
inline constexpr uint32_t tag_entry_size = 16;

// A test record of the test image whose subtest list is not empty (the image also carries the
// built-in records).
const fw::test_record& fixture_test_record();

// Processors 0 .. cpus-1 of `model` (agent id = index) and the fixture's memory.
sim::board_config board_of(uint16_t model, unsigned cpus);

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

    // A fresh one-processor board (model 0x14) with an empty console (the default header) and
    // verbosity 0.
    void SetUp() override;
    void TearDown() override;

    // Replaces the board with a fresh one of processors 0 .. cpus-1 of `model` (agent id =
    // index), the console and verbosity set up as SetUp leaves them; the body is kept.
    void use_board(uint16_t model, unsigned cpus);
    // The same with a board the test describes.
    void use_board(const sim::board_config& cfg);
    sim::board& board() { return *board_; }

    // ---- The SC's side.
    // Places the test image at physical `image_at` (0, or the boot-bus PROM at
    // sim::prom_base) and starts processor `cpu` at its start point; the processor runs the body
    // with its own entries of the pointers set.
    void start(unsigned cpu = 0, uint64_t image_at = 0);
    // Starts processor 0 if none was started and lets the board run until it stops; the test
    // fails unless it halted at the end of its body.
    void run_to_end();
    // Lets the board run about `accesses` hardware accesses.
    void pass(uint64_t accesses) { board_->pass(accesses); }
    bool running() const { return board_->running(cpu_); }

    std::vector<uint8_t> read(uint64_t addr, size_t n);
    void write(uint64_t addr, const std::vector<uint8_t>& bytes);
    void write_string(uint64_t addr, const std::string& s);  // with its NUL
    void write_be(uint64_t addr, unsigned width, uint64_t value);
    uint64_t read_be(uint64_t addr, unsigned width);
    // Entries from `at` + 0x10 on, as a tag directory or a mailbox directory holds them.
    void write_tags(uint64_t at, const std::vector<tag>& entries);
    // The board-local directory at the SRAM's base: "TOCSRAM", the count N (entries 0..N are
    // looked at) and the entries.
    void write_directory(const std::vector<tag>& entries, uint32_t count);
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
    void make_board(const sim::board_config& cfg);

    std::unique_ptr<sim::board> board_;
    unsigned cpu_ = 0;
    bool started_ = false;
    uint32_t first_offset_ = default_ring_base;
};

}  // namespace fwtest
