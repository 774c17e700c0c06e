// A small image whose processors run whatever a test sets, and the board around it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "images/image.h"
#include "platform/sim/board.h"

namespace simtest {

inline constexpr uint64_t sram = sim::sram_base;
inline constexpr uint64_t dram_size = 0x1000000;
// Below the boot-bus space and past the board's memory: nothing claims it.
inline constexpr uint64_t unclaimed = 0x40000000000;

// What the test image does; tests set these before they start processors, the fixture clears
// them. The processors run them on their own fibers, one at a time (the board's token).
struct scenario {
    std::function<void(unsigned pid)> body;            // the start point's work, then halt
    std::function<fw::trap_return(uint32_t tt)> trap;  // the trap entry (default: done)
    std::function<uint32_t(uint16_t aid)> subtest;     // the image's subtest functions
    std::function<uint64_t(const std::array<uint64_t, 5>&)> call;  // its entry point
};
scenario& current();

// The test image (start point, trap entry, one entry point "test_call", builtin subtest
// records "sub one" and "sub two") and the same image without a trap entry.
const fw::image_desc& test_image();
const fw::image_desc& image_without_traps();
extern const fw::subtest_record test_subtests[2];
uint32_t test_subtest_fn(uint16_t aid);

// A board with `cpus` processors of `model` (indices 0.., agent id = index) and 16 MB of memory
// at 0.
sim::board_config config(uint16_t model = 0x14, unsigned cpus = 1);

// Places `image` at 0, starts the processors at 0x20 and lets the board run until every
// processor has stopped.
void run(sim::board& b, const std::vector<unsigned>& cpus = {0},
         const fw::image_desc& image = test_image());
void run_until_stopped(sim::board& b);
std::shared_ptr<const sim::built_image> built(const fw::image_desc& image);

// The processor index, as the firmware computes it from the identity registers.
unsigned processor_index();

// Clears the scenario around every test.
class sim_test : public ::testing::Test {
protected:
    void SetUp() override { current() = {}; }
    void TearDown() override { current() = {}; }
};

}  // namespace simtest
