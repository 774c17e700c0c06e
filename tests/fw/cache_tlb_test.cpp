// Cache enables, TLB initialisation and coherency lines on every processor model: what the
// firmware leaves in the simulated TLBs, cache arrays and control registers, the report of an
// MMU enable bit that does not stick, and the external-cache line placed and checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cache.h"
#include "cpu/lines.h"
#include "cpu/mmu.h"
#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/cpu.h"
#include "platform/sim/ecc.h"
#include "platform/sim/faults.h"
#include "start/post_bss.h"

namespace fwtest {
namespace {

// Runs firmware routines on a simulated processor and then looks straight into its TLBs, cache
// arrays and registers to judge what they left. A test picks a model with use_board, sets the
// starting state from the host side, hands the firmware call to `body` and runs it to the end
// before checking anything. State carries over from one run to the next on the same board, and
// some tests build on that. The line tests also fill in the cache geometry that install_line and
// verify_line work with, from inside the body.
constexpr uint16_t models[] = {0x14, 0x15, 0x18, 0x19};
// Valid and locked, so an initialisation that passed over locked entries would leave nonzero data
// behind for expect_cleared to find.
constexpr uint64_t junk_entry = sim::tte::valid | sim::tte::locked | 0x12345e000;

class CacheTlbTest : public fw_test {
protected:
    sim::processor& cpu() { return board().cpu(0); }
    // A refused read fails the test without stopping it, and the caller goes on with whatever v
    // holds, which starts as 0.
    uint64_t internal(uint32_t space, uint64_t addr) {
        uint64_t v = 0;
        EXPECT_TRUE(cpu().internal_registers().read(space, addr, v));
        return v;
    }
    void set_internal(uint32_t space, uint64_t addr, uint64_t v) {
        EXPECT_TRUE(cpu().internal_registers().write(space, addr, v));
    }
    // Starts processor 0 afresh on the body (its registers as the last run left them) and runs
    // it to the end.
    void run_body() {
        start();
        run_to_end();
    }
    // Runs `f` as the body and gives its result.
    uint32_t run(uint32_t (*f)()) {
        uint32_t rc = 0;
        // The lambda refers to the local rc, which lives until run_body has seen the body end.
        // `body` keeps that reference after run returns, so give it a new function before the next
        // start.
        body = [&] { rc = f(); };
        run_body();
        return rc;
    }
};

// Every entry of every part holds a locked valid page before the initialisation.
void fill(sim::tlb& t) {
    for (unsigned p = 0; p < t.parts(); ++p) {
        for (unsigned i = 0; i < t.entries(p); ++i) {
            // This differs from every tag expected afterwards: those are 0x2000 times an index, at
            // most 0x7fe000 for index 1023, so an untouched tag shows up.
            t.entry({p, i}).tag = 0xdead0000;
            t.entry({p, i}).data = junk_entry;
        }
    }
}

// The entries the initialisation leaves: all invalid, the set-associative ones tagged with the
// page of their index; the count of entries it cleared.
unsigned expect_cleared(const sim::tlb& t) {
    // Comparing the returned count with a literal total also checks the size of the TLB, which the
    // loops alone would accept whatever it was. The index starts again at 0 in each part, so entry
    // 3 of any part but the first must carry tag 0x6000.
    unsigned cleared = 0;
    for (unsigned p = 0; p < t.parts(); ++p) {
        for (unsigned i = 0; i < t.entries(p); ++i) {
            const sim::tlb_entry& e = t.entry({p, i});
            EXPECT_EQ(e.data, 0u) << "part " << p << " entry " << i;
            EXPECT_EQ(e.tag, p == 0 ? 0 : 0x2000u * i) << "part " << p << " entry " << i;
            cleared += e.data == 0 ? 1 : 0;
        }
    }
    return cleared;
}

struct init_case {
    uint16_t model;
    unsigned itlb_entries;
    unsigned dtlb_entries;
};

TEST_F(CacheTlbTest, TlbInitialisationClearsEveryEntryOfTheModelsTlbs) {
    for (const init_case& c :
         {init_case{0x14, 16 + 128, 16 + 512}, init_case{0x15, 16 + 128, 16 + 1024},
          init_case{0x18, 16 + 128, 16 + 1024}, init_case{0x19, 16 + 512, 16 + 1024}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model);
        use_board(c.model, 1);
        fill(cpu().itlb());
        fill(cpu().dtlb());
        EXPECT_EQ(run(fw::immu_init), 1u);
        EXPECT_EQ(expect_cleared(cpu().itlb()), c.itlb_entries);
        EXPECT_EQ(run(fw::dmmu_init), 1u);
        EXPECT_EQ(expect_cleared(cpu().dtlb()), c.dtlb_entries);
        // The register keeps the page of the last index written. With 16 + 128 entries that index
        // is 144 - 17 = 127, giving 0xfe000; with 16 + 512 it is 511.
        EXPECT_EQ(cpu().itlb().tag_access, 0x2000u * (c.itlb_entries - 17));
        // The last index is 511 on all four models, even where 1024 entries follow the first
        // sixteen.
        EXPECT_EQ(cpu().dtlb().tag_access, 0x2000u * 511);
    }
}

struct enable_case {
    const char* name;
    uint32_t (*enable)();
    uint64_t bit;
};
constexpr enable_case enables[] = {{"immu", fw::immu_enable, 0x4}, {"dmmu", fw::dmmu_enable, 0x8}};

TEST_F(CacheTlbTest, MmuEnableSetsItsBitAndKeepsTheOthers) {
    for (const uint16_t model : models) {
        for (const enable_case& c : enables) {
            SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << model);
            use_board(model, 1);
            // Two unrelated bits are set beforehand: an enable that stored its bit instead of
            // merging it would give 0x4 or 0x8 rather than 0x7 or 0xb.
            set_internal(fw::asi::dcu_control, 0, 0x3);
            EXPECT_EQ(run(c.enable), 1u);
            EXPECT_EQ(internal(fw::asi::dcu_control, 0), 0x3 | c.bit);
            EXPECT_EQ(published(), "");
        }
    }
}

TEST_F(CacheTlbTest, MmuEnableBitThatDoesNotStickIsReportedAndFails) {
    for (const uint16_t model : models) {
        for (const enable_case& c : enables) {
            SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << model);
            use_board(model, 1);
            // The fault takes a bit number, not a mask: 0x4 is bit 2 and 0x8 is bit 3.
            sim::apply_fault(board(), {"dcu-stuck-0", c.bit == 4 ? "2" : "3"});
            write(dcb_addr + fw::dcb_off::error_level, {0x40});
            set_internal(fw::asi::dcu_control, 0, 0x3);
            EXPECT_EQ(run(c.enable), 2u);
            const std::string out = published();
            // The expected value is the old 0x3 with the enable bit added, and the XOR is the bit
            // that failed to stick: 0x7 against 0x3 leaves 0x4.
            const std::string expected = c.bit == 4 ? "00000000.00000007" : "00000000.0000000b";
            const std::string xor_ = c.bit == 4 ? "00000000.00000004" : "00000000.00000008";
            const std::string message = "\tDCU control register error\n\texpected " + expected +
                                        "\n\tobserved 00000000.00000003\n\tXOR      " + xor_ + "\n";
            // Must stop the test here: with a shorter output the unsigned subtraction below would
            // wrap and substr would throw. Only the end is compared, so other text may come before
            // the message.
            ASSERT_GE(out.size(), message.size()) << out;
            EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
        }
    }
}

TEST_F(CacheTlbTest, CacheEnablesSetAndClearOnlyTheirBits) {
    // The second- and third-level enables work by clearing a bit, so both registers start with it
    // set: 0x1ff must become 0xff (bit 8) and 0xff00000001 must become 0x7f00000001 (bit 39).
    set_internal(fw::asi::l2_control, 0, 0x1ff);
    set_internal(fw::asi::ecache_control, 0, 0xff00000001);
    EXPECT_EQ(run(fw::icache_enable), 1u);
    EXPECT_EQ(internal(fw::asi::dcu_control, 0), 0x1u);
    body = [] {
        fw::dcache_enable();
        fw::l2cache_enable();
        fw::l3cache_enable();
    };
    run_body();
    // Bit 0 is left from icache_enable in the previous run; dcache_enable has to add bit 1 without
    // losing it.
    EXPECT_EQ(internal(fw::asi::dcu_control, 0), 0x3u);
    EXPECT_EQ(internal(fw::asi::l2_control, 0), 0xffu);
    EXPECT_EQ(internal(fw::asi::ecache_control, 0), 0x7f00000001u);
}

TEST(CacheLevels, FeatureBitsTurnLevelsOff) {
    struct level_case {
        uint64_t features;
        uint32_t l2, l3;
    };
    // A set bit turns its level off. The last case sets every other bit and leaves both levels on,
    // so no other feature bit may matter.
    for (const level_case& c : {level_case{0, 1, 1}, level_case{1u << 12, 0, 1},
                                level_case{1u << 14, 1, 0}, level_case{~uint64_t{0}, 0, 0},
                                level_case{~uint64_t{0} ^ (1u << 12) ^ (1u << 14), 1, 1}}) {
        EXPECT_EQ(fw::l2cache_is_L2_enabled(c.features), c.l2) << std::hex << c.features;
        EXPECT_EQ(fw::l3cache_is_L3_enabled(c.features), c.l3) << std::hex << c.features;
    }
}

TEST_F(CacheTlbTest, L3ErrorEnableWritesAndShowsTheRegister) {
    set_verbosity(0x40);
    body = [] { fw::l3cache_error_enable(); };
    run_body();
    EXPECT_EQ(internal(fw::asi::error_enable, 0), 0xBu);
    EXPECT_EQ(published(), "    test case L3$ Error Enable Reg: 00000000.0000000b\n");
}

// The ASSERT leaves only this helper, at the first wrong cell, and the caller carries on with its
// next array. An empty array passes, which is why callers check sizes where a model lacks one.
void expect_all(const std::vector<uint64_t>& cells, uint64_t value, const char* what) {
    for (size_t i = 0; i < cells.size(); ++i) {
        ASSERT_EQ(cells[i], value) << what << " " << i;
    }
}

TEST_F(CacheTlbTest, DataCacheInitClearsTheArraysAndSetsTheMicroTagsToTheirWay) {
    for (const uint16_t model : models) {
        SCOPED_TRACE(testing::Message() << std::hex << model);
        use_board(model, 1);
        EXPECT_EQ(run(fw::dcache_init), 1u);
        const sim::cache_state& c = cpu().caches();
        expect_all(c.dcache_data, 0, "data");
        expect_all(c.dcache_data_high, 0, "second data half");
        // Only 0x19 has the second half; on the others the check above ran over no cells.
        EXPECT_EQ(c.dcache_data_high.size(), model == 0x19 ? 0x2000u : 0u);
        expect_all(c.dcache_tags, 0, "tag");
        expect_all(c.dcache_snoop_tags, 0, "snoop tag");
        for (size_t i = 0; i < c.dcache_utags.size(); ++i) {
            // Each way has 512 micro-tags, so cell 511 must hold 0 and cell 512 must hold 1.
            ASSERT_EQ(c.dcache_utags[i], i / 512) << "micro-tag " << i;
        }
    }
}

TEST_F(CacheTlbTest, DataCacheInvalidateClearsOnlyTheTags) {
    body = [] { fw::dcache_invalidate(); };
    run_body();
    expect_all(cpu().caches().dcache_tags, 0, "tag");
    // Nothing has run before on this processor, so cells still holding the power-on pattern show
    // that the routine left them alone.
    expect_all(cpu().caches().dcache_data, sim::power_on_pattern, "data");
    expect_all(cpu().caches().dcache_snoop_tags, sim::power_on_pattern, "snoop tag");
}

TEST_F(CacheTlbTest, WriteCacheInvalidateClearsTheModelsArrays) {
    for (const uint16_t model : models) {
        SCOPED_TRACE(testing::Message() << std::hex << model);
        use_board(model, 1);
        body = [] { fw::wcache_invalidate(); };
        run_body();
        const sim::cache_state& c = cpu().caches();
        expect_all(c.wcache_valid, 0, "valid");
        expect_all(c.wcache_valid_high, 0, "second valid half");
        expect_all(c.wcache_tags, 0, "tag");
        expect_all(c.wcache_snoop, 0, "snoop");
        // 0x19 has no tag cells here, so the tag check above says something only for the other
        // three models.
        EXPECT_EQ(c.wcache_tags.size(), model == 0x19 ? 0u : 32u);
    }
}

// ---- Coherency lines.

constexpr uint64_t filler = 0x0100000001000000;

// How an address is cut up: line_shift is the log2 of the line size (6 for 64 bytes, 9 for 512),
// and the masks pick the tag and index bits.
struct geometry {
    uint64_t line_shift;
    uint64_t tag_mask;
    uint64_t index_mask;
};

class LineTest : public CacheTlbTest {
protected:
    // Runs install_line then verify_line with `verify_state` under the given geometry.
    void place(uint64_t pa, uint64_t state, uint64_t data, uint64_t verify_state,
               const geometry& g = {6, 0x1FFFFF80000, 0x7FFC0}) {
        // Copies the arguments, including the geometry behind the reference g, while the results
        // go to the members through `this`.
        body = [=, this] {
            fw::post_bss_record& b = fw::my_bss();
            // The geometry has to be in the record before install_line runs. The 0x19 case is
            // nevertheless kept under the wider index 0x7FFFC0, not under the mask given here.
            b.ec_line_shift = g.line_shift;
            b.ec_tag_mask = g.tag_mask;
            b.ec_index_mask = g.index_mask;
            installed_ = fw::install_line(pa, state, data);
            verified_ = fw::verify_line(pa, verify_state);
        };
        run_body();
    }
    // Five doublewords: the 32 bytes of line data at 0 to 0x18, then the check word at 0x20.
    std::vector<uint64_t> staging() {
        std::vector<uint64_t> v;
        for (uint64_t a = 0; a <= 0x20; a += 8) {
            v.push_back(internal(fw::asi::l3_data, a));
        }
        return v;
    }
    uint64_t tag_at(uint64_t addr) {
        const auto& tags = cpu().caches().ecache_tags;
        const auto it = tags.find(addr);
        // All ones stands for no tag, a value the masked tags in these tests cannot take. Using
        // find keeps the lookup from inserting an entry.
        return it == tags.end() ? ~uint64_t{0} : it->second;
    }
    // Neither 1 nor 2, so a first run that ends before the calls fails its checks; later runs in
    // the same test start from the previous results.
    uint32_t installed_ = 0;
    uint32_t verified_ = 0;
};

struct line_case {
    uint16_t model;
    uint64_t pa;
    uint64_t state;
    uint64_t data;
    uint64_t tag_addr;  // where the tag is kept
    uint64_t tag;
    uint64_t commit;  // address of the commit store
};

TEST_F(LineTest, InstallWritesTagStagingAndCommitPerModel) {
    constexpr uint64_t pa = 0x123456789c0;
    // For 0x14, pa shifted by 1 and masked is 0x468ac80000, and state 5 makes the tag
    // 0x468ac80005. The 0x15 case passes state 0xd to show that only its low three bits, 5, reach
    // the tag.
    const std::vector<line_case> cases = {
        // Tag shift 1, 2, 0 on the external-cache models; the state in bits 2:0 with 64-byte lines.
        {0x14, pa, 5, 0, pa & 0x7FFC0, ((pa << 1) & 0x1FFFFF80000) | 5, pa & 0x7FFC0},
        {0x15, pa, 0xd, 0x1234, pa & 0x7FFC0, ((pa << 2) & 0x1FFFFF80000) | 5, pa & 0x7FFC0},
        {0x18, pa, 2, ~uint64_t{0}, pa & 0x7FFC0, (pa & 0x1FFFFF80000) | 2, pa & 0x7FFC0},
        // Zelvan: the tag one place up in way 0 of the third-level cache.
        {0x19, pa, 3, 0x80, pa & 0x7FFFC0, ((pa << 1) & 0xFFFFF000000) | 3, pa & 0x7FFFE0},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model);
        use_board(c.model, 1);
        place(c.pa, c.state, c.data, c.state);
        EXPECT_EQ(installed_, 1u);
        EXPECT_EQ(verified_, 1u);
        EXPECT_EQ(tag_at(c.tag_addr), c.tag);
        // The first two doublewords' check bits sit above bit 9, those of the two fillers (0x10B)
        // below. Zero data is held to a literal, 0xE2 << 9 | 0x10B, rather than to the simulator's
        // own function.
        const uint64_t check =
            c.data == 0 ? 0x1C50B : (uint64_t{sim::ecc::check_bits(c.data, filler)} << 9) | 0x10B;
        EXPECT_EQ(staging(), (std::vector<uint64_t>{c.data, filler, filler, filler, check}));
        // The commit is the last write: verify_line only reads.
        const auto writes = cpu().internal_registers().recent_writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(),
                  (sim::asi_map::write_record{fw::asi::ecache_staging, c.commit, 0}));
    }
}

TEST_F(LineTest, StateOfA512ByteLineLandsInItsSubBlockAndIsNotVerified) {
    constexpr uint64_t pa = 0x401c0;  // offset 0x1C0 of its line: sub-block 7
    place(pa, 6, 0, 6, {9, 0x1FFFFF80000, 0x7FE00});
    // Each sub-block has three state bits, so number 7 starts at bit 21. The address part is
    // 0x401c0 << 1 masked to 0x80000.
    EXPECT_EQ(tag_at(pa & 0x7FE00), ((pa << 1) & 0x1FFFFF80000) | (6u << 21));
    // Only bits 2:0 are compared, whichever sub-block holds pa.
    EXPECT_EQ(verified_, 2u);
}

TEST_F(LineTest, VerifyComparesOnlyTheStateBits) {
    // The line holds 5: comparing with 4 fails, while 0xd matches because its low three bits are
    // also 5.
    place(0x2040, 5, 0, 4);
    EXPECT_EQ(verified_, 2u);
    place(0x2040, 5, 0, 0xd);
    EXPECT_EQ(verified_, 1u);
}

struct way_case {
    const char* name;
    int way;          // the way the line is in, -1 none
    uint64_t tag_pa;  // the physical address its tag names
    uint32_t result;
};

TEST_F(LineTest, ZelvanVerifySearchesTheFourWays) {
    constexpr uint64_t pa = 0x5a5a5a5a5c0;
    // The last case flips bit 24, which is above the index bits but inside the tag, so the lookup
    // reaches the same line and must reject it by its tag.
    const std::vector<way_case> cases = {
        {"way 3 only", 3, pa, 1},
        {"way 1", 1, pa, 1},
        {"absent from all ways", -1, pa, 2},
        {"another address in way 2", 2, pa ^ 0x1000000, 2},
    };
    for (const way_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each case: a tag left from an earlier way would make the absent case
        // succeed.
        use_board(0x19, 1);
        if (c.way >= 0) {
            // Planted by hand in the chosen way, whose number starts at bit 23: way 3 of this
            // address is key 0x1a5a5c0.
            cpu().caches().ecache_tags[(pa & 0x7FFFC0) | (uint64_t(c.way) << 23)] =
                ((c.tag_pa << 1) & 0xFFFFF000000) | 4;
        }
        uint32_t rc = 0;
        body = [&] { rc = fw::verify_line(pa, 4); };
        run_body();
        EXPECT_EQ(rc, c.result);
    }
}

struct select_case {
    uint16_t model;
    uint32_t shift;
    bool late_from_control;  // the late-select bit is read from 0x75
    bool late_from_aux;      // from 0x73
};

TEST_F(CacheTlbTest, TagShiftAndLateSelectPerModel) {
    for (const select_case& c :
         {select_case{0x14, 1, false, false}, select_case{0x15, 2, true, false},
          select_case{0x18, 0, false, true}, select_case{0x19, 0, false, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model);
        use_board(c.model, 1);
        // 0x19 answers 0 although install_line keeps its third-level tag one place up.
        EXPECT_EQ(run(fw::phyAddrShift), c.shift);
        EXPECT_EQ(run(fw::isEcacheLateSelect), 0u);
        // With every control bit set, only 0x15 may answer 1.
        set_internal(fw::asi::ecache_control, 0, ~uint64_t{0});
        EXPECT_EQ(run(fw::isEcacheLateSelect), c.late_from_control ? 1u : 0u);
        // Now the control register has all bits but 24 and the other register has bit 24 alone.
        // 0x15 must fall back to 0, which pins down the bit it reads, and 0x18 must turn to 1.
        set_internal(fw::asi::ecache_control, 0, ~(uint64_t{1} << 24));
        set_internal(fw::asi::ecache_aux, 0, uint64_t{1} << 24);
        EXPECT_EQ(run(fw::isEcacheLateSelect), c.late_from_aux ? 1u : 0u);
    }
}

}  // namespace
}  // namespace fwtest
