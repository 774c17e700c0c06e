// Core control of the two-core models: the chip-wide registers in address space 0x41 and the
// schedule around a parked core. Core 0 of chip 0 is processor 0, its core 1 processor 2.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "sc/big_endian.h"
#include "sim/harness.h"

namespace simtest {
namespace {

constexpr uint32_t cc = fw::asi::core_control;
constexpr uint64_t running_reg = 0x50;
constexpr uint64_t status_reg = 0x58;

// Meeting words in SRAM: processor 2's heartbeat, the step the SC lets processor 0 go to, the
// step processor 0 has reached, and what processor 0 saw.
constexpr uint64_t heartbeat = sram + 0x100;
constexpr uint64_t go = sram + 0x108;
constexpr uint64_t reached = sram + 0x110;
constexpr uint64_t seen = sram + 0x118;  // 8 words

uint64_t load(uint64_t addr) { return fw::ldxa(addr, fw::asi::phys_io); }
void store(uint64_t addr, uint64_t v) { fw::stxa(addr, fw::asi::phys_io, v); }

uint64_t sc_read(sim::board& b, uint64_t addr) {
    std::array<uint8_t, 8> bytes{};
    b.read(addr, bytes.data(), bytes.size());
    return sc::load_be(bytes.data(), 8);
}
void sc_write(sim::board& b, uint64_t addr, uint64_t v) {
    std::array<uint8_t, 8> bytes{};
    sc::store_be(bytes.data(), 8, v);
    b.write(addr, bytes.data(), bytes.size());
}

// Lets the board run until `done()`; false when it does not come within a bound.
bool run_until(sim::board& b, const std::function<bool()>& done) {
    for (int turn = 0; turn < 200; ++turn) {
        if (done()) {
            return true;
        }
        b.pass(1000);
    }
    return done();
}

void beat_forever() {
    for (;;) {
        store(heartbeat, load(heartbeat) + 1);
    }
}

// Processor 0 stops at step n until the SC lets it go.
void step(uint64_t n) {
    store(reached, n);
    while (load(go) < n) {
    }
}

void start(sim::board& b, const std::vector<unsigned>& cpus) {
    b.place(built(test_image()), 0);
    for (unsigned c : cpus) {
        b.start(c, fw::layout::start_slot);
    }
}

using ParkTest = sim_test;

struct register_case {
    const char* name;
    unsigned cpus;  // processors 0 .. cpus-1 of model 0x19
    unsigned cpu;   // the one that reads
    uint64_t addr;
    uint64_t value;  // what it reads
};

TEST_F(ParkTest, ChipRegistersReadTheChipsCores) {
    const std::vector<register_case> cases = {
        {"available, both cores", 4, 0, 0x00, 3},
        {"enabled, both cores", 4, 2, 0x10, 3},
        {"enable, both cores", 4, 0, 0x20, 3},
        {"xir steering, both cores", 4, 0, 0x30, 3},
        {"errors go to core 0", 4, 2, 0x40, 0},
        {"running, nobody parked", 4, 0, running_reg, 3},
        {"status: the sibling was never started", 4, 0, status_reg, 1},
        {"status: seen from core 1", 4, 2, status_reg, 2},
        {"chip 1 without its core 1: available", 2, 1, 0x00, 1},
        {"chip 1 without its core 1: running", 2, 1, running_reg, 1},
        {"chip 1 without its core 1: status", 2, 1, status_reg, 1},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t got = ~uint64_t{0};
        current().body = [&](unsigned) { got = fw::ldxa(c.addr, cc); };
        sim::board b(config(0x19, c.cpus));
        run(b, {c.cpu});
        EXPECT_EQ(got, c.value);
    }
}

TEST_F(ParkTest, WhatTheChipDoesNotTakeTraps) {
    struct trap_case {
        const char* name;
        uint16_t model;
        std::function<void()> access;
    };
    const std::vector<trap_case> cases = {
        {"0x14 has no core control", 0x14, [] { fw::ldxa(running_reg, cc); }},
        {"0x15 has no core control", 0x15, [] { fw::stxa(running_reg, cc, 3); }},
        {"0x14 has no CESR id", 0x14, [] { fw::ldxa(0x40, fw::asi::core_regs); }},
        {"available is read only", 0x19, [] { fw::stxa(0x00, cc, 1); }},
        {"status is read only", 0x18, [] { fw::stxa(status_reg, cc, 1); }},
        {"no register between", 0x19, [] { fw::ldxa(0x48, cc); }},
    };
    for (const trap_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> traps;
        current().body = [&](unsigned) { c.access(); };
        current().trap = [&](uint32_t tt) {
            traps.push_back(tt);
            return fw::trap_return::done;
        };
        sim::board b(config(c.model, 1));
        run(b);
        EXPECT_EQ(traps, std::vector<uint32_t>{fw::tt::data_access_exception});
    }
}

TEST_F(ParkTest, RunningKeepsOnlyTheChipsCoresAndTheCesrIdIsPerCore) {
    std::vector<uint64_t> got;
    current().body = [&](unsigned pid) {
        fw::stxa(0x40, fw::asi::core_regs, 0x10 + pid);
        if (pid == 0) {
            fw::stxa(running_reg, cc, 0xfd);  // parks core 1, which never runs
            got.push_back(fw::ldxa(running_reg, cc));
            fw::stxa(running_reg, cc, 0xf03);  // releases it; the upper bits name no core
            got.push_back(fw::ldxa(running_reg, cc));
        }
        got.push_back(fw::ldxa(0x40, fw::asi::core_regs));
    };
    sim::board b(config(0x19, 4));
    run(b, {0, 2});
    EXPECT_EQ(got, (std::vector<uint64_t>{1, 3, 0x10, 0x12}));
}

// Processor 2 beats; processor 0 parks it, the SC watches, processor 0 releases it.
struct park_outcome {
    std::vector<uint64_t> beats;  // before, at the park, after a long parked stretch, released
    std::vector<uint64_t> seen;   // status, running as processor 0 read them
    uint64_t accesses_parked = 0;
    bool operator==(const park_outcome&) const = default;
};

park_outcome park_and_release() {
    current().body = [](unsigned pid) {
        if (pid == 2) {
            beat_forever();
        }
        step(1);
        fw::stxa(running_reg, cc, 1);
        store(seen, fw::ldxa(status_reg, cc));
        store(seen + 8, fw::ldxa(running_reg, cc));
        step(2);
        fw::stxa(running_reg, cc, 3);
        store(seen + 16, fw::ldxa(status_reg, cc));
        store(seen + 24, fw::ldxa(running_reg, cc));
        step(3);
    };
    sim::board b(config(0x19, 4));
    start(b, {0, 2});
    park_outcome o;
    EXPECT_TRUE(run_until(b, [&] { return sc_read(b, heartbeat) > 100; }));
    o.beats.push_back(sc_read(b, heartbeat));
    sc_write(b, go, 1);
    EXPECT_TRUE(run_until(b, [&] { return sc_read(b, reached) == 2; }));
    o.beats.push_back(sc_read(b, heartbeat));
    const uint64_t accesses = b.state(2).accesses;
    b.pass(100000);
    o.beats.push_back(sc_read(b, heartbeat));
    o.accesses_parked = b.state(2).accesses - accesses;
    EXPECT_TRUE(b.running(2));
    sc_write(b, go, 2);
    EXPECT_TRUE(run_until(b, [&] { return sc_read(b, reached) == 3; }));
    b.pass(10000);
    o.beats.push_back(sc_read(b, heartbeat));
    for (unsigned i = 0; i < 4; ++i) {
        o.seen.push_back(sc_read(b, seen + 8 * i));
    }
    return o;
}

TEST_F(ParkTest, ParkedCoreStopsAtItsNextAccessAndResumesOnRelease) {
    const park_outcome o = park_and_release();
    ASSERT_EQ(o.beats.size(), 4u);
    EXPECT_EQ(o.beats[2], o.beats[1]) << "the parked core beat on";
    EXPECT_EQ(o.accesses_parked, 0u);
    EXPECT_GT(o.beats[3], o.beats[2]) << "the released core did not beat again";
    EXPECT_EQ(o.seen, (std::vector<uint64_t>{1, 1, 3, 3}));
    EXPECT_EQ(park_and_release(), o) << "a second run went otherwise";
}

TEST_F(ParkTest, CoreThatParksItselfWaitsForItsSibling) {
    constexpr uint64_t sibling_saw = sram + 0x140;
    constexpr uint64_t after_park = sram + 0x148;
    current().body = [&](unsigned pid) {
        if (pid == 0) {
            fw::stxa(running_reg, cc, 2);
            // The next access is where the chip holds this core.
            store(after_park, load(sibling_saw));
            return;
        }
        while (fw::ldxa(status_reg, cc) != 2) {
        }
        store(sibling_saw, 0x5a);
        fw::stxa(running_reg, cc, 3);
    };
    sim::board b(config(0x19, 4));
    run(b, {0, 2});
    EXPECT_EQ(sc_read(b, after_park), 0x5au);
    EXPECT_EQ(b.stop_reason(0), "halted");
}

TEST_F(ParkTest, BoardWithEveryCoreParkedStillServesTheSc) {
    constexpr uint64_t marks = sram + 0x180;
    current().body = [&](unsigned pid) {
        if (pid < 2) {
            fw::stxa(running_reg, cc, 0);  // the caller and its sibling
        }
        for (;;) {
            store(marks + 8 * pid, load(marks + 8 * pid) + 1);
        }
    };
    sim::board b(config(0x19, 4));
    start(b, {0, 1, 2, 3});
    b.pass(100000);
    std::vector<uint64_t> accesses;
    for (unsigned i = 0; i < 4; ++i) {
        accesses.push_back(b.state(i).accesses);
    }
    b.pass(1000000);
    sc_write(b, marks + 0x40, 0x77);
    EXPECT_EQ(sc_read(b, marks + 0x40), 0x77u);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(b.running(i));
        EXPECT_EQ(b.state(i).accesses, accesses[i]);
    }
    // The board shuts down with every thread parked.
}

}  // namespace
}  // namespace simtest
