// The SRAM builder: the directory the firmware walks, and the areas it finds through it.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sc/sram_layout.h"

namespace {

using testing::ElementsAreArray;

// Big-endian word of the SRAM image.
uint64_t word(const sc::sram_layout& l, uint32_t off, unsigned width) {
    // Each round moves the earlier bytes up by eight bits, so the lowest address ends up most
    // significant: bytes 01 00 read with width 2 give 0x100. The bounds-checked at() throws for an
    // offset past the image, so a bad offset fails the test instead of reading stray memory. Width
    // must not exceed 8, or the leading bytes are shifted out.
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v = (v << 8) | l.bytes.at(off + i);
    }
    return v;
}

std::string key_at(const sc::sram_layout& l, uint32_t off) {
    // A key field is eight bytes wide. strnlen stops at the first NUL or after eight characters,
    // so a field filled to the end is not read into the size word that follows it.
    const char* p = reinterpret_cast<const char*>(&l.bytes.at(off));
    return std::string(p, strnlen(p, 8));
}

// One decoded 16-byte entry: the key at +0, a 4-byte size at +8 and a 4-byte offset at +12.
// directory() fills it positionally, so the member order matters.
struct dir_entry {
    std::string key;
    uint32_t size;
    uint32_t offset;
};

// The directory as the firmware reads it: entries 0 to N inclusive.
std::vector<dir_entry> directory(const sc::sram_layout& l) {
    std::vector<dir_entry> out;
    // The word at 0x0c is the index of the last entry, not a count, hence the <= below: a value of
    // 2 yields three entries, at 0x10, 0x20 and 0x30.
    const uint32_t n = static_cast<uint32_t>(word(l, 0x0c, 4));
    for (uint32_t i = 0; i <= n; ++i) {
        const uint32_t e = 0x10 + 16 * i;
        out.push_back({key_at(l, e), static_cast<uint32_t>(word(l, e + 8, 4)),
                       static_cast<uint32_t>(word(l, e + 12, 4))});
    }
    return out;
}

// Builds a minimal board on node 5 with one processor per index, kept in the order given. Bit 0 of
// an index selects the chip and bit 1 the core, so 0 and 2 share a chip, as do 1 and 3.
sc::board_desc board_of(uint8_t platform, const std::vector<unsigned>& indices) {
    sc::board_desc b;
    b.name = "test";
    b.image = "torvel_exp";
    b.platform = platform;
    b.node = 5;
    for (unsigned i : indices) {
        // The third value is the processor's aid: indices 0, 1, 2 and 3 give 0xa8, 0xa9, 0x2a8 and
        // 0x2a9. The two cores of a chip thus differ only by 0x200 and keep the same low bits.
        b.processors.push_back({i, 0x19, static_cast<uint16_t>(0xa8 + (i & 1) + (i & 2) * 0x100)});
    }
    b.memory.push_back({0, 256u << 20, 0});  // chip 0's bank
    return b;
}

// The keys a board must have, in directory order.
std::vector<std::string> expected_keys(uint8_t platform, const std::vector<unsigned>& indices) {
    // Rows are processor indices, columns the order of a processor's areas in the directory. The
    // names are spelled out because they follow no single pattern: the second cores use P0C1 and
    // P1C1, yet their XIR command keys keep the plain index. The last column must stay last, since
    // it is cut off for platforms other than 3.
    static const char* per_cpu[4][8] = {
        {"CPU0DCB", "CPU0CON", "CPU0STK", "PST0MBX", "XIR0CMD", "CPU0XIR", "CPU0DBG", "CPU0XCO"},
        {"CPU1DCB", "CPU1CON", "CPU1STK", "PST1MBX", "XIR1CMD", "CPU1XIR", "CPU1DBG", "CPU1XCO"},
        {"P0C1DCB", "P0C1CON", "P0C1STK", "P0C1MBX", "XIR2CMD", "P0C1XIR", "P0C1DBG", "P0C1XCO"},
        {"P1C1DCB", "P1C1CON", "P1C1STK", "P1C1MBX", "XIR3CMD", "P1C1XIR", "P1C1DBG", "P1C1XCO"},
    };
    std::vector<std::string> keys;
    for (unsigned i : indices) {
        keys.insert(keys.end(), per_cpu[i], per_cpu[i] + (platform == 3 ? 8 : 7));
    }
    const auto has = [&](unsigned i) {
        return std::find(indices.begin(), indices.end(), i) != indices.end();
    };
    // Port descriptors belong to chips, not cores: indices {0, 2} add one PRT0SPD, and index 2
    // alone still adds it.
    if (has(0) || has(2)) {
        keys.push_back("PRT0SPD");
    }
    if (has(1) || has(3)) {
        keys.push_back("PRT1SPD");
    }
    if (platform == 3) {
        keys.push_back("TDRLLDD");
    } else {
        keys.push_back("CPUBSPD");
        keys.push_back("BDSLCIN");
    }
    keys.push_back("DLDBUFR");
    return keys;
}

struct layout_case {
    uint8_t platform;
    std::vector<unsigned> indices;
};

std::vector<layout_case> every_board_shape() {
    std::vector<layout_case> out;
    for (uint8_t platform = 1; platform <= 3; ++platform) {
        // Masks 1 to 15 give each non-empty subset of the four indices, in ascending order; mask 5
        // becomes {0, 2}. Mask 0 is left out because it would be a board without processors. With
        // three platforms this makes 45 cases.
        for (unsigned mask = 1; mask < 16; ++mask) {
            std::vector<unsigned> idx;
            for (unsigned i = 0; i < 4; ++i) {
                if (mask & (1u << i)) {
                    idx.push_back(i);
                }
            }
            out.push_back({platform, idx});
        }
    }
    return out;
}

class SramDirectory : public testing::TestWithParam<layout_case> {};

TEST_P(SramDirectory, KeysInOrderAndAreasDisjointInsideTheSram) {
    const auto& c = GetParam();
    const auto l = sc::build_sram(board_of(c.platform, c.indices));
    ASSERT_EQ(l.bytes.size(), sc::sram_size);
    // The explicit length of 8 keeps the trailing NUL in both strings. Built without it, the
    // expected string would stop at seven characters and the comparison would fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.bytes.data()), 8),
              std::string("TOCSRAM\0", 8));

    const auto dir = directory(l);
    std::vector<std::string> keys;
    keys.reserve(dir.size());
    for (const auto& e : dir) {
        keys.push_back(e.key);
    }
    EXPECT_THAT(keys, ElementsAreArray(expected_keys(c.platform, c.indices)));
    ASSERT_EQ(dir.size(), l.areas.size());

    // The directory's order says nothing about where areas lie, so a copy is sorted by offset.
    // After that, comparing each area with the end of the one before it is enough to find any
    // overlap.
    auto sorted = dir;
    std::sort(sorted.begin(), sorted.end(),
              [](const dir_entry& a, const dir_entry& b) { return a.offset < b.offset; });
    uint32_t end = 0x10 + 16 * static_cast<uint32_t>(dir.size());  // the directory itself
    for (const auto& e : sorted) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(e.offset % 0x40, 0u);
        EXPECT_GE(e.offset, end) << "overlaps the area before it";
        EXPECT_GT(e.size, 0u);
        // The sum is widened to 64 bits so that it cannot wrap: offset 0xffffffc0 with size 0x80
        // would come out as 0x40 in 32 bits and pass.
        EXPECT_LE(uint64_t{e.offset} + e.size, sc::sram_size);
        end = e.offset + e.size;
        // The builder's own area list must agree with the bytes it wrote, since callers use find()
        // and address() while the firmware reads the directory.
        const sc::sram_area* a = l.find(e.key);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->offset, e.offset);
        EXPECT_EQ(a->size, e.size);
        EXPECT_EQ(l.address(e.key), sc::sram_base + e.offset);
    }
}

// A stack whose top were the firmware's default stack top (0x1f000) could not be told from a
// missing stack key, and one reaching over it would share that default stack.
TEST_P(SramDirectory, NoStackEndsAtOrSpansTheDefaultStackTop) {
    const auto& c = GetParam();
    const auto l = sc::build_sram(board_of(c.platform, c.indices));
    for (unsigned i : c.indices) {
        const sc::sram_area* s = l.find(sc::cpu_area_key(sc::cpu_area::stack, i));
        ASSERT_NE(s, nullptr);
        // An area from 0x1e000 of size 0x1000 ends exactly at 0x1f000 and is rejected. One that
        // starts at 0x1f000 lies wholly above the default top and passes.
        EXPECT_FALSE(s->offset < 0x1f000 && s->offset + s->size >= 0x1f000) << s->key;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryShape, SramDirectory, testing::ValuesIn(every_board_shape()),
                         [](const testing::TestParamInfo<layout_case>& i) {
                             // Test names must be unique and hold only letters, digits and
                             // underscores. Platform 2 with {0, 3} becomes platform2_cpu03.
                             std::string n = "platform" + std::to_string(i.param.platform) + "_cpu";
                             for (unsigned x : i.param.indices) {
                                 n += std::to_string(x);
                             }
                             return n;
                         });

TEST(SramAreas, SizesTheFirmwareNeeds) {
    // Platform 3 is needed here because the CPU0XCO and TDRLLDD areas exist only there.
    const auto l = sc::build_sram(board_of(3, {0, 1, 2, 3}));
    const struct {
        const char* key;
        uint32_t min;
    } needs[] = {
        {"CPU0DCB", 0xa0},       // the control block's fields end at 0xa0
        {"CPU0CON", 0x1040},     // header and a ring well above any one message
        {"CPU0XIR", 0xb10},      // saved-state record
        {"CPU0DBG", 0x740},      // the request entry's address at 0x738
        {"CPU0XCO", 32 * 0x28},  // a memory-controller record per port
        {"PRT0SPD", 0x70},      {"TDRLLDD", 0x17a8},  // slice records of structure version 2
        {"XIR0CMD", 0x0a},      {"DLDBUFR", 0x10000},
    };
    for (const auto& n : needs) {
        const sc::sram_area* a = l.find(n.key);
        ASSERT_NE(a, nullptr) << n.key;
        EXPECT_GE(a->size, n.min) << n.key;
    }
}

TEST(SramAreas, ConsoleRingsAreEmptyBehindTheirHeader) {
    const auto l = sc::build_sram(board_of(2, {0, 1, 2, 3}));
    for (unsigned i = 0; i < 4; ++i) {
        const sc::sram_area* con = l.find(sc::cpu_area_key(sc::cpu_area::console, i));
        ASSERT_NE(con, nullptr);
        // These four words count from the start of the console area, not of the SRAM: the ring
        // starts at 0x40, behind the header, and ends at the area's size. The last two words being
        // equal is what makes the ring empty.
        EXPECT_EQ(word(l, con->offset + 0x1c, 4), 0x40u);
        EXPECT_EQ(word(l, con->offset + 0x20, 4), con->size);
        EXPECT_EQ(word(l, con->offset + 0x24, 4), 0x40u);
        EXPECT_EQ(word(l, con->offset + 0x28, 4), 0x40u);
    }
}

TEST(SramAreas, MailboxDirectoryListsFiveMessagesInsideTheMailbox) {
    const auto l = sc::build_sram(board_of(2, {0, 3}));
    for (unsigned i : {0u, 3u}) {
        const sc::sram_area* m = l.find(sc::cpu_area_key(sc::cpu_area::mailbox, i));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(key_at(l, m->offset), "POSTMBX");
        EXPECT_EQ(word(l, m->offset + 8, 1), 1u);
        // As in the main directory this is the last index, so 4 means five entries. It is asserted
        // because the loop below reads all five.
        ASSERT_EQ(word(l, m->offset + 9, 1), 4u);
        const char* keys[] = {"MEMFAIL", "XCLFAIL", "ECHFAIL", "NVRINFO", "SSMINFO"};
        uint32_t next = m->offset + 0x60;  // messages follow the five-entry directory
        for (unsigned e = 0; e < 5; ++e) {
            const uint32_t ent = m->offset + 0x10 + 16 * e;
            EXPECT_EQ(key_at(l, ent), keys[e]);
            const uint32_t size = static_cast<uint32_t>(word(l, ent + 8, 4));
            const uint32_t off = static_cast<uint32_t>(word(l, ent + 12, 4));
            EXPECT_EQ(off % 8, 0u) << keys[e];
            // Message offsets count from the start of the SRAM, not of the mailbox. Gaps are
            // allowed, as alignment needs them: a 0xc2-byte message starting at 0xe8 would end at
            // 0x1aa, and the next could start no earlier than 0x1b0.
            EXPECT_GE(off, next) << keys[e];
            EXPECT_LE(off + size, m->offset + m->size) << keys[e];
            next = off + size;
        }
        // The sizes the firmware writes and checks against.
        EXPECT_EQ(word(l, m->offset + 0x10 + 8, 4), 0x88u);
        EXPECT_EQ(word(l, m->offset + 0x20 + 8, 4), 0xc2u);
        EXPECT_EQ(word(l, m->offset + 0x10 + 12, 4), m->offset + 0x60u);
    }
}

// Both cores of a chip resolve the same port descriptor key; it describes the chip.
TEST(SramAreas, PortDescriptorsDescribeTheChipOfBothCores) {
    const auto l = sc::build_sram(board_of(2, {0, 2, 1}));
    EXPECT_EQ(sc::port_descriptor_key(0), sc::port_descriptor_key(2));
    EXPECT_EQ(sc::port_descriptor_key(1), sc::port_descriptor_key(3));
    const uint32_t p0 = l.find("PRT0SPD")->offset;
    const uint32_t p1 = l.find("PRT1SPD")->offset;
    EXPECT_EQ(word(l, p0 + 0x05, 1), 1u);     // pstat good
    EXPECT_EQ(word(l, p0 + 0x06, 1), 0x15u);  // dual-core processor
    // The shift binds tighter than the mask, so this picks bits 47:32 of the eight-byte field,
    // where the model given by board_of() appears.
    EXPECT_EQ(word(l, p0 + 0x08, 8) >> 32 & 0xffff, 0x19u);
    EXPECT_EQ(word(l, p0 + 0x14, 1), 1u);  // first core present
    EXPECT_EQ(word(l, p0 + 0x29, 1), 1u);  // second core present
    EXPECT_EQ(word(l, p1 + 0x14, 1), 1u);
    EXPECT_EQ(word(l, p1 + 0x29, 1), 0u);  // chip 1 runs its first core only
    EXPECT_EQ(word(l, p0 + 0x17, 1), 1u);  // the board's memory is chip 0's bank 0
    EXPECT_EQ(word(l, p0 + 0x1c, 2), 256u);
    EXPECT_EQ(word(l, p1 + 0x1c, 2), 0u);
}

TEST(SramAreas, SingleCoreChipIsAPlainProcessor) {
    sc::board_desc b = board_of(1, {0});
    // Model 0x14 replaces the 0x19 set by board_of(), and the type byte then reads 1 instead of
    // 0x15.
    b.processors[0].model = 0x14;
    const auto l = sc::build_sram(b);
    EXPECT_EQ(word(l, l.find("PRT0SPD")->offset + 0x06, 1), 1u);
    EXPECT_EQ(l.find("PRT1SPD"), nullptr);
}

// The tandrel domain descriptor lists the board's cores in its slot's port records and its
// memory as the slot's slice.
TEST(SramAreas, DomainDescriptorListsTheBoardsCores) {
    sc::board_desc b = board_of(3, {0, 1, 2});
    // The node is changed together with the aids: 0x088 is 4 * 0x20 + 8, whereas board_of()
    // numbers its processors for node 5.
    b.node = 4;
    b.processors[0].aid = 0x088;  // slot-1 agent 0, first core
    b.processors[1].aid = 0x089;  // slot-1 agent 1
    b.processors[2].aid = 0x08c;  // agent 0's second core
    const auto l = sc::build_sram(b);
    const uint32_t ldd = l.find("TDRLLDD")->offset;
    EXPECT_EQ(word(l, ldd + 4, 1), 2u);
    // Slot records start at byte 6 and are 0x138 long, which is six port records of 0x34. Slot-1
    // agents 0 and 1 use records 4 and 5.
    const uint32_t slot = ldd + 6 + 4 * 0x138;
    EXPECT_EQ(word(l, slot + 4 * 0x34 + 0, 1), 0x15u);  // ptype of agent 0
    // Each core has its own nibble: 0x11 when both are present, 0x01 for the first alone.
    EXPECT_EQ(word(l, slot + 4 * 0x34 + 1, 1), 0x11u);  // both cores good
    EXPECT_EQ(word(l, slot + 4 * 0x34 + 0x10, 2), 0x19u);
    EXPECT_EQ(word(l, slot + 5 * 0x34 + 1, 1), 0x01u);  // agent 1: first core only
    EXPECT_EQ(word(l, slot + 0 * 0x34 + 0, 1), 0u);     // no slot-0 processors
    // Slices are 0x18 bytes each, indexed by node. Eighteen of them from 0x15f8 end at 0x17a8, the
    // minimum that SizesTheFirmwareNeeds asks of this area.
    const uint32_t slice = ldd + 0x15f8 + 4 * 0x18;
    EXPECT_EQ(word(l, slice + 1, 1), 1u);
    EXPECT_EQ(word(l, slice + 8, 8), 0u);
    EXPECT_EQ(word(l, slice + 0x10, 8), 256u << 20);
}

TEST(SramAreas, KeysOfTheFourProcessorIndices) {
    const std::vector<std::string> got{
        sc::cpu_area_key(sc::cpu_area::mailbox, 0),     sc::cpu_area_key(sc::cpu_area::mailbox, 1),
        sc::cpu_area_key(sc::cpu_area::mailbox, 2),     sc::cpu_area_key(sc::cpu_area::mailbox, 3),
        sc::cpu_area_key(sc::cpu_area::xir_command, 2), sc::cpu_area_key(sc::cpu_area::dcb, 3)};
    EXPECT_THAT(
        got, ElementsAreArray({"PST0MBX", "PST1MBX", "P0C1MBX", "P1C1MBX", "XIR2CMD", "P1C1DCB"}));
    // Index 3 is the last valid one; a larger index throws instead of producing a key that no
    // directory holds.
    EXPECT_THROW(sc::cpu_area_key(sc::cpu_area::dcb, 4), std::out_of_range);
}

TEST(SramAreas, LookupOfAMissingKey) {
    const auto l = sc::build_sram(board_of(2, {0}));
    // The first key is missing because the board has no processor 1, the second because platform 2
    // has no such area. find() reports absence with a null pointer, address() by throwing.
    EXPECT_EQ(l.find("CPU1DCB"), nullptr);
    EXPECT_EQ(l.find("CPU0XCO"), nullptr);
    EXPECT_THROW(l.address("CPU1DCB"), std::out_of_range);
}

}  // namespace
