// The error model: the fault status and address registers of each processor model, and what a
// load meets at an injected memory, external-cache or bus error — the status bits, syndromes and
// address logged, the trap raised under the error enables, the data read.
//
// Syndromes expected here are the check matrix's columns as the processor documentation lists
// them: data bit 0 0x03b, data bit 1 0x127, data bit 64 0x064, check bit c 1 << c; memory-tag
// bit 0 0x7, tag check bit 3 0x8.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/faults.h"
#include "sim/harness.h"

namespace simtest {
namespace {

using ErrorModelTest = sim_test;
namespace A = fw::asi;

// The shift is done in 64 bits, since most of the status bits below lie above bit 31; n must stay
// under 64.
constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }
// Trap enables that run_load() writes to the error enable register. In these tests ceen lets
// corrected errors trap and nceen uncorrectable and bus errors; without the enable an error is
// still logged.
constexpr uint64_t ceen = 1;
constexpr uint64_t nceen = 2;
// Error bits of the fault status register. The same register holds the data syndrome in bits 8:0
// and the memory-tag syndrome from bit 16 up, so expected values are an error bit ORed with a
// syndrome.
constexpr uint64_t ce = bit(33);
constexpr uint64_t ue = bit(34);
constexpr uint64_t ucu = bit(41);
constexpr uint64_t ucc = bit(42);
constexpr uint64_t berr = bit(43);
constexpr uint64_t to = bit(44);
constexpr uint64_t emu = bit(47);
constexpr uint64_t emc = bit(48);
constexpr uint64_t me = bit(53);
constexpr uint64_t tue = bit(55);
constexpr uint64_t thce = bit(57);

constexpr uint64_t chunk = 0x100040;  // a 16-byte chunk of the board's memory
constexpr uint64_t pattern_high = 0x0123456789abcdef;
constexpr uint64_t pattern_low = 0xfedcba9876543210;

// What one run_load() saw. The fields a model has no register for keep their 0: afsr2 and afar2
// below model 0x15, ext1 and ext2 on all but 0x19.
struct observed {
    std::vector<uint32_t> traps;
    uint64_t value = 0;
    uint64_t afsr = 0;
    uint64_t afar = 0;
    uint64_t afsr2 = 0;
    uint64_t afar2 = 0;
    uint64_t ext1 = 0;
    uint64_t ext2 = 0;
};

sim::board_config board_for(uint16_t model) { return config(model, 1); }

// Stores the pattern big-endian, as the processor reads it: the first byte is pattern_high >> 56 =
// 0x01 and byte 8 is 0xfe. pattern_high therefore lies at the lower address and holds data bits 64
// to 127.
void write_pattern(sim::board& b) {
    uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(pattern_high >> (56 - 8 * i));
        bytes[8 + i] = static_cast<uint8_t>(pattern_low >> (56 - 8 * i));
    }
    b.write(chunk, bytes, sizeof bytes);
}

// Runs `load` on processor 0 with interrupts on and the error enables `enables`, recording the
// traps taken (each answered done) and the registers afterwards.
observed run_load(sim::board& b, uint64_t enables, const std::function<uint64_t()>& load) {
    observed o;
    current().trap = [&o](uint32_t tt) {
        o.traps.push_back(tt);
        return fw::trap_return::done;
    };
    const uint16_t model = b.config().processors[0].model;
    current().body = [&o, &load, enables, model](unsigned) {
        // The enables go in before the load, so that they are in force when the error is met.
        fw::stxa(0, A::error_enable, enables);
        fw::wrpr(fw::pr::pstate, fw::pstate::priv | fw::pstate::pef | fw::pstate::ie);
        o.value = load();
        fw::membar_sync();  // the next interrupt point
        // Interrupts go off again before the registers are read, so no late interrupt can add to
        // the recorded traps.
        fw::wrpr(fw::pr::pstate, fw::pstate::priv | fw::pstate::pef);
        o.afsr = fw::ldxa(0, A::async_fault_status);
        o.afar = fw::ldxa(0, A::async_fault_addr);
        // The secondary pair at address 8 is read just where it exists: on model 0x14 the access
        // itself traps, as RegistersByModel shows, and would end up in o.traps.
        if (model >= 0x15) {
            o.afsr2 = fw::ldxa(8, A::async_fault_status);
            o.afar2 = fw::ldxa(8, A::async_fault_addr);
        }
        // The extension registers need the same care: even model 0x18 traps at address 0x10.
        if (model == 0x19) {
            o.ext1 = fw::ldxa(0x10, A::async_fault_status);
            o.ext2 = fw::ldxa(0x18, A::async_fault_status);
        }
    };
    run(b);
    return o;
}

// The two halves of the chunk: load_high() reads data bits 64 to 127 and load_low() bits 0 to 63.
// Both go through the external cache, unlike the phys_io loads in some tests.
uint64_t load_high() { return fw::ldxa(chunk, A::phys_cached); }
uint64_t load_low() { return fw::ldxa(chunk + 8, A::phys_cached); }

// Arguments have the form address, then one or two flip positions where the fault takes them,
// separated by colons. A bad one throws std::invalid_argument here, before the board runs.
void inject(sim::board& b, const std::string& name, const std::string& arg) {
    sim::apply_fault(b, {name, arg});
}

TEST_F(ErrorModelTest, RegistersByModel) {
    // One register access on one model; `present` says whether it should complete without a trap.
    struct reg_case {
        uint16_t model;
        uint32_t asi;
        uint64_t addr;
        bool present;
    };
    const std::vector<reg_case> cases = {
        {0x14, A::async_fault_status, 0x00, true},  {0x14, A::async_fault_status, 0x08, false},
        {0x14, A::async_fault_addr, 0x08, false},   {0x14, A::async_fault_status, 0x10, false},
        {0x15, A::async_fault_status, 0x08, true},  {0x15, A::async_fault_addr, 0x08, true},
        {0x18, A::async_fault_status, 0x10, false}, {0x19, A::async_fault_status, 0x10, true},
        {0x19, A::async_fault_status, 0x18, true},
    };
    for (const reg_case& c : cases) {
        std::vector<uint32_t> traps;
        // Answering done lets the body go on after the trap, so an absent register shows as a
        // recorded trap and not as a failed run.
        current().trap = [&traps](uint32_t tt) {
            traps.push_back(tt);
            return fw::trap_return::done;
        };
        current().body = [&c](unsigned) { fw::ldxa(c.addr, c.asi); };
        sim::board b(board_for(c.model));
        run(b);
        // An empty trap list has to agree with `present`, which checks both directions with one
        // comparison.
        EXPECT_EQ(traps.empty(), c.present)
            << std::hex << "model 0x" << c.model << " asi 0x" << c.asi << " at 0x" << c.addr;
    }
}

TEST_F(ErrorModelTest, StatusBitsClearByOneAndStoresSetNothing) {
    // The register starts as `preset`, the firmware stores `written`, and a load must then give
    // `after`. Presetting ce | ue | 0x3b and writing ce, for instance, leaves ue | 0x3b.
    struct clear_case {
        uint16_t model;
        uint64_t preset;
        uint64_t written;
        uint64_t after;
    };
    const std::vector<clear_case> cases = {
        // A one clears its error bit; the syndrome stays while an error bit does.
        {0x15, ce | ue | 0x3b, ce, ue | 0x3b},
        // The last error bit takes the syndromes with it.
        {0x15, ce | (7u << 16) | 0x3b, ce, 0},
        // Zeros change nothing, and no store sets a bit.
        {0x15, ce | 0x3b, 0, ce | 0x3b},
        {0x15, 0, ~uint64_t{0}, 0},
        // The first-generation model has no bits above 53: they are not cleared there.
        {0x14, ce | thce, ~uint64_t{0}, thce},
        {0x18, ce | thce, ~uint64_t{0}, 0},
    };
    for (const clear_case& c : cases) {
        uint64_t after = 0;
        current().body = [&c, &after](unsigned) {
            // The starting value is placed directly into the processor's fault registers, because
            // a store can clear error bits but not set them.
            sim::processor::current()->async_faults().preset(A::async_fault_status, 0, c.preset);
            fw::stxa(0, A::async_fault_status, c.written);
            after = fw::ldxa(0, A::async_fault_status);
        };
        sim::board b(board_for(c.model));
        run(b);
        EXPECT_EQ(after, c.after) << std::hex << "model 0x" << c.model << " preset 0x" << c.preset
                                  << " written 0x" << c.written;
    }
    // The address register takes what is written in bits 42:4.
    uint64_t afar = 0;
    current().body = [&afar](unsigned) {
        fw::stxa(0, A::async_fault_addr, ~uint64_t{0});
        afar = fw::ldxa(0, A::async_fault_addr);
    };
    sim::board b(board_for(0x14));
    run(b);
    // Bits 42 to 4 all set: the four low bits read 0, which is why logged addresses always name a
    // 16-byte chunk.
    EXPECT_EQ(afar, 0x7fffffffff0u);
}

TEST_F(ErrorModelTest, CorrectedMemoryErrorIsLoggedAndTrapsAtTheNextInterruptPoint) {
    // The syndrome is the flipped bit's column. The address in `arg` may be any byte of the chunk,
    // but the logged address is its start.
    struct ce_case {
        const char* fault;
        const char* arg;
        uint64_t syndrome;
    };
    const std::vector<ce_case> cases = {
        {"dram-ce-data", "0x100040:0", 0x03b},
        {"dram-ce-data", "0x100048:1", 0x127},   // any address of the chunk names it
        {"dram-ce-data", "0x10004f:64", 0x064},  // bit 64: the doubleword at the lower address
        {"dram-ce-check", "0x100040:0", 0x001},
        {"dram-ce-check", "0x100040:8", 0x100},
    };
    for (const ce_case& c : cases) {
        sim::board b(board_for(0x14));
        write_pattern(b);
        inject(b, c.fault, c.arg);
        const observed o = run_load(b, ceen | nceen, load_high);
        EXPECT_EQ(o.value, pattern_high) << c.arg << ": the data is corrected";
        EXPECT_EQ(o.afsr, ce | c.syndrome) << c.fault << " " << c.arg;
        EXPECT_EQ(o.afar, chunk) << c.arg;
        // Exactly one 0x63: the trap is not taken on the load itself but by the membar that
        // follows it in run_load().
        EXPECT_EQ(o.traps, std::vector<uint32_t>{0x63}) << c.arg;
    }
}

TEST_F(ErrorModelTest, CorrectedErrorTrapsOnlyWithCeenAndInterruptsOn) {
    {
        sim::board b(board_for(0x14));
        write_pattern(b);
        inject(b, "dram-ce-data", "0x100040:0");
        // nceen alone does not cover a corrected error: it is logged with its syndrome, and no
        // trap comes.
        const observed o = run_load(b, nceen, load_high);
        EXPECT_TRUE(o.traps.empty());
        EXPECT_EQ(o.afsr, ce | 0x03b);
    }
    // With interrupts off the trap waits; an error cleared meanwhile raises nothing.
    std::vector<uint32_t> traps;
    current().trap = [&traps](uint32_t tt) {
        traps.push_back(tt);
        return fw::trap_return::done;
    };
    current().body = [](unsigned) {
        // This body does without run_load() because it needs interrupts to stay off across the
        // load.
        fw::stxa(0, A::error_enable, ceen);
        fw::ldxa(chunk, A::phys_io);
        // Clears the logged error while its trap is still waiting. Turning interrupts on and
        // reaching the membar must then raise nothing, so the pending trap has to follow the
        // status bit and not be latched at the load.
        fw::stxa(0, A::async_fault_status, ce);
        fw::wrpr(fw::pr::pstate, fw::pstate::priv | fw::pstate::ie);
        fw::membar_sync();
    };
    sim::board b(board_for(0x14));
    inject(b, "dram-ce-data", "0x100040:5");
    run(b);
    EXPECT_TRUE(traps.empty());
}

TEST_F(ErrorModelTest, SecondErrorOfAKindSetsMultipleErrorsAndKeepsTheFirst) {
    sim::board b(board_for(0x15));
    write_pattern(b);
    // Two corrected errors in different chunks, with different syndromes (0x03b and 0x004), so the
    // log shows which one it kept.
    inject(b, "dram-ce-data", "0x100040:0");
    inject(b, "dram-ce-check", "0x100080:2");
    // With both enables off the two errors are logged back to back, with no trap between them.
    const observed o = run_load(b, 0, [] {
        const uint64_t v = fw::ldxa(chunk, A::phys_io);
        fw::ldxa(0x100080, A::phys_io);
        return v;
    });
    // The second error adds me alone. Address and syndrome still describe the first; a merged
    // syndrome would read 0x03f.
    EXPECT_EQ(o.afsr, ce | me | 0x03b);
    EXPECT_EQ(o.afar, chunk);
    // The secondary pair holds the first error.
    EXPECT_EQ(o.afsr2, ce | 0x03b);
    // The secondary status has no me bit, so it shows the first error as it was before the second
    // arrived.
    EXPECT_EQ(o.afar2, chunk);
}

TEST_F(ErrorModelTest, ErrorsOfAnotherKindAddTheirBitOnly) {
    sim::board b(board_for(0x15));
    write_pattern(b);
    inject(b, "dram-ce-data", "0x100040:0");
    inject(b, "bus-timeout", "0x200000");
    // The corrected error comes first and owns the address and syndrome. The time-out that follows
    // sets its own bit and, being of another kind, does not set me.
    const observed o = run_load(b, 0, [] {
        fw::ldxa(chunk, A::phys_io);
        return fw::ldxa(0x200008, A::phys_io);
    });
    EXPECT_EQ(o.afsr, ce | to | 0x03b);
    EXPECT_EQ(o.afar, chunk);
    EXPECT_EQ(o.value, ~uint64_t{0}) << "a time-out without its trap reads all ones";
}

TEST_F(ErrorModelTest, UncorrectableMemoryErrorTrapsOnTheLoadWithNceen) {
    // Data bits 0 and 1: syndrome 0x03b ^ 0x127.
    {
        sim::board b(board_for(0x14));
        write_pattern(b);
        inject(b, "dram-ue", "0x100040:0:1");
        // load_low() because bits 0 and 1 lie in the higher doubleword. The syndrome is 0x03b ^
        // 0x127 = 0x11c, whose even weight marks a double error.
        const observed o = run_load(b, ceen | nceen, load_low);
        EXPECT_EQ(o.traps, std::vector<uint32_t>{0x32});
        EXPECT_EQ(o.value, 0u) << "done after the trap gives 0";
        EXPECT_EQ(o.afsr, ue | (0x03b ^ 0x127));
        EXPECT_EQ(o.afar, chunk);
    }
    // Without NCEEN the load reads the stored bits: bits 0 and 1 of the higher doubleword.
    sim::board b(board_for(0x14));
    write_pattern(b);
    inject(b, "dram-ue", "0x100040:0:1");
    // ceen does not enable the trap for this error, so the load completes with the damaged data:
    // the last hex digit of pattern_low reads 3 instead of 0.
    const observed o = run_load(b, ceen, load_low);
    EXPECT_TRUE(o.traps.empty());
    EXPECT_EQ(o.value, pattern_low ^ 3);
    EXPECT_EQ(o.afsr, ue | (0x03b ^ 0x127));
}

TEST_F(ErrorModelTest, MemoryTagErrors) {
    // Tag positions 0 to 2 are value bits and 3 to 6 check bits, so position 6 gives 0x8, and
    // positions 3 and 4 together give 0x1 ^ 0x2 = 0x3.
    struct tag_case {
        const char* fault;
        const char* arg;
        uint64_t status;
        uint64_t syndrome;
        std::vector<uint32_t> traps;
    };
    const std::vector<tag_case> cases = {
        {"dram-mtag-ce", "0x100040:0", emc, 0x7, {0x63}},
        {"dram-mtag-ce", "0x100040:6", emc, 0x8, {0x63}},
        {"dram-mtag-ue", "0x100040:3:4", emu, 0x3, {0x32}},
    };
    for (const tag_case& c : cases) {
        sim::board b(board_for(0x15));
        write_pattern(b);
        inject(b, c.fault, c.arg);
        const observed o = run_load(b, ceen | nceen, load_high);
        // The shift binds tighter than the OR: the tag syndrome is expected from bit 16 up, so the
        // first case reads emc | 0x70000. Equality also proves that the data syndrome stays 0.
        EXPECT_EQ(o.afsr, c.status | c.syndrome << 16) << c.fault << " " << c.arg;
        EXPECT_EQ(o.afar, 0x100040u) << c.arg;
        EXPECT_EQ(o.traps, c.traps) << c.arg;
    }
}

TEST_F(ErrorModelTest, TwoCoreModelsPointAtTheOtherHalfForACheckBit) {
    // Models 0x18 and 0x19 log the address with bit 4 flipped, 0x100050 for 0x100040, when the
    // syndrome names no data bit: either a check bit or a double error. A single data bit keeps
    // the true address, and 0x15 keeps it for a check bit as well.
    struct half_case {
        uint16_t model;
        const char* fault;
        const char* arg;
        uint64_t afar;
    };
    const std::vector<half_case> cases = {
        {0x18, "dram-ce-check", "0x100040:3", 0x100050},
        {0x19, "dram-ce-check", "0x100040:3", 0x100050},
        {0x18, "dram-ce-data", "0x100040:3", 0x100040},
        {0x18, "dram-ue", "0x100040:3:4", 0x100050},  // no single bit: the other half
        {0x15, "dram-ce-check", "0x100040:3", 0x100040},
    };
    for (const half_case& c : cases) {
        sim::board b(board_for(c.model));
        write_pattern(b);
        inject(b, c.fault, c.arg);
        // The enables are 0 because the address is logged whether or not a trap follows.
        const observed o = run_load(b, 0, load_high);
        EXPECT_EQ(o.afar, c.afar) << std::hex << "model 0x" << c.model << " " << c.fault;
    }
}

TEST_F(ErrorModelTest, ExternalCacheDataErrorsTrapAsFastEccUntilTheLineIsDisplaced) {
    // Model 0x19 reports these errors in its extension registers, so `status` is 0 there and `ext`
    // holds the bit; the other models do the reverse. The second case has the wrong enable for a
    // corrected error: it is logged but does not trap.
    struct ec_case {
        uint16_t model;
        const char* fault;
        uint64_t enables;
        uint64_t status;
        uint64_t ext;
        std::vector<uint32_t> traps;
        uint64_t afar;  // two flips name no bit: the two-core models give the other half
    };
    const std::vector<ec_case> cases = {
        {0x15, "ecache-data-ce", ceen, ucc, 0, {0x70}, chunk},
        {0x15, "ecache-data-ce", nceen, ucc, 0, {}, chunk},
        {0x18, "ecache-data-ue", nceen, ucu, 0, {0x70}, chunk ^ 0x10},
        {0x19, "ecache-data-ce", ceen, 0, bit(5), {0x70}, chunk},
        {0x19, "ecache-data-ue", nceen, 0, bit(4), {0x70}, chunk ^ 0x10},
    };
    for (const ec_case& c : cases) {
        sim::board b(board_for(c.model));
        write_pattern(b);
        const bool single = std::string(c.fault) == "ecache-data-ce";
        // The single-bit fault takes one position and the uncorrectable one two; the wrong number
        // would not describe the fault.
        inject(b, c.fault, single ? "0x100040:7" : "0x100040:7:9");
        observed o = run_load(b, c.enables, load_high);
        EXPECT_EQ(o.traps, c.traps) << c.fault;
        // Splits the status register: the error bits are compared exactly, the syndrome in bits
        // 8:0 just for being set. On model 0x19 the syndrome is still logged here although the
        // error bit is not.
        EXPECT_EQ(o.afsr & ~uint64_t{0x1ff}, c.status) << c.fault;
        EXPECT_NE(o.afsr & 0x1ff, 0u) << c.fault << ": the syndrome is logged";
        EXPECT_EQ(o.ext1, c.ext) << c.fault;
        EXPECT_EQ(o.ext2, c.ext) << c.fault;
        EXPECT_EQ(o.afar, c.afar) << c.fault;
    }
    // An uncached load does not see the cache; a load of the line's other 8 MB displaces it.
    sim::board b(board_for(0x15));
    write_pattern(b);
    inject(b, "ecache-data-ce", "0x100040:7");
    // The order matters. The first load bypasses the cache and must not meet the error; the second
    // maps to the same cache line and pushes the bad one out; the third then fetches good data
    // from memory.
    const observed o = run_load(b, ceen, [] {
        fw::ldxa(chunk, A::phys_io);
        fw::ldxa(chunk + 0x800000, A::phys_cached);
        return fw::ldxa(chunk, A::phys_cached);
    });
    EXPECT_TRUE(o.traps.empty());
    EXPECT_EQ(o.afsr, 0u);
    // The fault lives in the cached line, so displacing the line also removes it from the board's
    // list of injected faults.
    EXPECT_TRUE(b.injected().empty());
}

TEST_F(ErrorModelTest, ExternalCacheFlushThroughTheTagSpaceDropsTheBadLine) {
    sim::board b(board_for(0x18));
    inject(b, "ecache-data-ue", "0x100040:0:1");
    // The load through the tag space, with bit 24 set in the address, drops the line. The cached
    // load after it therefore finds neither a trap nor a logged error. Its value is not compared,
    // so no pattern is written first.
    const observed o = run_load(b, nceen, [] {
        fw::ldxa(0x100040 | bit(24), A::ecache_tag);
        return fw::ldxa(chunk, A::phys_cached);
    });
    EXPECT_TRUE(o.traps.empty());
    EXPECT_EQ(o.afsr, 0u);
}

TEST_F(ErrorModelTest, ExternalCacheTagErrors) {
    // A corrected tag error is gone after the first load, giving one trap. An uncorrectable one
    // stays in the line, so the second load meets it again: two traps, and me set for the repeat.
    struct tag_case {
        uint16_t model;
        const char* fault;
        uint64_t status;
        uint64_t ext;
        size_t traps;  // two loads of the line
    };
    const std::vector<tag_case> cases = {
        {0x15, "ecache-tag-ce", thce, 0, 1},  // corrected by the hardware once
        {0x18, "ecache-tag-ue", tue | me, 0, 2},
        {0x19, "ecache-tag-ce", 0, bit(10), 1},
        {0x19, "ecache-tag-ue", me, bit(8), 2},
    };
    for (const tag_case& c : cases) {
        sim::board b(board_for(c.model));
        inject(b, c.fault, "0x100040");
        std::vector<uint32_t> traps;
        // The membar between the loads is an interrupt point that delivers the first trap by
        // itself; the membar in run_load() delivers the second, if there is one.
        const observed o = run_load(b, ceen | nceen, [] {
            fw::ldxa(chunk, A::phys_cached);
            fw::membar_sync();
            return fw::ldxa(chunk + 0x20, A::phys_cached);
        });
        // Parentheses, not braces: this builds c.traps copies of 0x63, where braces would make a
        // list of the two numbers.
        EXPECT_EQ(o.traps, std::vector<uint32_t>(c.traps, 0x63)) << c.fault;
        EXPECT_EQ(o.afsr, c.status) << std::hex << "model 0x" << c.model << " " << c.fault;
        EXPECT_EQ(o.ext1, c.ext) << c.fault;
    }
}

TEST_F(ErrorModelTest, BusErrorsTrapAsDataAccessErrors) {
    struct bus_case {
        const char* fault;
        uint64_t status;
    };
    for (const bus_case& c : {bus_case{"bus-timeout", to}, bus_case{"bus-error", berr}}) {
        sim::board b(board_for(0x18));
        inject(b, c.fault, "0x100040");
        // The fault is injected at 0x100040 but met at 0x100078, so it covers more than its own
        // chunk. The logged address is the load's, rounded down to 16 bytes: 0x100070.
        const observed o = run_load(b, nceen, [] { return fw::ldxa(0x100078, A::phys_io); });
        EXPECT_EQ(o.traps, std::vector<uint32_t>{0x32}) << c.fault;
        EXPECT_EQ(o.afsr, c.status) << c.fault;
        EXPECT_EQ(o.afar, 0x100070u) << c.fault;
    }
}

TEST_F(ErrorModelTest, BlockLoadsMeetTheErrorsToo) {
    sim::board b(board_for(0x14));
    write_pattern(b);
    // Flips data bit 0 and check bit 130 - 128 = 2, so an uncorrectable error need not have both
    // bad bits in the data.
    inject(b, "dram-ue", "0x100040:0:130");
    const observed o = run_load(b, nceen, [] {
        // lddf0_asi() takes its address space from the ASI register, so this has to come before
        // both loads.
        fw::set_asi(A::block);
        fw::lddf0_asi(0x100000);  // the block of 0x100000..0x10003f: clean
        fw::lddf0_asi(0x100040);
        // The block goes to the floating-point registers, so there is no integer value to return
        // or compare.
        return uint64_t{0};
    });
    // One trap for two block loads: the clean block raises nothing and the bad one reports once,
    // not once for each doubleword.
    EXPECT_EQ(o.traps, std::vector<uint32_t>{0x32});
    EXPECT_EQ(o.afsr & ue, ue);
}

TEST_F(ErrorModelTest, FaultArgumentsAreChecked) {
    // Faults that must be refused. Several lie just past a range: data bit 128 after 127, check
    // bit 9 after 8, chunk position 137 after 136, tag position 7 after 6. Another leaves the
    // position out, and 3:3 names one bit twice, which would cancel and leave no error at all.
    struct bad_case {
        const char* fault;
        const char* arg;
    };
    const std::vector<bad_case> cases = {
        {"dram-ce-data", "0x100040:128"},    {"dram-ce-check", "0x100040:9"},
        {"dram-ce-data", "0x100040"},        {"dram-ue", "0x100040:3:3"},
        {"dram-ue", "0x100040:3:137"},       {"dram-mtag-ce", "0x100040:7"},
        {"dram-ce-data", "0x40000000000:1"}, {"bus-error", "0x2000000"},
        {"ecache-tag-ce", "0x100040"},  // the board's processor is the first-generation model
    };
    for (const bad_case& c : cases) {
        sim::board b(board_for(0x14));
        // The exception comes from injecting, so the board is never run; each case gets a new one
        // and cannot depend on the case before it.
        EXPECT_THROW(inject(b, c.fault, c.arg), std::invalid_argument) << c.fault << "=" << c.arg;
    }
}

}  // namespace
}  // namespace simtest
