// The link controller's firmware on a simulated cluster-link board: identification of every
// revision, the reset-state check after each kind of reset, the error register lists, the mask
// and time-out loading, the cluster error status array, and each of the controller's faults
// with the messages the subtests report.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "link/nuvaro/nuvaro.h"

namespace fwtest {
namespace {

// The agent id every NuvaroTest board gives controller 0 in use_link; the firmware calls take it
// as their argument, and the messages that name 0x5c depend on it, so a change here must also
// reach the "aid" setting and the expected texts.
constexpr uint16_t controller_aid = 0x5c;
constexpr uint8_t message_level = 0x40;
constexpr uint8_t verbose = 0x10;

using settings = std::map<std::string, std::string>;

// What the two subtests returned: 1 is a pass and 2 a failure, while the large server's reset
// check returns 0 because it compares nothing. A register_init left at 0 means the second subtest
// was not started, since run_basic stops after a reset_state of 2.
struct subtest_results {
    uint32_t reset_state = 0;
    uint32_t register_init = 0;
};

// A test builds its board with use_link, plants register contents with poke, runs firmware code as
// the body, and then judges three things: the returned codes, the console text and the registers
// as peek finds them. Building the board comes first, because poke and the control block writes
// act on the board that is current at that moment.
class NuvaroTest : public fw_test {
protected:
    // Node 2 with one processor (model `model`, agent 0x05a) and link controller 0 at 0x5c with
    // `more` settings and `faults`; every error is printed with its message, progress lines too.
    void use_link(settings more = {}, std::vector<sim::fault_setting> faults = {},
                  uint8_t platform = 2, uint16_t model = 0x19) {
        sim::board_config cfg;
        cfg.processors.push_back({0, model, 0x05a});
        cfg.memory.push_back({0, dram_size});
        cfg.platform = platform;
        cfg.node = 2;
        // These two assignments come after the caller's settings and replace any "controller" or
        // "aid" among them, so the tests can rely on controller 0 at 0x5c.
        more["controller"] = "0";
        more["aid"] = "0x5c";
        cfg.chips.push_back({"nuvaro", more});
        cfg.faults = std::move(faults);
        // The board has to exist before the control block is filled in, as write_be stores into
        // the memory of the board just built. Tests that need further control block values
        // therefore write them after use_link.
        use_board(cfg);
        set_verbosity(verbose);
        write_be(dcb_addr + fw::dcb_off::error_level, 1, message_level);
        write_be(dcb_addr + fw::dcb_off::tcflags, 4, fw::tcf::every_error);
        // The same number goes to the simulated board and to the control block byte, so that the
        // hardware and what the firmware is told about it agree.
        write_be(dcb_addr + fw::dcb_off::platform, 1, platform);
    }

    // Runs the body to its end, reading the console as it fills; the text without the error
    // headers and the register display's value lines.
    std::string run(bool started = false) {
        // A caller that has already started the body and stopped it at a checkpoint passes true;
        // starting it again here would lose that progress. Text it drained before the call is not
        // part of the result.
        if (!started) {
            start();
        }
        std::string text;
        // The turn limit turns a body that never ends into a failed expectation below instead of a
        // hanging test. Draining after each pass keeps the console from filling up while a long
        // register display is printed.
        for (int turn = 0; turn < 20000 && running(); ++turn) {
            pass(20000);
            text += drain();
        }
        EXPECT_FALSE(running());
        // Picks up what is still unread, including all the text of a body that had already ended
        // before the first turn.
        text += drain();
        // The raw text is kept before filtering, because the register display's value lines can be
        // checked nowhere else.
        all_ = text;
        std::istringstream in(text);
        std::string out;
        for (std::string line; std::getline(in, line);) {
            // An error header has two lines, and both are dropped, but only this first one is
            // counted, so headers_ rises by one for each error. The count is not reset here: it
            // adds up over several runs within one test.
            if (line.rfind("WARNING: Asynchronous Event.", 0) == 0) {
                ++headers_;
            } else if (line.rfind("Component under test:", 0) != 0 &&
                       line.find("\t Val: ") == std::string::npos) {
                // Only lines with a tab, "Val" and a colon count as display lines. The error
                // register reports, such as "NUVARO_CSRA_ESR Val 00000000.00000005", have no colon
                // and stay in the text. getline removes the line end, so it is put back.
                out += line + "\n";
            }
        }
        return out;
    }

    // The two subtests of the basic test, one after the other, as the sequencer runs them.
    subtest_results run_basic() {
        // The body captures nothing and hands its results over through a static. A static outlives
        // the test, hence the reset on the next line: without it, a register_init from an earlier
        // run would look like a result of this one.
        static subtest_results r;
        r = {};
        body = [] {
            r.reset_state = fw::check_reset_state(controller_aid);
            // Only a failure stops the sequence. A reset check that returns 0, as on the large
            // server, still lets the register initialisation run.
            if (r.reset_state != 2) {
                r.register_init = fw::nuvaro_register_init(controller_aid);
            }
        };
        text_ = run();
        return r;
    }

    // Always controller 0 of the current board. The reference goes stale when use_board builds
    // another one, so it is fetched anew for every access.
    sim::nuvaro& chip() { return *board().link_controller(0); }
    uint64_t peek(const char* reg, uint32_t element = 0) {
        return chip().peek(chip().index_of(reg), element);
    }
    // Sets the stored contents directly rather than performing a firmware write: poking 0x5 into a
    // write-one-to-clear register leaves 0x5 there. This is how the tests log errors.
    void poke(const char* reg, uint64_t value, uint32_t element = 0) {
        chip().poke(chip().index_of(reg), element, value);
    }
    // Searches the filtered text of the last run_basic. After a direct call of run, use its return
    // value or all_ instead, because text_ is not updated then.
    bool shows(const std::string& part) const { return text_.find(part) != std::string::npos; }

    std::string text_;  // of run_basic
    std::string all_;   // everything of the last run, display lines and headers included
    // Error headers counted by run.
    unsigned headers_ = 0;
};

// ---- Identification and a healthy controller, after each kind of reset.
struct revision_case {
    // Revision and reset are passed on as the chip's settings, while id and found are what the
    // firmware must make of them. Revisions 3.0 and 3.1, like 4.0 and 4.1, have ids that differ
    // only in the top digit, so the firmware has to compare the whole value.
    const char* revision;
    const char* reset;
    uint64_t id;
    const char* found;
};

// googletest prints the parameter through this operator, so a failure names the case, for example
// "3.1 after power-on", instead of dumping bytes.
std::ostream& operator<<(std::ostream& os, const revision_case& c) {
    return os << c.revision << " after " << c.reset;
}

class NuvaroRevision : public NuvaroTest, public ::testing::WithParamInterface<revision_case> {};

TEST_P(NuvaroRevision, PassesBothSubtestsHealthy) {
    const revision_case c = GetParam();
    use_link({{"revision", c.revision}, {"reset", c.reset}});
    const subtest_results r = run_basic();
    EXPECT_EQ(r.reset_state, 1u);
    EXPECT_EQ(r.register_init, 1u);
    EXPECT_EQ(headers_, 0u) << text_;
    EXPECT_TRUE(shows(std::string(c.found) + "\n"));
    // The revision data are globals that check_reset_state fills in and the later operations read.
    // Finding the id as the reset value in the chosen table shows that the table belongs to this
    // revision.
    EXPECT_EQ(fw::nuvaro::idcode, c.id);
    EXPECT_EQ(fw::nuvaro::aid, controller_aid);
    EXPECT_EQ(fw::nuvaro::csr_array[fw::NUVARO_ID].reset_value, c.id);
    // Every revision uses the 3.0 constants and lists.
    EXPECT_EQ(fw::nuvaro::lpbk_setup.boxid_mask, 0x7e00u);
    EXPECT_EQ(fw::nuvaro::lpbk_setup.cesr_clear_mask, 0x1fu);
    EXPECT_EQ(fw::nuvaro::nuvaro_lpbk_esr_array, fw::nuvaro3_lpbk_esr_array);
    EXPECT_EQ(fw::nuvaro::nuvaro_esr_mask_array, fw::nuvaro3_esr_mask_array);
    EXPECT_EQ(fw::nuvaro::nuvaro_init_list, fw::nuvaro3_init_list);
    // Each message is checked both ways: the comparison with power_on demands it after one kind of
    // reset and its absence after the other. The two skipped registers are compared only after a
    // power-on, since a node or agent reset may leave their contents standing.
    const bool power_on = std::string(c.reset) == "power-on";
    EXPECT_EQ(shows("nuvaro_reset_status register reported a por\n"), power_on);
    EXPECT_EQ(shows("nuvaro_reset_status register reported node/agent rst\n"), !power_on);
    EXPECT_EQ(shows("Skip reset check NUVARO_ERROR_SUMMARY \n"), !power_on);
    EXPECT_EQ(shows("Skip reset check NUVARO_SW_LINK_CONTROL \n"), !power_on);
    // The masks and time-outs hold the loaded values; the pins are copied into bits 3:2.
    EXPECT_EQ(peek("NUVARO_RA_ESR_MASK"), 0xd1000u);
    EXPECT_EQ(peek("NUVARO_SW_ESR_MASK"), 0xe08u);
    EXPECT_EQ(peek("NUVARO_QLIM_CONFIG_CIQ"), 0x401fff080011fff7u);
    // The large server test finds 0x7c401 here, with bits 3:2 clear. Pins that read 1 add 1 << 2,
    // which gives 0x7c405.
    EXPECT_EQ(peek("NUVARO_SRAM_CONFIG"), 0x7c405u);
    EXPECT_TRUE(shows("nuvaro_regsiter_init: Enabled Error Logging in NUVARO 0x5c\n"));
    EXPECT_TRUE(shows("Setup NUVARO_CA_TIMEOUT_CONFIG with 0x020ff0ff.20ff47ff\n"));
    EXPECT_TRUE(shows("nuvaro_register_init: Enabled timeout's in NUVARO 0x5c\n"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryRevisionAndReset, NuvaroRevision,
    ::testing::Values(
        revision_case{"3.0", "power-on", 0x14063049, "NUVARO v3.0 found at agent-id 0x5c"},
        revision_case{"3.1", "power-on", 0x24063049, "NUVARO v3.1 found at agent-id 0x5c"},
        revision_case{"4.0", "power-on", 0x14478049, "NUVARO v4.0 found at agent-id 0x5c"},
        revision_case{"4.1", "power-on", 0x24478049, "NUVARO v4.1 found at agent-id 0x5c"},
        revision_case{"3.0", "node", 0x14063049, "NUVARO v3.0 found at agent-id 0x5c"},
        revision_case{"4.1", "agent", 0x24478049, "NUVARO v4.1 found at agent-id 0x5c"}));

TEST_F(NuvaroTest, DisplayShowsEveryElementButNeitherStickNorSram) {
    use_link();
    run_basic();
    EXPECT_NE(all_.find("NUVARO Register Display  :\n"), std::string::npos);
    // Display lines have to be looked up in all_, since run filters them out of text_. The value
    // is the id of revision 4.1, which the board has when no revision is set.
    EXPECT_NE(all_.find("NUVARO_ID\t Val: 00000000.24478049 \n"), std::string::npos);
    EXPECT_NE(all_.find("NUVARO_CLUSTER_ERROR_STATUS_ARRAY[255]\t Val: 00000000.00000000 \n"),
              std::string::npos);
    // Element 255 is the last of the array, so a display loop that runs one too far is caught
    // here.
    EXPECT_EQ(all_.find("NUVARO_CLUSTER_ERROR_STATUS_ARRAY[256]"), std::string::npos);
    EXPECT_NE(all_.find("NUVARO_RA_STATUS_ARRAY[31]\t Val: fe000000.00000000 \n"),
              std::string::npos);
    EXPECT_EQ(all_.find("NUVARO_STICK\t"), std::string::npos);
    EXPECT_EQ(all_.find("NUVARO_SRAM_ARRAY"), std::string::npos);
}

TEST_F(NuvaroTest, UnknownIdentificationEndsBeforeAnyErrorRegisterIsCleared) {
    // The value differs from the id of revision 4.1 only in its top digit, and it must still be
    // refused.
    use_link({}, {{"nuvaro-id", "0:0x34478049"}});
    poke("NUVARO_CSRA_ESR", 0x5);
    const subtest_results r = run_basic();
    EXPECT_EQ(r.reset_state, 2u);
    EXPECT_EQ(text_, "Unknown or an Unsupported Version found at 0x34478049\n");
    EXPECT_EQ(headers_, 1u);
    // The poked error survives, which proves the order of steps: identification comes first, and
    // nothing is written to a controller whose register table is unknown.
    EXPECT_EQ(peek("NUVARO_CSRA_ESR"), 0x5u);
}

TEST_F(NuvaroTest, LargeServerClearsTheErrorRegistersAndComparesNothing) {
    // The wrong reset value of NUVARO_HA_CONFIG makes the comparison fail on platform 2, as the
    // reset_value fault case shows. Here it must go unnoticed, so a comparison made by mistake on
    // platform 3 would show up.
    use_link({{"sram", "large"}}, {{"nuvaro-reset-value", "0:NUVARO_HA_CONFIG:0x81"}}, 3);
    poke("NUVARO_CSRA_ESR", 0x5);
    poke("NUVARO_CSRA_STATUS", 0x5);
    poke("NUVARO_SW_ESR", 0x1);
    static uint32_t reset_state;
    static uint32_t register_init;
    body = [] {
        reset_state = fw::check_reset_state(controller_aid);
        register_init = fw::nuvaro_register_init(controller_aid);
    };
    const std::string text = run();
    EXPECT_EQ(reset_state, 0u);
    EXPECT_EQ(register_init, 1u);
    // An exact match, so an error, a skip message or a register display on this platform would
    // fail the test too.
    EXPECT_EQ(text, "NUVARO v4.1 found at agent-id 0x5c\n");
    EXPECT_EQ(peek("NUVARO_CSRA_ESR"), 0u);
    EXPECT_EQ(peek("NUVARO_CSRA_STATUS"), 0u);
    EXPECT_EQ(peek("NUVARO_SW_ESR"), 0u);
    EXPECT_EQ(peek("NUVARO_SRAM_CONFIG"), 0x7c401u) << "the pins are not copied";
    EXPECT_EQ(peek("NUVARO_RA_ESR_MASK"), 0x7fff7fffu) << "no mask is loaded";
}

TEST_F(NuvaroTest, SetUpControllerSkipsTheComparisonButStillChecksThePins) {
    // Two faults at once: the reset value must not be reported and the pins must. The single
    // header counted below belongs to the pins.
    use_link({}, {{"nuvaro-reset-value", "0:NUVARO_HA_CONFIG:0x81"}, {"nuvaro-sram-pins", "0:3"}});
    // A nonzero tp3 tells the firmware that the controller is already set up. It must be written
    // after use_link, which replaces the board.
    write_be(dcb_addr + fw::dcb_off::tp3, 8, 1);
    const subtest_results r = run_basic();
    EXPECT_EQ(r.reset_state, 2u);
    EXPECT_TRUE(shows("Skipping Reset NUVARO Check \n"));
    EXPECT_FALSE(shows("CSR Reset Check"));
    EXPECT_TRUE(shows("Invalid or unsupported size of NUVARO SRAM DIMM found at 0x5c \n"));
    EXPECT_EQ(headers_, 1u);
}

TEST_F(NuvaroTest, AfterANodeResetOnlyRegistersThatResetAreCompared) {
    // Other firmware set the controller up before the reset: the configuration differs from its
    // reset value and an error is still logged in a register no list clears.
    use_link({{"reset", "node"}});
    // 0x600 is 3 << 9, that is box id 3 on top of the register's reset value 0x1c5000000000.
    poke("NUVARO_CONFIG", 0x1c5000000000 | 0x600);
    poke("NUVARO_HA_ESR_0", 0x1);
    const subtest_results r = run_basic();
    // The pass does not mean that the summary is clear: its bit 0x40 stands, but the summary is
    // not compared after a node reset. The second subtest reads it and fails.
    EXPECT_EQ(r.reset_state, 1u);
    EXPECT_EQ(headers_, 0u) << text_;
    EXPECT_NE(all_.find("NUVARO_ERROR_SUMMARY\t Val: 00000000.00000040 \n"), std::string::npos);
    // The summary shows the logged error to the masks' set-up.
    EXPECT_EQ(r.register_init, 2u);
    EXPECT_TRUE(
        shows("\t\t Error has been logged in ESR: \n"
              "\t\t\t NUVARO_ERROR_SUMMARY Val 00000000.00000040\n"));
}

// ---- Faults: which subtest sees each, and what it reports.
struct fault_case {
    // One injected fault set and everything it must cause. The name only labels the case in
    // failure output.
    const char* name;
    std::vector<sim::fault_setting> faults;
    uint32_t reset_state;
    uint32_t register_init;          // 0: not run
    std::vector<std::string> lines;  // each in the console
    // Number of error headers. Errors found logged in a register fail the subtest without a
    // header, so a case may expect a 2 and still have 0 here.
    unsigned headers;
};

std::ostream& operator<<(std::ostream& os, const fault_case& c) { return os << c.name; }

class NuvaroFault : public NuvaroTest, public ::testing::WithParamInterface<fault_case> {};

TEST_P(NuvaroFault, SeenByItsSubtestWithItsMessage) {
    const fault_case c = GetParam();
    use_link({}, c.faults);
    const subtest_results r = run_basic();
    EXPECT_EQ(r.reset_state, c.reset_state);
    EXPECT_EQ(r.register_init, c.register_init);
    // An empty list checks only the two results and the header count, which is how the cases with
    // tolerated faults are written.
    for (const std::string& line : c.lines) {
        EXPECT_TRUE(shows(line)) << "missing:\n" << line << "\nin:\n" << text_;
    }
    EXPECT_EQ(headers_, c.headers) << text_;
}

// A fault string starts with the controller number and the register, then gives a value or a bit;
// an array element comes before its value. Bit 3 stuck in NUVARO_CSRA_ESR reads 0x8, and xor is
// expected against observed: 0x80 with 0x81 gives 0x1. A bit stuck against its reset value is seen
// by the reset check: mask 0x3f without bit 2 reads 0x3b. A bit stuck at its reset value shows
// only when a different value is loaded: NUVARO_RA_ESR_MASK resets to 0x7fff7fff and is loaded
// with 0xd1000, which needs bit 0 clear.
INSTANTIATE_TEST_SUITE_P(
    EachFault, NuvaroFault,
    ::testing::Values(
        fault_case{"reset_value",
                   {{"nuvaro-reset-value", "0:NUVARO_HA_CONFIG:0x81"}},
                   2,
                   0,
                   {"CSR Reset Check \n\tNUVARO_HA_CONFIG\n\texpected 00000000.00000080\n"
                    "\tobserved 00000000.00000081\n\txor      00000000.00000001\n"},
                   1},
        fault_case{"reset_value_of_an_element",
                   {{"nuvaro-reset-value", "0:NUVARO_RA_STATUS_ARRAY:31:0xfc00000000000000"}},
                   2,
                   0,
                   {"CSR Reset Check \n\tNUVARO_RA_STATUS_ARRAY[31]\n\texpected fe000000.00000000\n"
                    "\tobserved fc000000.00000000\n\txor      02000000.00000000\n"},
                   1},
        fault_case{"reset_value_outside_the_check_mask",
                   {{"nuvaro-reset-value", "0:NUVARO_RA_STATUS_ARRAY:0:0xfe00000000000001"}},
                   1,
                   1,
                   {},
                   0},
        fault_case{"reset_value_other_firmware_sets",
                   {{"nuvaro-reset-value", "0:NUVARO_CA_CONFIG:0x1f"}},
                   1,
                   1,
                   {},
                   0},
        fault_case{"unknown_revision",
                   {{"nuvaro-id", "0:0xffffffff"}},
                   2,
                   0,
                   {"Unknown or an Unsupported Version found at 0xffffffff\n"},
                   1},
        fault_case{"sram_pins_2",
                   {{"nuvaro-sram-pins", "0:2"}},
                   2,
                   0,
                   {"Invalid or unsupported size of NUVARO SRAM DIMM found at 0x5c \n"},
                   1},
        fault_case{"error_register_will_not_clear",
                   {{"nuvaro-esr-stuck", "0:NUVARO_CSRA_ESR:3"}},
                   2,
                   0,
                   {"CSR Reset Check \n\tNUVARO_CSRA_ESR\n\texpected 00000000.00000000\n"
                    "\tobserved 00000000.00000008\n\txor      00000000.00000008\n",
                    "CSR Reset Check \n\tNUVARO_ERROR_SUMMARY\n\texpected 00000000.00000000\n"
                    "\tobserved 00000000.00000001\n\txor      00000000.00000001\n"},
                   2},
        // The register other firmware may set up is ignored; its summary bit is not.
        fault_case{"initialised_error_register_will_not_clear",
                   {{"nuvaro-esr-stuck", "0:NUVARO_DC_ESR:0"}},
                   2,
                   0,
                   {"CSR Reset Check \n\tNUVARO_ERROR_SUMMARY\n\texpected 00000000.00000000\n"
                    "\tobserved 00000000.00000002\n\txor      00000000.00000002\n"},
                   1},
        fault_case{"error_logged_once_unmasked",
                   {{"nuvaro-error", "0:NUVARO_RA_ESR_0:0"}},
                   1,
                   2,
                   {"\t\t Error has been logged in ESR: \n\t\t\t NUVARO_ERROR_SUMMARY Val "
                    "00000000.00000020\n\t\t Error has been logged in ESR: \n\t\t\t "
                    "NUVARO_RA_ESR_0 Val 00000000.00000001\n"},
                   0},
        fault_case{"error_logged_in_a_block_no_list_reads",
                   {{"nuvaro-error", "0:NUVARO_HA_ESR_1:0"}},
                   1,
                   2,
                   {"Setup NUVARO_RA_ESR_MASK with 0x00000000.000d1000\n",
                    "\t\t\t NUVARO_ERROR_SUMMARY Val 00000000.00000040\n"},
                   0},
        fault_case{
            "error_the_masks_keep_masked", {{"nuvaro-error", "0:NUVARO_LINK_ESR:0"}}, 1, 1, {}, 0},
        fault_case{"mask_bit_stuck_at_1",
                   {{"nuvaro-mask-stuck-1", "0:NUVARO_RA_ESR_MASK:0"}},
                   1,
                   2,
                   {"ERROR: (setup_nuvaro_esr_mask)     rc == FAIL\n",
                    "\tError Seting up NUVARO_RA_ESR_MASK at NUVARO(0x5c)\n"},
                   1},
        fault_case{"mask_bit_stuck_at_0",
                   {{"nuvaro-mask-stuck-0", "0:NUVARO_CCI_ESR_MASK:2"}},
                   2,
                   0,
                   {"CSR Reset Check \n\tNUVARO_CCI_ESR_MASK\n\texpected 00000000.0000003f\n"
                    "\tobserved 00000000.0000003b\n\txor      00000000.00000004\n"},
                   1},
        fault_case{"timeout_bit_stuck_at_its_reset_value",
                   {{"nuvaro-timeout-stuck-1", "0:NUVARO_RA_TIMEOUT_CONFIG:4"}},
                   1,
                   2,
                   {"nuvaro_regsiter_init: Enabled Error Logging in NUVARO 0x5c\n",
                    "ERROR: (setup_nuvaro_timeout_config)     rc ==FAIL\n",
                    "\tError Seting up NUVARO_RA_TIMEOUT_CONFIG at NUVARO(0x5c)\n"},
                   1},
        fault_case{"timeout_bit_stuck_against_its_reset_value",
                   {{"nuvaro-timeout-stuck-0", "0:NUVARO_QLIM_CONFIG_NIQ:63"}},
                   2,
                   0,
                   {"CSR Reset Check \n\tNUVARO_QLIM_CONFIG_NIQ\n\texpected c01fff08.0011fff7\n"
                    "\tobserved 401fff08.0011fff7\n\txor      80000000.00000000\n"},
                   1}));

// ---- The error register lists.
TEST_F(NuvaroTest, ClearWritesZeroOrTheValueReadAndLeavesTheSummary) {
    use_link();
    static uint32_t before;
    static uint32_t after;
    poke("NUVARO_CSRA_ESR", 0x5);     // write-one-to-clear: cleared by writing 0x5 back
    poke("NUVARO_CSRA_STATUS", 0x5);  // cleared by writing 0
    poke("NUVARO_CLUSTER_ERROR_COUNT", 0x7);
    poke("NUVARO_CCI_ESR", 0x1);  // in no list: stays, and keeps the summary bit
    body = [] {
        // Set by hand, because this body does not run check_reset_state, which would otherwise
        // identify the controller.
        fw::nuvaro::idcode = fw::nuvaro_id_v41;
        before = fw::nuvaro_check_esr(controller_aid, fw::nuvaro3_lpbk_esr_array);
        fw::nuvaro_clear_esr(controller_aid, fw::nuvaro3_lpbk_esr_array);
        after = fw::nuvaro_check_esr(controller_aid, fw::nuvaro3_lpbk_esr_array);
    };
    const std::string text = run();
    // nuvaro_check_esr has its own codes: 1 for an error found and 0 for a clean list, unlike the
    // 2 and 1 of the subtests.
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 1u);
    EXPECT_EQ(peek("NUVARO_CSRA_ESR"), 0u);
    EXPECT_EQ(peek("NUVARO_CSRA_STATUS"), 0u);
    EXPECT_EQ(peek("NUVARO_CLUSTER_ERROR_COUNT"), 0u);
    EXPECT_EQ(peek("NUVARO_CCI_ESR"), 0x1u);
    // The summary starts as 0x201: bit 0 stands for NUVARO_CSRA_ESR and bit 9 for NUVARO_CCI_ESR.
    // Clearing removes bit 0, and the second check reports the remaining 0x200 and nothing else.
    // The clear itself prints nothing.
    EXPECT_EQ(text,
              "\t\t Error has been logged in ESR: \n"
              "\t\t\t NUVARO_ERROR_SUMMARY Val 00000000.00000201\n"
              "\t\t Error has been logged in ESR: \n"
              "\t\t\t NUVARO_CSRA_ESR Val 00000000.00000005\n"
              "\t\t Error has been logged in ESR: \n"
              "\t\t\t NUVARO_CSRA_STATUS Val 00000000.00000005\n"
              "\t\t Error has been logged in ESR: \n"
              "\t\t\t NUVARO_CLUSTER_ERROR_COUNT Val 00000000.00000007\n"
              "\t\t Error has been logged in ESR: \n"
              "\t\t\t NUVARO_ERROR_SUMMARY Val 00000000.00000200\n");
}

TEST_F(NuvaroTest, CleanListsPass) {
    use_link();
    static uint32_t lpbk;
    static uint32_t link;
    static uint32_t empty;
    body = [] {
        fw::nuvaro::idcode = fw::nuvaro_id_v30;
        // An entry with a null first member ends a list. Here it is the first entry, so no
        // register is read and the check still passes with its usual message.
        static const fw::nuvaro_esr none[] = {{nullptr, fw::esr_clear_none, {}}};
        lpbk = fw::nuvaro_check_esr(controller_aid, fw::nuvaro3_lpbk_esr_array);
        link = fw::nuvaro_check_esr(controller_aid, fw::nuvaro3_link_esr_array);
        empty = fw::nuvaro_check_esr(controller_aid, none);
    };
    EXPECT_EQ(run(),
              "(nuvaro_check_esr)\trc == PASS \n(nuvaro_check_esr)\trc == PASS \n"
              "(nuvaro_check_esr)\trc == PASS \n");
    EXPECT_EQ(lpbk, 0u);
    EXPECT_EQ(link, 0u);
    EXPECT_EQ(empty, 0u);
}

// ---- Unknown revision in the later operations, and the cluster mode.
TEST_F(NuvaroTest, NothingIdentifiedFailsEveryOperation) {
    use_link();
    static uint32_t init;
    static uint32_t cleared;
    static uint32_t checked;
    static uint32_t index;
    // No identification runs before these calls, so each one must stop at its revision check with
    // its own message.
    body = [] {
        init = fw::nuvaro_register_init(controller_aid);
        cleared = fw::clear_cesr(controller_aid);
        checked = fw::check_cesr(controller_aid, 0x5a);
        index = fw::get_cesr_index(controller_aid, 0x5a);
    };
    const std::string text = run();
    EXPECT_EQ(init, 2u);
    EXPECT_EQ(cleared, 2u);
    EXPECT_EQ(checked, 2u);
    // The failure value, not element 2 of the array.
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(text,
              "Unsupported or unknown version of NUVARO,could not setup NUVARO_CONFIG\n"
              "Unsupported or Unknown version of NUVARO, could not clear "
              "NUVARO_CLUSTER_ERROR_STATUS_ARRAY \n"
              "Unsupported or Unknown version of NUVARO, could not check "
              "NUVARO_CLUSTER_ERROR_STATUS_ARRAY \n"
              "Unsupported or Unknown version of NUVARO, could not find boxid \n");
    // Still the reset value: the failed initialisation wrote no mask.
    EXPECT_EQ(peek("NUVARO_RA_ESR_MASK"), 0x7fff7fffu);
}

TEST_F(NuvaroTest, ClusterModeControllerKeepsItsMasks) {
    use_link({{"mode", "cluster"}});
    const subtest_results r = run_basic();
    EXPECT_EQ(r.reset_state, 1u);
    EXPECT_EQ(r.register_init, 1u);
    // Skipping counts as a pass, so the result alone cannot tell a cluster mode controller from an
    // initialised one; the message and the unchanged registers do.
    EXPECT_TRUE(shows("Skipping Error Mask and Timeout initialisation \n"));
    EXPECT_FALSE(shows("Found SSM NUVARO"));
    EXPECT_EQ(peek("NUVARO_RA_ESR_MASK"), 0x7fff7fffu);
    EXPECT_EQ(peek("NUVARO_RA_TIMEOUT_CONFIG"), 0x303fcff30ffu);
}

// ---- Cluster error status array.
struct index_case {
    // The expected indexes fit box id << 2 combined by OR with rearranged processor bits: bits 1:0
    // stay, bits 4:3 move to 3:2 and bit 2 moves to 4. Processor 0x5a with box id 0 gives 0x08 |
    // 0x04 | 0x02 = 0x0e; processor 0x10 with box id 1 gives 0x04 | 0x08 = 0x0c.
    uint32_t cpuid;
    uint64_t boxid;
    uint32_t index;
};

TEST_F(NuvaroTest, CesrIndexFromBoxIdAndProcessorBits) {
    use_link();
    const index_case cases[] = {
        {0x1c, 0, 0x1c}, {0x5a, 0, 0x0e}, {0x3, 0x3f, 0xff}, {0x10, 1, 0x0c}, {0x1, 0x8, 0x21}};
    for (const index_case& c : cases) {
        SCOPED_TRACE(c.cpuid);
        // The box id lies in bits 14:9, the 0x7e00 of boxid_mask, so 0x3f is the largest that
        // fits. The shift binds tighter than the OR.
        poke("NUVARO_CONFIG", 0x1c5000000000 | c.boxid << 9);
        static uint32_t cpuid;
        static uint32_t index;
        // The body captures nothing, so the case's processor has to reach it through a static. The
        // static is initialised once, and this assignment renews it for each case.
        cpuid = c.cpuid;
        body = [] {
            fw::nuvaro::idcode = fw::nuvaro_id_v40;
            // get_cesr_index needs an identified revision and its box id mask; both are set by
            // hand, as no reset check runs here.
            fw::nuvaro::lpbk_setup = fw::nuvaro3_lpbk_setup;
            index = fw::get_cesr_index(controller_aid, cpuid);
        };
        run();
        EXPECT_EQ(index, c.index);
        // The body has run to its end, so the next case gets a fresh board. This comes last
        // because the first case uses the board built before the loop.
        use_link();
    }
}

TEST_F(NuvaroTest, CesrIndexOfADravinComesFromTheProcessor) {
    use_link({}, {}, 2, 0x18);
    static uint32_t index;
    body = [] {
        // The register gets 0x137 and the index comes out as 0x37, decimal 55 in the message, so
        // bit 8 does not reach it. Box id and processor number play no part, and no revision has
        // to be identified first.
        fw::stxa(0x40, fw::asi::core_regs, 0x137);
        index = fw::get_cesr_index(controller_aid, 0x5a);
    };
    const std::string text = run();
    EXPECT_EQ(index, 0x37u);
    EXPECT_EQ(text, "boxID = 0 , cpuid = 5a, cesr index = 55\n");
}

TEST_F(NuvaroTest, CesrClearAndCheck) {
    // Bit 6 of element 200 is stuck. The clear looks only at the bits in cesr_clear_mask, 0x1f,
    // and 0x40 is not among them, so clear_cesr passes, whereas check_cesr later reports the
    // element.
    use_link({}, {{"nuvaro-cesr-stuck", "0:200:6"}});
    static uint32_t cleared;
    static uint32_t clean;
    static uint32_t recorded;
    static uint32_t high_bit;
    body = [] {
        fw::nuvaro::idcode = fw::nuvaro_id_v41;
        fw::nuvaro::csr_array = fw::nuvaro41_csr_array;
        fw::nuvaro::lpbk_setup = fw::nuvaro3_lpbk_setup;
        cleared = fw::clear_cesr(controller_aid);
        clean = fw::check_cesr(controller_aid, 0x1c);
        // Box id 0x32 moves the index: 0x32 << 2 is 0xc8, and processor 0x1c makes it 0xdc,
        // decimal 220.
        fw::nuvaro_write(controller_aid, fw::NUVARO_CONFIG, 0x1c5000000000 | 0x32 << 9);
        // Holds the body between the clean check and the next one, so that the test can plant an
        // error which clear_cesr would otherwise have removed.
        checkpoint(1);
        recorded = fw::check_cesr(controller_aid, 0x1c);
        // Box id 0x32 and processor 0x0: element 0xc8, whose bit 6 is stuck.
        high_bit = fw::check_cesr(controller_aid, 0x0);
    };
    start();
    run_to_checkpoint(1);
    // Drained before the release, so that the output up to the checkpoint can be compared exactly
    // and apart from the rest.
    const std::string early = drain();
    poke("NUVARO_CLUSTER_ERROR_STATUS_ARRAY", 0x23, 0xdc);
    release(1);
    const std::string text = run(true);
    EXPECT_EQ(cleared, 1u) << "bit 6 lies outside the bits a clear must clear";
    EXPECT_EQ(clean, 1u);
    EXPECT_EQ(recorded, 2u);
    EXPECT_EQ(high_bit, 2u);
    EXPECT_EQ(early,
              "(clear_cesr)\t rc == PASS\n"
              "boxID = 0 , cpuid = 1c, cesr index = 28\n"
              "No errors reported in CESR[28] \n");
    // The message prints box id and processor in hexadecimal but the index in decimal. Of the
    // poked 0x23 only the low bits appear as error_code 3.
    EXPECT_TRUE(text.find("boxID = 32 , cpuid = 1c, cesr index = 220\n"
                          "\nCESR[220] has recorded errors, error_code = 3 \n") !=
                std::string::npos)
        << text;
    // Element 200 holds only bit 6, so the error code is 0, yet the element still counts as having
    // recorded errors.
    EXPECT_NE(text.find("\nCESR[200] has recorded errors, error_code = 0 \n"), std::string::npos);
}

TEST_F(NuvaroTest, CesrElementThatWillNotClear) {
    // Bit 4 is inside the 0x1f that a clear must remove, unlike bit 6 in the test above. Element
    // 255 is the last one, so the loop has to reach the end of the array to find it.
    use_link({}, {{"nuvaro-cesr-stuck", "0:255:4"}});
    static uint32_t cleared;
    body = [] {
        fw::check_reset_state(controller_aid);
        cleared = fw::clear_cesr(controller_aid);
    };
    run();
    EXPECT_EQ(cleared, 2u);
    EXPECT_NE(all_.find("Could not clear Cluster Error Status Register[255] \n"),
              std::string::npos);
    EXPECT_EQ(all_.find("(clear_cesr)"), std::string::npos);
}

// ---- Switching controllers.
TEST_F(NuvaroTest, IdentifyingAnotherControllerSwitchesTheRevisionData) {
    // Built by hand rather than with use_link, which puts only one controller on the board.
    sim::board_config cfg;
    cfg.processors.push_back({0, 0x19, 0x05a});
    cfg.memory.push_back({0, dram_size});
    cfg.node = 2;
    cfg.chips.push_back({"nuvaro", {{"controller", "0"}, {"aid", "0x5c"}, {"revision", "4.1"}}});
    cfg.chips.push_back({"nuvaro", {{"controller", "1"}, {"aid", "0x5d"}, {"revision", "3.0"}}});
    use_board(cfg);
    write_be(dcb_addr + fw::dcb_off::platform, 1, 2);
    static uint32_t first;
    static uint32_t second;
    body = [] {
        first = fw::check_reset_state(0x5c);
        second = fw::check_reset_state(0x5d);
    };
    run();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 1u);
    // The globals describe the controller identified last. Code that goes back to 0x5c has to
    // identify it again before using any revision dependent operation.
    EXPECT_EQ(fw::nuvaro::aid, 0x5du);
    EXPECT_EQ(fw::nuvaro::csr_array, fw::nuvaro3_csr_array);
    EXPECT_NE(all_.find("NUVARO v4.1 found at agent-id 0x5c\n"), std::string::npos);
    EXPECT_NE(all_.find("NUVARO v3.0 found at agent-id 0x5d\n"), std::string::npos);
}

// ---- The cluster set-up on the large server and the SRAM check.
TEST_F(NuvaroTest, LargeServerLeavesTheSliceMapEmptyAndMapsTheSramOnlyForTheClusterMmu) {
    use_link({}, {}, 3);
    // The SC's slices: SRAM slice 0x80, test slice 3; the test memory at 4 MB.
    write_be(dcb_addr + fw::dcb_off::tp1, 8, 0x80);
    write_be(dcb_addr + fw::dcb_off::tp2, 8, 3);
    // The slice number counts megabytes: 4 << 20 is 0x400000, the local page address expected in
    // the text. The 16 MB are the 0x1000000 bytes the set-up asks for.
    write_be(dcb_addr + fw::dcb_off::get_mem_1MB_slice, 4, 4);
    write_be(dcb_addr + fw::dcb_off::get_mem_mbytes, 4, 16);
    static uint32_t reset_state;
    static uint32_t init;
    body = [] {
        reset_state = fw::check_reset_state(controller_aid);
        init = fw::nuvaro_cluster_init(controller_aid);
    };
    const std::string text = run();
    EXPECT_EQ(reset_state, 0u);
    EXPECT_EQ(init, 1u) << text;
    for (uint32_t e = 0; e < 256; ++e) {
        // Also covers element 128, which held 0x10 while the SRAM was mapped. ASSERT ends the test
        // at the first wrong element instead of reporting up to 256 of them.
        ASSERT_EQ(peek("NUVARO_NC2NID_ARRAY", e), 0u) << "element " << e;
    }
    // Slice 0x80 is the element 128 named in these lines. The device bit comes from the low five
    // bits of the agent id: 0x5a & 0x1f is 26, and 1 << 26 is 0x04000000.
    const char* const lines[] = {
        "Local page Address = 00000000.00400000 \n",
        "Setup NUVARO_NC2NID_ARRAY[1-254] with 0x00000000.00000000\n",
        "Setup NUVARO_NC2NID_ARRAY[128] as sram slice with 0x00000000.00000010\n",
        // Slice 0x80, upper half, controller 0 of its pair.
        "cmmu_addr = 00000602.00000000\n",
        "Unmap NUVARO_NC2NID_ARRAY[128].\n",
        // One bit per device on the large server: the processor's own (0x5a: device 26).
        "Setup NUVARO_LOCAL_DEVICE_ID with 0x10000000.04000000\n",
        "Cluster page address setup in CPU = 0000040c.00000000 \n",
    };
    for (const char* line : lines) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The cluster MMU went into the SRAM while it was mapped: its last pair too.
    EXPECT_EQ(chip().sram_peek(2 * 0x8001), 0x1c00000cu);
    EXPECT_EQ(chip().sram_peek(2 * 0x8001 + 1), 0x400000u >> 13);
}

// Without its 16 MB block the set-up stops before it writes a register: all ones is no page
// address.
TEST_F(NuvaroTest, ClusterInitialisationWithoutLocalMemoryFailsBeforeAnySetUp) {
    use_link({}, {}, 3);
    write_be(dcb_addr + fw::dcb_off::get_mem_1MB_slice, 4, 4);
    // Half of the 16 MB block that the set-up requires.
    write_be(dcb_addr + fw::dcb_off::get_mem_mbytes, 4, 8);
    static uint32_t init;
    body = [] {
        fw::check_reset_state(controller_aid);
        init = fw::nuvaro_cluster_init(controller_aid);
    };
    const std::string text = run();
    EXPECT_EQ(init, 2u);
    EXPECT_NE(text.find("No local memory of 0x1000000 bytes for the loopback pages\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Setup NUVARO_CONFIG"), std::string::npos);
    // The reset value, so the failure came before the first register write.
    EXPECT_EQ(peek("NUVARO_CONFIG"), 0x1c5000000000u);
}

// Every word of the small module, the last one too, holds both patterns; a bit stuck at 1 in
// the last word passes the first pattern, which has it set, and fails the second; the SRAM slice
// is unmapped again.
TEST_F(NuvaroTest, SramCheckCoversEveryWordAndUnmapsTheSlice) {
    // Word 0x27ffff is 2621439, the last of 0x280000 entries. Bit 28 is clear in the second
    // pattern 0x0aaaaaaa, so the stuck bit reads back as 0x1aaaaaaa and xor shows 0x10000000.
    use_link({{"sram", "small"}}, {{"nuvaro-sram-stuck-1", "0:0x27ffff:28"}});
    static uint32_t result;
    body = [] {
        // Identifies the controller first, as the SRAM check works with the revision data this
        // call sets up.
        fw::check_reset_state(controller_aid);
        result = fw::checker_board_sram_test(controller_aid);
    };
    const std::string text = run();
    EXPECT_EQ(result, 2u);
    EXPECT_NE(text.find("NUVARO SRAM starting addr = 000007fa.00000000\n"), std::string::npos);
    EXPECT_NE(text.find("NUVARO SRAM entries = 00000000.00280000 \n"), std::string::npos);
    EXPECT_NE(text.find("Error in NUVARO SRAM Entry[2621439] \n\texpected 00000000.0aaaaaaa\n"
                        "\tobserved 00000000.1aaaaaaa\n\txor      00000000.10000000\n"),
              std::string::npos)
        << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    EXPECT_EQ(peek("NUVARO_NC2NID_ARRAY", 254), 0u);
    // The ECC is off for the check.
    EXPECT_EQ(peek("NUVARO_SRAM_CONFIG") & 0x3800, 0x3800u);
}

}  // namespace
}  // namespace fwtest
