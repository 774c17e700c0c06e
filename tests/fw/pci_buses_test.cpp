// The firmware of the controller's PCI buses on a simulated PCI board: the I/O SRAM test's
// address-line pass and march C- passes (how many by diagnostic level, what a failure prints,
// an address line that aliases the base), the leaf-B bridge set-up on each variant, the bus
// probe that absorbs the traps of absent devices, the data-line names of the walk, and the 21554
// exercises on an agent with no known bridge address. Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "images/image.h"
#include "io/tavrik/pci_buses.h"
#include "platform/sim/cpu.h"
#include "platform/sim/image_builder.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fwtest {
namespace {

using settings = std::map<std::string, std::string>;

// Processor 0 of node 0 (agent 0), controller 0 at port 0x1c; platform 1 or 3.
constexpr uint16_t ioc_aid = 0x1c;
constexpr uint64_t march_accesses = 0x4000 * 10;  // 5 writes and 5 reads per word
// The firmware's trap table, a second image the body points tba at.
constexpr uint64_t trap_base = 0x800000;
const fw::image_header trap_header = fw::make_header({'x', 0, false});
const fw::image_desc trap_image_desc = {
    "traps",        &trap_header, nullptr, nullptr,
    fw::trap_entry, nullptr,      nullptr, fw::builtin_subtest_records};
std::shared_ptr<const sim::built_image> trap_image() {
    static const auto built =
        std::make_shared<const sim::built_image>(sim::build_image(trap_image_desc));
    return built;
}

uint64_t accesses() { return sim::processor::current()->state().accesses; }

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class PciBuses : public fw_test {
protected:
    void use_pci(settings chip, uint8_t platform = 1, uint8_t level = 0x10) {
        sim::board_config cfg;
        cfg.processors.push_back({0, 0x14, 0});
        cfg.memory.push_back({0, dram_size});
        cfg.platform = platform;
        cfg.node = 0;
        chip["ioc"] = "0";
        chip["port"] = "0x1c";
        cfg.chips.push_back({"tavrik", chip});
        use_board(cfg);
        set_verbosity(0x10);
        write_be(dcb_addr + fw::dcb_off::error_level, 1, 0x40);
        write_be(dcb_addr + fw::dcb_off::platform, 1, platform);
        write_be(dcb_addr + fw::dcb_off::diag_level, 1, level);
    }
    std::string run() {
        board().place(trap_image(), trap_base);
        const std::function<void()> work = body;
        body = [work] {
            fw::wrpr(fw::pr::tba, trap_base);
            work();
        };
        start();
        std::string text;
        for (int turn = 0; turn < 20000 && running(); ++turn) {
            pass(20000);
            text += drain();
        }
        EXPECT_FALSE(running());
        EXPECT_EQ(board().stop_reason(0), "halted");
        return text + drain();
    }
    sim::zarnet& zarnet() { return *board().pci_controller(0)->boot_bus_controller(); }
};

TEST(PciBusesLevels, MarchPassesByDiagnosticLevel) {
    struct row {
        uint32_t level;
        uint32_t passes;
    };
    for (const row r : {row{0x07, 1}, row{0x10, 1}, row{0x11, 2}, row{0x20, 2}, row{0x21, 4},
                        row{0xe3, 4}, row{0x110, 1}}) {
        EXPECT_EQ(fw::tavrik_zarnet_march_passes(r.level), r.passes) << r.level;
    }
}

TEST(PciBusesWalk, DataLinesOfTheBigEndianWord) {
    EXPECT_EQ(fw::tavrik_pci_data_line(0), 56u);
    EXPECT_EQ(fw::tavrik_pci_data_line(7), 63u);
    EXPECT_EQ(fw::tavrik_pci_data_line(8), 48u);
    EXPECT_EQ(fw::tavrik_pci_data_line(56), 0u);
    EXPECT_EQ(fw::tavrik_pci_data_line(63), 7u);
}

// The memory test runs as many march passes as the level asks: each pass is 10 accesses per
// word of the 128 KB, besides the address-line pass and the identification.
TEST_F(PciBuses, MemoryTestRunsThePassesTheLevelAsks) {
    for (const auto& [level, passes] :
         std::vector<std::pair<uint8_t, uint64_t>>{{0x10, 1}, {0x20, 2}, {0x21, 4}}) {
        use_pci({}, 1, level);
        uint32_t init = 0;
        uint32_t rc = 0;
        uint64_t spent = 0;
        body = [&] {
            init = fw::tavrik_zarnet_pci_init(ioc_aid);
            const uint64_t before = accesses();
            rc = fw::tavrik_zarnet_iosram_mem_test(ioc_aid);
            spent = accesses() - before;
        };
        const std::string text = run();
        EXPECT_EQ(init, 1u) << text;
        EXPECT_EQ(rc, 1u) << text;
        EXPECT_GE(spent, passes * march_accesses) << int{level};
        EXPECT_LT(spent, passes * march_accesses + 1000) << int{level};
        // The SRAM holds the last pattern of the last pass.
        const uint64_t last = passes == 1   ? 0xffffffffffffffff
                              : passes == 2 ? 0xaaaaaaaaaaaaaaaa
                                            : 0x0f0f0f0f0f0f0f0f;
        uint8_t cell[8];
        zarnet().sram().sc_read(0x1fff8, cell, 8);
        uint64_t v = 0;
        for (uint8_t c : cell) {
            v = v << 8 | c;
        }
        EXPECT_EQ(v, last);
    }
}

// Lines 3 and 4 shorted: S + 8 and S + 16 both reach the base cell, which then holds ~16.
TEST_F(PciBuses, AnAliasingAddressLineIsReportedAtTheBase) {
    use_pci({});
    zarnet().short_lines(3, 4);
    uint32_t rc = 0;
    body = [&] {
        fw::tavrik_zarnet_pci_init(ioc_aid);
        rc = fw::tavrik_zarnet_iosram_mem_test(ioc_aid);
    };
    const std::string text = run();
    EXPECT_EQ(rc, 2u);
    // Platform 1, node 0, port 0x1c: leaf B's memory window 0x60000000000 | 0x1c << 33.
    EXPECT_TRUE(has(text,
                    "IOSRAM test failed address = 0x00000638.00900000,\t\n"
                    "observed = 0xffffffff.ffffffef,\t\nexpected = 0xffffffff.ffffffff,\t\n"
                    "xor = 0x00000010\n"))
        << text;
    EXPECT_TRUE(has(text, "IOSRAM test failed\n")) << text;
}

// A cell bit stuck at 0: the first march element writes all ones and the second reads them.
TEST_F(PciBuses, AStuckCellEndsTheMarchWithItsLine) {
    use_pci({});
    zarnet().sram().stick_bit(0x1234, 5, false);
    uint32_t rc = 0;
    body = [&] {
        fw::tavrik_zarnet_pci_init(ioc_aid);
        rc = fw::tavrik_zarnet_iosram_mem_test(ioc_aid);
    };
    const std::string text = run();
    EXPECT_EQ(rc, 2u);
    // Byte 0x1234 is byte 4 of the doubleword at 0x1230: its bit 5 is the word's bit 29.
    EXPECT_TRUE(has(text,
                    "IOSRAM test failed address = 0x00000638.00901230,\t\n"
                    "observed = 0xffffffff.dfffffff,\t\nexpected = 0xffffffff.ffffffff,\t\n"
                    "xor = 0x20000000\n"))
        << text;
}

// On a Tavrik the bridge subtest passes having read only the identification; on a Morrin it
// programs leaf B and the bridge so that bus 1 answers.
TEST_F(PciBuses, BridgeSetUpByVariant) {
    use_pci({});
    uint32_t rc = 0;
    uint64_t spent = 0;
    body = [&] {
        const uint64_t before = accesses();
        rc = fw::init_tandrel_morrin_bridge(ioc_aid);
        spent = accesses() - before;
    };
    run();
    EXPECT_EQ(rc, 1u);
    uint64_t ident = 0;
    body = [&] {
        const uint64_t before = accesses();
        fw::tavrik_test_for_morrin(ioc_aid);
        ident = accesses() - before;
    };
    use_pci({});
    run();
    EXPECT_EQ(spent, ident);

    use_pci({{"variant", "morrin"}}, 3);
    body = [&] { rc = fw::init_tandrel_morrin_bridge(ioc_aid); };
    const std::string text = run();
    EXPECT_EQ(rc, 1u) << text;
    sim::p2p_bridge& b = *board().pci_controller(0)->leaf_b_bridge();
    EXPECT_EQ(b.header_value(0x04), 0x347u);
    EXPECT_EQ(b.header_value(0x19), 1u);
    EXPECT_EQ(b.header_value(0x1a), 0xffu);
    EXPECT_EQ(b.header_value(0x3e), 0x823u);
    EXPECT_EQ(board().pci_controller(0)->config_reg(1, 0x41), 0xffu);
}

// A sticking status bit is reported by the 16-bit table with the masked values.
TEST_F(PciBuses, BridgeStatusBitThatSticks) {
    use_pci({{"variant", "morrin"}}, 3);
    board().pci_controller(0)->leaf_b_bridge()->stick_status(0x06, 13);
    uint32_t rc = 0;
    body = [&] { rc = fw::init_tandrel_morrin_bridge(ioc_aid); };
    const std::string text = run();
    EXPECT_EQ(rc, 2u);
    EXPECT_TRUE(has(text,
                    "\tPCI Bridge 16bit Register Error, \n\taddress  00000402.0a000806\n"
                    "\texpected 0280\n\tobserved 2280\n\twrote    fb80\n"))
        << text;
}

// The probe reads every device of both leaves; the absent ones trap and are skipped, the
// processor goes on, and the controller's own header is printed.
TEST_F(PciBuses, ProbeSurvivesAbsentDevices) {
    use_pci({{"variant", "morrin"}});
    uint32_t rc = 0;
    body = [&] { rc = fw::probe_pci_devices(ioc_aid); };
    set_verbosity(0x40);
    const std::string text = run();
    EXPECT_EQ(rc, 1u);
    size_t devices = 0;
    for (size_t at = text.find("Dev Num "); at != std::string::npos;
         at = text.find("Dev Num ", at + 1)) {
        ++devices;
    }
    EXPECT_GE(devices, 64u) << text;
    // Leaf B: the bridge (device 1, subclass 4, not the 21554's 9) and the boot-bus controller
    // (device 4); device 0 is skipped, its status holding the master abort of power-on.
    EXPECT_TRUE(has(text, "Dump PCI dev 00000001 func 00000000 config space")) << text;
    EXPECT_TRUE(has(text, "Dump PCI dev 00000004 func 00000000 config space")) << text;
    EXPECT_FALSE(has(text, "Dump PCI dev 00000005 func")) << text;
}

// The 21554 probe finds the bridge on leaf A (device 1), resets it, opens its downstream
// registers and finds the card behind it; downstream devices that are absent end in target
// aborts whose traps the probe absorbs.
TEST_F(PciBuses, TwentyOneFiveFiveFourProbeFindsTheCard) {
    use_pci({});
    uint32_t rc = 0;
    body = [&] { rc = fw::tavrik_probe_21554(ioc_aid); };
    const std::string text = run();
    EXPECT_EQ(rc, 1u);
    EXPECT_TRUE(has(text, "Device is 21554\n")) << text;
    EXPECT_TRUE(has(text, " Vornet VendID 00000000.00001a57 DevID 00000000.00001000\n")) << text;
    EXPECT_TRUE(has(text, "Dev#1 Fun#0 Sts|CMD 00000000.00000000\n")) << text;
    EXPECT_TRUE(has(text, "Dev#1 Fun#1 Sts|CMD 00000000.00000146\n")) << text;
    EXPECT_TRUE(has(text, "Dev#1 Fun#1 Add0x30 : 00000000.00000001\n")) << text;
    // Downstream device 2 is absent: the controller logged the bridge's target abort (bit 12).
    EXPECT_TRUE(has(text, "Dev Num 00000000.00000002 TAVRIK Status 00000000.000012a0\n")) << text;
    EXPECT_FALSE(has(text, "ERROR")) << text;
    const sim::b21554& br = *board().pci_controller(0)->leaf_a_card_bridge();
    EXPECT_EQ(br.header_value(0x92) & 2, 2u);  // downstream transactions on
    EXPECT_EQ(br.header_value(0xcc) & 1, 1u);  // master abort mode set
    EXPECT_EQ(br.header_value(0xd8) & 2, 0u);  // the reset cleared itself
}

// Agent 0x1c has no known 21554 address: the exercises store nothing at physical 0.
TEST_F(PciBuses, TwentyOneFiveFiveFourExercisesLeaveAddressZeroAlone) {
    use_pci({});
    std::vector<uint64_t> before;
    std::vector<uint64_t> after;
    body = [&] {
        for (uint64_t a = 0; a < 0x100; a += 8) {
            before.push_back(fw::ldxa(a, fw::asi::phys_cached));
        }
        fw::test21554ConfigSPErrEnable(ioc_aid);
        fw::test21554ConfigWrite(ioc_aid);
        fw::test21554MemoryWrite(ioc_aid);
        for (uint64_t a = 0; a < 0x100; a += 8) {
            after.push_back(fw::ldxa(a, fw::asi::phys_cached));
        }
    };
    const std::string text = run();
    EXPECT_EQ(before, after);
    EXPECT_TRUE(has(text, "Yet to Add code for finding devConfigBase Address\n")) << text;
    EXPECT_TRUE(has(text, "No 21554 bridge address for this agent: nothing written\n")) << text;
}

}  // namespace
}  // namespace fwtest
