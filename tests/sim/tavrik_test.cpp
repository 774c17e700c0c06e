// The PCI I/O controllers a board file names: where they answer, which board files the sim
// refuses, and the stuck-bit faults with their arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/pci/tavrik.h"
#include "sc/big_endian.h"

namespace {

using settings = std::map<std::string, std::string>;

// Node 3, platform 1: processors at ports 0x18 and 0x19, the I/O SRAM of board 7 behind the
// controller at port 0x1a.
sim::board_config pci_board(std::vector<sim::chip_config> chips,
                            std::vector<sim::fault_setting> faults = {}) {
    sim::board_config cfg;
    cfg.processors = {{0, 0x14, 0x078}, {1, 0x15, 0x079}};
    cfg.memory = {{0, 0x1000000}};
    cfg.platform = 1;
    cfg.node = 3;
    cfg.chips = std::move(chips);
    cfg.chips.push_back({"iosram", {{"board", "7"}}});
    cfg.faults = std::move(faults);
    return cfg;
}

uint64_t read64(sim::board& b, uint64_t addr) {
    uint8_t bytes[8];
    b.read(addr, bytes, 8);
    return sc::load_be(bytes, 8);
}

TEST(TavrikChips, AnswerAtTheirAgentsConfigurationSpace) {
    sim::board b(
        pci_board({{"tavrik", {{"ioc", "1"}, {"port", "0x1d"}}}, {"tavrik", {{"ioc", "0"}}}}));
    ASSERT_NE(b.pci_controller(0), nullptr);
    ASSERT_NE(b.pci_controller(1), nullptr);
    EXPECT_EQ(b.pci_controller(0)->base(), sim::config_space_of(3 << 5 | 0x1c));  // default port
    EXPECT_EQ(b.pci_controller(1)->base(), sim::config_space_of(3 << 5 | 0x1d));
    // The device id carries the agent number in bits 21:17.
    EXPECT_EQ(read64(b, sim::config_space_of(0x7d)), sim::tavrik::tavrik_id | uint64_t{0x1d} << 17);
}

struct refusal {
    const char* name;
    std::vector<sim::chip_config> chips;
    const char* message;
};

TEST(TavrikChips, BoardFilesTheSimRefuses) {
    const std::vector<refusal> cases = {
        {"no_ioc",
         {{"tavrik", {{"port", "0x1c"}}}},
         "tavrik: every controller needs its \"ioc\" (0 or 1)"},
        {"ioc_2",
         {{"tavrik", {{"ioc", "2"}}}},
         "tavrik: ioc: expected a number from 0 to 1, got '2'"},
        {"port_32",
         {{"tavrik", {{"ioc", "0"}, {"port", "32"}}}},
         "tavrik: port: expected a number from 0 to 31, got '32'"},
        {"unknown_setting",
         {{"tavrik", {{"ioc", "0"}, {"leaf", "B"}}}},
         "tavrik: unknown setting 'leaf' (expected \"ioc\", \"port\", \"variant\" or "
         "\"revision\")"},
        {"unknown_variant",
         {{"tavrik", {{"ioc", "0"}, {"variant", "brenix"}}}},
         "tavrik 0: variant 'brenix' is not one the model knows (\"tavrik\" or \"morrin\")"},
        {"unknown_revision",
         {{"tavrik", {{"ioc", "0"}, {"variant", "morrin"}, {"revision", "3"}}}},
         "tavrik 0: revision 3 is not a Morrin revision the model knows (0, 1 or 2)"},
        {"bad_revision",
         {{"tavrik", {{"ioc", "0"}, {"variant", "morrin"}, {"revision", "two"}}}},
         "tavrik 0: revision: expected a number from 0 to 15, got 'two'"},
        {"tavrik_revision",
         {{"tavrik", {{"ioc", "0"}, {"revision", "0"}}}},
         "tavrik 0: a Tavrik has no revision setting (only a Morrin)"},
        {"named_twice",
         {{"tavrik", {{"ioc", "0"}}}, {"tavrik", {{"ioc", "0"}, {"port", "0x1e"}}}},
         "tavrik 0: a board names each controller once"},
        {"same_agent",
         {{"tavrik", {{"ioc", "0"}}}, {"tavrik", {{"ioc", "1"}, {"port", "0x1c"}}}},
         "tavrik 1: agent id 0x7c is controller 0's"},
        {"processors_agent",
         {{"tavrik", {{"ioc", "0"}, {"port", "0x18"}}}},
         "tavrik 0: agent id 0x78 is processor 0's"},
        {"io_srams_controller",
         {{"tavrik", {{"ioc", "1"}, {"port", "0x1a"}}}},
         "tavrik 1: agent id 0x7a is the I/O SRAM's controller"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            sim::board b(pci_board(c.chips));
            ADD_FAILURE() << "built";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

struct stuck_case {
    const char* name;
    sim::fault_setting fault;
    uint64_t offset;
    uint64_t written;
    uint64_t read;
};

// A stuck bit holds its value under every write; two faults on one register both hold.
TEST(TavrikFaults, StuckBitsReadTheirValue) {
    const std::vector<stuck_case> cases = {
        {"match_enable_0",
         {"tavrik-stuck-0", "0:0x400070:63"},
         0x400070,
         0x80000403e0000000,
         0x403e0000000},
        {"mask_bit_1", {"tavrik-stuck-1", "1:0x400048:13"}, 0x400048, 0, 0x2000},
        // The control register also reads the agent number (0x1c) in bits 24:20.
        {"csr_bit_0", {"tavrik-stuck-0", "0:0x410000:25"}, 0x410000, 0x6000000, 0x5c00000},
    };
    for (const stuck_case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::board b(
            pci_board({{"tavrik", {{"ioc", "0"}}}, {"tavrik", {{"ioc", "1"}}}}, {c.fault}));
        const unsigned ioc = c.fault.argument[0] == '1' ? 1 : 0;
        const uint64_t at = b.pci_controller(ioc)->base() + c.offset;
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(c.written >> (56 - 8 * i));
        }
        b.write(at, bytes, 8);
        EXPECT_EQ(read64(b, at), c.read);
    }
    sim::board both(pci_board({{"tavrik", {{"ioc", "0"}}}}, {{"tavrik-stuck-1", "0:0x400048:13"},
                                                             {"tavrik-stuck-1", "0:0x400048:14"}}));
    EXPECT_EQ(read64(both, both.pci_controller(0)->base() + 0x400048), 0x6000u);
}

TEST(TavrikFaults, BadArgumentsAndBoardsWithoutControllers) {
    const std::vector<std::pair<sim::fault_setting, std::string>> cases = {
        {{"tavrik-stuck-0", "0:0x400070"},
         "fault tavrik-stuck-0: expected IOC:OFFSET:BIT, got '0:0x400070'"},
        {{"tavrik-stuck-0", "1:0x400070:3"},
         "fault tavrik-stuck-0: the board has no PCI I/O controller 1"},
        {{"tavrik-stuck-1", "0:0x400070:64"},
         "fault tavrik-stuck-1: expected a number from 0 to 63, got '64'"},
        {{"tavrik-stuck-1", "0:0x400044:3"},
         "fault tavrik-stuck-1: no PCI I/O controller register bit 3 at 0x400044"},
        {{"tavrik-ecc-syndrome", "0:9"},
         "fault tavrik-ecc-syndrome: expected a number from 0 to 8, got '9'"},
        {{"tavrik-ecc-not-corrected", "0:A"},
         "fault tavrik-ecc-not-corrected: expected IOC, got '0:A'"},
    };
    for (const auto& [fault, message] : cases) {
        SCOPED_TRACE(fault.argument);
        try {
            sim::board b(pci_board({{"tavrik", {{"ioc", "0"}}}}, {fault}));
            ADD_FAILURE() << "built";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // Offered only to boards with a controller.
    const auto offered = [](const sim::board_config& cfg) {
        size_t n = 0;
        for (const sim::fault_def& f : sim::all_faults(&cfg)) {
            n += std::string(f.name).rfind("tavrik-", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(offered(pci_board({})), 0u);
    // Every fault of the controllers but the revision, which only a Morrin has.
    EXPECT_EQ(offered(pci_board({{"tavrik", {{"ioc", "0"}}}})), 24u);
    EXPECT_EQ(offered(pci_board({{"tavrik", {{"ioc", "0"}, {"variant", "morrin"}}}})), 25u);
    // The buses behind controller 0: the bridge's four faults only on a Morrin, the boot-bus
    // controller's four behind an even port.
    const auto behind = [](const sim::board_config& cfg, const char* prefix) {
        size_t n = 0;
        for (const sim::fault_def& f : sim::all_faults(&cfg)) {
            n += std::string(f.name).rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    };
    const sim::board_config tavrik0 = pci_board({{"tavrik", {{"ioc", "0"}}}});
    const sim::board_config morrin0 =
        pci_board({{"tavrik", {{"ioc", "0"}, {"variant", "morrin"}}}});
    const sim::board_config odd_port = pci_board({{"tavrik", {{"ioc", "0"}, {"port", "0x1d"}}}});
    EXPECT_EQ(behind(tavrik0, "pci-bridge-"), 0u);
    EXPECT_EQ(behind(morrin0, "pci-bridge-"), 4u);
    EXPECT_EQ(behind(tavrik0, "zarnet-"), 4u);
    EXPECT_EQ(behind(odd_port, "zarnet-"), 0u);
}

// A read-only device-id bit is stuck where it holds the other value on that controller, or the
// fault would change nothing: the agent number of port 0x1c (11100) has bit 0 clear, so its
// stuck 0 goes to agent bit 2 (device id bit 19); the later variant's identification has bit 27
// set (0xfc23288248000000), so its stuck 1 goes to bit 28.
TEST(TavrikFaults, DeviceIdClassesChangeWhatTheControllerReads) {
    const sim::board_config cfg =
        pci_board({{"tavrik", {{"ioc", "0"}, {"port", "0x1c"}}},
                   {"tavrik", {{"ioc", "1"}, {"port", "0x1d"}, {"variant", "morrin"}}}});
    const auto id_classes = [&](const char* fault) {
        std::vector<std::string> out;
        for (const sim::fault_def& f : sim::all_faults(&cfg)) {
            if (std::string(f.name) == fault) {
                for (const sim::fault_class& c : f.classes(cfg)) {
                    if (c.parameter.find("device id") != std::string::npos) {
                        out.push_back(c.argument);
                    }
                }
            }
        }
        return out;
    };
    EXPECT_EQ(id_classes("tavrik-stuck-0"),
              (std::vector<std::string>{"0:0x0:58", "0:0x0:19", "1:0x0:27", "1:0x0:17"}));
    EXPECT_EQ(id_classes("tavrik-stuck-1"), (std::vector<std::string>{"0:0x0:27", "1:0x0:28"}));
    // Each reads other than the controller's own value.
    for (const char* fault : {"tavrik-stuck-0", "tavrik-stuck-1"}) {
        for (const std::string& arg : id_classes(fault)) {
            SCOPED_TRACE(arg);
            sim::board_config with = cfg;
            sim::board healthy(cfg);
            with.faults = {{fault, arg}};
            sim::board faulty(with);
            const uint64_t id = sim::config_space_of(arg[0] == '0' ? 0x7c : 0x7d);
            EXPECT_NE(read64(faulty, id), read64(healthy, id));
        }
    }
}

}  // namespace
