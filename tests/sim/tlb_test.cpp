// The TLB model: organisation per model, data-in replacement, locked entries, demap, lookup, and
// the address spaces and faults through which the firmware reaches it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/sim/tlb.h"
#include "sim/harness.h"

namespace simtest {
namespace {

using sim::tlb;
using sim::tlb_slot;
namespace tte = sim::tte;

// The TLB model is tested in two ways: directly as an object, and through load and store
// instructions on a simulated board. In both, a translation is entered in two steps: the tag
// access register receives the virtual page and context, then a data write or data-in combines it
// with the physical page. The order matters, because the data step takes whatever tag was set
// last. Direct tests name a slot by part and index, where part 0 is the fully-associative one; the
// address spaces name it by a byte address, eight bytes per entry.
constexpr uint64_t size_4m = uint64_t{3} << tte::size_shift;
constexpr uint64_t size_512k = uint64_t{2} << tte::size_shift;
// An unlocked 4 MB page and an unlocked 8 KB page at physical `pa`.
uint64_t big_page(uint64_t pa) { return tte::valid | size_4m | pa | tte::cacheable_physical; }
// The size field stays zero, which means 8 KB. `pa` must be page aligned, or its low bits would
// land in the flag bits.
uint64_t small_page(uint64_t pa) { return tte::valid | pa | tte::cacheable_physical; }

// An empty slot compares as false, so a refused address fails the expectation without being
// dereferenced.
bool same(std::optional<tlb_slot> s, unsigned part, unsigned index) {
    return s && s->part == part && s->index == index;
}

// `parts` leaves out the fully-associative part, so the model reports one more. `set_entries`
// counts the entries of a whole part across its ways.
struct shape_case {
    uint16_t model;
    bool instruction;
    unsigned parts;        // set-associative parts
    unsigned set_entries;  // entries of each
};

TEST(TlbShapeTest, EachModelHasItsPartsAndNothingBeyondThem) {
    const std::vector<shape_case> cases = {
        {0x14, true, 1, 0x80},   {0x15, true, 1, 0x80},   {0x18, true, 1, 0x80},
        {0x19, true, 1, 0x200},  {0x14, false, 1, 0x200}, {0x15, false, 2, 0x200},
        {0x18, false, 2, 0x200}, {0x19, false, 2, 0x200},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << (c.instruction ? " I" : " D"));
        const tlb t(c.instruction ? sim::itlb_shape(c.model) : sim::dtlb_shape(c.model));
        ASSERT_EQ(t.parts(), 1 + c.parts);
        // 0x78 / 8 is index 15, the last fully-associative entry. 0x80 would be index 16, and 0x0c
        // is not a multiple of 8, so neither names a slot.
        EXPECT_TRUE(same(t.slot_at(0x78), 0, 15));
        EXPECT_FALSE(t.slot_at(0x80));
        EXPECT_FALSE(t.slot_at(0x0c));
        // With two parts of 0x200 entries, this is one stride plus 8 * 511 bytes above set_base.
        // The next address and the start of the following part must both be refused.
        const uint64_t last =
            tlb::set_base + tlb::set_stride * (c.parts - 1) + 8 * (c.set_entries - 1);
        EXPECT_TRUE(same(t.slot_at(last), c.parts, c.set_entries - 1));
        EXPECT_FALSE(t.slot_at(last + 8));
        EXPECT_FALSE(t.slot_at(tlb::set_base + tlb::set_stride * c.parts));
    }
}

class TlbTest : public testing::Test {
protected:
    // This data TLB has two set-associative parts, so the tests can address parts 0, 1 and 2. The
    // fixture is rebuilt for each test and starts empty.
    tlb t{sim::dtlb_shape(0x15)};

    // Entry `i` of the fully-associative part as a locked page through the data access space.
    void lock(unsigned i, uint64_t va) {
        // The tag has to be set before the write that consumes it. The page maps to the physical
        // address equal to `va`.
        t.tag_access = va;
        t.write({0, i}, big_page(va) | tte::locked);
    }
    // Gives the slot the replacement chose, or nothing when no candidate may be replaced.
    std::optional<tlb_slot> data_in(uint64_t va, uint64_t data) {
        t.tag_access = va;
        return t.data_in(data);
    }
};

TEST_F(TlbTest, DataInFillsInvalidUnlockedEntriesThenReplacesUnusedOnes) {
    lock(14, 0x7fff0000000);
    lock(15, 0x7fff0800000);
    // Entries 14 and 15 are locked, so the fills take 0 to 13 in order. The addresses are 4 MB
    // apart, so no two pages overlap.
    for (unsigned i = 0; i < 14; ++i) {
        EXPECT_TRUE(same(data_in(0x400000 * (i + 1), big_page(0)), 0, i)) << i;
    }
    // Every unlocked entry is used: the sweep clears the used bits and takes the first unlocked
    // entry; after that the next unused one.
    EXPECT_TRUE(same(data_in(0x10000000, big_page(0)), 0, 0));
    EXPECT_TRUE(same(data_in(0x10400000, big_page(0)), 0, 1));
    // A hit marks an entry used, so the replacement passes over it.
    ASSERT_TRUE(t.lookup(0x400000 * 3, 0));
    // 0x400000 * 3 is the page loaded into entry 2. After the hit that entry counts as used, so
    // the search goes from 1 straight to 3.
    EXPECT_TRUE(same(data_in(0x10800000, big_page(0)), 0, 3));
    EXPECT_EQ(t.entry({0, 14}).data, big_page(0x7fff0000000) | tte::locked);
    EXPECT_EQ(t.entry({0, 3}).tag, 0x10800000u);
}

TEST_F(TlbTest, DataInOfAnUnlocked8KPageGoesToItsSetInTheFirstSetAssociativePart) {
    const uint64_t va = 0x2000 * 5;
    // Page numbers 5, 261 and 517 share their low eight bits. The first two get entries 256 apart,
    // and the third lands on index 5 again, replacing the first.
    EXPECT_TRUE(same(data_in(va, small_page(0x8000)), 1, 5));
    EXPECT_TRUE(same(data_in(va + 0x2000 * 256, small_page(0xa000)), 1, 256 + 5));
    EXPECT_TRUE(same(data_in(va + 0x2000 * 512, small_page(0xc000)), 1, 5));
    // A locked 8 KB page and a large page stay in the fully-associative part.
    EXPECT_TRUE(same(data_in(va, small_page(0) | tte::locked), 0, 0));
    EXPECT_TRUE(same(data_in(va, big_page(0)), 0, 1));
}

TEST_F(TlbTest, DataInWithEveryCandidateLockedChangesNothing) {
    for (unsigned i = 0; i < tlb::full_entries; ++i) {
        lock(i, 0x400000 * i);
    }
    // A 4 MB page can only go to the fully-associative part, where all the entries are locked. The
    // loop below then shows that no tag was overwritten.
    EXPECT_FALSE(data_in(0x40000000, big_page(0x400000)));
    for (unsigned i = 0; i < tlb::full_entries; ++i) {
        EXPECT_EQ(t.entry({0, i}).tag, 0x400000u * i);
    }
}

struct lookup_case {
    const char* name;
    // Holds the page address with the context number in the low 13 bits: 0x400005 is page 0x400000
    // in context 5.
    uint64_t tag;
    uint64_t data;
    uint64_t va;
    uint64_t context;
    std::optional<uint64_t> pa;
};

TEST_F(TlbTest, LookupMatchesPageContextAndGlobalBit) {
    // The offset within the page passes through unchanged. For the 512 KB page, 0x87ff8 - 0x80000
    // = 0x7ff8, giving 0x1087ff8; 0x100000 is the first address past its end.
    const std::vector<lookup_case> cases = {
        {"4 MB page keeps the offset", 0x7fff0000000, big_page(0x7fff0000000), 0x7fff0123458, 0,
         0x7fff0123458},
        {"512 KB page", 0x80000, tte::valid | size_512k | 0x1080000, 0x87ff8, 0, 0x1087ff8},
        {"beyond the page", 0x80000, tte::valid | size_512k | 0x1080000, 0x100000, 0, std::nullopt},
        {"other context", 0x400005, big_page(0xc00000), 0x400010, 6, std::nullopt},
        {"own context", 0x400005, big_page(0xc00000), 0x400010, 5, 0xc00010},
        {"global entry in any context", 0x400005, big_page(0xc00000) | tte::global, 0x400010, 9,
         0xc00010},
        {"invalid entry", 0x400000, big_page(0xc00000) & ~tte::valid, 0x400010, 0, std::nullopt},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new TLB per row keeps an earlier row's entry from answering the lookup.
        tlb fresh{sim::dtlb_shape(0x15)};
        fresh.tag_access = c.tag;
        fresh.write({0, 2}, c.data);
        const auto hit = fresh.lookup(c.va, c.context);
        // Must be an ASSERT: `c.pa` is dereferenced below whenever there is a hit.
        ASSERT_EQ(hit.has_value(), c.pa.has_value());
        if (hit) {
            EXPECT_EQ(hit->pa, *c.pa);
            EXPECT_EQ(hit->data, c.data);
        }
    }
}

TEST_F(TlbTest, SetAssociativeEntryIsFoundOnlyInItsOwnSet) {
    t.tag_access = 0x2000 * 7;
    t.write({2, 7}, small_page(0x6000));
    // The tag register still holds page 7, so this entry matches the address but sits in a set the
    // lookup does not search.
    t.write({2, 8}, small_page(0x8000));  // tag of set 7 in set 8
    EXPECT_EQ(t.lookup(0x2000 * 7 + 4, 0)->pa, 0x6004u);
    t.write({2, 7}, 0);
    // The copy at index 8 is still valid, so a miss here shows that the set is chosen by the
    // address before tags are compared.
    EXPECT_FALSE(t.lookup(0x2000 * 7 + 4, 0));
}

TEST_F(TlbTest, DemapRemovesWhatItNamesAndDemapAllSparesLockedEntries) {
    t.primary_context = 3;
    t.secondary_context = 4;
    // Filling starts from an empty TLB, so the three data-in calls below land in entries 0, 1 and
    // 2, the numbers checked later. The locked page has context 0.
    lock(15, 0x7fff0000000);
    data_in(0x400003, big_page(0x400000));                // context 3
    data_in(0x800004, big_page(0x800000));                // context 4
    data_in(0xc00003, big_page(0xc00000) | tte::global);  // context 3, global
    t.entry({0, 5}).stuck = true;
    t.entry({0, 5}).data = big_page(0x1000000);
    const auto valid = [this](unsigned i) { return (t.entry({0, i}).data & tte::valid) != 0; };

    // Bits 5:4 of a demap address choose the context register (0 primary, 1 secondary, 2 nucleus)
    // and bits 7:6 the operation (0 page, 1 context, 2 all). Here context 4 and page 0x800000
    // match entry 1 alone.
    EXPECT_TRUE(t.demap(0x800000 | (1 << 4)));  // page, secondary context
    EXPECT_FALSE(valid(1));
    EXPECT_TRUE(valid(0));
    EXPECT_TRUE(t.demap(1 << 6));  // context, primary: the global entry stays
    EXPECT_FALSE(valid(0));
    EXPECT_TRUE(valid(2));
    EXPECT_TRUE(t.demap(2 << 6));  // all
    EXPECT_FALSE(valid(2));
    EXPECT_TRUE(valid(15));
    EXPECT_TRUE(valid(5));
    EXPECT_TRUE(t.demap(0x7fff0000000 | (2 << 4)));  // page, nucleus: locked entries go too
    EXPECT_FALSE(valid(15));
    EXPECT_TRUE(valid(5));
    // The value 3 is undefined in either field, and demap reports that by returning false.
    EXPECT_FALSE(t.demap(3 << 6));
    EXPECT_FALSE(t.demap(3 << 4));
}

// ---- Through the address spaces, on a processor.

using TlbSpaceTest = sim_test;

TEST_F(TlbSpaceTest, TagAccessDataAccessTagReadDataInAndDemap) {
    std::vector<uint64_t> seen;
    std::vector<uint32_t> traps;
    current().trap = [&](uint32_t tt) {
        traps.push_back(tt);
        // The two refused stores are skipped, so the body runs on to its end.
        return fw::trap_return::done;
    };
    current().body = [&](unsigned) {
        namespace A = fw::asi;
        fw::stxa(0x30, A::dmmu, 0x7fff0900000);
        fw::stxa(0x78, A::dtlb_data_access, 0xC00007FFF090004B);
        seen.push_back(fw::ldxa(0x78, A::dtlb_tag_read));
        seen.push_back(fw::ldxa(0x78, A::dtlb_data_access));
        fw::stxa(0x30, A::immu, 0x400000);
        // The instruction TLB is empty at this point, so data-in uses entry 0, which the reads
        // below address as 0.
        fw::stxa(0, A::itlb_data_in, big_page(0x800000));
        seen.push_back(fw::ldxa(0, A::itlb_tag_read));
        fw::stxa(0x400000, A::itlb_demap, 0);
        // Demap clears only the valid bit; the remaining data bits read back as written.
        seen.push_back(fw::ldxa(0, A::itlb_data_access));
        fw::stxa(0x20000 + 8 * 0x1ff, A::dtlb_data_access, 0);  // the last set entry: present
        fw::stxa(0x80, A::dtlb_data_access, 0);                 // no entry: a trap
        fw::stxa(0x78, A::dtlb_tag_read, 0);                    // tag read is read-only
    };
    sim::board b(config(0x14));
    run(b);
    EXPECT_EQ(seen, (std::vector<uint64_t>{0x7fff0900000, 0xC00007FFF090004B, 0x400000,
                                           big_page(0x800000) & ~tte::valid}));
    // Exactly two traps also shows that the store to the last set entry raised none.
    EXPECT_EQ(traps, (std::vector<uint32_t>{fw::tt::data_access_exception,
                                            fw::tt::data_access_exception}));
    EXPECT_EQ(b.cpu(0).dtlb().lookup(0x7fff0900010, 0)->pa, 0x7fff0900010u);
}

struct stuck_entry_case {
    const char* fault;
    bool instruction;
};

TEST_F(TlbSpaceTest, StuckEntryKeepsItsPageThroughWritesAndDemapAll) {
    for (const stuck_entry_case& c : {stuck_entry_case{"itlb-entry-stuck", true},
                                      stuck_entry_case{"dtlb-entry-stuck", false}}) {
        SCOPED_TRACE(c.fault);
        const uint32_t access =
            c.instruction ? fw::asi::itlb_data_access : fw::asi::dtlb_data_access;
        const uint32_t demap = c.instruction ? fw::asi::itlb_demap : fw::asi::dtlb_demap;
        uint64_t stuck = 0;
        // Starts nonzero, so the zero expected later can only come from the load in the body.
        uint64_t neighbour = 1;
        current().body = [&](unsigned) {
            fw::stxa(0x18, access, 0);
            fw::stxa(0x20, access, 0);
            // Entry 3 (0x18 / 8) is the stuck one and entry 4 its healthy neighbour. Both were
            // written with zero before this demap-all, so only the fault can leave entry 3 valid.
            fw::stxa(2 << 6, demap, 0);
            stuck = fw::ldxa(0x18, access);
            neighbour = fw::ldxa(0x20, access);
        };
        sim::board_config cfg = config(0x18);
        cfg.faults.push_back({c.fault, "3"});
        sim::board b(cfg);
        run(b);
        EXPECT_EQ(stuck, tte::valid | 0x6000 | tte::cacheable_physical);
        EXPECT_EQ(neighbour, 0u);
        tlb& t = c.instruction ? b.cpu(0).itlb() : b.cpu(0).dtlb();
        // The stuck page also translates, mapping 0x6010 to itself, so the fault reaches lookups
        // and not just diagnostic reads.
        EXPECT_EQ(t.lookup(0x6010, 0)->pa, 0x6010u);
    }
}

TEST_F(TlbSpaceTest, BadFaultArgumentsAreRefused) {
    // Entries run from 0 to 15, so "16" is the first number out of range; the others are not
    // unsigned numbers. The board's constructor refuses them before any code runs.
    for (const char* arg : {"16", "", "x", "-1"}) {
        sim::board_config cfg = config();
        cfg.faults.push_back({"itlb-entry-stuck", arg});
        EXPECT_THROW(sim::board b(cfg), std::invalid_argument) << arg;
    }
    sim::board_config cfg = config();
    // The argument is a bit number of a 64-bit register, so 63 is the highest.
    cfg.faults.push_back({"dcu-stuck-0", "64"});
    EXPECT_THROW(sim::board b(cfg), std::invalid_argument);
}

}  // namespace
}  // namespace simtest
