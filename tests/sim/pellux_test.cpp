// The expander's PELLUX model as processors see it: register widths and writable bits, the
// node-number register per window, the CPU-to-SC interrupt, its faults and its board settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/faults.h"
#include "platform/sim/pellux.h"
#include "sim/harness.h"

namespace simtest {
namespace {

// The case tables below spell this number out as literals: windows are addressed with node 5, or
// with 21 (5 + 16) for the second cores. A new value here means new addresses and expected reads
// there.
constexpr uint16_t expander = 5;

// The register at `offset` in slot `slot`'s window of `node`.
constexpr uint64_t reg(uint64_t node, unsigned slot, uint64_t offset) {
    // Each node has 256 MB of address space, with the slot windows 0x800000 apart near its top.
    // Node 5, slot 1, offset 0x80 gives 0x40000000000 + 0x50000000 + 0xf800000 + 0x80 =
    // 0x4005f800080. The offset is added unchecked, so a case can also point past the registers.
    return 0x40000000000 + (node << 28) + (slot == 0 ? 0xf000000 : 0xf800000) + offset;
}

// The board's node and the chip's expander setting are given the same number, so the windows at
// `expander` belong to this chip. The faults are applied when a board is built from the result,
// which is also when bad ones throw.
sim::board_config pellux_board(std::vector<sim::fault_setting> faults = {}) {
    sim::board_config cfg = config();
    cfg.node = expander;
    cfg.chips.push_back({"pellux", {{"expander", std::to_string(expander)}}});
    cfg.faults = std::move(faults);
    return cfg;
}

// One processor stores `value` at `addr` (unless nullopt) and loads it back as 32-bit words.
struct access_result {
    uint64_t read = 0;
    uint32_t traps = 0;
};
// The trap handler and the body are installed first and `run` then executes them. Both hold a
// reference to the local `r`, so they must not run again after this function returns; the next
// call replaces them. A refused store and a refused load each count, so cases that expect exactly
// one trap pass nullopt.
access_result store_and_load(sim::board& b, uint64_t addr, std::optional<uint32_t> value) {
    access_result r;
    current().trap = [&](uint32_t) {
        ++r.traps;
        // `done` resumes after the trapping instruction. Retrying it would hit the same unclaimed
        // address again and never finish.
        return fw::trap_return::done;
    };
    current().body = [&](unsigned) {
        if (value) {
            fw::stwa(addr, fw::asi::phys_io, *value);
        }
        r.read = fw::lduwa(addr, fw::asi::phys_io);
    };
    run(b);
    return r;
}

// Takes posted words until none is left, so the result keeps the order in which they are handed
// out and a second call sees only later posts.
std::vector<uint64_t> sc_interrupts(sim::board& b) {
    std::vector<uint64_t> out;
    while (const std::optional<uint64_t> w = b.take_sc_interrupt()) {
        out.push_back(*w);
    }
    return out;
}

using PelluxTest = sim_test;

// With `written` empty the case only loads, so `read` is then the value the register has on a
// newly built board.
struct register_case {
    const char* what;
    uint64_t addr;
    std::optional<uint32_t> written;
    uint64_t read;
};

TEST_F(PelluxTest, RegistersKeepTheirWidthsInEveryWindow) {
    // Expected values are the stored word cut to the register's width: 0x12345678 in 24 bits reads
    // 0x00345678, and 0x1ad in 8 bits reads 0xad. An offset inside the window with no register
    // reads 0 and does not trap.
    const std::vector<register_case> cases = {
        {"node number, slot 0", reg(5, 0, 0x00), std::nullopt, 5},
        {"node number, slot 1", reg(5, 1, 0x00), std::nullopt, 5},
        {"node number of the second cores", reg(21, 1, 0x00), std::nullopt, 21},
        {"node number is read-only", reg(5, 0, 0x00), 0xffffffff, 5},
        {"scratch after reset", reg(5, 0, 0xe0), std::nullopt, 0},
        {"scratch holds 32 bits", reg(5, 0, 0xe0), 0xa5c3f00f, 0xa5c3f00f},
        {"scratch of the second cores' window", reg(21, 1, 0xe0), 0xffffffff, 0xffffffff},
        {"I/O-cage base holds 24 bits", reg(5, 1, 0x80), 0xffffffff, 0x00ffffff},
        {"I/O-cage base keeps its low bits", reg(5, 0, 0x80), 0x12345678, 0x00345678},
        {"CPU-to-SC keeps 8 bits", reg(5, 0, 0x60), 0x1ad, 0xad},
        {"an offset with no register", reg(5, 0, 0x40), 0xffffffff, 0},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each case keeps a value stored by one row from showing up in the next,
        // which the after-reset row depends on.
        sim::board b(pellux_board());
        const access_result r = store_and_load(b, c.addr, c.written);
        EXPECT_EQ(r.traps, 0u);
        EXPECT_EQ(r.read, c.read);
    }
}

TEST_F(PelluxTest, WindowsOfOtherNodesAndPastTheRegistersAreNotClaimed) {
    // The neighbouring nodes on both sides, the first offset past the register range (0x100) and
    // an address just below the slot-0 window. Unlike the empty offset 0x40 inside the window,
    // these must trap.
    for (const uint64_t addr :
         {reg(6, 0, 0), reg(4, 1, 0), reg(5, 0, 0x100), reg(5, 0, 0) - 0x100}) {
        SCOPED_TRACE(sim::hex(addr));
        sim::board b(pellux_board());
        EXPECT_EQ(store_and_load(b, addr, std::nullopt).traps, 1u);
    }
}

TEST_F(PelluxTest, BoardWithoutThePelluxHasNoWindow) {
    sim::board b(config());
    EXPECT_EQ(store_and_load(b, reg(0, 0, 0), std::nullopt).traps, 1u);
}

// The two stores go through different windows, yet both must arrive, in store order. 0x328 arrives
// as 0x28, and comparing the whole list also proves that the scratch store posted nothing.
TEST_F(PelluxTest, StoreToTheCpuToScRegisterPostsItsLowByteToTheSc) {
    sim::board b(pellux_board());
    current().body = [](unsigned) {
        fw::stwa(reg(21, 1, 0x60), fw::asi::phys_io, 0xad);
        fw::stwa(reg(5, 0, 0x60), fw::asi::phys_io, 0x328);
        fw::stwa(reg(5, 0, 0xe0), fw::asi::phys_io, 0x77);  // not the interrupt register
    };
    run(b);
    EXPECT_EQ(sc_interrupts(b), (std::vector<uint64_t>{0xad, 0x28}));
}

struct fault_case {
    const char* fault;
    const char* argument;
    uint64_t addr;
    std::optional<uint32_t> written;
    uint64_t read;
};

TEST_F(PelluxTest, FaultsChangeWhatTheRegistersRead) {
    // A stuck bit shows even when nothing was stored, and leaves the other register alone. Bit 31
    // stuck at 0 turns 0xffffffff into 0x7fffffff; bit 4 stuck at 1 turns 0 into 0x10. A node
    // number of 4 reads as 0x14 (4 + 16) through the second cores' window. A missing chip reads
    // all ones without a trap, whereas a board configured without one traps.
    const std::vector<fault_case> cases = {
        {"pellux-node", "0x125", reg(5, 0, 0x00), std::nullopt, 0x125},
        {"pellux-node", "4", reg(5, 1, 0x00), std::nullopt, 4},
        {"pellux-node", "4", reg(21, 1, 0x00), std::nullopt, 0x14},
        {"pellux-scratch-stuck-0", "31", reg(5, 0, 0xe0), 0xffffffff, 0x7fffffff},
        {"pellux-scratch-stuck-1", "0", reg(5, 0, 0xe0), 0, 1},
        {"pellux-scratch-stuck-1", "0", reg(5, 0, 0xe0), std::nullopt, 1},
        {"pellux-scratch-stuck-1", "0", reg(5, 0, 0x80), 0, 0},
        {"pellux-cage-base-stuck-0", "23", reg(5, 1, 0x80), 0xffffff, 0x7fffff},
        {"pellux-cage-base-stuck-1", "4", reg(5, 1, 0x80), 0, 0x10},
        {"pellux-cage-base-stuck-1", "4", reg(5, 1, 0xe0), 0, 0},
        {"pellux-missing", "", reg(5, 0, 0x00), std::nullopt, 0xffffffff},
        {"pellux-missing", "", reg(5, 0, 0xe0), 0, 0xffffffff},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + "=" + c.argument + " at " + sim::hex(c.addr));
        sim::board b(pellux_board({{c.fault, c.argument}}));
        const access_result r = store_and_load(b, c.addr, c.written);
        EXPECT_EQ(r.traps, 0u);
        EXPECT_EQ(r.read, c.read);
    }
}

TEST_F(PelluxTest, DroppedOrMissingChipSendsTheScNothing) {
    for (const char* fault : {"pellux-cpu2sc-dropped", "pellux-missing"}) {
        SCOPED_TRACE(fault);
        sim::board b(pellux_board({{fault, ""}}));
        store_and_load(b, reg(5, 1, 0x60), 0x2c);
        EXPECT_EQ(sc_interrupts(b), std::vector<uint64_t>{});
    }
}

// `chips` and `faults` replace those of the default configuration, and `message` must equal the
// whole exception text.
struct refusal {
    std::vector<sim::chip_config> chips;
    std::vector<sim::fault_setting> faults;
    const char* message;
};

TEST_F(PelluxTest, BadSettingsAndFaultArgumentsAreRefusedWithOneLine) {
    // No expander is given, which is accepted, so a row using this chip once fails only because of
    // its fault argument.
    const sim::chip_config chip = {"pellux", {}};
    // Numeric limits are tried at the first value outside them: 32 for the expander and for a
    // scratch bit, 24 for an I/O-cage base bit, 0x100000000 for a 32-bit node number. '3x' shows
    // that trailing characters are refused too.
    const std::vector<refusal> cases = {
        {{{"pellux", {{"expander", "32"}}}},
         {},
         "pellux: expander: expected a number from 0 to 31, got '32'"},
        {{{"pellux", {{"expander", "-1"}}}},
         {},
         "pellux: expander: expected a number from 0 to 31, got '-1'"},
        {{{"pellux", {{"node", "5"}}}},
         {},
         "pellux: unknown setting 'node' (expected \"expander\")"},
        {{chip, chip}, {}, "pellux: a board has one expander chip, not two"},
        {{}, {{"pellux-missing", ""}}, "fault pellux-missing: the board has no PELLUX chip"},
        {{chip}, {{"pellux-missing", "1"}}, "fault pellux-missing: takes no argument, got '1'"},
        {{chip},
         {{"pellux-node", ""}},
         "fault pellux-node: expected a number from 0 to 4294967295, got ''"},
        {{chip},
         {{"pellux-node", "0x100000000"}},
         "fault pellux-node: expected a number from 0 to 4294967295, got '0x100000000'"},
        {{chip},
         {{"pellux-scratch-stuck-0", "32"}},
         "fault pellux-scratch-stuck-0: expected a number from 0 to 31, got '32'"},
        {{chip},
         {{"pellux-cage-base-stuck-1", "24"}},
         "fault pellux-cage-base-stuck-1: expected a number from 0 to 23, got '24'"},
        {{chip},
         {{"pellux-cage-base-stuck-1", "3x"}},
         "fault pellux-cage-base-stuck-1: expected a number from 0 to 23, got '3x'"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.message);
        sim::board_config cfg = config();
        cfg.chips = c.chips;
        cfg.faults = c.faults;
        try {
            sim::board b(cfg);
            // Reached only if the constructor did not throw. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST_F(PelluxTest, ExpanderDefaultsToTheBoardsNodeAndOtherChipsAreLeftOut) {
    sim::board_config cfg = config();
    cfg.node = 9;
    // The PELLUX comes second and has no expander setting, so the lookup must pass over the other
    // chip and fall back to node 9.
    cfg.chips = {{"tavrik", {{"ioc", "0"}}}, {"pellux", {}}};
    EXPECT_EQ(sim::pellux_expander(cfg), std::optional<uint16_t>{9});
    sim::board b(cfg);
    EXPECT_EQ(store_and_load(b, reg(9, 0, 0), std::nullopt).read, 9u);
}

// Sorted, so that comparisons do not depend on the order in which the faults are listed.
std::vector<std::string> pellux_fault_names(const sim::board_config& cfg) {
    std::vector<std::string> out;
    for (const sim::fault_def& f : sim::all_faults(&cfg)) {
        // `rfind` from position 0 can match only at the start of the name, which makes this a
        // prefix test.
        if (std::string(f.name).rfind("pellux-", 0) == 0) {
            out.push_back(f.name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A stuck bit is offered for the register the board's processors test: the scratch register
// from slot-0 devices, the I/O-cage base from slot-1 devices.
TEST_F(PelluxTest, BoardOffersTheStuckBitsOfTheRegistersItsProcessorsTest) {
    const std::vector<std::string> common = {"pellux-cpu2sc-dropped", "pellux-missing",
                                             "pellux-node"};
    // Sorts the merged list the same way as `pellux_fault_names`, since vector equality compares
    // element by element.
    const auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), common.begin(), common.end());
        std::sort(extra.begin(), extra.end());
        return extra;
    };
    // The third number of a processor decides the slot here: 0x0a4 counts as slot 0, 0x0a8 and
    // 0x0a9 as slot 1. Two processors in one slot must not list a fault twice, and one in each
    // slot brings both pairs.
    sim::board_config slot0 = pellux_board();
    slot0.processors = {{0, 0x19, 0x0a4}};
    sim::board_config slot1 = pellux_board();
    slot1.processors = {{0, 0x19, 0x0a8}, {1, 0x19, 0x0a9}};
    sim::board_config both = pellux_board();
    both.processors = {{0, 0x19, 0x0a4}, {1, 0x19, 0x0a9}};
    // Without the chip even `pellux-missing` is not offered, in line with its refusal on such a
    // board.
    EXPECT_EQ(pellux_fault_names(config()), std::vector<std::string>{});
    EXPECT_EQ(pellux_fault_names(slot0),
              with({"pellux-scratch-stuck-0", "pellux-scratch-stuck-1"}));
    EXPECT_EQ(pellux_fault_names(slot1),
              with({"pellux-cage-base-stuck-0", "pellux-cage-base-stuck-1"}));
    EXPECT_EQ(pellux_fault_names(both),
              with({"pellux-cage-base-stuck-0", "pellux-cage-base-stuck-1",
                    "pellux-scratch-stuck-0", "pellux-scratch-stuck-1"}));
}

}  // namespace
}  // namespace simtest
