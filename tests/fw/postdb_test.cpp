// The debugger's management operations on a debugger area in SRAM: the address tables and their
// probe sequence, the instruction-breakpoint pattern and its exclusions, the ignored entry
// instructions, the trap watches and the data watchpoints. Expected slots, patterns and bits are
// worked out by hand from the table rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "postdb/postdb.h"

namespace fwtest {
namespace {

constexpr uint64_t area = sram + 0x8000;
// The range that the refusal tests compare byte by byte before and after an operation.
constexpr uint64_t area_size = 0x800;
constexpr uint64_t code = 0x100000;  // instruction words the tests place in memory

class Postdb : public fw_test {
protected:
    // Runs `ops` on the processor and returns what it gave.
    std::vector<int> run_ops(std::function<std::vector<int>()> ops) {
        static std::vector<int> got;
        // Without this, a run that ended before its assignment would return the results of the
        // previous call.
        got.clear();
        body = [ops] { got = ops(); };
        run_to_end();
        return got;
    }
    void put_word(uint64_t addr, uint32_t w) { write_be(addr, 4, w); }
    // Table entries are 8-byte addresses, and 0 marks an empty slot.
    uint64_t slot(uint64_t table, unsigned i) { return read_be(area + table + 8 * i, 8); }
    uint64_t field(uint64_t off) { return read_be(area + off, 8); }
};

// Clearing slot 0 alone would lose the other two addresses, because their probes start there and
// would stop at the empty slot. Deletion therefore rebuilds the table from what is left.
TEST_F(Postdb, ColligatingAddressesAreFoundBeforeAndAfterADeletion) {
    // 0x100, 0x200, 0x300 all start at slot 0 ((a >> 2) mod 64); their steps are 3, 5 and 7.
    const auto rc = run_ops([] {
        std::vector<int> r;
        for (uint64_t a : {0x100u, 0x200u, 0x300u}) {
            r.push_back(fw::postdb_set_srbp(area, a));
        }
        r.push_back(fw::postdb_del_srbp(area, 0x100));
        uint64_t s = 0;
        // The lookup takes the address of the table itself, where the set and delete calls take
        // the area. It returns 1 when the address is found and stores its slot. On a miss it
        // returns 0 and stores the free slot where the probe ended.
        r.push_back(fw::bplookup(area + fw::dbg::srbp_table, 0x200, &s));
        r.push_back(static_cast<int>(s));
        r.push_back(fw::bplookup(area + fw::dbg::srbp_table, 0x300, &s));
        r.push_back(static_cast<int>(s));
        r.push_back(fw::bplookup(area + fw::dbg::srbp_table, 0x100, &s));
        r.push_back(static_cast<int>(s));
        return r;
    });
    // After the deletion the rebuild puts 0x200 (old slot 5) into slot 0 and 0x300 (old slot
    // 7) past it at 0 + 7; 0x100 would now go to slot 3 (0 taken, 0 + 3 free).
    EXPECT_EQ(rc, (std::vector<int>{0, 0, 0, 0, 1, 0, 1, 7, 0, 3}));
    EXPECT_EQ(field(fw::dbg::srbp_count), 2u);
    EXPECT_EQ(slot(fw::dbg::srbp_table, 0), 0x200u);
    EXPECT_EQ(slot(fw::dbg::srbp_table, 7), 0x300u);
    // The old slot must be empty again, or 0x200 would stand in the table twice.
    EXPECT_EQ(slot(fw::dbg::srbp_table, 5), 0u);
}

// 0x100 takes slot 0. 0x200 finds it occupied and moves by its step to 0 + 5, and 0x300 moves to 0
// + 7. The steps are odd, so they share no factor with 64 and a probe can visit the whole table
// before it repeats.
TEST_F(Postdb, InsertionProbesPastOccupiedSlots) {
    const auto rc = run_ops([] {
        return std::vector<int>{fw::postdb_set_srbp(area, 0x100), fw::postdb_set_srbp(area, 0x200),
                                fw::postdb_set_srbp(area, 0x300)};
    });
    EXPECT_EQ(rc, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(slot(fw::dbg::srbp_table, 0), 0x100u);
    EXPECT_EQ(slot(fw::dbg::srbp_table, 5), 0x200u);
    EXPECT_EQ(slot(fw::dbg::srbp_table, 7), 0x300u);
}

TEST_F(Postdb, TheSixtyFourthAddressAndDuplicatesAreRefused) {
    const auto rc = run_ops([] {
        std::vector<int> r{fw::postdb_set_srbp(area, 4), fw::postdb_set_srbp(area, 4)};
        // Address 4 x i starts at slot i mod 64, so the addresses up to 63 x 4 fill slots 1 to 63
        // without a collision. The last one, 0x100, would start at slot 0, which is still empty:
        // it is refused by the count and not for want of a slot. The slot left empty lets a search
        // for an absent address end.
        for (uint64_t i = 2; i <= 64; ++i) {
            r.push_back(fw::postdb_set_srbp(area, i * 4));
        }
        return r;
    });
    // The index into the results equals i from the loop, because the two calls for address 4 fill
    // entries 0 and 1.
    ASSERT_EQ(rc.size(), 65u);
    EXPECT_EQ(rc[0], 0);
    EXPECT_EQ(rc[1], -1) << "the same address twice";
    for (size_t i = 2; i < 64; ++i) {
        EXPECT_EQ(rc[i], 0) << i;
    }
    EXPECT_EQ(rc[64], -1) << "the 64th address";
    EXPECT_EQ(field(fw::dbg::srbp_count), 63u);
}

// The SC may write anything into the area: a count past the table or a table without an empty
// slot refuses every insertion and changes no byte.
TEST_F(Postdb, CountsAndTablesTheScCorruptedRefuseInsertion) {
    struct corrupt_case {
        const char* what;
        uint64_t count_field;
        uint64_t count;
        bool fill_table;
    };
    const corrupt_case cases[] = {
        {"breakpoint count 64", fw::dbg::ibp_count, 64, false},
        {"breakpoint count all ones", fw::dbg::ibp_count, ~uint64_t{0}, false},
        {"save/restore count 1000", fw::dbg::srbp_count, 1000, false},
        {"ignore count 63", fw::dbg::ignore_count, 63, false},
        {"save/restore table full with count 0", fw::dbg::srbp_count, 0, true},
    };
    for (const corrupt_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new board for each case keeps one corruption from reaching the next.
        use_board(0x14, 1);
        // postdb_ignore_bp accepts only an address that holds this word. With it in place, the
        // refusal can come only from the corrupted count.
        put_word(code, fw::dbg::entry_word);
        write_be(area + c.count_field, 8, c.count);
        if (c.fill_table) {
            for (unsigned i = 0; i < 64; ++i) {
                // Entry i lies in its own starting slot, since 0x10000 >> 2 is a multiple of 64.
                // The address inserted later, 0x4000, is not among them, so it is no duplicate:
                // the probe finds no empty slot and must give up by itself, although the count
                // says 0.
                write_be(area + fw::dbg::srbp_table + 8 * i, 8, 0x10000 + 4 * i);
            }
        }
        // Taken after the corruption is written, so the comparison shows only what the refused
        // call changed.
        const std::vector<uint8_t> before = read(area, area_size);
        const uint64_t which = c.count_field;
        const auto rc = run_ops([which] {
            if (which == fw::dbg::ibp_count) {
                return std::vector<int>{fw::postdb_set_vemtraiii_ibp(area, code)};
            }
            if (which == fw::dbg::ignore_count) {
                return std::vector<int>{fw::postdb_ignore_bp(area, code)};
            }
            return std::vector<int>{fw::postdb_set_srbp(area, 0x4000)};
        });
        EXPECT_EQ(rc, std::vector<int>{-1});
        EXPECT_EQ(first_change(before, read(area, area_size)), no_change);
    }
}

// 0 is the mark of an empty slot, so storing it would raise the count without adding a findable
// entry, and deleting it would match any empty slot. The last call deletes an address that was
// never set.
TEST_F(Postdb, AddressZeroIsNeverAnEntry) {
    const auto rc = run_ops([] {
        return std::vector<int>{fw::postdb_set_srbp(area, 0), fw::postdb_del_srbp(area, 0),
                                fw::postdb_del_srbp(area, 0x40)};
    });
    EXPECT_EQ(rc, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(field(fw::dbg::srbp_count), 0u);
}

TEST_F(Postdb, BreakpointPatternOverTheTablesWords) {
    put_word(code, 0x9de3bf40);
    put_word(code + 4, 0x9de3bf50);
    const auto rc = run_ops([] {
        std::vector<int> r;
        r.push_back(fw::postdb_set_vemtraiii_ibp(area, code));
        // The upper half of the pattern is the mask and the lower half the value to match. It is
        // read here, between the two insertions, because the second one changes it. The cast turns
        // 0xffffffff into -1, and the check below casts it back.
        r.push_back(static_cast<int>(fw::ldxa(area + fw::dbg::ibp_value, fw::asi::phys_io) >> 32));
        r.push_back(fw::postdb_set_vemtraiii_ibp(area, code + 4));
        return r;
    });
    EXPECT_EQ(rc[0], 0);
    EXPECT_EQ(static_cast<uint32_t>(rc[1]), 0xffffffffu);
    EXPECT_EQ(rc[2], 0);
    // The two words differ in bit 4 only: mask = AND | ~OR.
    EXPECT_EQ(field(fw::dbg::ibp_value), 0xffffffef9de3bf40u);
    EXPECT_EQ(field(fw::dbg::ibp_count), 2u);
}

// A pattern cannot be narrowed from its own bits, since the mask no longer tells which word had
// bit 4 set. It has to be worked out again from the words still listed: 0x9de3bf50 alone gives
// back the full mask. With no word left, mask and value are both 0.
TEST_F(Postdb, DeletingNarrowsThePatternAndTheLastClearsIt) {
    put_word(code, 0x9de3bf40);
    put_word(code + 4, 0x9de3bf50);
    // Kept outside the result list, whose int entries cannot hold the 64-bit pattern.
    static uint64_t after_one = 0;
    const auto rc = run_ops([] {
        std::vector<int> r{fw::postdb_set_vemtraiii_ibp(area, code),
                           fw::postdb_set_vemtraiii_ibp(area, code + 4),
                           fw::postdb_del_vemtraiii_ibp(area, code)};
        after_one = fw::ldxa(area + fw::dbg::ibp_value, fw::asi::phys_io);
        r.push_back(fw::postdb_del_vemtraiii_ibp(area, code + 4));
        r.push_back(fw::postdb_del_vemtraiii_ibp(area, code + 4));
        return r;
    });
    EXPECT_EQ(rc, (std::vector<int>{0, 0, 0, 0, -1}));
    EXPECT_EQ(after_one, 0xffffffff9de3bf50u);
    EXPECT_EQ(field(fw::dbg::ibp_value), 0u);
    EXPECT_EQ(field(fw::dbg::ibp_count), 0u);
}

TEST_F(Postdb, PatternsThatCouldMatchAnExcludedInstructionAreRefused) {
    struct pattern_case {
        const char* what;
        std::vector<uint32_t> words;  // the last one is refused
    };
    // Complementary words have AND 0 and OR all ones, so the mask is 0 and would match any
    // instruction. In the last row the first word is retry with bit 0 flipped, which is accepted
    // alone. Together with done it gives mask 0xfdfffffe and value 0x81f00000, and retry & mask is
    // 0x81f00000 too, so the pattern would cover both excluded instructions.
    const pattern_case cases[] = {
        {"complementary words leave no mask", {0x12345678, 0xedcba987}},
        {"ba,a", {0x30800004}},
        {"bne,a,pt %icc", {0x32680003}},
        {"brz,a", {0x22c80002}},
        {"fba,a", {0x31800004}},
        {"retry", {0x83f00000}},
        {"done", {0x81f00000}},
        {"membar #Sync", {0x8143e040}},
        {"done after retry: the pattern covers both", {0x83f00000 ^ 0x00000001, 0x81f00000}},
    };
    for (const pattern_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_board(0x14, 1);
        for (size_t i = 0; i < c.words.size(); ++i) {
            put_word(code + 4 * i, c.words[i]);
        }
        const size_t n = c.words.size();
        const auto rc = run_ops([n] {
            std::vector<int> r;
            for (size_t i = 0; i < n; ++i) {
                r.push_back(fw::postdb_set_vemtraiii_ibp(area, code + 4 * i));
            }
            return r;
        });
        ASSERT_EQ(rc.size(), n);
        EXPECT_EQ(rc.back(), -1);
        // Shows that the earlier words were accepted, which the check of the last result alone
        // would not, and that the refused one was not counted.
        EXPECT_EQ(field(fw::dbg::ibp_count), n - 1);
    }
}

// An address is refused if its word is not the entry instruction or if it is ignored already.
// Enabling removes it from the table, so a second enable finds nothing and fails.
TEST_F(Postdb, IgnoredEntryInstructions) {
    put_word(code, fw::dbg::entry_word);
    put_word(code + 4, 0x01000000);
    const auto rc = run_ops([] {
        return std::vector<int>{
            fw::postdb_ignore_bp(area, code + 4), fw::postdb_ignore_bp(area, code),
            fw::postdb_ignore_bp(area, code),     fw::postdb_enable_bp(area, code),
            fw::postdb_enable_bp(area, code),
        };
    });
    EXPECT_EQ(rc, (std::vector<int>{-1, 0, -1, 0, -1}));
    EXPECT_EQ(field(fw::dbg::ignore_count), 0u);
}

TEST_F(Postdb, TrapWatchTypesAndLevels) {
    struct watch_case {
        uint32_t type;
        // Bit 0 asks for a watch at trap level 1 and bit 1 at level 2. At least one must be set,
        // and a type can be allowed at one level only: 0x105 is accepted with 1 and refused with
        // 2.
        uint32_t levels;
        int rc;
        uint64_t word;  // bitmap word offset (bytes) of the type when it is set
        uint64_t bit;
    };
    // 0x3f is no type the hardware traps with (not in the watchable list), so it is refused;
    // the last bit of a word shows with the trap instruction 0x13f.
    const watch_case cases[] = {
        {0x84, 1, -1, 0, 0},    {0xfc, 1, -1, 0, 0},     {0x105, 2, -1, 0, 0},
        {0x105, 1, 0, 0x20, 5}, {0x63, 1, 0, 8, 35},     {0x64, 1, -1, 0, 0},
        {0x3f, 1, -1, 0, 0},    {0x13f, 1, 0, 0x20, 63}, {0x40, 1, 0, 8, 0},
        {0x0a, 1, 0, 0, 10},    {0x17f, 1, 0, 0x28, 63}, {0x180, 1, -1, 0, 0},
        {0xffff, 3, -1, 0, 0},  {0x32, 0, -1, 0, 0},     {0x4f, 2, 0, 8, 15},
        {0x1000, 1, -1, 0, 0},
    };
    for (const watch_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type << " levels " << c.levels);
        use_board(0x14, 1);
        const uint32_t type = c.type;
        const uint32_t levels = c.levels;
        const std::vector<uint8_t> before = read(area, area_size);
        const auto rc = run_ops([type, levels] {
            return std::vector<int>{fw::postdb_set_trap_watch(area, type, levels)};
        });
        EXPECT_EQ(rc, std::vector<int>{c.rc});
        if (c.rc != 0) {
            EXPECT_EQ(first_change(before, read(area, area_size)), no_change);
            continue;
        }
        const uint64_t tl1 = field(fw::dbg::trap_watch_tl1 + c.word);
        const uint64_t tl2 = field(fw::dbg::trap_watch_tl2 + c.word);
        // The level that was not asked for must stay 0. The constant is 64 bits wide because the
        // bit number goes up to 63.
        EXPECT_EQ(tl1, (c.levels & 1) != 0 ? uint64_t{1} << c.bit : 0);
        EXPECT_EQ(tl2, (c.levels & 2) != 0 ? uint64_t{1} << c.bit : 0);
    }
}

// Deleting succeeds if at least one of the levels named is watched: asking for both levels removes
// the watch set at level 1, while asking for level 2 alone fails and leaves it in place.
TEST_F(Postdb, DeletingTrapWatches) {
    const auto rc = run_ops([] {
        return std::vector<int>{
            fw::postdb_del_trap_watch(area, 0x32, 3),  // not watched
            fw::postdb_set_trap_watch(area, 0x32, 1),
            fw::postdb_del_trap_watch(area, 0x32, 2),  // watched at level 1 only
            fw::postdb_del_trap_watch(area, 0x32, 3),
            fw::postdb_del_trap_watch(area, 0x32, 1),
            fw::postdb_del_trap_watch(area, 0x400, 3),
        };
    });
    EXPECT_EQ(rc, (std::vector<int>{-1, 0, -1, 0, -1, -1}));
    EXPECT_EQ(field(fw::dbg::trap_watch_tl1), 0u);
}

// The second argument picks the watchpoint, 0 for the virtual and 1 for the physical address, and
// the two are independent. Then come the address, the byte mask and the enables. A watchpoint that
// is set cannot be overwritten: 0x3000 is refused until the one at 0x2008 has been deleted.
TEST_F(Postdb, DataWatchpoints) {
    const auto rc = run_ops([] {
        return std::vector<int>{
            fw::postdb_set_vemtra_wpt(area, 0, 0x2000, 0xff, 0),   // no enable
            fw::postdb_set_vemtra_wpt(area, 0, 0x2000, 0, 3),      // no byte
            fw::postdb_set_vemtra_wpt(area, 0, 0x2000, 0x100, 3),  // the mask is 8 bits
            fw::postdb_del_vemtra_wpt(area, 0),                    // not set
            fw::postdb_set_vemtra_wpt(area, 0, 0x2008, 0xf0, 2),
            fw::postdb_set_vemtra_wpt(area, 0, 0x3000, 0xff, 1),  // set already
            fw::postdb_set_vemtra_wpt(area, 1, 0x4000, 0x01, 1),  // the physical one is free
            fw::postdb_del_vemtra_wpt(area, 0),
            fw::postdb_set_vemtra_wpt(area, 0, 0x3000, 0x0f, 1),
            fw::postdb_single_step(area),
        };
    });
    EXPECT_EQ(rc, (std::vector<int>{-1, -1, -1, -1, 0, -1, 0, 0, 0, -1}));
    EXPECT_EQ(field(fw::dbg::va_watch), 0x3000u);
    // After the 8-byte address come the enables in byte 8 and the byte mask in byte 9. The values
    // are those of the last accepted call, so nothing of 0x2008, 0xf0 and 2 remains.
    EXPECT_EQ(read_be(area + fw::dbg::va_watch + 8, 1), 1u);
    EXPECT_EQ(read_be(area + fw::dbg::va_watch + 9, 1), 0x0fu);
    EXPECT_EQ(field(fw::dbg::pa_watch), 0x4000u);
    EXPECT_EQ(read_be(area + fw::dbg::pa_watch + 8, 1), 1u);
    EXPECT_EQ(read_be(area + fw::dbg::pa_watch + 9, 1), 0x01u);
}

TEST_F(Postdb, DeletingAWatchpointKeepsItsAddressAndEnables) {
    run_ops([] {
        return std::vector<int>{fw::postdb_set_vemtra_wpt(area, 1, 0x5000, 0x80, 3),
                                fw::postdb_del_vemtra_wpt(area, 1)};
    });
    EXPECT_EQ(field(fw::dbg::pa_watch), 0x5000u);
    EXPECT_EQ(read_be(area + fw::dbg::pa_watch + 8, 1), 3u);
    // Deletion clears the byte mask alone. As a mask of 0 is refused when setting, 0 here can
    // stand for a free watchpoint, even though the old address and enables are still in the
    // record.
    EXPECT_EQ(read_be(area + fw::dbg::pa_watch + 9, 1), 0u);
}

}  // namespace
}  // namespace fwtest
