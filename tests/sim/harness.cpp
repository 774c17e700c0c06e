/*
 * Wraps one shared scenario in two constant images: the start point, trap entry, entry point and
 * first subtest function look up current() when they are called, so the same tables serve tests
 * with different behaviour. A test fills the scenario, makes a board from config() and calls
 * run(), which places the image, starts the chosen processors and gives the board turns until they
 * stop. A callback left empty falls back to a fixed result.
 */
#include <gtest/gtest.h>

#include "sim/harness.h"

namespace simtest {

namespace {

void start_point() {
    fw::wrpr(fw::pr::tba, 0);  // the image's own trap table, as every start point sets it
    if (current().body) {
        current().body(processor_index());
    }
    fw::halt();
}

fw::trap_return trap_entry(uint32_t tt) {
    return current().trap ? current().trap(tt) : fw::trap_return::done;
}

uint64_t entry_point(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
    return current().call ? current().call({a0, a1, a2, a3, a4}) : 0;
}

uint32_t other_subtest_fn(uint16_t) { return 2; }

const fw::image_header header = fw::make_header({'x', 0x28, false});
const fw::subtest_record* const builtin_subtests[] = {&test_subtests[0], &test_subtests[1],
                                                      nullptr};
const fw::image_entry_point entry_points[] = {{"test_call", entry_point}, {nullptr, nullptr}};

const fw::image_desc with_traps = {"sim_test", &header,      start_point, nullptr,
                                   trap_entry, entry_points, nullptr,     builtin_subtests};
const fw::image_desc without_traps = {"sim_test_notrap", &header, start_point,     nullptr, nullptr,
                                      entry_points,      nullptr, builtin_subtests};

}  // namespace

const fw::subtest_record test_subtests[2] = {
    {test_subtest_fn, "sub one", 1, 1, 0, 0, 0},
    {other_subtest_fn, "sub two", 2, 2, 0, 0, fw::sub_last},
};

uint32_t test_subtest_fn(uint16_t aid) { return current().subtest ? current().subtest(aid) : 1; }

scenario& current() {
    static scenario s;
    return s;
}

const fw::image_desc& test_image() { return with_traps; }
const fw::image_desc& image_without_traps() { return without_traps; }

sim::board_config config(uint16_t model, unsigned cpus) {
    sim::board_config cfg;
    for (unsigned i = 0; i < cpus; ++i) {
        cfg.processors.push_back({i, model, static_cast<uint16_t>(i)});
    }
    cfg.memory.push_back({0, dram_size});
    return cfg;
}

std::shared_ptr<const sim::built_image> built(const fw::image_desc& image) {
    return std::make_shared<const sim::built_image>(sim::build_image(image));
}

// Checks before each pass, so a board with nothing running gets none. After 1000 passes it records
// a failure without throwing, and the caller goes on to its own checks.
void run_until_stopped(sim::board& b) {
    for (int turn = 0; turn < 1000; ++turn) {
        bool any = false;
        for (const sim::processor_config& p : b.config().processors) {
            any = any || b.running(p.index);
        }
        if (!any) {
            return;
        }
        b.pass(100000);
    }
    ADD_FAILURE() << "the processors did not stop";
}

void run(sim::board& b, const std::vector<unsigned>& cpus, const fw::image_desc& image) {
    b.place(built(image), 0);
    for (unsigned c : cpus) {
        b.start(c, fw::layout::start_slot);
    }
    run_until_stopped(b);
}

// The chip is bit 17 of the bus configuration, the lowest bit of the agent id. From model 0x18 on,
// the core bit counts two: core 1 on chip 1 gives 2 * 1 + 1 = 3. Smaller models return first,
// because the core register traps there.
unsigned processor_index() {
    const uint64_t impl = (fw::rdpr(fw::pr::ver) >> 32) & 0xffff;
    const auto chip = static_cast<unsigned>((fw::ldxa(0, fw::asi::sysbus_config) >> 17) & 1);
    if (impl < 0x18) {
        return chip;
    }
    return 2 * static_cast<unsigned>(fw::ldxa(0x10, fw::asi::core_regs) & 1) + chip;
}

}  // namespace simtest
