// Fault injection: stuck bits in SRAM and DRAM cells, and the refusal of bad fault settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/faults.h"
#include "sim/harness.h"

namespace simtest {
namespace {

// Checks the board's injectable faults from three sides: what a stuck bit does to loads, which
// settings are refused, and which faults are listed for a given board and image. A fault is a name
// and an argument put into the board_config before sim::board is built, since bad settings surface
// as an exception from the constructor. Only the stuck-bit test runs processor code; the others
// build boards without running them or query the fault lists. names() reduces those lists to
// sorted names for comparison, and every_part() supplies the configuration shared by the last two
// tests, so their expected names and counts depend on its chips.
struct stuck_case {
    const char* fault;
    uint64_t addr;
    // Stored into the byte after the faulty one as well, so it is also the value that neighbour
    // must give back.
    uint8_t written;
    // The written value with bit 3 forced: 0x00 | 0x08 gives 0x08 for stuck at 1, and 0xff & ~0x08
    // gives 0xf7 for stuck at 0.
    uint8_t read;
};

using FaultTest = sim_test;

// Runs one small body per case on a new board and compares three reads: the faulty byte and its
// neighbour as the processor loads them, and the faulty byte as the board's own read returns it.
TEST_F(FaultTest, StuckBitShowsOnEveryReadWhateverWasWritten) {
    // Each written value has bit 3 opposite to the stuck level. Storing 0xff under a stuck-at-1
    // fault would read back 0xff with or without the fault and prove nothing.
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
        // The body writes its results into locals of this iteration through references, so run(b)
        // has to finish before they are compared. It is replaced for the next case.
        current().body = [&](unsigned) {
            fw::stba(c.addr, fw::asi::phys_io, c.written);
            // Both stores come before both loads, so the loads see the final state of the two
            // bytes. The second byte shows that the fault stays within one byte.
            fw::stba(c.addr + 1, fw::asi::phys_io, c.written);
            seen = fw::lduba(c.addr, fw::asi::phys_io);
            neighbour = fw::lduba(c.addr + 1, fw::asi::phys_io);
        };
        sim::board_config cfg = config();
        // The argument has the form ADDRESS:BIT, with bits counted from the least significant:
        // ":3" is the bit of mask 0x08. The fault must be in the configuration before the board is
        // constructed from it.
        cfg.faults.push_back({c.fault, sim::hex(c.addr) + ":3"});
        sim::board b(cfg);
        run(b);
        EXPECT_EQ(seen, c.read);
        EXPECT_EQ(neighbour, c.written);
        uint8_t by_sc = 0;
        // Reads the same cell through the board instead of a processor load: the stuck bit belongs
        // to the memory, so both ways must show it.
        b.read(c.addr, &by_sc, 1);
        EXPECT_EQ(by_sc, c.read);
    }
}

struct bad_case {
    const char* name;
    const char* argument;
    // Compared with the whole text of the exception, so a change of wording, quoting or number
    // format in a refusal has to be repeated here.
    const char* message;
};

// Constructs a board from each bad setting and expects the constructor itself to throw; no
// processor is started.
TEST_F(FaultTest, BadSettingsAreRefusedWithOneLine) {
    // The cases go from an unknown name, through malformed arguments, to well-formed ones whose
    // address lies outside the memory the fault works on. Among the malformed, bit 8 is just past
    // the range 0 to 7 of a byte, and the address of twenty hex digits needs 80 bits, so it must
    // be refused and not cut down to 64.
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
            // Reached only when the constructor returns, which means the setting was taken.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Only std::invalid_argument is caught. A std::out_of_range from number parsing is a
            // different type and would fail the test, so the overlong address has to be reported
            // like the other malformed ones.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Copies the names out and sorts them, so that comparisons do not depend on the order of the fault
// table. Duplicates are kept: a fault listed twice makes the result differ from an expected list
// that has it once.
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
    // Must stay in the order std::sort gives, because it is compared element by element with the
    // result of names(). A new fault goes in at its sorted place, not at the end.
    const std::vector<std::string> every = {"bus-error",
                                            "bus-timeout",
                                            "dcu-stuck-0",
                                            "dcu-stuck-1",
                                            "dram-bit-stuck-0",
                                            "dram-bit-stuck-1",
                                            "dram-ce-check",
                                            "dram-ce-data",
                                            "dram-mtag-ce",
                                            "dram-mtag-ue",
                                            "dram-ue",
                                            "dtlb-entry-stuck",
                                            "ecache-data-ce",
                                            "ecache-data-ue",
                                            "ecache-tag-ce",
                                            "ecache-tag-ue",
                                            "itlb-entry-stuck",
                                            "keswin-config-stuck-0",
                                            "keswin-config-stuck-1",
                                            "keswin-fifo-address",
                                            "keswin-fifo-tag",
                                            "keswin-frame-corrupt",
                                            "keswin-frame-drop",
                                            "keswin-loopback-ignored",
                                            "keswin-mac-reset-stuck",
                                            "keswin-missing",
                                            "keswin-reset-stuck",
                                            "keswin-rx-count",
                                            "keswin-stuck-0",
                                            "keswin-stuck-1",
                                            "keswin-tx-stall",
                                            "nuvaro-cesr-stuck",
                                            "nuvaro-counter-stuck",
                                            "nuvaro-error",
                                            "nuvaro-esr-stuck",
                                            "nuvaro-id",
                                            "nuvaro-link-no-connector",
                                            "nuvaro-link-untrained",
                                            "nuvaro-link-ustat-stuck",
                                            "nuvaro-lpbk-addr-short",
                                            "nuvaro-lpbk-data-stuck-0",
                                            "nuvaro-lpbk-data-stuck-1",
                                            "nuvaro-mask-stuck-0",
                                            "nuvaro-mask-stuck-1",
                                            "nuvaro-reset-value",
                                            "nuvaro-sram-pins",
                                            "nuvaro-sram-stuck-0",
                                            "nuvaro-sram-stuck-1",
                                            "nuvaro-timeout-stuck-0",
                                            "nuvaro-timeout-stuck-1",
                                            "pci-bridge-no-forward",
                                            "pci-bridge-status-sticks",
                                            "pci-bridge-stuck-0",
                                            "pci-bridge-stuck-1",
                                            "pellux-cage-base-stuck-0",
                                            "pellux-cage-base-stuck-1",
                                            "pellux-cpu2sc-dropped",
                                            "pellux-missing",
                                            "pellux-node",
                                            "pellux-scratch-stuck-0",
                                            "pellux-scratch-stuck-1",
                                            "sram-bit-stuck-0",
                                            "sram-bit-stuck-1",
                                            "tavrik-agent-id",
                                            "tavrik-config-stuck-0",
                                            "tavrik-config-stuck-1",
                                            "tavrik-csr-agent",
                                            "tavrik-data-line",
                                            "tavrik-device-id",
                                            "tavrik-dma-byte",
                                            "tavrik-dma-stall",
                                            "tavrik-ecc-interrupt-lost",
                                            "tavrik-ecc-not-corrected",
                                            "tavrik-ecc-syndrome",
                                            "tavrik-interrupt-busy",
                                            "tavrik-interrupt-lost",
                                            "tavrik-interrupt-number",
                                            "tavrik-interrupt-target",
                                            "tavrik-iommu-wrong-page",
                                            "tavrik-merge-lane",
                                            "tavrik-merge-whole-word",
                                            "tavrik-revision",
                                            "tavrik-stc-sync-lost",
                                            "tavrik-stc-whole-line",
                                            "tavrik-stuck-0",
                                            "tavrik-stuck-1",
                                            "tavrik-tlb-compare-bit",
                                            "tavrik-tlb-flush-next",
                                            "xcall-dispatch-stuck",
                                            "xcall-no-ack",
                                            "xcall-receive-held",
                                            "xcall-wrong-sender",
                                            "xcall-wrong-task",
                                            "zarnet-absent",
                                            "zarnet-sram-short",
                                            "zarnet-sram-stuck-0",
                                            "zarnet-sram-stuck-1"};
    // Without a configuration the call returns the full catalogue; with a pointer to one, as
    // below, it returns only what that board offers.
    EXPECT_EQ(names(sim::all_faults()), every);
    sim::board_config no_memory = config();
    // With no memory configured, the dram names must disappear, while the SRAM, dcu, TLB and xcall
    // names remain. The ecache and bus names are absent from the expected list too.
    no_memory.memory.clear();
    EXPECT_EQ(names(sim::all_faults(&no_memory)),
              (std::vector<std::string>{
                  "dcu-stuck-0", "dcu-stuck-1", "dtlb-entry-stuck", "itlb-entry-stuck",
                  "sram-bit-stuck-0", "sram-bit-stuck-1", "xcall-dispatch-stuck", "xcall-no-ack",
                  "xcall-receive-held", "xcall-wrong-sender", "xcall-wrong-task"}));
    // A description has to fit on one line, so a line break in it fails here under the name of its
    // fault.
    for (const sim::fault_def& f : sim::all_faults()) {
        EXPECT_EQ(std::string(f.description).find('\n'), std::string::npos) << f.name;
    }
}

// A board with every modelled part: a PELLUX tested from both slots, two PCI I/O controllers,
// one of each variant (controller 0 a Morrin, so that its bridge and boot-bus controller are
// there), the Ethernet chip behind that bridge, and a link controller.
sim::board_config every_part() {
    sim::board_config cfg;
    // Ports 4 (slot 0), 9, and the second cores 8 and 13 (slot 1).
    cfg.processors = {{0, 0x18, 0x064}, {1, 0x18, 0x069}, {2, 0x18, 0x068}, {3, 0x18, 0x06d}};
    cfg.memory = {{0, 0x4000000}};
    cfg.platform = 3;
    cfg.node = 3;
    // The PELLUX has to stay first: a test below removes it with chips.begin(). The two tavrik
    // entries are what doubles the per-controller count in the last test, and the revision given
    // to controller 0 is the one its revision classes are measured against.
    cfg.chips = {{"pellux", {}},
                 {"tavrik", {{"ioc", "0"}, {"variant", "morrin"}, {"revision", "1"}}},
                 {"tavrik", {{"ioc", "1"}}},
                 {"keswin", {{"ioc", "0"}}},
                 {"nuvaro", {{"controller", "0"}, {"aid", "0x07a"}}}};
    return cfg;
}

// A fault is offered where the board has the part and the image tests it, or where the SC's own
// protocol or the cross-call master sees it; an image without tests leaves only the memory the
// SC uses and the cross-calls.
TEST_F(FaultTest, ABoardOffersWhatItsImageOrTheScCanSee) {
    const sim::board_config cfg = every_part();
    // An empty test list gives the baseline of nine names: two dram, two sram and five xcall. The
    // checks below build on it.
    EXPECT_EQ(
        names(sim::offered_faults(cfg, {})),
        (std::vector<std::string>{"dram-bit-stuck-0", "dram-bit-stuck-1", "sram-bit-stuck-0",
                                  "sram-bit-stuck-1", "xcall-dispatch-stuck", "xcall-no-ack",
                                  "xcall-receive-held", "xcall-wrong-sender", "xcall-wrong-task"}));
    // The first name matches no fault and must add nothing. The second adds pellux-missing and
    // pellux-node to the nine, which makes eleven.
    const std::vector<std::string> node_only = {"Some Other Test", "PELLUX Node Number Test"};
    EXPECT_EQ(names(sim::offered_faults(cfg, node_only)),
              (std::vector<std::string>{
                  "dram-bit-stuck-0", "dram-bit-stuck-1", "pellux-missing", "pellux-node",
                  "sram-bit-stuck-0", "sram-bit-stuck-1", "xcall-dispatch-stuck", "xcall-no-ack",
                  "xcall-receive-held", "xcall-wrong-sender", "xcall-wrong-task"}));
    const std::vector<std::string> registers = {"PELLUX Scratch Register Test"};
    const std::vector<std::string> offered = names(sim::offered_faults(cfg, registers));
    // Checks only that these two are present, so other faults may be offered for the same test
    // without failing here.
    for (const char* name : {"pellux-scratch-stuck-1", "pellux-cage-base-stuck-0"}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    }
    // The part must be there too: without the PELLUX its test offers nothing.
    sim::board_config no_pellux = cfg;
    // Removes the first chip, which is the PELLUX in every_part(). The configuration is a copy, so
    // cfg keeps its chip.
    no_pellux.chips.erase(no_pellux.chips.begin());
    // Nine is the size of the baseline for an image without tests, so the register test has
    // contributed nothing.
    EXPECT_EQ(names(sim::offered_faults(no_pellux, registers)).size(), 9u);
}

// Every class a coverage run would inject is an argument the fault takes on a board with the
// part, and each fault has a parameter's classes unless the SC's layout decides them.
TEST_F(FaultTest, EveryClassOfAParameterIsAnArgumentTheFaultTakes) {
    // Goes through the whole catalogue and builds one board per class, so a class whose argument
    // the fault's own parser refuses is found here. It then pins the number of classes of selected
    // faults.
    const sim::board_config cfg = every_part();
    for (const sim::fault_def& f : sim::all_faults()) {
        SCOPED_TRACE(f.name);
        // A null classes pointer is allowed only for a fault marked sc_protocol. The continue is
        // needed because the pointer is called just below.
        if (f.classes == nullptr) {
            EXPECT_TRUE(f.sc_protocol);
            continue;
        }
        const std::vector<sim::fault_class> classes = f.classes(cfg);
        // An empty list would let the loop below pass without checking anything. The assertion
        // ends the whole test, so later faults are not looked at after such a failure.
        ASSERT_FALSE(classes.empty());
        for (const sim::fault_class& c : classes) {
            sim::board_config with = cfg;
            // Replaces the fault list instead of adding to it, so each board carries exactly one
            // fault and a refusal can be traced to one argument.
            with.faults = {{f.name, c.argument}};
            EXPECT_NO_THROW(sim::board b(with)) << c.parameter << " = " << c.argument;
        }
    }
    // Finds a fault by name and counts its classes on cfg. It calls classes without a null test,
    // so it may be used only for faults that have them.
    const auto count = [&](const char* name) {
        for (const sim::fault_def& f : sim::all_faults()) {
            if (std::string(f.name) == name) {
                return f.classes(cfg).size();
            }
        }
        // An unknown or renamed fault counts as 0 and fails its expectation. The explicit size_t
        // matches the type of size() above, since a lambda's return statements must all deduce the
        // same type.
        return size_t{0};
    };
    // These sizes hold for the board from every_part(). For example, two tavrik entries with five
    // classes each give 10, so a third controller there would call for a new number.
    EXPECT_EQ(count("dcu-stuck-0"), 64u);
    EXPECT_EQ(count("dtlb-entry-stuck"), 16u);
    EXPECT_EQ(count("pellux-scratch-stuck-0"), 32u);
    EXPECT_EQ(count("pellux-cage-base-stuck-1"), 24u);
    EXPECT_EQ(count("pellux-node"), 5u);
    EXPECT_EQ(count("pellux-missing"), 1u);
    // Per controller: one bit of each register class bring-up checks.
    EXPECT_EQ(count("tavrik-stuck-0"), 2u * 5);
    // Revision 1 is told from 0 and from 2; the Tavrik has no revision.
    EXPECT_EQ(count("tavrik-revision"), 2u);
    // Every bit of the read-request block's error mask and bit 0 of the other twelve masks.
    EXPECT_EQ(count("nuvaro-mask-stuck-0"), 30u + 12);
    EXPECT_EQ(count("nuvaro-sram-pins"), 2u);
}

}  // namespace
}  // namespace simtest
