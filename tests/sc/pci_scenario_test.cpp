// The PCI I/O controller tests through the SC on the PCI boards: every subtest passes on healthy
// controllers of each variant and revision, each fault is found with its message, a failing
// subtest leaves the controller and the processor's TLB as it found them so that the next one
// passes, and a board file's unknown variant or revision is refused. Expected addresses and
// values are worked out by hand: pci.json is node 3 with a Tavrik at agent 0x7c (registers at
// 0x4003e000000) and a Morrin of revision 2 at 0x7d (0x4003e800000); processor 0's test memory
// lies at 0x6000000.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/placed_tables.h"
#include "sc/post_run.h"
#include "sc/session.h"

#include "tests/sc/booted_board.h"

namespace {

const std::string boards = TORVEL_SOURCE_DIR "/boards/";

sc::board_desc pci_board() { return sc::load_board(boards + "pci.json"); }

// The caged board's hardware (platform 3, node 4: a Morrin of revision 1 at 0x9c, a Tavrik at
// 0x9d) with the full PCI image, whose phases reach the DMA and merge-buffer tests.
sc::board_desc caged_with_pci_image() {
    sc::board_desc b = sc::load_board(boards + "cagedpci.json");
    b.image = "torvel_pci";
    return b;
}

struct selection {
    std::optional<size_t> phase;
    std::optional<uint16_t> test;
    std::optional<uint8_t> subtest;
    uint8_t level = 0x10;  // the diagnostic level; the ECC test needs 0x40
};

sc::post_report run(const sc::board_desc& board, const std::vector<sc::fault_desc>& faults,
                    selection sel, uint8_t verbosity = 0x10, uint32_t tcflags = 0) {
    sc::boot_options boot;
    boot.faults = faults;
    boot.settings.verbosity_level = verbosity;
    boot.settings.tcflags = tcflags;
    boot.settings.diag_level = sel.level;
    sc::post_selection s;
    s.cpu = 0;
    s.phase = sel.phase;
    s.test = sel.test;
    s.subtest = sel.subtest;
    return sc::run_post(board, boot, s, {});
}

std::string result_of(const sc::post_report& r, const sc::post_step& s) {
    std::string name = r.test_of(s).name;
    if (const tables::subtest_entry* f = r.failing_of(s)) {
        name += " / " + f->name;
    }
    return name + (s.result == sc::outcome::passed ? ": passed" : ": failed");
}

// ---- Healthy controllers.

struct healthy_case {
    const char* name;
    sc::board_desc board;
    size_t steps;
};

std::ostream& operator<<(std::ostream& os, const healthy_case& c) { return os << c.name; }

class Healthy : public testing::TestWithParam<healthy_case> {};

// At level 0x40, which reaches the ECC test of the full PCI image.
TEST_P(Healthy, EveryControllerSubtestPasses) {
    const sc::post_report r = run(GetParam().board, {}, {{}, {}, {}, 0x40});
    ASSERT_EQ(r.steps.size(), GetParam().steps);
    for (const sc::post_step& s : r.steps) {
        EXPECT_EQ(s.result, sc::outcome::passed) << result_of(r, s);
        EXPECT_EQ(s.errors, std::vector<std::string>{}) << result_of(r, s);
    }
    EXPECT_TRUE(r.problems.empty());
}

sc::board_desc with_revision_0() {
    sc::board_desc b = caged_with_pci_image();
    b.chips[0].settings["revision"] = "0";
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Healthy,
    testing::Values(
        // A Tavrik and a Morrin of revision 2: bring-up, internal, external and ECC tests of each,
        // and the boot-bus tests and the Ethernet function's basic and advanced tests of
        // controller 0 (the Tavrik, whose bridge subtests pass untouched).
        healthy_case{"pci", pci_board(), 11},
        // The caged image: bring-up and the functional tests of its own list on both
        // controllers, the boot-bus tests and the Ethernet function's basic tests behind the
        // Morrin's bridge.
        healthy_case{"cagedpci", sc::load_board(boards + "cagedpci.json"), 6},
        // A Morrin of revision 1 and a Tavrik on platform 3's windows.
        healthy_case{"caged_hardware", caged_with_pci_image(), 11},
        healthy_case{"morrin_revision_0", with_revision_0(), 11}),
    [](const testing::TestParamInfo<healthy_case>& i) { return std::string(i.param.name); });

// On platform 3 the SC leaves the controller's slice range in the processor's cross-board area
// before each step that tests it: the node's one slice, 4 up to 5 on the caged board, which the
// controller's CSR takes in its fields at bits 8:3 and 14:9.
TEST(PciSliceRange, EachControllerGetsTheDomainsSlices) {
    const sc::post_report r = run(sc::load_board(boards + "cagedpci.json"), {}, {}, 0x40);
    size_t bring_ups = 0;
    for (const sc::post_step& s : r.steps) {
        // The controllers' bring-up (test 151) is where the CSR takes the range.
        if (r.test_of(s).id != 151) {
            continue;
        }
        ++bring_ups;
        SCOPED_TRACE(result_of(r, s));
        EXPECT_EQ(s.result, sc::outcome::passed);
        std::optional<uint64_t> csr;
        bool range = false;
        for (const std::string& line : s.console) {
            EXPECT_EQ(line.find("ALERT"), std::string::npos) << line;
            range = range || line.find("IOC LPA Range (4 - 5)") != std::string::npos;
            if (const auto at = line.find("After:  0x"); at != std::string::npos) {
                std::string digits = line.substr(at + 10);
                std::erase(digits, '.');
                csr = std::stoull(digits, nullptr, 16);
            }
        }
        EXPECT_TRUE(range);
        ASSERT_TRUE(csr);
        EXPECT_EQ((*csr >> 3) & 0x3f, 4u);
        EXPECT_EQ((*csr >> 9) & 0x3f, 5u);
    }
    EXPECT_EQ(bring_ups, 2u);
}

// The internal subtests close the loop inside a Morrin and pass on a Tavrik without a transfer.
TEST(PciInternalTests, RunOnAMorrinAndPassUntouchedOnATavrik) {
    const sc::board_desc board = pci_board();
    for (const size_t phase : {size_t{0}, size_t{1}}) {
        const sc::post_report r = run(board, {}, {phase, 152, std::nullopt}, 0x40);
        ASSERT_EQ(r.steps.size(), 1u);
        EXPECT_EQ(r.steps[0].result, sc::outcome::passed);
        size_t transfers = 0;
        size_t ids = 0;
        for (const std::string& line : r.steps[0].console) {
            transfers += line.find("test case  dmalp_32wr port A ") != std::string::npos;
            ids += line.find("test case DeviceID Reg 0x") != std::string::npos;
        }
        // The three transfer subtests, the interrupt subtest and the streaming-cache subtest
        // identify the chip first; the TLB subtests do not.
        EXPECT_EQ(ids, 5u);
        EXPECT_EQ(transfers, phase == 0 ? 0u : 1u) << "phase " << phase;
    }
}

// The merge-buffer subtest run on its own passes: the SC gives it its test record's allowance.
TEST(PciInternalTests, TheMergeBufferSubtestRunsOnItsOwn) {
    const sc::post_report r = run(pci_board(), {}, {1, 196, 2});
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].result, sc::outcome::passed) << r.steps[0].note;
}

// ---- Faults.

struct fault_case {
    const char* name;
    sc::board_desc board;
    sc::fault_desc fault;
    selection sel;
    std::string failing;  // "TEST / SUBTEST"
    // The first error report's message, after its header and component line.
    std::vector<std::string> message;
};

std::ostream& operator<<(std::ostream& os, const fault_case& c) { return os << c.name; }

std::vector<std::string> reg64(const std::string& label, const std::string& addr,
                               const std::string& expected, const std::string& observed,
                               const std::string& x) {
    return {"\tIO Controller 64bit " + label + " Register Error, ", "\taddress  " + addr,
            "\texpected " + expected, "\tobserved " + observed, "\txor      " + x};
}

std::vector<std::string> miss32(const std::string& addr, const std::string& expected,
                                const std::string& observed) {
    return {"Data miss compare", "\taddr " + addr, "\texp  " + expected, "\tobs  " + observed};
}

std::vector<std::string> miss64(const std::string& addr, const std::string& expected,
                                const std::string& observed) {
    return {"\tIO Controller Data miss compare Error, ", "\taddress  " + addr,
            "\texpected " + expected, "\tobserved " + observed};
}

const std::string init = "PCI IOC Basic Tests / PCI IOC Register Initialization";
const std::string ext_dma =
    "PCI IOC External Functional Tests / PCI IOC DMA External loopback Tests";
const std::string ext_merge =
    "PCI IOC External Functional Tests / PCI IOC External MergeBuffer Tests";
const std::string zero = "00000000.00000000";

class Fault : public testing::TestWithParam<fault_case> {};

TEST_P(Fault, TheSubtestReportsIt) {
    const fault_case& c = GetParam();
    const sc::post_report r = run(c.board, {c.fault}, c.sel);
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::failed);
    const tables::subtest_entry* f = r.failing_of(s);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(r.test_of(s).name + " / " + f->name, c.failing);
    // The report: header, component, the message; the routine's own failure lines and dumps
    // follow it.
    ASSERT_GE(s.errors.size(), 2 + c.message.size());
    EXPECT_EQ(s.errors[0].rfind("ERROR: TEST=", 0), 0u) << s.errors[0];
    EXPECT_EQ(s.errors[1].rfind("Component under test: ", 0), 0u) << s.errors[1];
    EXPECT_EQ(std::vector<std::string>(s.errors.begin() + 2,
                                       s.errors.begin() + 2 + static_cast<long>(c.message.size())),
              c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Pci, Fault,
    testing::Values(
        // A read/write bit: error control must read the 0 just written.
        fault_case{"read_write_bit",
                   pci_board(),
                   {"tavrik-stuck-1", "0:0x410008:3"},
                   {0, 151, std::nullopt},
                   init,
                   reg64("Error Cntl", "00000400.3e410008", zero, "00000000.00000008",
                         "00000000.00000008")},
        // A write-one-to-clear bit of the error log that a one does not clear.
        fault_case{"write_one_to_clear_bit",
                   pci_board(),
                   {"tavrik-stuck-1", "1:0x410018:0"},
                   {1, 151, std::nullopt},
                   init,
                   reg64("Error Log", "00000400.3ec10018", zero, "00000000.00000001",
                         "00000000.00000001")},
        // A read-only identification bit.
        fault_case{"read_only_bit",
                   pci_board(),
                   {"tavrik-stuck-0", "0:0x0:63"},
                   {0, 151, std::nullopt},
                   init,
                   reg64("DeviceID Mismatch", "00000400.3e000000", "fc000000.00000000",
                         "7c000000.00000000", "80000000.00000000")},
        // Identification runs in every subtest: the first one of the external list fails.
        fault_case{"wrong_device_id",
                   pci_board(),
                   {"tavrik-device-id", "1:0"},
                   {1, 196, std::nullopt},
                   ext_dma,
                   reg64("DeviceID Mismatch", "00000400.3e800000", "fc000000.00000000", zero,
                         "fc000000.00000000")},
        // A revision-2 Morrin that shows revision 1: the loop is closed in the register the
        // chip does not use, nothing comes back.
        fault_case{"wrong_revision",
                   pci_board(),
                   {"tavrik-revision", "1:1"},
                   {1, 196, std::nullopt},
                   ext_dma,
                   miss32("00000000.06000400", "00010203", "deaddead")},
        fault_case{"wrong_agent_field",
                   pci_board(),
                   {"tavrik-agent-id", "0:3"},
                   {0, 151, std::nullopt},
                   init,
                   reg64("AgentID Mismatch", "00000400.3e000000", "00000000.0000001c",
                         "00000000.00000003", "00000000.0000001f")},
        // Byte 5 of the line: byte 1 of the second 32-bit word.
        fault_case{"dma_byte",
                   pci_board(),
                   {"tavrik-dma-byte", "0:A:5"},
                   {0, 196, std::nullopt},
                   ext_dma,
                   miss32("00000000.06000404", "04050607", "04fa0607")},
        // Leaf B's DMA never completes: its first write loop waits for the flush in vain.
        fault_case{"dma_never_completes",
                   pci_board(),
                   {"tavrik-dma-stall", "1:B"},
                   {1, 196, std::nullopt},
                   ext_dma,
                   reg64("Flush Sync", "00000400.3ef01a08", "00000000.00000001",
                         "00010203.04050607", "00010203.04050606")},
        // The first 4-byte element writes its doubleword's other half as zeros.
        fault_case{"merge_writes_whole_word",
                   pci_board(),
                   {"tavrik-merge-whole-word", "0:A"},
                   {0, 196, 2},
                   ext_merge,
                   miss64("00000000.06000000", "69696969.07060504", "69696969.00000000")},
        // Leaf A of the Morrin drops byte lane 2 of the first 4-byte element.
        fault_case{"merge_drops_lane",
                   pci_board(),
                   {"tavrik-merge-lane", "1:A:2"},
                   {1, 196, 2},
                   ext_merge,
                   miss64("00000000.06000000", "69696969.07060504", "69690069.07060504")},
        // IOMMU control bit 0 of leaf A does not set: the control-bit helper names itself and
        // the label in the miscompare format's two strings.
        fault_case{"iommu_enable_bit",
                   pci_board(),
                   {"tavrik-stuck-0", "0:0x600200:0"},
                   {0, 196, std::nullopt},
                   ext_dma,
                   {"tavrik_pbm_enable", "\tData miss compare", "\taddr 00000400.3e600200",
                    "\texp  00000000.00000001", "\tobs  00000000.00000000"}},
        // Slot interrupt 5 of leaf A stays busy after the bus reset: its clear register
        // 0x4003e600000 + 0x1400 + 8 * 5 is named.
        fault_case{
            "interrupt_stays_busy",
            pci_board(),
            {"tavrik-interrupt-busy", "0:A:0x5"},
            {0, 151, std::nullopt},
            init,
            reg64("Iclr Reg", "00000400.3e601428", zero, "00000000.00000001", "00000000.00000001")},
        // Leaf A's command register at 0x403f2000000 + 4 (platform 1, node 3, port 0x1c, bus 1).
        fault_case{"configuration_header_bit",
                   pci_board(),
                   {"tavrik-config-stuck-0", "0:A:0x4:1"},
                   {0, 151, std::nullopt},
                   init,
                   {"\tIO Controller 16bit Cntl Register Error, ", "\taddress  00000403.f2000004",
                    "\texpected 0146", "\tobserved 0144", "\twrote    0146"}}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// The IOMMU and streaming-cache subtests on controller 0 (the Tavrik, leaf A's PBM registers at
// 0x4003e600000): the TLB compare's lookup of mapping 2 (DVMA 0xffa22000, page bit 0 set) with
// that bit lost finds no entry where entry 2 was expected; a page flush that clears the entry
// after mapping 0's leaves mapping 0's data valid (flags 0x37: data bits 32 and 30, page 0); a
// flush that writes the whole line back where only byte 0 was dirty puts the data RAM's byte 1
// (0x01) where the 0xff stored before must stay; a synchronisation that never completes leaves
// the block's fill in place.
const std::string functional = "PCI IOC Functional Tests / ";
INSTANTIATE_TEST_SUITE_P(
    Translation, Fault,
    testing::Values(fault_case{"compare_bit_lost",
                               pci_board(),
                               {"tavrik-tlb-compare-bit", "0:A:0"},
                               {0, 152, std::nullopt},
                               functional + "PCI IOC IOMMU TLB Compare Tests",
                               {"\tIO Controller IOMMU Result Diag Reg Error, ",
                                "\taddress  00000400.3e60a408", "\texpected 00000000.00000002",
                                "\tobserved 00000000.00000000"}},
                    fault_case{"flush_hits_the_next_entry",
                               pci_board(),
                               {"tavrik-tlb-flush-next", "0:A"},
                               {0, 152, std::nullopt},
                               functional + "PCI IOC IOMMU TLB Flush Tests",
                               {"TLB RAM", "\taddr 00000400.3e60a600", "\texp  00000000.40000000",
                                "\tobs  00000001.40000000"}},
                    fault_case{"flush_ignores_the_dirty_range",
                               pci_board(),
                               {"tavrik-stc-whole-line", "0:A"},
                               {0, 152, std::nullopt},
                               functional + "PCI IOC StreamCache Tests",
                               {"\tSt Buffer Dirty Data flush to memory got unexpected value,",
                                "\tmemory address  00000000.06000001", "\texpected ff",
                                "\tobserved 01", "\txor      fe"}},
                    fault_case{"sync_never_completes",
                               pci_board(),
                               {"tavrik-stc-sync-lost", "0:A"},
                               {0, 152, std::nullopt},
                               functional + "PCI IOC StreamCache Tests",
                               reg64("Tavrik Flush Sync", "00000400.3e602810", "00000000.00000001",
                                     "deaddead.deaddead", "deaddead.deaddeac")}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// The interrupt subtest on controller 0: the first interrupt of leaf A (slot 0 line A, map
// register 0x1000, clear register 0x1400 of the PBM at 0x4003e600000) never dispatched, or
// dispatched with the INO's bit 0 inverted.
INSTANTIATE_TEST_SUITE_P(
    Interrupts, Fault,
    testing::Values(fault_case{"interrupt_lost",
                               pci_board(),
                               {"tavrik-interrupt-lost", "0:A"},
                               {0, 152, std::nullopt},
                               functional + "PCI IOC Interrupt Tests",
                               {"PCI S0A Int Clr Reg", "\tFailed to Generate Interrupt",
                                "\tInt Map addr     00000400.3e601000",
                                "\tInt Set/Clr addr 00000400.3e601400"}},
                    fault_case{"wrong_interrupt_number",
                               pci_board(),
                               {"tavrik-interrupt-number", "0:A"},
                               {0, 152, std::nullopt},
                               functional + "PCI IOC Interrupt Tests",
                               {"\tWrong interrupt number generated, ",
                                "\tinterrupt PCI S0A Int Clr Reg", "\taddress  00000400.3e601000",
                                "\texpected 00000000.00000000", "\tobserved 00000000.00000001"}}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// The ECC test at level 0x40: its first bit position on leaf A sends doubleword 0 of the block
// with bit 0 set (data bit 64) from processor 0's test memory at 0x6000000 to 0x6000800. Data bit
// 64's syndrome is 0x064 (check bits 2, 5 and 6 cover it); the Morrin's leaf A registers lie at
// 0x4003ee00000.
const std::string ecc = "PCI IOC Ecc Tests / PCI IOC ECC Tests";
INSTANTIATE_TEST_SUITE_P(
    Ecc, Fault,
    testing::Values(fault_case{"error_not_corrected",
                               pci_board(),
                               {"tavrik-ecc-not-corrected", "0"},
                               {0, 155, std::nullopt, 0x40},
                               ecc,
                               miss64("00000000.06000800", zero, "00000000.00000001")},
                    fault_case{"wrong_syndrome",
                               pci_board(),
                               {"tavrik-ecc-syndrome", "0:0"},
                               {0, 155, std::nullopt, 0x40},
                               ecc,
                               {"InCorrect Syndrome Value for bit  00000000.00000040 EXP "
                                "00000000.00000064 OBS 00000000.00000065"}},
                    // ECC control bit 63 (checking) reads 0: arming reports it at once.
                    fault_case{"ecc_control_bit",
                               pci_board(),
                               {"tavrik-stuck-0", "0:0x410020:63"},
                               {0, 155, std::nullopt, 0x40},
                               ecc,
                               reg64("TAVRIK ECC Control", "00000400.3e410020", "e0000000.00000000",
                                     "60000000.00000000", "80000000.00000000")},
                    fault_case{"corrected_error_interrupt_lost",
                               pci_board(),
                               {"tavrik-ecc-interrupt-lost", "1"},
                               {1, 155, std::nullopt, 0x40},
                               ecc,
                               {"ECC Err Int", "\tFailed to Generate Interrupt",
                                "\tInt Map addr     00000400.3ee01188",
                                "\tInt Set/Clr addr 00000400.3ee01588"}}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

size_t lines_with(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& l : lines) {
        n += l.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Test-control flag 0x80: every error reports, not only a pass's first.
constexpr uint32_t every_error = 0x80;

// A syndrome that is always wrong (bit 8 inverted) fails every one of the 128 positions of both
// leaves: each reports on its own with the state register of its leaf and prints its two
// failure lines, none ends the leaf early. Data bit 127 (pass 0, n = 63) has syndrome 0x1b8,
// data bit 0 (pass 1, n = 0) 0x03b.
TEST(PciEcc, EveryBitPositionRunsAndReportsOnItsOwn) {
    const sc::post_report r = run(pci_board(), {{"tavrik-ecc-syndrome", "0:8"}},
                                  {0, 155, std::nullopt, 0x40}, 0x40, every_error);
    ASSERT_EQ(r.steps.size(), 1u);
    const sc::post_step& s = r.steps[0];
    EXPECT_EQ(s.result, sc::outcome::failed);
    EXPECT_EQ(lines_with(s.console, "InCorrect Syndrome Value for bit"), 256u);
    EXPECT_EQ(lines_with(s.console, "Intr. Diag Reg Add 00000400.3e60a808 Val "), 128u);
    EXPECT_EQ(lines_with(s.console, "Intr. Diag Reg Add 00000400.3e70a808 Val "), 128u);
    EXPECT_EQ(lines_with(s.console, "verif_ecc:rc == FAIL"), 256u);
    EXPECT_EQ(lines_with(s.console, "verif_int(CE):rc == FAIL"), 256u);
    EXPECT_EQ(lines_with(s.console,
                         "InCorrect Syndrome Value for bit  00000000.0000007f EXP "
                         "00000000.000001b8 OBS 00000000.000000b8"),
              2u);
    EXPECT_EQ(lines_with(s.console,
                         "InCorrect Syndrome Value for bit  00000000.00000000 EXP "
                         "00000000.0000003b OBS 00000000.0000013b"),
              2u);
    EXPECT_EQ(lines_with(s.console, "'PBM-A' ECC CE test "), 1u);
    EXPECT_EQ(lines_with(s.console, "'PBM-B' ECC CE test "), 1u);
}

// A bit left uncorrected, a wrong syndrome and a missing interrupt at the same position are
// each reported, in the order the position checks them.
TEST(PciEcc, ThreeFaultsAtOnePositionAreReportedIndependently) {
    const sc::post_report r = run(pci_board(),
                                  {{"tavrik-ecc-not-corrected", "0"},
                                   {"tavrik-ecc-syndrome", "0:0"},
                                   {"tavrik-ecc-interrupt-lost", "0"}},
                                  {0, 155, std::nullopt, 0x40}, 0x10, every_error);
    ASSERT_EQ(r.steps.size(), 1u);
    std::vector<std::string> expected = miss64("00000000.06000800", zero, "00000000.00000001");
    expected.push_back(
        "InCorrect Syndrome Value for bit  00000000.00000040 EXP 00000000.00000064 OBS "
        "00000000.00000065");
    for (const char* line :
         {"ECC Err Int", "\tFailed to Generate Interrupt", "\tInt Map addr     00000400.3e601188",
          "\tInt Set/Clr addr 00000400.3e601588"}) {
        expected.push_back(line);
    }
    // Each report comes with its own header and component lines.
    std::vector<std::string> messages;
    for (const std::string& line : r.steps[0].errors) {
        if (line.rfind("ERROR: TEST=", 0) != 0 && line.rfind("Component under test: ", 0) != 0) {
            messages.push_back(line);
        }
    }
    ASSERT_GE(messages.size(), expected.size());
    messages.resize(expected.size());
    EXPECT_EQ(messages, expected);
}

// The caged board: node 4, the Morrin of revision 1 at 0x9c (registers at 0x4004e000000), the
// Tavrik at 0x9d (0x4004e800000); leaf B's configuration window on platform 3 at
// 0x40200000000 | 4 << 28 | 1 << 27 | (port & 1) << 26 | 1 << 25.
INSTANTIATE_TEST_SUITE_P(
    Caged, Fault,
    testing::Values(
        fault_case{"read_write_bit",
                   caged_with_pci_image(),
                   {"tavrik-stuck-1", "1:0x410008:3"},
                   {1, 151, std::nullopt},
                   init,
                   reg64("Error Cntl", "00000400.4ec10008", zero, "00000000.00000008",
                         "00000000.00000008")},
        // Revision 1 shown as 2: the six-row table meets the registers revision 1 latches.
        fault_case{
            "wrong_revision",
            caged_with_pci_image(),
            {"tavrik-revision", "0:2"},
            {0, 151, std::nullopt},
            init,
            reg64("Cntl", "00000400.4e602300", zero, "04000000.00000000", "04000000.00000000")},
        fault_case{"agent_in_control_register",
                   caged_with_pci_image(),
                   {"tavrik-csr-agent", "0:4"},
                   {0, 151, std::nullopt},
                   init,
                   reg64("AgentID Mismatch", "00000400.4e410000", "00000000.0000001c",
                         "00000000.00000004", "00000000.00000018")},
        fault_case{"status_bit",
                   caged_with_pci_image(),
                   {"tavrik-config-stuck-1", "1:B:0x6:13"},
                   {1, 151, std::nullopt},
                   init,
                   {"\tIO Controller 16bit Cntl Register Error, ", "\taddress  00000402.4e000006",
                    "\texpected 0280", "\tobserved 2280", "\twrote    f900"}}),
    [](const testing::TestParamInfo<fault_case>& i) { return std::string(i.param.name); });

// ---- What a failing subtest leaves behind.

// The address of test `id`'s subtest `number` in the placed tables, found as the SC finds it.
uint64_t subtest_record(sc::board_port& port, const sc::board_desc& board, uint16_t id,
                        uint8_t number, uint64_t* test) {
    for (const tables::phase_entry& p :
         sc::read_placed_tables(port, board, sc::image_base).phases) {
        for (const tables::test_entry& t : p.tests) {
            for (const tables::subtest_entry& s : t.subtests) {
                if (t.id == id && s.number == number) {
                    *test = t.addr;
                    return s.addr;
                }
            }
        }
    }
    ADD_FAILURE() << "no subtest " << id << "." << int{number};
    return 0;
}

struct probe {
    booted_board& b;
    sc::board_desc board;

    uint32_t run_subtest(uint16_t id, uint8_t number) {
        sc::dcb_channel& cpu = b.s->cpu(0);
        uint64_t test = 0;
        const uint64_t sub = subtest_record(b.s->port(), board, id, number, &test);
        cpu.write(sc::dcb::testee_aid, 0x7c);
        sc::command c;
        c.code = sc::DCB_RUN_SUBTEST;
        c.test_rec = test;
        c.subtest_rec = sub;
        c.time_allowance = 120;
        const uint32_t rc = cpu.run(c).test_rc;
        b.s->drain();
        return rc;
    }
    uint64_t peek(uint64_t addr, uint8_t asi) {
        sc::dcb_channel& cpu = b.s->cpu(0);
        sc::command c;
        c.code = sc::DCB_PEEK;
        c.tp[0] = addr;
        c.tp[1] = sc::access_tp2(8, asi);
        EXPECT_EQ(cpu.run(c).ack, 1);
        return cpu.read(sc::dcb::tp[2]);
    }
    void poke(uint64_t addr, uint64_t value) {
        sc::dcb_channel& cpu = b.s->cpu(0);
        sc::command c;
        c.code = sc::DCB_POKE;
        c.tp[0] = addr;
        c.tp[1] = sc::access_tp2(8, 0x15);
        c.tp[2] = value;
        EXPECT_EQ(cpu.run(c).ack, 1);
    }
};

// A memory bit under the block-merge reference buffer (0x6001000) fails the block merge before
// its transfer, with the IOMMU entry, the enable and the processor's locked mapping of the PIO
// window set up. They go all the same, and the DMA loopback that follows passes.
TEST(PciCleanUp, AFailingSubtestLeavesNothingForTheNext) {
    sc::boot_options options;
    options.faults = {{"dram-bit-stuck-1", "0x6001008:0"}};
    options.settings.verbosity_level = 0x40;
    const sc::board_desc board = pci_board();
    booted_board b(board, options);
    probe p{b, board};
    ASSERT_EQ(p.run_subtest(151, 0), 1u);
    EXPECT_EQ(p.run_subtest(196, 2), 2u);
    EXPECT_NE(b.text[0].find("Compare(Before Block transfer) failed"), std::string::npos);
    constexpr uint64_t regs = 0x4003e000000;
    for (const uint64_t pbm : {regs + 0x600000, regs + 0x700000}) {
        EXPECT_EQ(p.peek(pbm + 0x200, 0x15), 0u);  // translation and diagnostic access off
        p.poke(pbm + 0x200, 2);
        EXPECT_EQ(p.peek(pbm + 0xa580, 0x15), 0u);  // TLB entry 0 cleared
        EXPECT_EQ(p.peek(pbm + 0xa600, 0x15), 0u);
        p.poke(pbm + 0x200, 0);
    }
    // No data-TLB entry maps the controller's PCI memory windows (node 3, port 0x1c).
    constexpr uint64_t windows = 0x60000000000 | uint64_t{3} << 38 | uint64_t{0x1c} << 33;
    for (uint64_t e = 0; e < 16; ++e) {
        const uint64_t data = p.peek(8 * e, 0x5d);
        const uint64_t pa = data & 0x7ffffffe000;
        const bool maps_window = pa >= windows && pa < windows + (uint64_t{2} << 32);
        EXPECT_FALSE((data >> 63) != 0 && maps_window) << "entry " << e << " " << std::hex << data;
    }
    EXPECT_EQ(p.run_subtest(196, 0), 1u);
}

// After a failing IOMMU, streaming-cache, interrupt or ECC subtest the controller and the
// processor are as the next subtest needs them: no TLB entry left and translation off, every
// interrupt map register invalid and every interrupt idle, the processor's error enables as they
// were (the forced check bits off), the controller's error reporting as it was or, after the
// ECC test, armed with no error logged; and the next subtest, which the fault does not touch,
// passes.
struct clean_case {
    const char* name;
    sc::fault_desc fault;
    uint16_t failing_id;
    uint8_t failing_number;
    uint16_t next_id;
    uint8_t next_number;
    bool arms_errors;  // the failing subtest arms the controller's error reporting
};

std::ostream& operator<<(std::ostream& os, const clean_case& c) { return os << c.name; }

class CleanAfterFailure : public testing::TestWithParam<clean_case> {};

TEST_P(CleanAfterFailure, TheNextSubtestStartsClean) {
    const clean_case& c = GetParam();
    sc::boot_options options;
    options.faults = {c.fault};
    options.settings.verbosity_level = 0x40;
    const sc::board_desc board = pci_board();
    booted_board b(board, options);
    probe p{b, board};
    ASSERT_EQ(p.run_subtest(151, 0), 1u);
    constexpr uint64_t regs = 0x4003e000000;
    constexpr uint64_t afsr_errors = 0xf800000000000000;
    const uint64_t enables = p.peek(0, 0x4b);
    const uint64_t error_control = p.peek(regs + 0x410008, 0x15);
    const uint64_t interrupt_control = p.peek(regs + 0x410010, 0x15);
    const uint64_t ecc_control = p.peek(regs + 0x410020, 0x15);
    const uint64_t ue_afsr = p.peek(regs + 0x410030, 0x15) & afsr_errors;
    const uint64_t ce_afsr = p.peek(regs + 0x410040, 0x15) & afsr_errors;

    EXPECT_EQ(p.run_subtest(c.failing_id, c.failing_number), 2u);

    for (const uint64_t pbm : {regs + 0x600000, regs + 0x700000}) {
        SCOPED_TRACE(std::to_string(pbm));
        const uint64_t iommu = p.peek(pbm + 0x200, 0x15);
        EXPECT_EQ(iommu & 1, 0u);  // translation off
        p.poke(pbm + 0x200, iommu | 2);
        for (uint64_t e = 0; e < 16; ++e) {
            EXPECT_EQ(p.peek(pbm + 0xa580 + 8 * e, 0x15), 0u) << "tag " << e;
            EXPECT_EQ(p.peek(pbm + 0xa600 + 8 * e, 0x15), 0u) << "data " << e;
        }
        p.poke(pbm + 0x200, iommu);
        // The Tavrik's 32 slot interrupts and its five error interrupts.
        for (uint64_t ino = 0; ino < 37; ++ino) {
            const uint64_t map = ino < 32 ? 0x1000 + 8 * ino : 0x1180 + 8 * (ino - 32);
            EXPECT_EQ(p.peek(pbm + map, 0x15) >> 31 & 1, 0u) << "map " << std::hex << map;
        }
        EXPECT_EQ(p.peek(pbm + 0xa800, 0x15), 0u);
        EXPECT_EQ(p.peek(pbm + 0xa808, 0x15), 0u);
    }
    EXPECT_EQ(p.peek(0, 0x4b), enables);
    EXPECT_EQ(enables & 0x2000, 0u);
    if (c.arms_errors) {
        EXPECT_EQ(p.peek(regs + 0x410008, 0x15), 0x7c00000000003ff7u);
        EXPECT_EQ(p.peek(regs + 0x410010, 0x15), 0x7c00000000003ff7u);
        EXPECT_EQ(p.peek(regs + 0x410020, 0x15), 0xe000000000000000u);
        EXPECT_EQ(p.peek(regs + 0x410030, 0x15) & afsr_errors, 0u);
        EXPECT_EQ(p.peek(regs + 0x410040, 0x15) & afsr_errors, 0u);
    } else {
        EXPECT_EQ(p.peek(regs + 0x410008, 0x15), error_control);
        EXPECT_EQ(p.peek(regs + 0x410010, 0x15), interrupt_control);
        EXPECT_EQ(p.peek(regs + 0x410020, 0x15), ecc_control);
        EXPECT_EQ(p.peek(regs + 0x410030, 0x15) & afsr_errors, ue_afsr);
        EXPECT_EQ(p.peek(regs + 0x410040, 0x15) & afsr_errors, ce_afsr);
    }
    EXPECT_EQ(p.run_subtest(c.next_id, c.next_number), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    PciCleanUp, CleanAfterFailure,
    testing::Values(
        // The TLB compare fails on leaf A; the interrupt test follows.
        clean_case{"iommu_compare", {"tavrik-tlb-compare-bit", "0:A:0"}, 152, 0, 152, 4, false},
        // The TLB flush test fails with the entries installed; the ECC test follows.
        clean_case{"iommu_flush", {"tavrik-tlb-flush-next", "0:A"}, 152, 1, 155, 0, false},
        // A streaming flush synchronisation never completes; the ECC test follows.
        clean_case{"streaming_cache", {"tavrik-stc-sync-lost", "0:A"}, 152, 6, 155, 0, false},
        // The first interrupt of leaf A is never dispatched; the TLB compare follows.
        clean_case{"interrupts", {"tavrik-interrupt-lost", "0:A"}, 152, 4, 152, 0, false},
        // Every ECC syndrome is wrong; the interrupt test follows.
        clean_case{"ecc", {"tavrik-ecc-syndrome", "0:0"}, 155, 0, 152, 4, true},
        // The ECC test's interrupt never comes; the TLB flush test follows.
        clean_case{"ecc_interrupt", {"tavrik-ecc-interrupt-lost", "0"}, 155, 0, 152, 1, true}),
    [](const testing::TestParamInfo<clean_case>& i) { return std::string(i.param.name); });

// With corrected errors ignored (feature bit 61) the test leaves ECC control without the
// corrected-error interrupt; otherwise with it.
TEST(PciEcc, IgnoredCorrectedErrorsLeaveTheirInterruptOff) {
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored);
        sc::boot_options options;
        options.settings.ostrel_features = ignored ? uint64_t{1} << 61 : 0;
        const sc::board_desc board = pci_board();
        booted_board b(board, options);
        probe p{b, board};
        ASSERT_EQ(p.run_subtest(151, 0), 1u);
        ASSERT_EQ(p.run_subtest(155, 0), 1u);
        EXPECT_EQ(p.peek(0x4003e410020, 0x15), ignored ? 0xc000000000000000u : 0xe000000000000000u);
        for (const uint64_t pbm : {0x4003e600000u, 0x4003e700000u}) {
            EXPECT_EQ(p.peek(pbm + 0x1188, 0x15) >> 31 & 1, 0u);  // the CE map invalid
            EXPECT_EQ(p.peek(pbm + 0x2800, 0x15) & 2, 0u);        // streaming diagnostics off
        }
    }
}

// ---- Board files.

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct cli_result {
    int code;
    std::string err;
};

cli_result run_sc(const std::string& args) {
    const std::string tag = std::to_string(getpid());
    const std::string out = testing::TempDir() + "/pci_cli_out_" + tag;
    const std::string err = testing::TempDir() + "/pci_cli_err_" + tag;
    const std::string cmd =
        std::string(TORVEL_SC_BINARY) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(err)};
}

TEST(PciBoardFiles, AnUnknownVariantOrRevisionIsRefusedWithOneLine) {
    struct refusal {
        std::string from;
        std::string to;
        std::string message;
    };
    const std::vector<refusal> cases = {
        {"\"variant\": \"morrin\", \"revision\": 2", "\"variant\": \"morrin\", \"revision\": 5",
         "revision 5 is not a Morrin revision the model knows (0, 1 or 2)"},
        {"\"variant\": \"tavrik\"", "\"variant\": \"zelvan\"",
         "variant 'zelvan' is not one the model knows"},
    };
    const std::string text = slurp(boards + "pci.json");
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.to);
        std::string changed = text;
        const size_t at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, c.from.size(), c.to);
        const std::string path =
            testing::TempDir() + "/" + std::to_string(getpid()) + "_pci_variant.json";
        std::ofstream(path, std::ios::trunc) << changed;
        const cli_result r = run_sc("run --board " + path);
        EXPECT_EQ(r.code, 2) << r.err;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// The ECC subtest run alone (run-subtest) leaves nothing of its own armed: a corrected-error
// interrupt that arrives later is a stray one. The SC raises it on leaf A of pci.json's Tavrik
// (registers at 0x4003e000000, leaf A at + 0x600000): the CE map register (+ 0x1188) valid and
// aimed at processor 0 (interrupt id 0x18 in bits 30:26, node 3 in bits 25:21: 0xe0600000),
// then 1 written to its clear register (+ 0x1588). Taken by the subtest's handler it would be
// silent and leave the map invalid; as a stray it is reported as an unexpected event with the
// interrupt word 0x1c << 6 | 0x31 = 0x731, the map stays valid, and the processor polls on.
TEST(PciCleanUp, AStrayInterruptAfterTheEccSubtestAloneIsNotTakenAsItsOwn) {
    sc::boot_options o;
    o.settings.verbosity_level = 0x10;
    o.settings.diag_level = 0x40;
    booted_board b(pci_board(), o);
    const tables::image_tables t = sc::read_placed_tables(b.s->port(), pci_board(), sc::image_base);
    const tables::test_entry* ecc = nullptr;
    for (const tables::phase_entry& p : t.phases) {
        for (const tables::test_entry& e : p.tests) {
            if (e.id == 155 && ecc == nullptr) {
                ecc = &e;
            }
        }
    }
    ASSERT_NE(ecc, nullptr);
    ASSERT_FALSE(ecc->subtests.empty());
    ASSERT_EQ(ecc->subtests[0].name, "PCI IOC ECC Tests");

    sc::dcb_channel& cpu = b.s->cpu(0);
    cpu.write(sc::dcb::testee_aid, 0x7c);
    sc::command c;
    c.code = sc::DCB_RUN_SUBTEST;
    c.test_rec = ecc->addr;
    c.subtest_rec = ecc->subtests[0].addr;
    c.time_allowance = 120;
    const sc::command_result r = cpu.run(c);
    ASSERT_EQ(r.ack, 1);
    ASSERT_EQ(r.test_rc, 1u);
    b.s->drain();
    b.text.clear();

    constexpr uint64_t map = 0x4003e601188;
    constexpr uint64_t clear = 0x4003e601588;
    constexpr uint64_t valid = uint64_t{1} << 31;
    const auto access = [](uint8_t code, uint64_t addr) {
        sc::command a;
        a.code = code;
        a.tp[0] = addr;
        a.tp[1] = sc::access_tp2(8, 0x15);
        return a;
    };
    sc::command set_map = access(sc::DCB_POKE, map);
    set_map.tp[2] = 0xe0600000;
    ASSERT_EQ(cpu.run(set_map).test_rc, 1u);
    sc::command raise = access(sc::DCB_POKE, clear);
    raise.tp[2] = 1;
    cpu.run(raise);
    sc::command noop;
    noop.code = sc::DCB_NOOP;
    EXPECT_EQ(cpu.run(noop).test_rc, 1u);
    EXPECT_TRUE(b.s->port().cpu_running(0));
    b.s->drain();
    const std::string& text = b.text[0];
    EXPECT_NE(text.find("Unexpected event occurred"), std::string::npos) << text;
    EXPECT_NE(text.find("Ino = 00000000.00000731"), std::string::npos) << text;
    const sc::command_result seen = cpu.run(access(sc::DCB_PEEK, map));
    ASSERT_EQ(seen.test_rc, 1u);
    EXPECT_NE(cpu.read(sc::dcb::tp[2]) & valid, 0u) << "the subtest's handler took the interrupt";
}

}  // namespace
