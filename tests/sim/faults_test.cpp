// Fault injection: stuck bits in SRAM and DRAM cells, and the refusal of bad fault settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/faults.h"
#include "sim/harness.h"

namespace simtest {
namespace {

struct stuck_case {
    const char* fault;
    uint64_t addr;
    uint8_t written;
    uint8_t read;
};

using FaultTest = sim_test;

TEST_F(FaultTest, StuckBitShowsOnEveryReadWhateverWasWritten) {
    const std::vector<stuck_case> cases = {
        {"sram-bit-stuck-1", 0x7fff0901000, 0x00, 0x08},
        {"sram-bit-stuck-0", 0x7fff0901000, 0xff, 0xf7},
        {"dram-bit-stuck-1", 0x2000, 0x00, 0x08},
        {"dram-bit-stuck-0", 0x2000, 0xff, 0xf7},
    };
    for (const stuck_case& c : cases) {
        SCOPED_TRACE(c.fault);
        uint64_t seen = 0;
        uint64_t neighbour = 0;
        current().body = [&](unsigned) {
            fw::stba(c.addr, fw::asi::phys_io, c.written);
            fw::stba(c.addr + 1, fw::asi::phys_io, c.written);
            seen = fw::lduba(c.addr, fw::asi::phys_io);
            neighbour = fw::lduba(c.addr + 1, fw::asi::phys_io);
        };
        sim::board_config cfg = config();
        cfg.faults.push_back({c.fault, sim::hex(c.addr) + ":3"});
        sim::board b(cfg);
        run(b);
        EXPECT_EQ(seen, c.read);
        EXPECT_EQ(neighbour, c.written);
        uint8_t by_sc = 0;
        b.read(c.addr, &by_sc, 1);
        EXPECT_EQ(by_sc, c.read);
    }
}

struct bad_case {
    const char* name;
    const char* argument;
    const char* message;
};

TEST_F(FaultTest, BadSettingsAreRefusedWithOneLine) {
    const std::vector<bad_case> cases = {
        {"no-such-fault", "", "unknown fault 'no-such-fault'"},
        {"sram-bit-stuck-1", "", "fault sram-bit-stuck-1: expected ADDRESS:BIT, got ''"},
        {"sram-bit-stuck-1", "0x7fff0901000",
         "fault sram-bit-stuck-1: expected ADDRESS:BIT, got '0x7fff0901000'"},
        {"sram-bit-stuck-1", ":3", "fault sram-bit-stuck-1: expected ADDRESS:BIT, got ':3'"},
        {"sram-bit-stuck-1", "0x7fff0901000:8",
         "fault sram-bit-stuck-1: expected ADDRESS:BIT, got '0x7fff0901000:8'"},
        {"sram-bit-stuck-1", "0x7fff0901000:-1",
         "fault sram-bit-stuck-1: expected ADDRESS:BIT, got '0x7fff0901000:-1'"},
        {"sram-bit-stuck-1", "zz:1", "fault sram-bit-stuck-1: expected ADDRESS:BIT, got 'zz:1'"},
        {"sram-bit-stuck-1", "0x99999999999999999999:1",
         "fault sram-bit-stuck-1: expected ADDRESS:BIT, got '0x99999999999999999999:1'"},
        {"sram-bit-stuck-0", "0x1000:1", "fault sram-bit-stuck-0: 0x1000 is not in the SRAM"},
        {"dram-bit-stuck-0", "0x7fff0901000:1",
         "fault dram-bit-stuck-0: 0x7fff0901000 is not in the board's memory"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.argument);
        sim::board_config cfg = config();
        cfg.faults.push_back({c.name, c.argument});
        try {
            sim::board b(cfg);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

std::vector<std::string> names(const std::vector<sim::fault_def>& faults) {
    std::vector<std::string> out;
    out.reserve(faults.size());
    for (const sim::fault_def& f : faults) {
        out.push_back(f.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FaultTest, ABoardOffersTheFaultsOfThePartsItHas) {
    const std::vector<std::string> every = {"dcu-stuck-0",
                                            "dcu-stuck-1",
                                            "dram-bit-stuck-0",
                                            "dram-bit-stuck-1",
                                            "dtlb-entry-stuck",
                                            "itlb-entry-stuck",
                                            "pellux-cage-base-stuck-0",
                                            "pellux-cage-base-stuck-1",
                                            "pellux-cpu2sc-dropped",
                                            "pellux-missing",
                                            "pellux-node",
                                            "pellux-scratch-stuck-0",
                                            "pellux-scratch-stuck-1",
                                            "sram-bit-stuck-0",
                                            "sram-bit-stuck-1",
                                            "tavrik-stuck-0",
                                            "tavrik-stuck-1"};
    EXPECT_EQ(names(sim::all_faults()), every);
    sim::board_config no_memory = config();
    no_memory.memory.clear();
    EXPECT_EQ(
        names(sim::all_faults(&no_memory)),
        (std::vector<std::string>{"dcu-stuck-0", "dcu-stuck-1", "dtlb-entry-stuck",
                                  "itlb-entry-stuck", "sram-bit-stuck-0", "sram-bit-stuck-1"}));
    for (const sim::fault_def& f : sim::all_faults()) {
        EXPECT_EQ(std::string(f.description).find('\n'), std::string::npos) << f.name;
    }
}

}  // namespace
}  // namespace simtest
