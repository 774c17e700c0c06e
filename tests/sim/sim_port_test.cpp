// The SC's port over the simulated board: building from a board description, the image by
// name, the fault list and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/sim/faults.h"
#include "sim/harness.h"
#include "tools/simport/sim_port.h"

namespace simtest {
namespace {

sc::board_desc expander() {
    sc::board_desc d;
    d.name = "expander";
    d.image = "torvel_exp";
    d.node = 1;
    d.processors = {{0, 0x18, 0x20}, {1, 0x18, 0x21}, {2, 0x18, 0x22}, {3, 0x18, 0x23}};
    d.memory = {{0, 0x4000000}};
    return d;
}

TEST(SimPortTest, PlacesAnImageByNameAndReadsItBack) {
    auto port = simport::make_sim_port(expander());
    port->place_image("torvel_exp", 0);
    char magic[4] = {};
    port->read(0, magic, sizeof magic);
    EXPECT_EQ(std::memcmp(magic, "VRDX", 4), 0);
    const auto bytes = simport::host_image_bytes("torvel_exp");
    ASSERT_TRUE(bytes.has_value());
    std::vector<uint8_t> placed(bytes->size());
    port->read(0, placed.data(), placed.size());
    EXPECT_EQ(placed, *bytes);
    EXPECT_FALSE(port->cpu_running(0));
    EXPECT_THROW(port->place_image("torvel_none", 0), std::invalid_argument);
    EXPECT_FALSE(simport::host_image_bytes("torvel_none").has_value());
    EXPECT_THROW(port->read(simtest::unclaimed, magic, 1), std::out_of_range);
    port->shutdown();
}

TEST(SimPortTest, RefusesDescriptionsAndFaultsItCannotBuild) {
    sc::board_desc bad_model = expander();
    bad_model.processors[1].model = 0x17;
    sc::board_desc bad_memory = expander();
    bad_memory.memory.push_back({0x1000, 0x1000});
    for (const sc::board_desc& d : {bad_model, bad_memory}) {
        EXPECT_THROW(simport::make_sim_port(d), std::invalid_argument);
    }
    EXPECT_THROW(simport::make_sim_port(expander(), {{"sram-bit-stuck-1", "junk"}}),
                 std::invalid_argument);
    EXPECT_NO_THROW(simport::make_sim_port(expander(), {{"sram-bit-stuck-1", "0x7fff0901000:3"}}));
    // A reason quoting a name from the board file stays one printable line.
    sc::board_desc odd_setting = expander();
    odd_setting.chips = {{"pellux", {{"exp\nder\xff", "5"}}}};
    try {
        simport::make_sim_port(odd_setting);
        ADD_FAILURE() << "an unknown chip setting was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "pellux: unknown setting 'exp\\x0ader\\xff' (expected \"expander\")");
    }
    // A fault of a part the board lacks would change nothing, and the run would pass.
    try {
        simport::make_sim_port(expander(), {{"pellux-cpu2sc-dropped", ""}});
        ADD_FAILURE() << "a fault of a missing chip was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "fault pellux-cpu2sc-dropped: this board has no part it applies to");
    }
    // A fault of a part no test of the image exercises would pass the same way.
    try {
        simport::make_sim_port(expander(), {{"dcu-stuck-0", "3"}});
        ADD_FAILURE() << "a fault no test sees was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "fault dcu-stuck-0: no test of torvel_exp exercises it");
    }
}

TEST(SimPortTest, SaysWhichTestsExerciseEachFault) {
    sc::board_desc d = expander();
    d.chips = {{"pellux", {}}};
    std::map<std::string, simport::fault_info> listed;
    for (simport::fault_info& f : simport::list_faults(&d)) {
        listed[f.name] = f;
    }
    // Processors at ports 0..3 test the scratch register; no test of the image reaches the
    // cache control, the TLBs or a PCI controller.
    for (const char* name : {"pellux-cage-base-stuck-0", "dcu-stuck-1", "itlb-entry-stuck"}) {
        EXPECT_EQ(listed.count(name), 0u) << name;
    }
    ASSERT_EQ(listed.count("pellux-scratch-stuck-1"), 1u);
    EXPECT_EQ(listed["pellux-scratch-stuck-1"].tests,
              std::vector<std::string>{"201.1 PELLUX Scratch Register Test"});
    EXPECT_EQ(listed["pellux-scratch-stuck-1"].classes.size(), 32u);
    EXPECT_EQ(listed["pellux-missing"].tests,
              (std::vector<std::string>{"201.0 PELLUX Node Number Test",
                                        "201.1 PELLUX Scratch Register Test",
                                        "201.2 PELLUX CPU to SC Interrupt Test"}));
    EXPECT_TRUE(listed["sram-bit-stuck-0"].sc_protocol);
    EXPECT_TRUE(listed["sram-bit-stuck-0"].tests.empty());
    // Without a board: every fault, with the images whose tests exercise it.
    for (const simport::fault_info& f : simport::list_faults()) {
        if (f.name == "pellux-cpu2sc-dropped") {
            EXPECT_EQ(f.tests,
                      std::vector<std::string>{"torvel_exp 201.2 PELLUX CPU to SC Interrupt Test"});
        }
    }
}

TEST(SimPortTest, ListsTheFaultsOfABoard) {
    sc::board_desc no_memory = expander();
    no_memory.memory.clear();
    // A board without memory lacks the two memory-cell faults.
    EXPECT_EQ(simport::list_faults().size(), sim::all_faults().size());
    const sc::board_desc with_memory = expander();
    EXPECT_EQ(simport::list_faults(&no_memory).size() + 2,
              simport::list_faults(&with_memory).size());
}

}  // namespace
}  // namespace simtest
