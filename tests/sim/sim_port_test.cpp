// The SC's port over the simulated board: building from a board description, the image by
// name, the fault list and the refusals.
#include <gtest/gtest.h>

#include <cstring>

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
    // A fault of a part the board lacks would change nothing, and the run would pass.
    try {
        simport::make_sim_port(expander(), {{"pellux-cpu2sc-dropped", ""}});
        ADD_FAILURE() << "a fault of a missing chip was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "fault pellux-cpu2sc-dropped: this board has no part it applies to");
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
