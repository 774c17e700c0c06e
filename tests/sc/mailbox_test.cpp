// The SC's reading of the failure messages in a processor's mailbox area: the messages at the
// places the SC's own layout gives them, the texts the run shows, and directories, offsets,
// sizes and counts that would take the reading past the area or a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sc/big_endian.h"
#include "sc/board.h"
#include "sc/mailbox.h"
#include "sc/sram_layout.h"

namespace {

constexpr uint32_t area_offset = 0x6000;  // where the area lies in the SRAM
constexpr uint32_t area_size = 0x200;

// An area as the SC lays one out: "POSTMBX", last index, entries, messages.
struct area_bytes {
    // The zero fill also supplies the NUL after each key, since key() copies only the characters.
    std::vector<uint8_t> b = std::vector<uint8_t>(area_size, 0);

    area_bytes() {
        key(0, "POSTMBX");
        b[8] = 1;
    }
    void key(uint32_t at, const std::string& k) { std::copy(k.begin(), k.end(), b.begin() + at); }
    // Writes a 16-byte directory entry, so entry 1 starts at 0x20. The offset stored is relative
    // to the SRAM, not to the area. Byte 9 holds the last index and is only ever raised here; a
    // second call for the same index replaces the entry, which the bad cases below rely on.
    void entry(unsigned i, const std::string& k, uint32_t size, uint32_t sram_offset) {
        const uint32_t e = 0x10 + 16 * i;
        key(e, k);
        sc::store_be(&b[e + 8], 4, size);
        sc::store_be(&b[e + 12], 4, sram_offset);
        b[9] = static_cast<uint8_t>(std::max<unsigned>(b[9], i));
    }
    void put(uint32_t at, unsigned width, uint64_t v) { sc::store_be(&b[at], width, v); }
};

// A "MEMFAIL" entry at message offset `msg` (area-relative), index i.
void memfail_entry(area_bytes& a, uint32_t msg, unsigned i, const std::string& kind, uint8_t bank,
                   uint8_t dimm, uint8_t dq, uint8_t dram, uint32_t j, uint64_t afsr,
                   uint16_t aid) {
    // The message has an 8-byte header with the count in its first byte, then entries of 0x20
    // bytes: entry 1 of the message at 0x60 starts at 0x88.
    const uint32_t e = msg + 8 + 0x20 * i;
    a.key(e, kind);
    a.put(e + 8, 1, bank);
    a.put(e + 9, 1, dimm);
    a.put(e + 10, 1, dq);
    a.put(e + 11, 1, dram);
    a.put(e + 12, 4, j);
    a.put(e + 16, 8, afsr);
    a.put(e + 24, 2, aid);
}

TEST(Mailbox, ReadsBothMessagesAndDescribesThem) {
    area_bytes a;
    // The size 0x88 is the header and four entries, 8 + 4 * 0x20, so this message ends at 0xe8,
    // where the next one begins.
    a.entry(0, "MEMFAIL", 0x88, area_offset + 0x60);
    a.entry(1, "ECHFAIL", 0x0c, area_offset + 0xe8);
    a.put(0x60, 1, 2);
    memfail_entry(a, 0x60, 0, "ECC", 0, 0, 136, 3, 13300, 0x200000003b, 0x0a8);
    memfail_entry(a, 0x60, 1, "UECC", 1, 0, 0, 0, 13301, 0x400000000, 0x0a9);
    // Here the count is byte 0, the side of the first entry byte 1, and its J number the four
    // bytes at offset 4.
    a.put(0xe8, 1, 1);
    a.put(0xe9, 1, 1);
    a.put(0xec, 4, 4300);
    const sc::mailbox_failures f = sc::parse_mailbox(a.b, area_offset);
    ASSERT_EQ(f.memory.size(), 2u);
    ASSERT_EQ(f.ecache.size(), 1u);
    EXPECT_EQ(sc::describe(f.memory[0]),
              "failing part: DIMM J13300 (ECC, agent 0x0a8 logical bank 0 DIMM 0, DQ136, DRAM 3, "
              "AFSR 0x200000003b)");
    // An uncorrectable failure names no single DIMM position, DQ or DRAM, so the text leaves those
    // fields out although the entry holds them.
    EXPECT_EQ(sc::describe(f.memory[1]),
              "failing part: DIMM J13301 (uncorrectable, agent 0x0a9 logical bank 1, AFSR "
              "0x400000000)");
    EXPECT_EQ(sc::describe(f.ecache[0]), "failing part: E$ module J4300 (side 1)");
}

TEST(Mailbox, NothingIsTrustedPastTheAreaOrTheMessage) {
    // The edit is applied to a good area, and the two numbers are the failures that must still be
    // read. One bad message must not cost the other its entries.
    struct bad_case {
        const char* why;
        std::function<void(area_bytes&)> edit;
        size_t memory;
        size_t ecache;
    };
    const auto good = [](area_bytes& a) {
        a.entry(0, "MEMFAIL", 0x88, area_offset + 0x60);
        a.entry(1, "ECHFAIL", 0x0c, area_offset + 0xe8);
        a.put(0x60, 1, 1);
        memfail_entry(a, 0x60, 0, "ECC", 0, 0, 136, 3, 13300, 1, 0);
        a.put(0xe8, 1, 2);
    };
    // The sizes set the limits: 0x88 holds four MEMFAIL entries whatever the count says, and 0x87
    // is refused outright. An ECHFAIL takes 4 bytes plus 4 for each entry, so 0x0c holds two, 8
    // holds one and 7 none. The message at 0x200 - 0x80 would end at 0x208, past the area. The
    // offset 0xfffffff0 plus 0x88 wraps to 0x78 in 32 bits, so a plain check of the sum would let
    // it through.
    const std::vector<bad_case> cases = {
        {"as laid out", [](area_bytes&) {}, 1, 2},
        {"a count of 255 reads four entries", [](area_bytes& a) { a.put(0x60, 1, 0xff); }, 4, 2},
        {"an ECHFAIL count of 200 reads two", [](area_bytes& a) { a.put(0xe8, 1, 200); }, 1, 2},
        {"an ECHFAIL of 8 bytes holds one entry",
         [](area_bytes& a) { a.entry(1, "ECHFAIL", 0x08, area_offset + 0xe8); }, 1, 1},
        {"an ECHFAIL of 7 bytes holds none",
         [](area_bytes& a) { a.entry(1, "ECHFAIL", 0x07, area_offset + 0xe8); }, 1, 0},
        {"a MEMFAIL too small for its entries",
         [](area_bytes& a) { a.entry(0, "MEMFAIL", 0x87, area_offset + 0x60); }, 0, 2},
        {"a message running past the area",
         [](area_bytes& a) { a.entry(0, "MEMFAIL", 0x88, area_offset + area_size - 0x80); }, 0, 2},
        {"a message before the area",
         [](area_bytes& a) { a.entry(0, "MEMFAIL", 0x88, area_offset - 8); }, 0, 2},
        {"an offset that wraps", [](area_bytes& a) { a.entry(0, "MEMFAIL", 0x88, 0xfffffff0); }, 0,
         2},
        {"a last index past the directory's room finds what the room holds",
         [](area_bytes& a) { a.put(9, 1, 0xff); }, 1, 2},
        {"no magic", [](area_bytes& a) { a.key(0, "XXXXXXX"); }, 0, 0},
    };
    for (const bad_case& c : cases) {
        area_bytes a;
        // The good contents go in first, because each edit overwrites part of them.
        good(a);
        c.edit(a);
        const sc::mailbox_failures f = sc::parse_mailbox(a.b, area_offset);
        EXPECT_EQ(f.memory.size(), c.memory) << c.why;
        EXPECT_EQ(f.ecache.size(), c.ecache) << c.why;
    }
    // A short area: nothing.
    EXPECT_TRUE(sc::parse_mailbox(std::vector<uint8_t>(8, 0), area_offset).memory.empty());
}

// The SC's own layout: both messages where the reader finds them.
TEST(Mailbox, TheScsLayoutPlacesBothMessagesInsideTheArea) {
    const sc::board_desc b = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    sc::sram_layout l = sc::build_sram(b);
    const sc::sram_area* area = l.find(sc::cpu_area_key(sc::cpu_area::mailbox, 1));
    ASSERT_NE(area, nullptr);
    // Write one entry into each message at the offsets the directory names.
    std::vector<uint8_t> bytes(l.bytes.begin() + area->offset,
                               l.bytes.begin() + area->offset + area->size);
    // Zero can stand for "not found", because the start of the area holds the magic and no message
    // can lie there.
    uint32_t memfail = 0, echfail = 0;
    // Five entries of 16 bytes from 0x10 reach up to 0x60.
    for (unsigned i = 0; i < 5; ++i) {
        const uint32_t e = 0x10 + 16 * i;
        const std::string k(reinterpret_cast<const char*>(&bytes[e]), 7);
        // The directory holds SRAM offsets, while `bytes` starts at the area, so the area's own
        // offset is taken off.
        const uint32_t off = static_cast<uint32_t>(sc::load_be(&bytes[e + 12], 4)) - area->offset;
        if (k == "MEMFAIL") {
            memfail = off;
        } else if (k == "ECHFAIL") {
            echfail = off;
        }
    }
    ASSERT_NE(memfail, 0u);
    ASSERT_NE(echfail, 0u);
    // One failure in each message: a count of 1, the kind at the start of the first entry after
    // the 8-byte header, and the J number at offset 4 of the ECHFAIL message.
    bytes[memfail] = 1;
    bytes[memfail + 8] = 'E';
    bytes[memfail + 9] = 'C';
    bytes[memfail + 10] = 'C';
    bytes[echfail] = 1;
    sc::store_be(&bytes[echfail + 4], 4, 5400);
    const sc::mailbox_failures f = sc::parse_mailbox(bytes, area->offset);
    ASSERT_EQ(f.memory.size(), 1u);
    EXPECT_EQ(f.memory[0].kind, "ECC");
    ASSERT_EQ(f.ecache.size(), 1u);
    EXPECT_EQ(f.ecache[0].j, 5400u);
}

}  // namespace
