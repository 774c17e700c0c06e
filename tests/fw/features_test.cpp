// The feature set-up on every processor model: the register values a feature word leaves,
// read back through the simulated processor, the order of the data-cache-unit control updates
// from the internal registers' write log, the lines on the test-detail channel, the shared
// third-level error enable of the two-core Zelvan chip, and the corrected-error switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/features.h"
#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/cpu.h"

namespace fwtest {
namespace {

using FeaturesTest = fw_test;

// The one is widened to 64 bits before the shift, so bit(49) is 0x2000000000000 and does not
// overflow a plain int. n must stay below 64.
constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }

// Register values before the set-up: the caches' disable bits set, a dispatch-control bit that
// only the data-cache initialisation clears, floating point off.
constexpr uint64_t l2cr_before = 0x100;
// This is bit 39, and it must stay distinct from the tuning bits: the tuning case with the L3 kept
// off expects 0x7E08000000000, which is the tuning value 0x7E00000000000 with this bit still in
// it.
constexpr uint64_t l3cr_before = 0x8000000000;
// The processor stays privileged for the set-up. PEF starts clear, so finding it set afterwards
// shows that the set-up did it.
constexpr uint64_t pstate_before = fw::pstate::priv;

// The aggregates below are filled by position, so a new or moved field has to be carried through
// single_core, zelvan, the one written-out Zelvan case and the printing operator.
struct registers {
    uint64_t dcu = 0;
    uint64_t dcr = 0;
    uint64_t l2cr = 0;
    uint64_t l3cr = 0;
    uint64_t estate = 0;
    uint64_t fprs = 0;
    uint64_t pstate = 0;
    bool operator==(const registers&) const = default;
};

// GoogleTest uses this to print both sides of a failed comparison. The stream is left in
// hexadecimal afterwards.
std::ostream& operator<<(std::ostream& os, const registers& r) {
    return os << std::hex << "{dcu 0x" << r.dcu << ", dcr 0x" << r.dcr << ", l2cr 0x" << r.l2cr
              << ", l3cr 0x" << r.l3cr << ", estate 0x" << r.estate << ", fprs 0x" << r.fprs
              << ", pstate 0x" << r.pstate << "}";
}

// A refused read is recorded as a test failure but does not end the test, so the caller goes on
// with whatever v holds, which starts as 0.
uint64_t internal(sim::board& b, unsigned cpu, uint32_t space, uint64_t addr) {
    uint64_t v = 0;
    EXPECT_TRUE(b.cpu(cpu).internal_registers().read(space, addr, v));
    return v;
}

// Call this after the processor has halted. Four values come from the internal registers and three
// from the processor's own state, so none of them depends on firmware code to read itself back.
registers read_back(sim::board& b, unsigned cpu) {
    registers r;
    r.dcu = internal(b, cpu, fw::asi::dcu_control, 0);
    r.l2cr = internal(b, cpu, fw::asi::l2_control, 0);
    r.l3cr = internal(b, cpu, fw::asi::ecache_control, 0);
    r.estate = internal(b, cpu, fw::asi::error_enable, 0);
    r.dcr = b.state(cpu).dispatch_control;
    r.fprs = b.state(cpu).fprs;
    r.pstate = b.state(cpu).pstate;
    return r;
}

// The values written to the data-cache-unit control, oldest first, among the last writes.
std::vector<uint64_t> dcu_writes(sim::board& b, unsigned cpu) {
    std::vector<uint64_t> v;
    // The log mixes writes to many registers. Filtering keeps its order, and the test's own preset
    // is in it because preset writes through the same path as the firmware.
    for (const auto& w : b.cpu(cpu).internal_registers().recent_writes()) {
        if (w.asi == fw::asi::dcu_control) {
            v.push_back(w.value);
        }
    }
    return v;
}

struct board_choice {
    uint16_t model;
    uint8_t mask;
};

// board_of does not set a mask, so it is filled in here for each processor. The loop takes a
// reference because a copy would leave cfg unchanged.
sim::board_config board_with(board_choice b, unsigned cpus) {
    sim::board_config cfg = board_of(b.model, cpus);
    for (sim::processor_config& p : cfg.processors) {
        p.mask = b.mask;
    }
    return cfg;
}

class FeatureSetUp : public fw_test {
protected:
    // Runs set_ostrel_features on processor 0 of a one-processor board from the registers
    // above, with the data-cache-unit control and dispatch control starting at dcu and dcr.
    void run(board_choice b, uint64_t features, uint64_t dcu, uint64_t dcr) {
        // The board comes first, because write_be goes to the current board and a feature word
        // written earlier would stay behind on the old one.
        use_board(board_with(b, 1));
        write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, features);
        // The register accesses have to run on the simulated processor, so they are wrapped in the
        // body instead of being called here. The arguments are captured by value.
        body = [=] {
            preset(dcu, dcr);
            fw::set_ostrel_features();
        };
        run_to_end();
    }

    // Call this from inside a body, since it uses the firmware's own register accessors. The error
    // enable is not preset; single_core expects it to read 0 after the set-up.
    static void preset(uint64_t dcu, uint64_t dcr) {
        fw::stxa(0, fw::asi::dcu_control, dcu);
        fw::stxa(0, fw::asi::l2_control, l2cr_before);
        fw::stxa(0, fw::asi::ecache_control, l3cr_before);
        fw::wr_asr(fw::asr::dispatch_control, dcr);
        fw::wr_asr(fw::asr::fprs, 0);
        fw::wrpr(fw::pr::pstate, pstate_before);
    }
};

constexpr board_choice ostrel = {0x14, 0x21};
constexpr board_choice ostrel_plus = {0x15, 0x21};
constexpr board_choice dravin = {0x18, 0x21};
constexpr board_choice zelvan_1f = {0x19, 0x1f};
constexpr board_choice zelvan_20 = {0x19, 0x20};
constexpr board_choice zelvan_21 = {0x19, 0x21};

// What every model ends with: DCU bits 47:46, floating point enabled.
constexpr uint64_t dcu_always = 0xC00000000000;
constexpr uint64_t fprs_after = 4;
constexpr uint64_t pstate_after = pstate_before | fw::pstate::pef;
// Zelvan: DCU bit 49 always, DCR bits 18:16 always, both lower caches enabled unless told, and
// the third-level error enable of core 0.
constexpr uint64_t zelvan_dcu = bit(49) | dcu_always;
// In the text test this combines with the 8 from the data-cache initialisation, giving DCR =
// 00070008. The preset 0x40 is gone by then.
constexpr uint64_t zelvan_dcr = 0x70000;
constexpr uint64_t l3_errors_on = 0xb;

// Each case is independent: the before values go through preset, and the expected registers are
// compared as a whole, so a register the set-up should not touch is checked as well.
struct feature_case {
    const char* what;
    board_choice board;
    uint64_t features;
    uint64_t dcu_before;
    uint64_t dcr_before;
    registers expect;  // fprs and pstate are those every case ends with
};

// On these models the set-up leaves the two lower cache controls alone, so their preset values are
// expected back, along with an error enable of 0.
registers single_core(uint64_t dcu, uint64_t dcr) {
    return {dcu, dcr, l2cr_before, l3cr_before, 0, fprs_after, pstate_after};
}
// The zero defaults say that the preset disable bits were cleared, that is, both lower caches were
// turned on. Cases with tuning pass their own L3 value.
registers zelvan(uint64_t dcu, uint64_t dcr, uint64_t l2cr = 0, uint64_t l3cr = 0) {
    return {dcu, dcr, l2cr, l3cr, l3_errors_on, fprs_after, pstate_after};
}

// Dispatch-control enables of feature bits 4, 6, 7, 32 and the model-dependent 33, 34.
constexpr uint64_t dcr_features = bit(4) | bit(6) | bit(7) | bit(32) | bit(33) | bit(34);

// Feature bit 2 turns on DCU bits 45:42, which with bits 47:46 gives 0xFC0000000000. Bits 52 to 57
// adjust bits 44, 43 and 42 in pairs, the lower one setting and the higher one clearing; with both
// present the clear wins, so bits 52 and 53 end at 0xEC0000000000. Without bit 2 they have no
// effect. In the case of fields being cleared, DCU bits 53:50 and DCR bits 14:13 start set and end
// clear, while DCU bit 55 survives because that one is set but not cleared.
const std::vector<feature_case> feature_cases = {
    {"no feature", ostrel, 0, 0, 0x40, single_core(dcu_always, 0x40)},
    {"data cache: DCR is first written as 8", ostrel, bit(0) | bit(5), 0, 0x40,
     single_core(dcu_always | 0x2, 0x8)},
    {"bit 0 alone leaves the data cache", ostrel, bit(0), 0, 0x40, single_core(dcu_always, 0x40)},
    {"instruction cache", ostrel, bit(1), 0, 0, single_core(dcu_always | 0x1, 0)},
    {"DCU group", ostrel, bit(2), 0, 0, single_core(0xFC0000000000, 0)},
    {"DCU group, code 4 clears bit 44", ostrel, bit(2) | 0x400, 0, 0,
     single_core(0xEC0000000000, 0)},
    {"DCU group, code 5 clears bit 44", ostrel, bit(2) | 0x500, 0, 0,
     single_core(0xEC0000000000, 0)},
    {"DCU group, code 6 keeps bit 44", ostrel, bit(2) | 0x600, 0, 0,
     single_core(0xFC0000000000, 0)},
    {"DCU group, code 4 then bit 52 sets bit 44", ostrel, bit(2) | 0x400 | bit(52), 0, 0,
     single_core(0xFC0000000000, 0)},
    {"DCU group, bits 52 and 53: bit 44 ends clear", ostrel, bit(2) | bit(52) | bit(53), 0, 0,
     single_core(0xEC0000000000, 0)},
    {"DCU group, bits 55 and 57 clear bits 43 and 42", ostrel, bit(2) | bit(55) | bit(57), 0, 0,
     single_core(0xF00000000000, 0)},
    {"DCU group, bits 54 and 55: bit 43 ends clear", ostrel, bit(2) | bit(54) | bit(55), 0, 0,
     single_core(0xF40000000000, 0)},
    {"DCU group, bits 56 and 57: bit 42 ends clear", ostrel, bit(2) | bit(56) | bit(57), 0, 0,
     single_core(0xF80000000000, 0)},
    {"bits 52 to 57 without bit 2", ostrel, 0x3fULL << 52, 0x0100000000000000, 0,
     single_core(0x0100000000000000 | dcu_always, 0)},
    {"DCU bit 41", ostrel_plus, bit(3), 0, 0, single_core(dcu_always | 0x20000000000, 0)},
    {"DCU keeps what it held", ostrel, 0, 0x0000000000000f0c, 0,
     single_core(dcu_always | 0xf0c, 0)},
    {"Ostrel: no DCR bits 2 and 12", ostrel, dcr_features, 0, 0x40, single_core(dcu_always, 0x73)},
    {"Ostrel+: DCR bits 2 and 12", ostrel_plus, dcr_features, 0, 0x40,
     single_core(dcu_always, 0x1077)},
    {"Dravin: DCR bits 2 and 12", dravin, dcr_features, 0, 0x40, single_core(dcu_always, 0x1077)},
    {"Dravin: bit 26 sets DCU bit 4", dravin, bit(26), 0, 0, single_core(dcu_always | 0x10, 0)},
    {"Ostrel: bit 26 is not read", ostrel, bit(26), 0, 0, single_core(dcu_always, 0)},
    {"Zelvan: no feature enables both caches", zelvan_21, 0, 0, 0x40,
     zelvan(zelvan_dcu, zelvan_dcr | 0x40)},
    {"Zelvan: bits 12 and 14 keep the caches off",
     zelvan_21,
     bit(12) | bit(14),
     0,
     0,
     {zelvan_dcu, zelvan_dcr, l2cr_before, l3cr_before, l3_errors_on, fprs_after, pstate_after}},
    {"Zelvan: field copies", zelvan_21,
     bit(44) | bit(47) | bit(48) | bit(50) | bit(51) | bit(26) | bit(27), 0, 0x40,
     zelvan(zelvan_dcu | bit(55) | (2ULL << 50) | (1ULL << 52) | bit(54), zelvan_dcr | 0xE040)},
    {"Zelvan: field copies clear what the word does not set", zelvan_21, 0,
     0x3C000000000000 | bit(55), 0x6000, zelvan(zelvan_dcu | bit(55), zelvan_dcr)},
    {"Zelvan mask 0x1f: no tuning, no DCR bit 2", zelvan_1f, bit(60) | bit(33), 0, 0,
     zelvan(zelvan_dcu, zelvan_dcr)},
    {"Zelvan mask 0x20: tuning", zelvan_20, bit(60) | bit(33), 0, 0,
     zelvan(zelvan_dcu | 0x1F0000000006BE00, zelvan_dcr | 0x4, 0, 0x7E00000000000)},
    {"Zelvan mask 0x21: tuning", zelvan_21, bit(60) | bit(33), 0, 0,
     zelvan(zelvan_dcu | 0x1F000000001FFE00, zelvan_dcr | 0x4, 0, 0x7E00000000000)},
    {"Zelvan mask 0x21: tuning with the L3 kept off", zelvan_21, bit(60) | bit(14), 0, 0,
     zelvan(zelvan_dcu | 0x1F000000001FFE00, zelvan_dcr, 0, 0x7E08000000000)},
    {"Zelvan: bit 34 without the mask condition", zelvan_1f, bit(34), 0, 0,
     zelvan(zelvan_dcu, zelvan_dcr | 0x1000)},
};

// run builds a new board for each case, so nothing carries over from the case before. A processor
// that does not halt fails inside run_to_end, but the comparison here still takes place.
TEST_F(FeatureSetUp, RegistersOfEveryModelAfterTheSetUp) {
    for (const feature_case& c : feature_cases) {
        SCOPED_TRACE(c.what);
        run(c.board, c.features, c.dcu_before, c.dcr_before);
        EXPECT_EQ(read_back(board(), 0), c.expect);
    }
}

// The final register value would be the same in another order, so the whole sequence is compared.
// Each value holds the earlier bits plus one step: on Ostrel 0x1, then the group gives
// 0x3C0000000001, bit 41 gives 0x3E0000000001 and bits 47:46 give 0xFE0000000001. An extra or a
// repeated write fails too.
TEST_F(FeatureSetUp, OrderOfTheDataCacheUnitUpdates) {
    struct order_case {
        const char* what;
        board_choice board;
        uint64_t features;
        std::vector<uint64_t> writes;
    };
    // The first write is the test's own preset of 0.
    const std::vector<order_case> cases = {
        // instruction cache, group, bit 41, bits 47:46
        {"Ostrel",
         ostrel,
         bit(1) | bit(2) | bit(3),
         {0, 0x1, 0x3C0000000001, 0x3E0000000001, 0xFE0000000001}},
        // group, Dravin's bit 4, bit 41, bits 47:46
        {"Dravin",
         dravin,
         bit(2) | bit(3) | bit(26),
         {0, 0x3C0000000000, 0x3C0000000010, 0x3E0000000010, 0xFE0000000010}},
        // instruction cache, group, Zelvan's fields, bit 41, bits 47:46
        {"Zelvan",
         zelvan_21,
         bit(1) | bit(2) | bit(3),
         {0, 0x1, 0x3C0000000001, 0x23C0000000001, 0x23E0000000001, 0x2FE0000000001}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.board, c.features, 0, 0);
        EXPECT_EQ(dcu_writes(board(), 0), c.writes);
    }
}

// The text is compared to the letter, including the blank that ends the DCU line. Zelvan prints
// its L2 control twice, 0x100 from the preset and then 0 once the cache is on. Verbosity 0x40 lets
// the lines out and 0x3f holds back all of them.
TEST_F(FeatureSetUp, LinesOnTheTestDetailChannel) {
    struct text_case {
        const char* what;
        board_choice board;
        uint8_t verbosity;
        std::string text;
    };
    const std::vector<text_case> cases = {
        {"Ostrel", ostrel, 0x40,
         "    test case CPU features = 00000000.00000021\n"
         "    test case After setting CPU features, DCU = 0000c000.00000002 \n"
         "    test case DCR = 00000000.00000008\n"
         "    test case FPRS = 00000000.00000004\n"
         "    test case PSTATE = 00000000.00000014\n"},
        {"Zelvan", zelvan_21, 0x40,
         "    test case CPU features = 00000000.00000021\n"
         "    test case l2cache control: 00000000.00000100\n"
         "    test case l2cache control: 00000000.00000000\n"
         "    test case L3cache CR: 00000000.00000000\n"
         "    test case L3$ Error Enable Reg: 00000000.0000000b\n"
         "    test case After setting CPU features, DCU = 0002c000.00000002 \n"
         "    test case DCR = 00000000.00070008\n"
         "    test case FPRS = 00000000.00000004\n"
         "    test case PSTATE = 00000000.00000014\n"},
        {"below the test-detail verbosity", zelvan_21, 0x3f, ""},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The verbosity has to be set after this, because a new board resets it to 0 along with
        // the console.
        use_board(board_with(c.board, 1));
        set_verbosity(c.verbosity);
        write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, bit(0) | bit(5));
        body = [] {
            preset(0, 0x40);
            fw::set_ostrel_features();
        };
        run_to_end();
        // This reads the text after the write offset the console started with, so an empty string
        // also proves that nothing else was printed.
        EXPECT_EQ(published(), c.text);
    }
}

// Zelvan's third-level error enable is the chip's: core 0 sets it with core 1 parked, core 1
// sets it only when core 0 does not run, and never parks itself.
TEST_F(FeatureSetUp, ZelvanThirdLevelErrorEnableOncePerChip) {
    using write = sim::asi_map::write_record;
    // The records are compared whole, so the expected lists fix the address and value of each
    // write as well as the order: parking comes before the error enable and unparking after it.
    const write park = {fw::asi::core_control, 0x50, 0x1};
    const write unpark = {fw::asi::core_control, 0x50, 0x3};
    const write errors_on = {fw::asi::error_enable, 0, l3_errors_on};
    struct chip_case {
        const char* what;
        // This is a processor index. On the four-processor board, processors 0 and 2 are core 0
        // and core 1 of the same chip, which is why core 1 is written as 2.
        unsigned runner;
        bool sibling_runs;
        std::vector<write> writes;  // to the core control and the error enable
    };
    const std::vector<chip_case> cases = {
        {"core 0 with core 1 running", 0, true, {park, errors_on, unpark}},
        {"core 0 alone", 0, false, {errors_on}},
        {"core 1 with core 0 running", 2, true, {}},
        {"core 1 alone", 2, false, {errors_on}},
    };
    for (const chip_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_board(board_with(zelvan_21, 4));
        const unsigned runner = c.runner;
        body = [runner] {
            // Both processors start at the same body, so it has to tell them apart. The sibling
            // loops without halting and so counts as running for as long as the runner needs;
            // shutting the board down ends it.
            if (sim::processor::current()->index() != runner) {
                for (;;) {
                    fw::membar_sync();
                }
            }
            fw::set_ostrel_features();
        };
        // The sibling, 2 - 0 = 2 or 2 - 2 = 0, has to start first. start records the processor
        // that run_to_end waits for, and in the other order that would be the sibling, which does
        // not halt.
        if (c.sibling_runs) {
            start(2 - runner);
        }
        start(runner);
        run_to_end();
        std::vector<write> writes;
        for (const write& w : board().cpu(runner).internal_registers().recent_writes()) {
            // The set-up also writes the cache controls, which would otherwise be in the list.
            if (w.asi == fw::asi::core_control || w.asi == fw::asi::error_enable) {
                writes.push_back(w);
            }
        }
        EXPECT_EQ(writes, c.writes);
        // Core 1 beside a running core 0 must still read 0, because it leaves the register alone
        // and the sibling here only loops.
        EXPECT_EQ(internal(board(), runner, fw::asi::error_enable, 0),
                  c.writes.empty() ? 0 : l3_errors_on);
    }
}

// The four words are bit 61 alone, all bits, none, and all but bit 61. An answer taken from any
// other bit fails at least one of them.
TEST_F(FeaturesTest, IgnoreCorrectedErrorsIsBit61) {
    for (const uint64_t features : {bit(61), ~uint64_t{0}, uint64_t{0}, ~bit(61)}) {
        SCOPED_TRACE(testing::Message() << std::hex << features);
        write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, features);
        // 99 is neither valid answer, so a body that did not run cannot pass by accident.
        uint32_t got = 99;
        body = [&] { got = fw::ignore_corrected_errors(); };
        run_to_end();
        EXPECT_EQ(got, (features & bit(61)) != 0 ? 1u : 0u);
        // The next round needs a processor that has not been started. The first round uses the
        // board from SetUp.
        use_board(0x14, 1);
    }
}

}  // namespace
}  // namespace fwtest
