// The link controllers a board file names: where they answer, the board files the sim refuses,
// the register behaviour beyond storage (read-only pins and straps, write-one-to-clear error
// bits, the error summary, errors logged through the masks, the resets) and the faults'
// arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/link/nuvaro.h"
#include "sc/big_endian.h"

namespace {

using settings = std::map<std::string, std::string>;

// Agent windows are spaced 0x800000 apart by agent id, so 0x5c starts at 0x4002e000000. Shifting
// the id right by five gives 2, the node link_board sets.
constexpr uint64_t window_of_5c = 0x40000000000 + 0x5c * 0x800000;

// Node 2, platform 2: processors at 0x05a and 0x25a, the I/O SRAM of board 6 (its controller at
// 0x058).
sim::board_config link_board(std::vector<sim::chip_config> chips,
                             std::vector<sim::fault_setting> faults = {}) {
    // The second processor entry is number 2, not 1, and the refusal messages name it by that
    // number.
    sim::board_config cfg;
    cfg.processors = {{0, 0x19, 0x05a}, {2, 0x19, 0x25a}};
    cfg.memory = {{0, 0x1000000}};
    cfg.platform = 2;
    cfg.node = 2;
    cfg.chips = std::move(chips);
    // Appended after the caller's chips, so each board built here has an I/O SRAM, even one with
    // no link controller. One refusal case needs it for an agent id clash.
    cfg.chips.push_back({"iosram", {{"board", "6"}}});
    cfg.faults = std::move(faults);
    return cfg;
}

// The two identifying settings are written into the by-value copy last, so they replace entries of
// the same name in the extra settings. Nothing is range-checked here, which lets the refusal cases
// pass a controller number or agent id that the board must reject.
sim::chip_config controller(unsigned number, const char* aid, settings more = {}) {
    more["controller"] = std::to_string(number);
    more["aid"] = aid;
    return {"nuvaro", more};
}

// Goes through the board's address space as one eight-byte access and assembles the bytes most
// significant first, so the tests can compare whole register values whatever the host's byte
// order.
uint64_t read64(sim::board& b, uint64_t addr) {
    uint8_t bytes[8];
    b.read(addr, bytes, 8);
    return sc::load_be(bytes, 8);
}

void write64(sim::board& b, uint64_t addr, uint64_t value) {
    uint8_t bytes[8];
    sc::store_be(bytes, 8, value);
    b.write(addr, bytes, 8);
}

// Controllers 1 and 0 are present and 2 is left out, so the lookup is checked both for a hit and
// for a null result. The identification register sits at offset 0xe0 of the window.
TEST(NuvaroChips, EachRevisionAnswersItsIdentificationInItsAgentsWindow) {
    const struct {
        const char* revision;
        uint64_t id;
    } cases[] = {
        {"3.0", 0x14063049}, {"3.1", 0x24063049}, {"4.0", 0x14478049}, {"4.1", 0x24478049}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        sim::board b(link_board(
            {controller(1, "0x5c", {{"revision", c.revision}}), controller(0, "0x3e1")}));
        // A missing controller ends the test here, before the reads below address its window.
        ASSERT_NE(b.link_controller(1), nullptr);
        EXPECT_EQ(b.link_controller(2), nullptr);
        EXPECT_EQ(read64(b, window_of_5c + 0xe0), c.id);
        // The other controller, another node's agent, is the default revision.
        EXPECT_EQ(read64(b, 0x40000000000 + uint64_t{0x3e1} * 0x800000 + 0xe0), 0x24478049u);
        // Element 255 of the cluster error status array is the array's last.
        EXPECT_EQ(read64(b, window_of_5c + 0x32000 + 255 * 0x20), 0u);
    }
}

// Each case builds a whole board, because some refusals depend on other chips or processors and
// not on one setting alone. Numeric limits are probed just past the edge: 0x400 is 1024, one above
// the largest agent id. The messages quote the text as the board file wrote it, not the parsed
// number.
TEST(NuvaroChips, BoardFilesTheSimRefuses) {
    const struct {
        const char* name;
        std::vector<sim::chip_config> chips;
        const char* message;
    } cases[] = {
        {"no_controller",
         {{"nuvaro", {{"aid", "0x5c"}}}},
         "nuvaro: every controller needs its \"controller\""},
        {"no_aid",
         {{"nuvaro", {{"controller", "0"}}}},
         "nuvaro 0: every controller needs its \"aid\""},
        {"controller_3",
         {controller(3, "0x5c")},
         "nuvaro: controller: expected a number from 0 to 2, got '3'"},
        {"aid_of_11_bits",
         {controller(0, "0x400")},
         "nuvaro 0: aid: expected a number from 0 to 1023, got '0x400'"},
        {"unknown_setting",
         {controller(0, "0x5c", {{"port", "3"}})},
         "nuvaro: unknown setting 'port' (expected \"controller\", \"aid\", \"revision\", "
         "\"sram\", \"reset\", \"mode\" or \"links\")"},
        {"unknown_revision",
         {controller(0, "0x5c", {{"revision", "5.0"}})},
         "nuvaro 0: revision: expected 3.0, 3.1, 4.0 or 4.1, got '5.0'"},
        {"unknown_sram",
         {controller(0, "0x5c", {{"sram", "huge"}})},
         "nuvaro 0: sram: expected small or large, got 'huge'"},
        {"unknown_reset",
         {controller(0, "0x5c", {{"reset", "warm"}})},
         "nuvaro 0: reset: expected power-on, node or agent, got 'warm'"},
        {"unknown_mode",
         {controller(0, "0x5c", {{"mode", "numa"}})},
         "nuvaro 0: mode: expected ssm or cluster, got 'numa'"},
        {"controller_twice",
         {controller(0, "0x5c"), controller(0, "0x5d")},
         "nuvaro 0: a board names each controller once"},
        {"aid_twice",
         {controller(0, "0x5c"), controller(1, "0x5c")},
         "nuvaro 1: agent id 0x5c is controller 0's"},
        {"aid_of_a_processor",
         {controller(0, "0x25a")},
         "nuvaro 0: agent id 0x25a is processor 2's"},
        {"aid_of_the_io_sram_controller",
         {controller(0, "0x258")},
         "nuvaro 0: agent id 0x258 is the I/O SRAM's controller's"},
    };
    // Building the board is the whole test: the constructor must throw std::invalid_argument with
    // exactly this text. If it returns, the failure is recorded and the loop goes on to the next
    // case; an exception of another type is not caught here and fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            sim::board b(link_board(c.chips));
            ADD_FAILURE() << "the board was built";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Holds one board with a single link controller, number 2 at agent id 0x5c. A test calls build()
// before anything else, since the board and the controller pointer are null until then. rd and wr
// take the path of a bus access, while calls on chip_ reach the model directly to set up states a
// store could not.
class NuvaroModel : public ::testing::Test {
protected:
    // May be called again within a test to start afresh with other settings. Faults given here are
    // part of the board's configuration, unlike those passed to apply_fault on a finished board.
    void build(settings more = {}, std::vector<sim::fault_setting> faults = {}) {
        b_ = std::make_unique<sim::board>(
            link_board({controller(2, "0x5c", std::move(more))}, std::move(faults)));
        // The pointer does not own the controller and has to be fetched again after each build,
        // because the assignment above destroyed the previous board.
        chip_ = b_->link_controller(2);
    }
    uint64_t rd(const char* reg, uint32_t element = 0) {
        return read64(*b_, window_of_5c + offset(reg, element));
    }
    void wr(const char* reg, uint64_t value, uint32_t element = 0) {
        write64(*b_, window_of_5c + offset(reg, element), value);
    }
    // Array elements lie 0x20 bytes apart, so element 31 is 0x3e0 past the register's own offset.
    // The element is not checked against the array's size; a number too large would address
    // whatever follows.
    uint64_t offset(const char* reg, uint32_t element) {
        return sim::nuvaro_registers()[chip_->index_of(reg)].offset + element * 0x20;
    }
    size_t reg(const char* name) { return chip_->index_of(name); }

    std::unique_ptr<sim::board> b_;
    sim::nuvaro* chip_ = nullptr;
};

TEST_F(NuvaroModel, StoresTakeTheWritableBitsAndStatusIsReadOnly) {
    build();
    // Storing all ones shows which bits are writable: only the low six come back.
    wr("NUVARO_CA_CONFIG", ~uint64_t{0});
    EXPECT_EQ(rd("NUVARO_CA_CONFIG"), 0x3fu);
    wr("NUVARO_RA_TIMEOUT_CONFIG", 0x00000203fcff000d);
    EXPECT_EQ(rd("NUVARO_RA_TIMEOUT_CONFIG"), 0x00000203fcff000du);
    EXPECT_EQ(rd("NUVARO_RA_STATUS_ARRAY", 31), 0xfe00000000000000u);
    // Zero differs from the value just read, so a store that got through would show.
    wr("NUVARO_RA_STATUS_ARRAY", 0, 31);
    EXPECT_EQ(rd("NUVARO_RA_STATUS_ARRAY", 31), 0xfe00000000000000u);
    wr("NUVARO_ID", 0);
    EXPECT_EQ(rd("NUVARO_ID"), 0x24478049u);
    // Offsets between registers read 0 and drop stores; a narrower load reads its bytes.
    write64(*b_, window_of_5c + 0xe8, 0x1234);
    EXPECT_EQ(read64(*b_, window_of_5c + 0xe8), 0u);
    uint8_t word[4];
    // Registers are big-endian, so the word four bytes into the identification register at 0xe0 is
    // its low half.
    b_->read(window_of_5c + 0xe4, word, 4);
    EXPECT_EQ(sc::load_be(word, 4), 0x24478049u);
}

TEST_F(NuvaroModel, SramPinsAreReadOnlyAndStrapsComeOutOfReset) {
    build({{"sram", "small"}});
    EXPECT_EQ(rd("NUVARO_SRAM_CONFIG"), 0x7c400u);
    // The store is 0x7c407 and 0x7c404 comes back: bit 2 is kept, while the low two bits still
    // show the small SRAM's pins, 0.
    wr("NUVARO_SRAM_CONFIG", 0x7c400 | 1 << 2 | 3);
    EXPECT_EQ(rd("NUVARO_SRAM_CONFIG"), 0x7c404u) << "bits 3:2 are storage, 1:0 the pins";
    build({{"sram", "large"}});
    EXPECT_EQ(rd("NUVARO_SRAM_CONFIG") & 3, 1u);
    // Controller 2's position straps in bits 41:39; the cluster-mode bit 27 stays clear. The
    // cluster set-up writes the register whole and reads it back, so the straps are storage.
    EXPECT_EQ(rd("NUVARO_CONFIG"), 0x1c5000000000u | uint64_t{2} << 39);
    wr("NUVARO_CONFIG", 0);
    EXPECT_EQ(rd("NUVARO_CONFIG"), 0u);
    // The register was just stored as 0, so seeing the straps again proves that the reset reloads
    // them.
    chip_->reset(sim::nuvaro_reset::agent);
    EXPECT_EQ(rd("NUVARO_CONFIG"), 0x1c5000000000u | uint64_t{2} << 39);
    build({{"mode", "cluster"}});
    EXPECT_EQ(rd("NUVARO_CONFIG") >> 27 & 1, 1u);
}

TEST_F(NuvaroModel, ErrorBitsClearByWritingOnesAndFeedTheSummary) {
    build();
    // The bits are set with poke because a store to this register can only clear them.
    chip_->poke(reg("NUVARO_HA_ESR_0"), 0, 0x5);
    EXPECT_EQ(rd("NUVARO_ERROR_SUMMARY"), 1u << 6);
    wr("NUVARO_ERROR_SUMMARY", 0);
    EXPECT_EQ(rd("NUVARO_ERROR_SUMMARY"), 1u << 6) << "the summary is read-only";
    wr("NUVARO_HA_ESR_0", 0);
    EXPECT_EQ(rd("NUVARO_HA_ESR_0"), 0x5u) << "zeros clear nothing";
    // Of the held 0x5 only bit 0 is written as one, so bit 2 stays and 0x4 is left.
    wr("NUVARO_HA_ESR_0", 0x1);
    EXPECT_EQ(rd("NUVARO_HA_ESR_0"), 0x4u);
    // Writing back the value read clears exactly the bits that were set.
    wr("NUVARO_HA_ESR_0", rd("NUVARO_HA_ESR_0"));
    EXPECT_EQ(rd("NUVARO_HA_ESR_0"), 0u);
    EXPECT_EQ(rd("NUVARO_ERROR_SUMMARY"), 0u);
    // Each block has its summary bit; the switch's three registers share one.
    const struct {
        const char* esr;
        unsigned bit;
    } blocks[] = {{"NUVARO_CSRA_ESR", 0}, {"NUVARO_DC_ESR", 1},   {"NUVARO_HLI_ESR", 2},
                  {"NUVARO_SFQ_ESR", 3},  {"NUVARO_SFI_ESR", 4},  {"NUVARO_RA_ESR_1", 5},
                  {"NUVARO_HA_ESR_1", 6}, {"NUVARO_SA_ESR_0", 7}, {"NUVARO_CA_ESR_1", 8},
                  {"NUVARO_CCI_ESR", 9},  {"NUVARO_SW_ESR_A", 10}};
    // The comparison is for equality, so a block that also raised another block's bit would fail.
    // Each round puts its register back to 0, or its bit would still be in the summary for the
    // next one.
    for (const auto& c : blocks) {
        SCOPED_TRACE(c.esr);
        chip_->poke(reg(c.esr), 0, 0x1);
        EXPECT_EQ(rd("NUVARO_ERROR_SUMMARY"), uint64_t{1} << c.bit);
        chip_->poke(reg(c.esr), 0, 0);
    }
}

TEST_F(NuvaroModel, AnErrorConditionIsLoggedOnlyWhileUnmasked) {
    build();
    // The second argument is a bit number, and the condition persists: it stays pending while
    // masked and is logged once the mask allows it.
    chip_->add_error_condition(reg("NUVARO_RA_ESR_1"), 1);
    EXPECT_EQ(rd("NUVARO_RA_ESR_1"), 0u) << "masked at reset";
    // One mask register serves both RA error registers, with the upper half for NUVARO_RA_ESR_1.
    // Its error 1 is therefore mask bit 17, and the stored value is 0x7ffd7fff.
    wr("NUVARO_RA_ESR_MASK", 0x7fff7fff & ~(uint64_t{1} << 17));
    EXPECT_EQ(rd("NUVARO_RA_ESR_1"), 0x2u);
    wr("NUVARO_RA_ESR_1", 0x2);
    EXPECT_EQ(rd("NUVARO_RA_ESR_1"), 0x2u) << "logged again after the clear";
    // A second error while the first is held: its later-error bit and the more-errors bit.
    chip_->add_error_condition(reg("NUVARO_RA_ESR_1"), 0);
    // Error 0 was still masked when its condition was added, so it is logged only now. Error 1 is
    // already held, so error 0 appears as bit 16, its number plus 16, together with bit 15:
    // 0x18002 in all, without bit 0.
    wr("NUVARO_RA_ESR_MASK", 0);
    EXPECT_EQ(rd("NUVARO_RA_ESR_1"), 0x2u | 1u << 16 | 1u << 15);
    EXPECT_EQ(rd("NUVARO_RA_ESR_0"), 0u);
}

TEST_F(NuvaroModel, ResetsRestoreWhatTheyReset) {
    build();
    EXPECT_EQ(rd("NUVARO_RESET_STATUS"), 4u);
    // The value must differ from the reset value 0x3f, or the check after the node reset would
    // prove nothing.
    wr("NUVARO_CA_CONFIG", 0x1);
    chip_->poke(reg("NUVARO_CSRA_ESR"), 0, 0x3);
    wr("NUVARO_DCO_CE_COUNT", 0x7);
    // A node reset restores configuration but keeps error status and the error count; only the
    // power-on reset further down clears those. The reset status holds just the latest cause: 4
    // for power-on, 2 for node, 1 for agent.
    chip_->reset(sim::nuvaro_reset::node);
    EXPECT_EQ(rd("NUVARO_RESET_STATUS"), 2u);
    EXPECT_EQ(rd("NUVARO_CA_CONFIG"), 0x3fu);
    EXPECT_EQ(rd("NUVARO_CSRA_ESR"), 0x3u) << "error status survives a node reset";
    EXPECT_EQ(rd("NUVARO_DCO_CE_COUNT"), 0x7u);
    chip_->reset(sim::nuvaro_reset::agent);
    EXPECT_EQ(rd("NUVARO_RESET_STATUS"), 1u);
    chip_->reset(sim::nuvaro_reset::power_on);
    EXPECT_EQ(rd("NUVARO_RESET_STATUS"), 4u);
    EXPECT_EQ(rd("NUVARO_CSRA_ESR"), 0u);
    EXPECT_EQ(rd("NUVARO_DCO_CE_COUNT"), 0xffu);
    // The board file's setting chooses which cause a new board reports, with no reset call needed.
    build({{"reset", "agent"}});
    EXPECT_EQ(rd("NUVARO_RESET_STATUS"), 1u);
}

TEST_F(NuvaroModel, RegisterMapFitsTheWindowAndEveryErrorRegisterHasItsMask) {
    build();
    for (const sim::nuvaro_register& r : sim::nuvaro_registers()) {
        SCOPED_TRACE(r.name);
        // This is the end of the last element, not its start. Widening the element count first
        // keeps the product from wrapping in 32 bits.
        EXPECT_LE(r.offset + uint64_t{r.elements} * 0x20, sim::nuvaro::window);
        // The search runs from the register map to the error blocks, so an error register added to
        // the map without a block, and so without a mask, fails here.
        if (r.role == sim::nuvaro_role::esr) {
            bool found = false;
            for (const sim::nuvaro_error_block& e : sim::nuvaro_error_blocks()) {
                found = found || r.name == std::string(e.esr);
            }
            EXPECT_TRUE(found);
        }
    }
    for (const sim::nuvaro_error_block& e : sim::nuvaro_error_blocks()) {
        SCOPED_TRACE(e.esr);
        const sim::nuvaro_register& esr = sim::nuvaro_registers()[chip_->index_of(e.esr)];
        const sim::nuvaro_register& mask = sim::nuvaro_registers()[chip_->index_of(e.mask)];
        // The errors, their later-error copies and the more-errors bit clear by ones; each
        // error has a mask bit, which is set after reset.
        EXPECT_EQ(esr.writable, e.errors | e.errors << 16 | 1u << 15);
        // The shift picks the half of a shared mask that belongs to this register. For
        // NUVARO_RA_ESR_1, 0x7fff7fff shifted right by 16 leaves 0x7fff, covering its errors.
        EXPECT_EQ((mask.power_on >> e.mask_shift) & e.errors, e.errors);
    }
}

TEST_F(NuvaroModel, FaultsTakeTheirArguments) {
    build();
    // Accepted and refused arguments sit side by side at the limits: element 31 is taken and 32
    // refused, and 0x100000000 is one more than 32 bits hold. Bit 15 of an error status register
    // is refused as an error because it is the more-errors bit.
    const struct {
        const char* name;
        const char* argument;
        const char* message;  // "" when taken
    } cases[] = {
        {"nuvaro-reset-value", "2:NUVARO_HA_CONFIG:0x81", ""},
        {"nuvaro-reset-value", "2:NUVARO_RA_STATUS_ARRAY:31:0", ""},
        {"nuvaro-reset-value", "2:NUVARO_RA_STATUS_ARRAY:32:0",
         "fault nuvaro-reset-value: NUVARO_RA_STATUS_ARRAY has 32 element(s)"},
        {"nuvaro-reset-value", "1:NUVARO_HA_CONFIG:0x81",
         "fault nuvaro-reset-value: the board has no link controller 1"},
        {"nuvaro-reset-value", "2:NUVARO_HA_CONFIGG:1",
         "fault nuvaro-reset-value: no NUVARO register 'NUVARO_HA_CONFIGG'"},
        {"nuvaro-reset-value", "2:1",
         "fault nuvaro-reset-value: expected CTRL:REGISTER[:ELEMENT]:VALUE, got '2:1'"},
        {"nuvaro-id", "2:0x100000000",
         "fault nuvaro-id: expected a number from 0 to 4294967295, got '0x100000000'"},
        {"nuvaro-sram-pins", "2:1",
         "fault nuvaro-sram-pins: pins 0 and 1 are the board file's \"sram\" setting; the "
         "invalid values are 2 and 3"},
        {"nuvaro-error", "2:NUVARO_RA_ESR_0:15",
         "fault nuvaro-error: NUVARO_RA_ESR_0 has no error bit 15 (its errors: 0x7fff)"},
        {"nuvaro-error", "2:NUVARO_RA_ESR_MASK:0",
         "fault nuvaro-error: NUVARO_RA_ESR_MASK is not an error status register"},
        {"nuvaro-esr-stuck", "2:NUVARO_SFQ_ESR:2",
         "fault nuvaro-esr-stuck: NUVARO_SFQ_ESR has no bit 2 (its bits: 0x38003)"},
        {"nuvaro-mask-stuck-1", "2:NUVARO_RA_TIMEOUT_CONFIG:0",
         "fault nuvaro-mask-stuck-1: NUVARO_RA_TIMEOUT_CONFIG is not an error mask register"},
        {"nuvaro-timeout-stuck-0", "2:NUVARO_QLIM_CONFIG_CAG:63", ""},
        {"nuvaro-timeout-stuck-0", "2:NUVARO_CA_ESR_MASK:0",
         "fault nuvaro-timeout-stuck-0: NUVARO_CA_ESR_MASK is not a time-out register"},
        {"nuvaro-cesr-stuck", "2:256:0",
         "fault nuvaro-cesr-stuck: expected a number from 0 to 255, got '256'"},
        {"nuvaro-cesr-stuck", "2:255:7", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.argument);
        try {
            // The accepted faults are all applied to the same board one after another, which does
            // no harm because only acceptance and message text are compared here.
            sim::apply_fault(*b_, {c.name, c.argument});
            // Reached only when the fault was accepted, so a case that expects a refusal fails
            // here and prints the message that never came.
            EXPECT_STREQ("", c.message);
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(NuvaroModel, FaultsChangeWhatTheRegistersRead) {
    // The faults go in with the board, so the altered reset values are already there at the first
    // read. They touch different registers, which lets one board carry them all.
    build({}, {{"nuvaro-reset-value", "2:NUVARO_RA_STATUS_ARRAY:31:0x1"},
               {"nuvaro-id", "2:0x34478049"},
               {"nuvaro-sram-pins", "2:3"},
               {"nuvaro-esr-stuck", "2:NUVARO_CSRA_ESR:15"},
               {"nuvaro-mask-stuck-0", "2:NUVARO_RA_ESR_MASK:30"},
               {"nuvaro-timeout-stuck-1", "2:NUVARO_HA_TIMEOUT_CONFIG:9"},
               {"nuvaro-cesr-stuck", "2:255:4"}});
    EXPECT_EQ(rd("NUVARO_RA_STATUS_ARRAY", 31), 0x1u);
    // The neighbouring element keeps its normal value, so the fault changed one element and not
    // the whole array.
    EXPECT_EQ(rd("NUVARO_RA_STATUS_ARRAY", 30), 0xfe00000000000000u);
    EXPECT_EQ(rd("NUVARO_ID"), 0x34478049u);
    EXPECT_EQ(rd("NUVARO_SRAM_CONFIG") & 3, 3u);
    // Writing a one would normally clear bit 15; the stuck bit survives it and also raises the
    // block's summary bit.
    wr("NUVARO_CSRA_ESR", 0x8000);
    EXPECT_EQ(rd("NUVARO_CSRA_ESR"), 0x8000u);
    EXPECT_EQ(rd("NUVARO_ERROR_SUMMARY"), 0x1u);
    // The mask resets to 0x7fff7fff, and losing bit 30 leaves 0x3fff7fff.
    EXPECT_EQ(rd("NUVARO_RA_ESR_MASK"), 0x3fff7fffu);
    wr("NUVARO_HA_TIMEOUT_CONFIG", 0xc);
    // The stored 0xc gains the stuck bit 9, which is 0x200.
    EXPECT_EQ(rd("NUVARO_HA_TIMEOUT_CONFIG"), 0x20cu);
    wr("NUVARO_CLUSTER_ERROR_STATUS_ARRAY", 0, 255);
    EXPECT_EQ(rd("NUVARO_CLUSTER_ERROR_STATUS_ARRAY", 255), 0x10u);
    EXPECT_EQ(rd("NUVARO_CLUSTER_ERROR_STATUS_ARRAY", 254), 0u);
}

// Both boards are given the same list of image tests, so any difference in the faults offered
// comes from the presence of a controller.
TEST(NuvaroFaults, OfferedOnBoardsWithControllersWhoseImageTestsThem) {
    const sim::board_config with = link_board({controller(0, "0x5c")});
    const sim::board_config without = link_board({});
    const std::vector<std::string> basic = {"Nuvaro Check Reset State",
                                            "Nuvaro Register Initialization"};
    const auto names = [](const std::vector<sim::fault_def>& faults) {
        std::vector<std::string> out;
        for (const sim::fault_def& f : faults) {
            // rfind with start position 0 can match only at the beginning, which makes this a
            // prefix test. It drops faults of other chips that the board may also offer.
            if (std::string(f.name).rfind("nuvaro-", 0) == 0) {
                out.push_back(f.name);
            }
        }
        return out;
    };
    // The vectors are compared element by element, so the order of the offered faults matters as
    // well as the set. A new fault with this prefix that these tests cover has to be added here in
    // its place.
    EXPECT_EQ(names(sim::offered_faults(with, basic)),
              (std::vector<std::string>{"nuvaro-reset-value", "nuvaro-id", "nuvaro-sram-pins",
                                        "nuvaro-error", "nuvaro-esr-stuck", "nuvaro-mask-stuck-0",
                                        "nuvaro-mask-stuck-1", "nuvaro-timeout-stuck-0",
                                        "nuvaro-timeout-stuck-1"}))
        << "the cluster error status array is cleared only by the cluster tests";
    EXPECT_TRUE(names(sim::offered_faults(without, basic)).empty());
}

}  // namespace
