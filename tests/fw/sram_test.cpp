// The SRAM tag directory and the processor mailboxes as the SC writes them: lookups, the
// processor's own areas resolved at start-up, the mailbox directory the firmware writes, and
// counts, offsets and sizes from the SC that run past the SRAM or past a directory's room.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "fw/fw_fixture.h"
#include "handoff/handoff.h"
#include "testfw/console.h"

namespace fwtest {
namespace {

// The first address past the SRAM. An area may end exactly here, as one at 0x7ff00 with 0x100
// bytes does, but may not begin here and hold a byte.
constexpr uint64_t sram_end = sram + sim::sram_size;
constexpr uint64_t mbx_area = sram + 0x20000;

class SramTest : public fw_test {
protected:
    // A mailbox directory as the SC may leave it, at 0x20000.
    void write_mailbox(uint8_t last, const std::vector<tag>& entries) {
        write_string(mbx_area, "POSTMBX");
        // Byte 9 is the index of the last entry, not a count of entries: {1, 1} describes two.
        // Tests pass values larger than the entries they write, to see where the walk stops.
        write(mbx_area + 8, {1, last});
        // Entries start 0x10 bytes into the mailbox, behind the name and these two bytes, the same
        // layout as in the tag directory. Each takes 16 bytes: eight of name, then a 32-bit size
        // and a 32-bit offset from the SRAM's start.
        write_tags(mbx_area, entries);
    }
};

struct lookup_case {
    const char* why;
    std::vector<tag> entries;
    // The index of the last entry, as in the mailbox: 0 still lets the walk read entry 0, so a
    // single-entry case passes 0 and "past the count" hides its second entry with 0.
    uint32_t count;
    uint64_t addr;  // 0: absent
    uint32_t size;
};

TEST_F(SramTest, LookupFindsTheFirstWholeAreaInsideTheSram) {
    const tag wanted = {"CPU1CON", 0x200, 0x6000};
    // The SRAM is 0x80000 bytes long, so 0x7ff00 + 0x100 just fits and 0x101 does not. In 32 bits
    // 0xfffffff0 + 0x20 would come to 0x10 and look valid, which is why the wrapping cases are
    // here. The last case shows that a match with a bad area ends the search: the good entry of
    // the same name behind it is not used.
    const std::vector<lookup_case> cases = {
        {"present", {{"CPU0CON", 0x100, 0x5000}, wanted}, 1, sram + 0x6000, 0x200},
        {"the first of two equal keys",
         {wanted, {"CPU1CON", 0x300, 0x7000}},
         1,
         sram + 0x6000,
         0x200},
        {"past the count", {{"CPU0CON", 0x100, 0x5000}, wanted}, 0, 0, 0},
        {"ends at the SRAM's end", {{"CPU1CON", 0x100, 0x7ff00}}, 0, sram + 0x7ff00, 0x100},
        {"runs past the SRAM's end", {{"CPU1CON", 0x101, 0x7ff00}}, 0, 0, 0},
        {"starts past the SRAM's end", {{"CPU1CON", 0x10, 0x80000}}, 0, 0, 0},
        {"offset and size wrap around", {{"CPU1CON", 0x20, 0xfffffff0}}, 0, 0, 0},
        {"size wraps around", {{"CPU1CON", 0xffffff00, 0x100}}, 0, 0, 0},
        {"a name of eight characters", {{"CPU1CONX", 0x200, 0x6000}}, 0, 0, 0},
        {"a shorter name", {{"CPU1CO", 0x200, 0x6000}}, 0, 0, 0},
        {"an absent area, then the key", {{"CPU1CON", 0x101, 0x7ff00}, wanted}, 1, 0, 0},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.why);
        // The published text is compared whole below, so each case starts on a board of its own,
        // without messages from the case before.
        use_board(0x14, 1);
        write_directory(c.entries, c.count);
        // Both results start at 1, a value no case expects, so a miss passes only if the lookup
        // returns 0 and also stores 0 through the size pointer.
        uint64_t addr = 1;
        uint32_t size = 1;
        body = [&] { addr = fw::sram_lookup(sram, "CPU1CON", &size); };
        run_to_end();
        EXPECT_EQ(addr, c.addr);
        EXPECT_EQ(size, c.size);
        // A key that is found but whose area does not fit is reported with the same message as a
        // key that is not there.
        EXPECT_EQ(published(), c.addr != 0 ? "" : "Can't find the key CPU1CON in tag list!");
    }
}

TEST_F(SramTest, CountPastTheSramEndsTheWalkAtTheSramsEnd) {
    // The last entry that fits in the SRAM, and an area at the start of the SRAM.
    constexpr uint64_t last_entry = sram_end - tag_entry_size;
    // This count would take the walk far past the SRAM, so only the SRAM's end can stop it.
    write_directory({}, 0xffffffff);
    // The base is moved back by the header's length so that entry 0 of this call lands on the
    // SRAM's last 16 bytes. The walk from the real directory reaches it as one of its own entries.
    write_tags(last_entry - tag_entries, {{"LASTKEY", 0x10, 0x100}});
    uint64_t last = 0;
    uint64_t missing = 1;
    uint32_t size = 0;
    body = [&] {
        last = fw::sram_lookup(sram, "LASTKEY", &size);
        // This lookup compares the last entry too, finds no match and must then stop. Reading one
        // entry more would leave the SRAM.
        missing = fw::sram_lookup(sram, "NOWHERE", &size);
    };
    run_to_end();
    EXPECT_EQ(last, sram + 0x100);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(published(), "Can't find the key NOWHERE in tag list!");
}

TEST_F(SramTest, DirectoryNearTheSramsEndHasRoomOnlyForWhatFits) {
    // A directory whose first entry is the SRAM's last, and one with no room for an entry.
    write_string(sram_end - 0x20, "TOCSRAM");
    write_be(sram_end - 0x20 + 0x0c, 4, 0xffffffff);
    write_tags(sram_end - 0x20, {{"LASTKEY", 0x10, 0x100}});
    uint64_t fits = 0;
    uint64_t no_room = 1;
    uint32_t size = 0;
    body = [&] {
        fits = fw::sram_lookup(sram_end - 0x20, "LASTKEY", &size);
        // This base is the LASTKEY entry itself, read as a header. Its word at 0x0c is that
        // entry's offset, 0x100, so the count permits entries, but the first would begin at the
        // SRAM's end.
        no_room = fw::sram_lookup(sram_end - 0x10, "LASTKEY", &size);
    };
    run_to_end();
    EXPECT_EQ(fits, sram + 0x100);
    EXPECT_EQ(no_room, 0u);
}

// The keys of processor i's areas, in the order of the pointers checked below.
struct area_keys {
    const char* con;
    const char* dcb;
    const char* spd;
    const char* mbx;
    const char* xir_cmd;
    const char* xir;
    const char* dbg;
    const char* xco;
};
// Indexed by processor. Entries 2 and 3 are the second cores of the chips whose first cores are 0
// and 1, so they repeat PRT0SPD and PRT1SPD. The reset-command keys are numbered by index, unlike
// the other names of a second core.
const area_keys keys_of[4] = {
    {"CPU0CON", "CPU0DCB", "PRT0SPD", "PST0MBX", "XIR0CMD", "CPU0XIR", "CPU0DBG", "CPU0XCO"},
    {"CPU1CON", "CPU1DCB", "PRT1SPD", "PST1MBX", "XIR1CMD", "CPU1XIR", "CPU1DBG", "CPU1XCO"},
    {"P0C1CON", "P0C1DCB", "PRT0SPD", "P0C1MBX", "XIR2CMD", "P0C1XIR", "P0C1DBG", "P0C1XCO"},
    {"P1C1CON", "P1C1DCB", "PRT1SPD", "P1C1MBX", "XIR3CMD", "P1C1XIR", "P1C1DBG", "P1C1XCO"},
};

// Every key of every processor, each with an area of its own: entry i at 0x10000 + 0x1000 * i,
// 0xc00 + i bytes long (room for the saved-state record). The port descriptors are shared, so they
// appear once.
struct local_directory {
    std::vector<tag> entries;
    // Returns an absolute address, as the firmware's pointers hold, and 0 for an unknown key. A
    // mistyped key would therefore look like an expected null pointer.
    uint64_t area(const std::string& key) const {
        for (const tag& t : entries) {
            if (t.key == key) {
                return sram + t.offset;
            }
        }
        return 0;
    }
    uint32_t size(const std::string& key) const {
        for (const tag& t : entries) {
            if (t.key == key) {
                return t.size;
            }
        }
        return 0;
    }
};

local_directory full_directory() {
    // Keys that do not belong to one processor alone. They come first, so the processors' own
    // areas start at entry 6: CPU0CON gets 0xc06 bytes at 0x16000.
    std::vector<std::string> keys = {"PRT0SPD", "PRT1SPD", "CPUBSPD",
                                     "BDSLCIN", "TDRLLDD", "DLDBUFR"};
    for (const area_keys& k : keys_of) {
        // The port descriptor key is left out on purpose. It is in the list above already, and
        // adding it here would make two entries for each port.
        for (const char* key : {k.con, k.dcb, k.mbx, k.xir_cmd, k.xir, k.dbg, k.xco}) {
            keys.emplace_back(key);
        }
    }
    local_directory d;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        // The 34 entries end below 0x32000, well inside the SRAM. No two share a size or an
        // offset, so a pointer or size taken from the wrong key cannot match by chance.
        d.entries.push_back({keys[i], 0xc00 + i, 0x10000 + 0x1000 * i});
    }
    return d;
}

struct pointers {
    uint64_t con, dcb, spd, mbx, xir_cmd, xir, dbg, xco;
};
pointers pointers_of(unsigned i) {
    // The order must follow the fields of the struct, since the values are matched by position and
    // all have the same type; a swap would compile.
    return {fw::con_p[i],     fw::dcb_p[i], fw::spd_p[i],   fw::mbx_p[i],
            fw::xir_cmd_p[i], fw::xir_p[i], fw::debug_p[i], fw::xco_p[i]};
}

// What the firmware's variables held at the end of the body, copied there so that the checks can
// run after the processor has stopped.
struct loaded {
    pointers mine[4];
    uint32_t con_size[4];
    uint64_t bspd = 0;
    uint64_t bd_slice_info = 0;
};

TEST_F(SramTest, LocalPointersOfEveryProcessorOnEveryPlatform) {
    const local_directory d = full_directory();
    for (uint8_t platform : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        for (unsigned pid = 0; pid < 4; ++pid) {
            SCOPED_TRACE(testing::Message() << "platform " << +platform << " index " << pid);
            use_board(0x18, 4);
            // The last index is one less than the number of entries, 33 here.
            write_directory(d.entries, static_cast<uint32_t>(d.entries.size() - 1));
            for (const area_keys& k : keys_of) {
                // Byte 0x85 of a control block selects the platform. It is set in all four blocks,
                // so the result does not depend on which processor is started.
                write(d.area(k.dcb) + 0x85, {platform});
            }
            loaded got{};
            body = [&] {
                // The checks below expect null for the other processors, so pointers left by an
                // earlier round of these loops must be cleared before loading.
                fw::reset_pointers();
                fw::load_local_csrm_pointers();
                for (unsigned i = 0; i < 4; ++i) {
                    got.mine[i] = pointers_of(i);
                    got.con_size[i] = fw::con_size[i];
                }
                got.bspd = fw::bspd_p;
                got.bd_slice_info = fw::bd_slice_info_p;
            };
            start(pid);
            run_to_end();
            const area_keys& k = keys_of[pid];
            const pointers& p = got.mine[pid];
            EXPECT_EQ(p.con, d.area(k.con));
            EXPECT_EQ(got.con_size[pid], d.size(k.con));
            EXPECT_EQ(p.dcb, d.area(k.dcb));
            EXPECT_EQ(p.spd, d.area(k.spd));
            EXPECT_EQ(p.mbx, d.area(k.mbx));
            EXPECT_EQ(p.xir_cmd, d.area(k.xir_cmd));
            EXPECT_EQ(p.xir, d.area(k.xir));
            EXPECT_EQ(p.dbg, d.area(k.dbg));
            // Platform 3 has the cross-board area and neither of the two shared areas checked
            // next; platforms 1 and 2 are the reverse. Since the directory holds every key, a null
            // here means that the platform was taken into account, not that the lookup failed.
            EXPECT_EQ(p.xco, platform == 3 ? d.area(k.xco) : 0);
            EXPECT_EQ(got.bspd, platform == 3 ? 0 : d.area("CPUBSPD"));
            EXPECT_EQ(got.bd_slice_info, platform == 3 ? 0 : d.area("BDSLCIN"));
            // Other processors' entries stay null, but for the port descriptor a second core
            // shares with the first core of its chip.
            for (unsigned other = 0; other < 4; ++other) {
                if (other == pid) {
                    continue;
                }
                const pointers& o = got.mine[other];
                // The sharing goes one way: processor 2 also fills entry 0 with PRT0SPD and
                // processor 3 fills entry 1 with PRT1SPD, but processor 0 leaves entry 2 null.
                EXPECT_EQ(o.spd, pid >= 2 && other == pid - 2 ? d.area(k.spd) : 0) << other;
                for (uint64_t v : {o.con, o.dcb, o.mbx, o.xir_cmd, o.xir, o.dbg, o.xco}) {
                    EXPECT_EQ(v, 0u) << other;
                }
            }
            EXPECT_EQ(published(), "");
        }
    }
}

TEST_F(SramTest, MissingAreaLeavesItsPointerNullAndSaysSo) {
    // The console the processor finds is the fixture's, so the messages can be read there.
    write_directory({{"CPU0CON", console_size, 0x4000}, {"CPU0DCB", 0xa0, 0x1000}}, 1);
    // On platform 2 the cross-board key is not looked up, so its null pointer brings no message in
    // the text below.
    write(dcb_addr + 0x85, {2});
    pointers p{};
    body = [&] {
        fw::reset_pointers();
        fw::load_local_csrm_pointers();
        p = pointers_of(0);
    };
    run_to_end();
    EXPECT_EQ(p.con, console_addr);
    EXPECT_EQ(p.dcb, dcb_addr);
    for (uint64_t v : {p.spd, p.mbx, p.xir_cmd, p.xir, p.dbg, p.xco}) {
        EXPECT_EQ(v, 0u);
    }
    // The text also fixes the order of the lookups. These messages end without a newline and so
    // run together, unlike those of the mailbox lookups.
    EXPECT_EQ(published(),
              "Can't find the key PRT0SPD in tag list!Can't find the key PST0MBX in tag list!"
              "Can't find the key XIR0CMD in tag list!Can't find the key CPU0XIR in tag list!"
              "Can't find the key CPU0DBG in tag list!Can't find the key CPUBSPD in tag list!"
              "Can't find the key BDSLCIN in tag list!");
}

// An area too small for what the firmware writes into it counts as absent: a control block
// smaller than its fields (0xa0 bytes; its writes would land outside, on the directory itself
// for an area of size 0 at offset 0), a reset-command area without its command byte (byte 9),
// a saved-state area smaller than the 0xb10-byte record the reset paths write.
struct area_size_case {
    const char* key;
    uint32_t size;
    uint32_t offset;
    // Whether the pointer is set to the area; if not, it must stay null although the key is in the
    // directory.
    bool kept;
};

class SramAreaSizeTest : public SramTest, public ::testing::WithParamInterface<area_size_case> {};

TEST_P(SramAreaSizeTest, AreaTooSmallForWhatTheFirmwareWritesCountsAsAbsent) {
    const area_size_case c = GetParam();
    // The console entry stays valid in each case, so the messages for the many absent keys have a
    // place to go. They are not compared here.
    write_directory({{"CPU0CON", console_size, 0x4000}, {c.key, c.size, c.offset}}, 1);
    pointers p{};
    // A null pointer would also be seen if the processor had stopped before the copy, so the flag
    // shows that the body reached its end.
    bool ran = false;
    body = [&] {
        fw::reset_pointers();
        fw::load_local_csrm_pointers();
        p = pointers_of(0);
        ran = true;
    };
    run_to_end();
    ASSERT_TRUE(ran);
    const std::string key = c.key;
    // Only the four keys used in the table below are told apart; the last branch stands for
    // CPU0XIR. A new key in the table needs a branch of its own, or the wrong pointer is checked.
    const uint64_t got = key == "CPU0DCB"   ? p.dcb
                         : key == "XIR0CMD" ? p.xir_cmd
                         : key == "CPU0DBG" ? p.dbg
                                            : p.xir;
    EXPECT_EQ(got, c.kept ? sram + c.offset : 0u);
}

// Most of these sizes come in pairs on either side of a limit: 0x9f and 0xa0, 9 and 10, 0xb0f and
// 0xb10, 0x73f and 0x740. The command byte is at offset 9, so ten bytes are needed to hold it. The
// debug area of 0x10 bytes at 0x7fff0 lies wholly inside the SRAM and is refused for its size
// alone.
INSTANTIATE_TEST_SUITE_P(Sizes, SramAreaSizeTest,
                         ::testing::Values(area_size_case{"CPU0DCB", 0, 0, false},
                                           area_size_case{"CPU0DCB", 0, 0x1000, false},
                                           area_size_case{"CPU0DCB", 0x9f, 0x1000, false},
                                           area_size_case{"CPU0DCB", 0xa0, 0x1000, true},
                                           area_size_case{"CPU0DCB", 0x100, 0x1000, true},
                                           area_size_case{"XIR0CMD", 0, 0, false},
                                           area_size_case{"XIR0CMD", 9, 0x1000, false},
                                           area_size_case{"XIR0CMD", 10, 0x1000, true},
                                           area_size_case{"CPU0XIR", 0xb0f, 0x1000, false},
                                           area_size_case{"CPU0XIR", 0xb10, 0x1000, true},
                                           area_size_case{"CPU0DBG", 0x10, 0x7fff0, false},
                                           area_size_case{"CPU0DBG", 0x73f, 0x1000, false},
                                           area_size_case{"CPU0DBG", 0x740, 0x1000, true}));

// The cross-board area of the halvex platform takes a 0x28-byte record for each of the 32 ports:
// one too small for them counts as absent, so processor 1's record is not written past the
// SRAM's end, and the processor goes on.
TEST_F(SramTest, CrossBoardAreaTooSmallForEveryPortCountsAsAbsent) {
    const struct {
        const char* why;
        uint32_t size, offset;
        bool kept;
    } cases[] = {
        {"the record of port 0 only, at the SRAM's end", 0x28, 0x7ffd8, false},
        {"one record short of 32", 0x4d8, 0x10000, false},
        {"a record for every port", 0x500, 0x10000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(0x14, 2);
        write_directory({{"CPU1CON", console_size, 0x4000},
                         {"CPU1DCB", 0xa0, 0x1000},
                         {"CPU1XCO", c.size, c.offset}},
                        2);
        // Platform 3 is the one that loads the cross-board pointer, so without this byte the
        // pointer would be null in each case for another reason.
        write(sram + 0x1000 + 0x85, {3});
        write(sram + c.offset, std::vector<uint8_t>(c.size, 0));
        // Taken after the last write of the setup, so that a difference found later comes from the
        // run.
        const std::vector<uint8_t> before = read(sram, sim::sram_size);
        uint64_t area = 1;
        body = [&] {
            fw::reset_pointers();
            fw::load_local_csrm_pointers();
            area = fw::xco_p[1];
            // Called in the refused cases as well: with a null area it must return without
            // writing.
            fw::xco_return_local_madr(2, 0x1122334455667788);
        };
        start(1);
        run_to_end();
        EXPECT_EQ(area, c.kept ? sram + c.offset : 0u);
        // Processor 1's record is the second; bank 2's decoding register is its third word.
        std::vector<byte_range> written = {{0x4000, console_size}};
        if (c.kept) {
            // Record 1 starts at 0x28 and its third 8-byte word is 0x10 further on, which gives
            // 0x38.
            written.push_back({c.offset + 0x38, 8});
        }
        EXPECT_EQ(first_change(before, read(sram, sim::sram_size), written), no_change);
        if (c.kept) {
            EXPECT_EQ(read_be(sram + c.offset + 0x38, 8), 0x1122334455667788u);
        }
    }
}

// ---- Mailboxes.

const char* const mbx_keys[4] = {"PST0MBX", "PST1MBX", "P0C1MBX", "P1C1MBX"};

TEST_F(SramTest, MailboxOffsetIsThatOfTheIndexModuloFour) {
    std::vector<tag> d;
    for (uint32_t i = 0; i < 4; ++i) {
        // The extra 8 * i makes the spacing uneven (0x20000, 0x21008, 0x22010, 0x23018), so an
        // offset computed from the index instead of read from the directory would not match.
        d.push_back({mbx_keys[i], 0x400, 0x20000 + 0x1000 * i + 8 * i});
    }
    write_directory(d, 3);
    std::vector<uint32_t> got;
    body = [&] {
        // 4 to 7 repeat 0 to 3, and 0xffffffff has both low bits set and so gives index 3. The
        // results are offsets in the SRAM, without its base address.
        for (uint32_t index : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 0xffffffffu}) {
            got.push_back(fw::get_cpumbx_offset(index));
        }
    };
    run_to_end();
    EXPECT_EQ(got, (std::vector<uint32_t>{0x20000, 0x21008, 0x22010, 0x23018, 0x20000, 0x21008,
                                          0x22010, 0x23018, 0x23018}));
    EXPECT_EQ(published(), "");
}

TEST_F(SramTest, MissingMailboxOffsetIsZeroAndSaysSo) {
    write_directory({{"PST0MBX", 0x400, 0x20000}}, 0);
    uint32_t got = 1;
    body = [&] { got = fw::get_cpumbx_offset(1); };
    run_to_end();
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(published(), "Can't find the key PST1MBX in tag list!");
}

// A name as stored in an entry: eight bytes, padded with zeros. A name of eight characters would
// have no terminator.
std::vector<uint8_t> key_bytes(const char* key) {
    std::vector<uint8_t> b(8, 0);
    for (size_t i = 0; key[i] != 0 && i < 8; ++i) {
        b[i] = static_cast<uint8_t>(key[i]);
    }
    return b;
}

struct mailbox_init_case {
    unsigned pid;
    uint32_t offset;   // of the mailbox area
    // The room for the header and five entries, 0x10 + 5 * 0x10 = 0x60, rounded up to a multiple
    // of 8. For 0x21004 the sum is 0x2106b, which is cut down to 0x21068.
    uint32_t memfail;  // (offset + 0x67) & ~7
};

TEST_F(SramTest, MailboxDirectoryHoldsTheTwoFirmwareMessages) {
    const std::vector<mailbox_init_case> cases = {
        {0, 0x20000, 0x20060},
        {1, 0x21004, 0x21068},
        {2, 0x22008, 0x22068},
        {3, 0x2300c, 0x23070},
    };
    for (const mailbox_init_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.pid);
        use_board(0x18, 4);
        std::vector<tag> d;
        for (uint32_t i = 0; i < 4; ++i) {
            // The other processors' mailboxes lie elsewhere, from 0x30000 on, so a directory built
            // from the wrong processor's entry would hold other offsets.
            d.push_back({mbx_keys[i], 0x400, i == c.pid ? c.offset : 0x30000 + 0x1000 * i});
        }
        write_directory(d, 3);
        const uint64_t mbx = sram + c.offset;
        // The fill shows which bytes the firmware leaves alone: the gap at 0x0a to 0x0f, the three
        // unused entries and the messages themselves must still be 0xee.
        const std::vector<uint8_t> before(0x400, 0xee);
        write(mbx, before);
        body = [&] {
            fw::mbx_p[c.pid] = mbx;
            fw::init_cpumbx_tags();
        };
        start(c.pid);
        run_to_end();
        std::vector<uint8_t> expect = before;
        const auto put = [&expect](uint32_t at, const std::vector<uint8_t>& bytes) {
            std::copy(bytes.begin(), bytes.end(), expect.begin() + at);
        };
        const auto be32 = [](uint32_t v) {
            return std::vector<uint8_t>{static_cast<uint8_t>(v >> 24),
                                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                        static_cast<uint8_t>(v)};
        };
        put(0x00, key_bytes("POSTMBX"));
        // The second byte is the last index, so 1 stands for the two entries that follow.
        put(0x08, {1, 1});
        put(0x10, key_bytes("MEMFAIL"));
        put(0x18, be32(0x88));
        put(0x1c, be32(c.memfail));
        put(0x20, key_bytes("XCLFAIL"));
        put(0x28, be32(0xc2));
        // The second message follows the first directly. As 0x88 is a multiple of 8, it keeps the
        // alignment.
        put(0x2c, be32(c.memfail + 0x88));
        EXPECT_EQ(read(mbx, 0x400), expect);
        EXPECT_EQ(published(), "");
    }
}

TEST_F(SramTest, MailboxDirectoryWithoutAUsableMailboxPointerIsNotWritten) {
    // No pointer, and a pointer whose directory words would be misaligned.
    for (uint64_t pointer : {uint64_t{0}, mbx_area + 2}) {
        SCOPED_TRACE(testing::Message() << std::hex << pointer);
        use_board(0x14, 1);
        // The directory entry agrees with the misaligned pointer, so the refusal cannot come from
        // the two being different.
        write_directory({{"PST0MBX", 0x400, 0x20002}}, 0);
        body = [pointer] {
            fw::mbx_p[0] = pointer;
            fw::init_cpumbx_tags();
        };
        const std::vector<uint8_t> before = read(sram, sim::sram_size);
        run_to_end();
        EXPECT_EQ(published(), "ERROR: Mailbox pointer(mbx_p) in cpu sram not init!\n");
        const std::vector<uint8_t> after = read(sram, sim::sram_size);
        // Only the console may differ, since the error message is written there; not even the
        // mailbox's name may appear.
        EXPECT_EQ(first_change(before, after, {{0x4000, console_size}}), no_change);
    }
}

TEST_F(SramTest, MailboxTooSmallForItsMessagesIsNotWritten) {
    // The messages end 0x1aa bytes into an area at 0x20000 (0x60 + 0x88 + 0xc2): an area of
    // 0x1a9 bytes or less would have them written past its end.
    for (uint32_t size : {uint32_t{0x10}, uint32_t{0x1a9}}) {
        SCOPED_TRACE(testing::Message() << std::hex << size);
        use_board(0x14, 1);
        // The size is known only from the tag directory. The pointer set below is present and
        // aligned, so this entry is what makes the firmware refuse.
        write_directory({{"PST0MBX", size, 0x20000}}, 0);
        body = [] {
            fw::mbx_p[0] = sram + 0x20000;
            fw::init_cpumbx_tags();
        };
        const std::vector<uint8_t> before = read(sram, sim::sram_size);
        run_to_end();
        std::ostringstream want;
        want << "ERROR: cpu mailbox of 0x" << std::hex << size
             << " bytes has no room for its messages\n";
        EXPECT_EQ(published(), want.str());
        const std::vector<uint8_t> after = read(sram, sim::sram_size);
        EXPECT_EQ(first_change(before, after, {{0x4000, console_size}}), no_change);
    }
}

struct mbx_case {
    const char* why;
    // The index of the last entry, which the SC may set higher than the directory has room for.
    uint8_t last;
    std::vector<tag> entries;
    uint64_t addr;  // 0: absent
    uint32_t size;
};

TEST_F(SramTest, MailboxLookupStaysInsideTheDirectoryAndTheSram) {
    const tag filler = {"MEMFAIL", 0x88, 0x20060};
    const tag wanted = {"NVRINFO", 0x40, 0x20200};
    // The entries lie between 0x10 and 0x60, where the messages begin, so there is room for five,
    // with indices 0 to 4. A last index of 200 is held to that: the fifth entry is found, while a
    // sixth would lie on the first message and is not read as an entry.
    const std::vector<mbx_case> cases = {
        {"present", 1, {filler, wanted}, sram + 0x20200, 0x40},
        {"the first of two equal keys",
         2,
         {filler, wanted, {"NVRINFO", 0x50, 0x20300}},
         sram + 0x20200,
         0x40},
        {"past the last index", 0, {filler, wanted}, 0, 0},
        {"in the last entry of the room",
         200,
         {filler, filler, filler, filler, wanted},
         sram + 0x20200,
         0x40},
        {"past the room of five", 200, {filler, filler, filler, filler, filler, wanted}, 0, 0},
        {"a message past the SRAM's end", 1, {filler, {"NVRINFO", 0x41, 0x7ffc0}}, 0, 0},
        {"a message ending at the SRAM's end",
         1,
         {filler, {"NVRINFO", 0x40, 0x7ffc0}},
         sram + 0x7ffc0,
         0x40},
    };
    for (const mbx_case& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(0x14, 2);
        write_mailbox(c.last, c.entries);
        uint64_t addr = 1;
        uint32_t size = 1;
        body = [&] {
            // The pointer is set by hand, so the lookup is tested without the start-up code that
            // would load it from the tag directory.
            fw::mbx_p[1] = mbx_area;
            addr = fw::mbx_lookup(1, "NVRINFO", &size);
        };
        run_to_end();
        EXPECT_EQ(addr, c.addr);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(published(), c.addr != 0 ? "" : "Can't find key NVRINFO in cpu mailbox \n");
    }
}

// A mailbox at the SRAM's end whose last index (4) reaches past it: the walk ends with the SRAM,
// and the processor goes on.
TEST_F(SramTest, MailboxLookupAtTheSramsEndStopsThere) {
    const struct {
        const char* why;
        uint32_t offset;  // the mailbox; it ends with the SRAM
        const char* key;
        uint64_t addr;  // 0: a miss
    } cases[] = {
        {"the only entry that fits", 0x7ffe0, "MEMFAIL", sram + 0x20060},
        {"a key past the entry that fits", 0x7ffe0, "NVRINFO", 0},
        {"no room for an entry", 0x7fff0, "MEMFAIL", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(0x14, 1);
        const uint64_t mbx = sram + c.offset;
        write_string(mbx, "POSTMBX");
        write(mbx + 8, {1, 4});
        // The setup must not write past the SRAM either: for 0x7fff0 the entry would end at
        // 0x80010.
        if (c.offset + 0x20 <= sim::sram_size) {
            write_tags(mbx, {{"MEMFAIL", 0x88, 0x20060}});
        }
        uint64_t addr = 1;
        uint32_t size = 1;
        body = [&] {
            fw::mbx_p[0] = mbx;
            addr = fw::mbx_lookup(0, c.key, &size);
        };
        run_to_end();
        EXPECT_EQ(addr, c.addr);
        EXPECT_EQ(size, c.addr != 0 ? 0x88u : 0u);
        EXPECT_EQ(published(),
                  c.addr != 0 ? "" : "Can't find key " + std::string(c.key) + " in cpu mailbox \n");
    }
}

TEST_F(SramTest, MailboxLookupWithoutAUsableMailboxIsAMiss) {
    // The mailbox itself is valid and lists the key, so the misses below are due to the pointer or
    // the index.
    write_mailbox(1, {{"MEMFAIL", 0x88, 0x20060}, {"XCLFAIL", 0xc2, 0x20100}});
    std::vector<uint64_t> addrs;
    std::vector<uint32_t> sizes;
    body = [&] {
        // No pointer, a misaligned one, and processor indices past the board's.
        fw::mbx_p[1] = mbx_area + 1;
        for (uint32_t index : {0u, 1u, 4u}) {
            // Set to 1 again for each index, so that each miss has to clear it by itself.
            uint32_t size = 1;
            addrs.push_back(fw::mbx_lookup(index, "XCLFAIL", &size));
            sizes.push_back(size);
        }
    };
    run_to_end();
    EXPECT_EQ(addrs, std::vector<uint64_t>(3, 0));
    EXPECT_EQ(sizes, std::vector<uint32_t>(3, 0));
    std::string three;
    for (int i = 0; i < 3; ++i) {
        three += "Can't find key XCLFAIL in cpu mailbox \n";
    }
    EXPECT_EQ(published(), three);
}

// A cross-call failure message at the SRAM's end, loaded at start-up and then written: one
// without room for the code and the count counts as absent, so neither lands past the SRAM, and
// the processor goes on.
struct xcl_end_case {
    const char* why;
    uint32_t size;                 // the message ends with the SRAM
    // The code is byte 0, the count byte 1, and ids of two bytes follow. With one byte the message
    // counts as absent and even the code stays 0. With two there is room for no id, so the code is
    // stored and the id refused. With four, (4 - 2) / 2 = 1 id fits.
    std::vector<uint8_t> message;  // its bytes after the update (all 0 before)
    const char* published;
};

TEST_F(SramTest, CrossCallMessageAtTheSramsEndIsWrittenOnlyInsideIt) {
    const xcl_end_case cases[] = {
        {"no bytes, at the SRAM's end", 0, {}, ""},
        {"one byte: the code only", 1, {0}, ""},
        {"the code and the count, no room for an id",
         2,
         {9, 0},
         "XCall MBX Full: XCall to slave_aid 0x00000042 failed\n"},
        {"room for one id", 4, {9, 1, 0x00, 0x42}, ""},
    };
    for (const xcl_end_case& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(0x14, 1);
        // The message ends with the SRAM whatever its size: four bytes start at 0x7fffc, and none
        // at 0x80000, the end itself.
        const uint32_t offset = sim::sram_size - c.size;
        // All five entries are filled and listed, so that loading the message pointers publishes
        // no failed lookup and the text compared below comes from the update alone.
        write_mailbox(4, {{"MEMFAIL", 0x88, 0x20060},
                          {"XCLFAIL", c.size, offset},
                          {"ECHFAIL", 0x0c, 0x20100},
                          {"NVRINFO", 0x11, 0x20110},
                          {"SSMINFO", 0x13, 0x20128}});
        write(sram + offset, std::vector<uint8_t>(c.size, 0));
        const std::vector<uint8_t> before = read(sram, sim::sram_size);
        body = [] {
            fw::mbx_p[0] = mbx_area;
            fw::load_given_mbx_msg_pointers();
            fw::update_cpu_xcall_mbx(9, 0x42);
        };
        run_to_end();
        EXPECT_EQ(read(sram + offset, c.size), c.message);
        EXPECT_EQ(first_change(before, read(sram, sim::sram_size),
                               {{0x4000, console_size}, {offset, c.size}}),
                  no_change);
        EXPECT_EQ(published(), c.published);
    }
}

// ---- The cross-call failure message of processor 0, at 0x20100 behind its mailbox.

constexpr uint64_t xcl_msg = sram + 0x20100;
// A code byte, a count byte and 96 ids of two bytes: 2 + 2 * 96 = 0xc2.
constexpr uint32_t xcl_size = 0xc2;

struct xcall_setup {  // the count byte and the ids the SC left
    uint8_t listed;
    std::vector<uint16_t> ids;
};

// Writes the mailbox with its XCLFAIL entry and the message, and runs `updates` on processor 0
// with the message pointer loaded.
class XcallMailboxTest : public SramTest {
protected:
    struct update {
        uint32_t code;
        uint32_t aid;
    };
    // `with_entry` false removes the message from the mailbox directory but leaves its bytes and
    // the pointer in place, so the two ways of being unusable can be tested apart.
    void run_updates(const xcall_setup& s, const std::vector<update>& updates,
                     bool with_entry = true, uint64_t pointer = xcl_msg) {
        write_mailbox(1, with_entry ? std::vector<tag>{{"MEMFAIL", 0x88, 0x20060},
                                                       {"XCLFAIL", xcl_size, 0x20100}}
                                    : std::vector<tag>{{"MEMFAIL", 0x88, 0x20060}});
        // The 0x10 bytes past the message and the unused id slots hold 0xee, so a write there
        // shows, and a slot read by mistake gives 0xeeee, which no test uses as an id. The buffer
        // has room for 104 ids; a longer list would overrun it.
        std::vector<uint8_t> msg(xcl_size + 0x10, 0xee);
        msg[0] = 0;
        msg[1] = s.listed;
        for (size_t i = 0; i < s.ids.size(); ++i) {
            msg[2 + 2 * i] = static_cast<uint8_t>(s.ids[i] >> 8);
            msg[3 + 2 * i] = static_cast<uint8_t>(s.ids[i]);
        }
        write(xcl_msg, msg);
        body = [updates, pointer] {
            fw::mbx_p[0] = mbx_area;
            fw::xcall_msg_p[0] = pointer;
            for (const update& u : updates) {
                fw::update_cpu_xcall_mbx(u.code, u.aid);
            }
        };
        // Must follow the write of the message and come before the run, as `changed_outside`
        // compares against it.
        before_ = read(sram, sim::sram_size);
        run_to_end();
    }
    uint8_t code() { return read(xcl_msg, 1)[0]; }
    uint8_t listed() { return read(xcl_msg + 1, 1)[0]; }
    uint16_t id(unsigned i) { return static_cast<uint16_t>(read_be(xcl_msg + 2 + 2 * i, 2)); }
    // The first byte outside `allowed` (message offsets) that changed in the SRAM but for the
    // console.
    uint64_t changed_outside(const std::vector<byte_range>& allowed) {
        std::vector<byte_range> ranges = {{0x4000, console_size}};
        for (const byte_range& r : allowed) {
            // Callers give offsets within the message, while the comparison counts from the SRAM's
            // start, so 0x20100 is added to each.
            ranges.push_back({xcl_msg - sram + r.offset, r.length});
        }
        return first_change(before_, read(sram, sim::sram_size), ranges);
    }

private:
    std::vector<uint8_t> before_;
};

TEST_F(XcallMailboxTest, AnAgentIsListedOnce) {
    // The repeated 0x123 adds no id, yet its code is still stored: the byte holds the code of the
    // latest update. Two ids end at 2 + 2 * 2 = 6, the range allowed to change.
    run_updates({0, {}}, {{3, 0x123}, {4, 0x123}, {5, 0x2c1}});
    EXPECT_EQ(code(), 5);
    EXPECT_EQ(listed(), 2);
    EXPECT_EQ(id(0), 0x123);
    EXPECT_EQ(id(1), 0x2c1);
    EXPECT_EQ(changed_outside({{0, 6}}), no_change);
    EXPECT_EQ(published(), "");
}

std::vector<uint16_t> ids(unsigned n) {
    std::vector<uint16_t> v;
    for (unsigned i = 0; i < n; ++i) {
        // Consecutive ids from 0x100, so ids(96) ends with 0x15f. The tests pick 0x3ff, 0x3fe and
        // 0x3a5 as ids outside the list.
        v.push_back(static_cast<uint16_t>(0x100 + i));
    }
    return v;
}

TEST_F(XcallMailboxTest, TheNinetySixthIdFillsTheListAndTheNinetySeventhIsRefused) {
    // The first update takes slot 95, bytes 0xc0 and 0xc1, the last two of the message, and raises
    // the count to 96. The second finds its id at the front. The third is new and has no slot
    // left.
    run_updates({95, ids(95)}, {{2, 0x3ff}, {2, 0x100}, {2, 0x3fe}});
    EXPECT_EQ(listed(), 96);
    EXPECT_EQ(id(95), 0x3ff);
    EXPECT_EQ(changed_outside({{0, 1}, {1, 1}, {2 + 2 * 95, 2}}), no_change);
    // 0x100 is listed already: no message for it.
    EXPECT_EQ(published(), "XCall MBX Full: XCall to slave_aid 0x000003fe failed\n");
}

TEST_F(XcallMailboxTest, CountPastTheRoomIsClippedAndNothingIsWrittenPastTheMessage) {
    // The count of 200 is limited to 96 for the search but not corrected in the message, which is
    // why it reads 200 afterwards. Searching 200 slots would go beyond the message.
    run_updates({200, ids(96)}, {{7, 0x3a5}, {7, 0x15f}});
    EXPECT_EQ(code(), 7);
    EXPECT_EQ(listed(), 200);
    EXPECT_EQ(changed_outside({{0, 1}}), no_change);
    // 0x15f is the 96th id: found, so only 0x3a5 is refused.
    EXPECT_EQ(published(), "XCall MBX Full: XCall to slave_aid 0x000003a5 failed\n");
}

TEST_F(XcallMailboxTest, MissingMessageEntrySaysTheLookupFailed) {
    run_updates({0, {}}, {{9, 0x42}}, false);
    EXPECT_EQ(listed(), 0);
    // The code may be stored, as the pointer is still good, but no id is added and the count stays
    // 0.
    EXPECT_EQ(changed_outside({{0, 1}}), no_change);
    EXPECT_EQ(published(),
              "Can't find key XCLFAIL in cpu mailbox \n"
              "XCall MBX Lookup Failed: XCall to slave_aid 0x00000042 failed\n");
}

TEST_F(XcallMailboxTest, WithoutAUsableMessagePointerNothingIsRecorded) {
    // An odd address would misalign the two-byte ids. Here, unlike in the test above, the code
    // must not be stored either, so no change at all is allowed outside the console.
    for (uint64_t pointer : {uint64_t{0}, xcl_msg + 1}) {
        for (bool with_entry : {true, false}) {
            SCOPED_TRACE(testing::Message() << (with_entry ? "entry present" : "entry missing")
                                            << ", pointer 0x" << std::hex << pointer);
            use_board(0x14, 1);
            run_updates({1, {0x77}}, {{9, 0x42}}, with_entry, pointer);
            EXPECT_EQ(changed_outside({}), no_change);
            // The directory lookup and its messages do not depend on the pointer: with the entry
            // present the update is dropped silently, and without it both lines appear.
            EXPECT_EQ(published(),
                      with_entry
                          ? ""
                          : "Can't find key XCLFAIL in cpu mailbox \n"
                            "XCall MBX Lookup Failed: XCall to slave_aid 0x00000042 failed\n");
        }
    }
}

}  // namespace
}  // namespace fwtest
