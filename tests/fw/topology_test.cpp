// The SC's domain tables as the firmware reads them: descriptor and record addresses on both
// layouts and both descriptor versions, slices, the agent-id arithmetic per platform, the
// component status array dump, and the next-good-core walks on healthy, sparse, empty and
// garbage tables, including the tables the SC library builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/topology.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "sc/board.h"
#include "sc/tables.h"

namespace fwtest {
namespace {

// The address routines answer all ones for "no such address", because 0 can be a real base, as the
// slice test shows.
constexpr uint64_t none = ~uint64_t{0};
// The size is a 0x10-byte header plus 18 slots of 0xe00 bytes, each slot holding 32 descriptors of
// 0x70. The array ends at offset 0x1fc10, below the domain descriptor, so the tables do not
// overlap.
constexpr uint64_t pda_at = sram + 0x10000;  // 0xfc10 bytes
constexpr uint64_t ldd_at = sram + 0x30000;  // 0x2000 bytes
constexpr uint64_t slices_at = sram + 0x38000;
// The control block's platform byte. The tests set 2 to send get_next_good_core on the ostavo walk
// and 3 for the tandrel walk.
constexpr uint64_t platform_at = dcb_addr + 0x85;

// One port descriptor of the component status array.
struct port_desc {
    uint32_t slot, port;
    // In the walks a pstat of 1 is a usable port. Port type 0x15 has two cores and 0x01 has one.
    uint8_t pstat, ptype;
    uint16_t impl;
    // Status of the first and the second core, where 1 is good. The second counts for two-core
    // ports only.
    uint8_t agent, agent1;
};
// One port record of the domain descriptor.
struct port_rec {
    uint32_t slot, port;
    // cstat packs both cores into one byte, the first in the low four bits and the second in the
    // high four. 0x11 means both good, 0x12 a bad first core with a good second.
    uint8_t ptype, cstat;
    uint16_t impl;
};

class TopologyTest : public fw_test {
protected:
    void fill(uint64_t at, size_t n, uint8_t byte) { write(at, std::vector<uint8_t>(n, byte)); }

    // Clears the whole array first, so a port that is not listed has pstat 0 and counts as empty.
    void write_pda(const std::vector<port_desc>& ports) {
        fill(pda_at, 0xfc10, 0);
        for (const port_desc& p : ports) {
            const uint64_t d = pda_at + 0x10 + p.slot * 0xe00 + p.port * 0x70;
            write_be(d + 0x05, 1, p.pstat);
            write_be(d + 0x06, 1, p.ptype);
            // The implementation number belongs in the upper half of the 64-bit version register:
            // 0x14 is stored as 00000014.00000000.
            write_be(d + 0x08, 8, uint64_t{p.impl} << 32);
            write_be(d + 0x14, 1, p.agent);
            write_be(d + 0x29, 1, p.agent1);
        }
    }

    void write_ldd(uint8_t version, const std::vector<port_rec>& recs) {
        fill(ldd_at, 0x2000, 0);
        write_be(ldd_at + 4, 1, version);
        for (const port_rec& r : recs) {
            // Each slot has six records. They are 0x0e bytes long below version 2 (6 * 0x0e =
            // 0x54) and 0x34 from version 2 on (6 * 0x34 = 0x138).
            const uint64_t a =
                ldd_at + 6 +
                (version < 2 ? r.slot * 0x54 + r.port * 0x0e : r.slot * 0x138 + r.port * 0x34);
            write_be(a, 1, r.ptype);
            write_be(a + 1, 1, r.cstat);
            // A record below version 2 is only 0x0e bytes long, so a write at offset 0x10 would
            // land in the next record. The implementation number is therefore dropped there.
            if (version >= 2) {
                write_be(a + 0x10, 2, r.impl);
            }
        }
    }

    // Runs `fn` once per input on the board with the given table pointers; input i runs with
    // the current test record's identifier test_ids[i] (1 past the list's end).
    std::vector<uint64_t> run_each(const std::vector<uint64_t>& inputs,
                                   const std::function<uint64_t(uint64_t)>& fn,
                                   uint64_t pda = pda_at, uint64_t ldd = ldd_at,
                                   const std::vector<uint16_t>& test_ids = {}) {
        std::vector<uint64_t> out;
        // All inputs share one run, so whatever a call leaves in the firmware's variables is seen
        // by the next. Tests that need a clean start call use_board and run again.
        body = [&] {
            fw::pda_p = pda;
            fw::ldd_p = ldd;
            fw::slice_info_p = slices_at;
            // The identifier is written into the placed image's copy of the test record.
            const uint64_t rec = fw::image_addr(&fixture_test_record());
            fw::dcb_set_test_rec(rec, 0);
            for (size_t i = 0; i < inputs.size(); ++i) {
                // The default of 1 is below 120, so walks without an identifier list see Zelvan's
                // second cores held back.
                const uint16_t id = i < test_ids.size() ? test_ids[i] : 1;
                fw::stha(rec + fw::layout::test_id, fw::asi::phys_cached, id);
                out.push_back(fn(inputs[i]));
            }
        };
        run_to_end();
        return out;
    }
};

// ---- Addresses.

TEST_F(TopologyTest, DescriptorAddressesOnBothLayoutsAndVersions) {
    struct address_case {
        const char* why;
        uint64_t pda, ldd;
        uint8_t version;
        std::function<uint64_t()> fn;
        uint64_t want;
    };
    // Offsets from here: descriptor 0 takes 0x10 to 0x80, descriptor 1 ends at 0xf0, and
    // descriptor 2 would end at 0x160, past the 0x100 bytes that are left.
    const uint64_t near_end = sram + 0x7ff00;  // room for descriptors 0 and 1 only
    // The cases pair the last valid index with the first invalid one: slots 17 and 18, ports 31
    // and 32, records 5 and 6. Slot 5 port 8 lies at 0x10 + 0x4600 + 0x380 = 0x4990. Slot 4 record
    // 5 lies at 0x5ea in version 2 and at 0x19c in version 1. Versions 0 and 255 show that the
    // layout depends on being below 2, not on an exact match.
    const std::vector<address_case> cases = {
        {"first descriptor", pda_at, 0, 2, [] { return fw::get_spd_addr(0, 0); }, pda_at + 0x10},
        {"slot 5 port 8", pda_at, 0, 2, [] { return fw::get_spd_addr(5, 8); },
         pda_at + 0x10 + 5 * 0xe00 + 8 * 0x70},
        {"last descriptor", pda_at, 0, 2, [] { return fw::get_spd_addr(17, 31); },
         pda_at + 0x10 + 17 * 0xe00 + 31 * 0x70},
        {"slot 18", pda_at, 0, 2, [] { return fw::get_spd_addr(18, 0); }, none},
        {"port 32", pda_at, 0, 2, [] { return fw::get_spd_addr(0, 32); }, none},
        {"no array", 0, 0, 2, [] { return fw::get_spd_addr(0, 0); }, none},
        {"ends at the SRAM's end", near_end, 0, 2, [] { return fw::get_spd_addr(0, 1); },
         near_end + 0x10 + 0x70},
        {"passes the SRAM's end", near_end, 0, 2, [] { return fw::get_spd_addr(0, 2); }, none},
        {"v2 first record", 0, ldd_at, 2, [] { return fw::get_lspd_addr(0, 0); }, ldd_at + 6},
        {"v2 slot 4 agent 1", 0, ldd_at, 2, [] { return fw::get_lspd_addr(4, 5); },
         ldd_at + 6 + 4 * 0x138 + 5 * 0x34},
        {"v2 last record", 0, ldd_at, 2, [] { return fw::get_lspd_addr(17, 5); },
         ldd_at + 6 + 17 * 0x138 + 5 * 0x34},
        {"v1 slot 4 agent 1", 0, ldd_at, 1, [] { return fw::get_lspd_addr(4, 5); },
         ldd_at + 6 + 4 * 0x54 + 5 * 0x0e},
        {"v0 is laid out as v1", 0, ldd_at, 0, [] { return fw::get_lspd_addr(17, 5); },
         ldd_at + 6 + 17 * 0x54 + 5 * 0x0e},
        {"v255 is laid out as v2", 0, ldd_at, 0xff, [] { return fw::get_lspd_addr(1, 1); },
         ldd_at + 6 + 0x138 + 0x34},
        {"record 6", 0, ldd_at, 2, [] { return fw::get_lspd_addr(0, 6); }, none},
        {"record slot 18", 0, ldd_at, 2, [] { return fw::get_lspd_addr(18, 0); }, none},
        {"no descriptor", 0, 0, 2, [] { return fw::get_lspd_addr(0, 0); }, none},
        {"descriptor address", 0, ldd_at, 2, [] { return fw::get_ldd_addr(); }, ldd_at},
        {"no descriptor address", 0, 0, 2, [] { return fw::get_ldd_addr(); }, none},
        {"version", 0, ldd_at, 7, [] { return uint64_t{fw::get_ldd_ver()}; }, 7},
        {"version without descriptor", 0, 0, 7, [] { return uint64_t{fw::get_ldd_ver()}; }, 0},
        {"slots", 0, 0, 2, [] { return uint64_t{fw::get_max_sys_slots()}; }, 18},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.why);
        // The board is set up before the version byte is written, so each case reads its own
        // version and not that of the case before.
        use_board(0x14, 1);
        write_be(ldd_at + 4, 1, c.version);
        // The case functions take no input. The single 0 just makes run_each call once.
        const auto got = run_each(
            {0}, [&](uint64_t) { return c.fn(); }, c.pda, c.ldd);
        EXPECT_EQ(got.at(0), c.want);
    }
}

// While pda_p is null the domain tables are mapped first; when they cannot be (the control block
// names no I/O SRAM board), the answer is none.
TEST_F(TopologyTest, ArrayAddressMapsFirstWhileItIsNull) {
    // No board has been chosen yet at this point, so the mapping attempt fails, and it has to do
    // so without printing.
    EXPECT_EQ(run_each(
                  {0}, [](uint64_t) { return fw::get_pda_addr(); }, 0)
                  .at(0),
              none);
    EXPECT_EQ(published(), "");
    use_board(0x14, 1);
    EXPECT_EQ(run_each({0}, [](uint64_t) { return fw::get_pda_addr(); }).at(0), pda_at);
    EXPECT_EQ(published(), "");
}

// A slice record is 0x18 bytes: a valid byte at 1, the base at 8 and the size at 0x10. A slot
// without a valid record gives the base none and the size 0.
TEST_F(TopologyTest, SliceRecords) {
    fill(slices_at, 18 * 0x18, 0);
    write_be(slices_at + 3 * 0x18 + 1, 1, 1);
    write_be(slices_at + 3 * 0x18 + 8, 8, 0x40000000);
    write_be(slices_at + 3 * 0x18 + 0x10, 8, 0x10000000);
    write_be(slices_at + 4 * 0x18 + 1, 1, 2);  // not valid: only 1 is
    write_be(slices_at + 4 * 0x18 + 8, 8, 0x80000000);
    write_be(slices_at + 4 * 0x18 + 0x10, 8, 0x10000000);
    // Slot 17 is valid with base 0. The expected answer is 0 and 0x1000, which a caller must tell
    // apart from none.
    write_be(slices_at + 17 * 0x18 + 1, 1, 1);
    write_be(slices_at + 17 * 0x18 + 0x10, 8, 0x1000);
    const std::vector<uint64_t> slots = {3, 4, 5, 17, 18, 0xffffffff};
    // Base and size of each slot, then of slot 3 without slice information.
    std::vector<uint64_t> got;
    body = [&] {
        fw::slice_info_p = slices_at;
        for (uint64_t s : slots) {
            got.push_back(fw::get_slice_start_addr(uint32_t(s)));
            got.push_back(fw::get_slice_size(uint32_t(s)));
        }
        // Without slice information even slot 3, valid a moment ago, has to answer none and 0.
        fw::slice_info_p = 0;
        got.push_back(fw::get_slice_start_addr(3));
        got.push_back(fw::get_slice_size(3));
    };
    run_to_end();
    EXPECT_EQ(got, (std::vector<uint64_t>{0x40000000, 0x10000000, none, 0, none, 0, 0, 0x1000, none,
                                          0, none, 0, none, 0}));
}

// ---- Topology.

TEST_F(TopologyTest, AgentIdArithmeticPerPlatform) {
    struct platform_case {
        uint8_t platform;
        // On platform 3 the aid 0x088 gives slot and node 4, which is 0x088 >> 5. On platforms 1
        // and 2 the node is also aid >> 5 (0x07a gives 3), but the slot is computed differently
        // and gives 6.
        uint16_t aid;  // the caller's; even, so that it stays processor 0
        uint32_t slotnum, nodeid;
        std::vector<uint64_t> board_numbers, cpus, first_cores;  // of the ids below
        std::string console;
    };
    const std::vector<uint64_t> ids = {0x0ad, 0x2ad, 0x088, 0x08c, 0x005};
    // Platform 3 takes the board as id >> 5 (0x2ad gives 21), the other platforms as id >> 2
    // (0x2ad gives 0xab). Platform 3 pairs cores four ids apart, so iid2aid clears bit 2 there:
    // 0x0ad becomes 0x0a9 and 0x005 becomes 0x001. Elsewhere the id comes back unchanged. Its
    // boards have two processors where the id has bit 3 set, else four. Invalid platforms 0 and 4
    // spoil only the slot number; the other answers match platforms 1 and 2.
    const std::vector<platform_case> cases = {
        {1,
         0x07a,
         6,
         3,
         {0x2b, 0xab, 0x22, 0x23, 0x01},
         {4, 4, 4, 4, 4},
         {0x0ad, 0x0ad, 0x088, 0x08c, 0x005},
         ""},
        {2,
         0x0ba,
         5,
         5,
         {0x2b, 0xab, 0x22, 0x23, 0x01},
         {4, 4, 4, 4, 4},
         {0x0ad, 0x0ad, 0x088, 0x08c, 0x005},
         ""},
        {3,
         0x088,
         4,
         4,
         {5, 21, 4, 4, 0},
         {2, 2, 2, 2, 4},
         {0x0a9, 0x2a9, 0x088, 0x088, 0x001},
         ""},
        {0,
         0x0ba,
         0xffffffff,
         5,
         {0x2b, 0xab, 0x22, 0x23, 0x01},
         {4, 4, 4, 4, 4},
         {0x0ad, 0x0ad, 0x088, 0x08c, 0x005},
         "    test case dcb platform 0 is not valid!\n"},
        {4,
         0x0ba,
         0xffffffff,
         5,
         {0x2b, 0xab, 0x22, 0x23, 0x01},
         {4, 4, 4, 4, 4},
         {0x0ad, 0x0ad, 0x088, 0x08c, 0x005},
         "    test case dcb platform 4 is not valid!\n"},
    };
    for (const platform_case& c : cases) {
        SCOPED_TRACE(int{c.platform});
        use_board(0x14, 1);
        write_be(platform_at, 1, c.platform);
        // At 0x40 the invalid-platform line is printed. It is expected once, so of the routines
        // called here just one complains.
        set_verbosity(0x40);
        uint32_t slot = 0;
        uint32_t node = 0;
        std::vector<uint64_t> boards, cpus, firsts;
        body = [&] {
            // The agent id sits at bit 17 of the configuration word. It must be stored before the
            // slot and node are asked for, since both derive from it.
            fw::stxa(0, fw::asi::sysbus_config, uint64_t{c.aid} << 17);  // the caller's agent id
            slot = fw::get_slotnum();
            node = fw::get_nodeid();
            for (uint64_t id : ids) {
                boards.push_back(fw::get_system_board_number(uint32_t(id)));
                cpus.push_back(fw::cpus_on_board(uint32_t(id)));
                firsts.push_back(fw::iid2aid(uint32_t(id)));
            }
        };
        run_to_end();
        EXPECT_EQ(slot, c.slotnum);
        EXPECT_EQ(node, c.nodeid);
        EXPECT_EQ(boards, c.board_numbers);
        EXPECT_EQ(cpus, c.cpus);
        EXPECT_EQ(firsts, c.first_cores);
        EXPECT_EQ(published(), c.console);
    }
}

// The invalid-platform line is a test-case detail: below verbosity 0x40 it is not printed.
TEST_F(TopologyTest, InvalidPlatformIsQuietBelowTestCaseVerbosity) {
    write_be(platform_at, 1, 0);
    // One below the threshold. The slot number is still 0xffffffff, so verbosity changes the
    // message and not the answer.
    set_verbosity(0x3f);
    uint32_t slot = 0;
    body = [&] { slot = fw::get_slotnum(); };
    run_to_end();
    EXPECT_EQ(slot, 0xffffffffu);
    EXPECT_EQ(published(), "");
}

TEST_F(TopologyTest, DumpListsEveryNonEmptyDescriptor) {
    // Port 9.0 has a type and an agent byte but pstat 0, and it must not appear: pstat decides
    // what counts as empty. In the expected text the 0x15 port gets its status line alone, while
    // the 0x01 port also gets frequencies and banks.
    write_pda(
        {{5, 8, 1, 0x15, 0x19, 1, 1}, {7, 3, 1, 0x01, 0x14, 2, 0}, {9, 0, 0, 0x01, 0x14, 1, 0}});
    const uint64_t d = pda_at + 0x10 + 7 * 0xe00 + 3 * 0x70;
    write_be(d + 0x07, 1, 8);         // cache
    write_be(d + 0x10, 2, 150);       // rfreq
    write_be(d + 0x12, 2, 75);        // afreq
    write_be(d + 0x17, 1, 1);         // bank 0 good
    write_be(d + 0x1c, 2, 256);       // bank 0 size
    // Bank sizes are two bytes apart from 0x1c, so bank 3 is at 0x22. Its size is printed although
    // its status is 0.
    write_be(d + 0x1c + 6, 2, 0x40);  // bank 3 size, status 0
    set_verbosity(0x10);
    run_each({0}, [](uint64_t) {
        fw::display_pda();
        return 0;
    });
    EXPECT_EQ(published(),
              "PDA[5.8]\n"
              "   pstat=01, ptype=15, agent=01 \n"
              "PDA[7.3]\n"
              "   pstat=01, ptype=01, agent=02 \n"
              "   rfreq=150, afreq=75, cache=08, version_reg=00000014.00000000\n"
              "   bank 0 status=1 size=256\n"
              "   bank 1 status=0 size=0\n"
              "   bank 2 status=0 size=0\n"
              "   bank 3 status=0 size=64\n");
    use_board(0x14, 1);
    write_pda({{5, 8, 1, 0x15, 0x19, 1, 1}});
    // One below the 0x10 used above, the dump prints nothing even though a descriptor is there.
    set_verbosity(0x0f);
    run_each({0}, [](uint64_t) {
        fw::display_pda();
        return 0;
    });
    EXPECT_EQ(published(), "");
}

// ---- The ostavo walk over the component status array.

struct walk_case {
    const char* why;
    uint64_t from, want;
    // Matters for Zelvan alone, whose second cores are offered from test 120 on.
    uint16_t test_id = 1;
};

struct ostavo_domain {
    const char* name;
    std::vector<port_desc> ports;
    std::vector<walk_case> walks;
};

// Here an id is slot * 32 + port, plus 0x200 for the second core: slot 5 port 8 is 0x0a8 and
// 0x2a8. The walk goes through the caller's slot first, first cores and then second cores,
// wrapping inside the slot before it leaves. So 0x2a9 leads back to 0x0a8 and not on to 0x0e3 in
// slot 7. With no good core anywhere, the caller's own id comes back.
const std::vector<ostavo_domain>& ostavo_domains() {
    static const std::vector<ostavo_domain> d = {
        {"some_bad",
         {{5, 8, 1, 0x15, 0x18, 1, 1},
          {5, 9, 1, 0x15, 0x18, 2, 1},   // first core bad
          {7, 3, 1, 0x01, 0x14, 1, 1},   // single core: its agent1 byte means nothing
          {2, 0, 2, 0x15, 0x18, 1, 1},   // port failed
          {9, 4, 1, 0x0a, 0x00, 1, 1}},  // link controller
         {{"own second core before the next slots", 0x0a8, 0x2a8},
          {"next second core of the slot", 0x2a8, 0x2a9},
          {"first cores of the slot after its second cores", 0x2a9, 0x0a8},
          {"around the domain", 0x0e3, 0x0a8},
          {"from a port the domain does not have", 0x020, 0x0a8}}},
        {"own_second_core_only",
         {{3, 0x18, 1, 0x15, 0x18, 1, 1}},
         {{"first core to its second", 0x078, 0x278}, {"and back", 0x278, 0x078}}},
        {"zelvan",
         {{5, 8, 1, 0x15, 0x19, 1, 1}, {5, 9, 1, 0x15, 0x19, 0, 1}},
         {{"second core held back below test 120", 0x0a8, 0x2a9, 1},
          {"held back at test 119", 0x0a8, 0x2a9, 0x77},
          {"offered from test 120 on", 0x0a8, 0x2a8, 0x78},
          {"a second core whose first is bad is always offered", 0x2a8, 0x2a9, 1}}},
        {"none_good",
         {{5, 8, 1, 0x15, 0x18, 2, 2}, {6, 1, 0, 0x15, 0x18, 1, 1}},
         {{"own id", 0x0a8, 0x0a8},
          {"own second-core id", 0x2a8, 0x2a8},
          {"elsewhere", 0x0c1, 0x0c1}}},
    };
    return d;
}

class OstavoWalk : public TopologyTest, public testing::WithParamInterface<ostavo_domain> {};

TEST_P(OstavoWalk, NextGoodCore) {
    const ostavo_domain& d = GetParam();
    write_pda(d.ports);
    write_be(platform_at, 1, 2);
    std::vector<uint64_t> from, want;
    std::vector<uint16_t> ids;
    for (const walk_case& w : d.walks) {
        from.push_back(w.from);
        want.push_back(w.want);
        ids.push_back(w.test_id);
    }
    // One run serves all walks of a domain, because the array stays the same and each input brings
    // its own test identifier.
    const auto got = run_each(
        from, [](uint64_t a) { return fw::get_next_good_core(uint32_t(a), 0); }, pda_at, ldd_at,
        ids);
    // Indexing with at() makes a run that ended early fail here instead of reading past the
    // results.
    for (size_t i = 0; i < d.walks.size(); ++i) {
        EXPECT_EQ(got.at(i), want[i]) << d.walks[i].why;
    }
}

INSTANTIATE_TEST_SUITE_P(Domains, OstavoWalk, testing::ValuesIn(ostavo_domains()),
                         [](const testing::TestParamInfo<ostavo_domain>& i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so a domain's name field must keep to them.
                             return std::string(i.param.name);
                         });

TEST_F(TopologyTest, OstavoWalkOverAFullDomain) {
    std::vector<port_desc> all;
    for (uint32_t s = 0; s < 18; ++s) {
        for (uint32_t p = 0; p < 32; ++p) {
            all.push_back({s, p, 1, 0x15, 0x18, 1, 1});
        }
    }
    write_pda(all);
    // With everything good the walk never leaves the slot. 0x0bf is slot 5's last first core and
    // leads to its first second core, 0x2a0; 0x2bf wraps to 0x0a0. Slot 15 does the same: 0x1ff to
    // 0x3e0, and 0x3ff to 0x1e0.
    const auto got = run_each({0x0a8, 0x0bf, 0x2bf, 0x1ff, 0x3ff}, [](uint64_t a) {
        return fw::ostavo_get_next_good_core(uint32_t(a), 0);
    });
    EXPECT_EQ(got, (std::vector<uint64_t>{0x0a9, 0x2a0, 0x0a0, 0x3e0, 0x1e0}));
}

// Whatever the array holds and whatever the caller's id, the walk ends with the caller's id or
// an id of the table.
TEST_F(TopologyTest, OstavoWalkEndsOnGarbage) {
    const std::vector<uint64_t> from = {0x0a8, 0x2a8, 0x3ff, 0xffff, 0xffffffff};
    // With all bytes 0xff no status equals 1, so no core is good and even the id 0xffffffff must
    // come back unchanged.
    fill(pda_at, 0xfc10, 0xff);
    EXPECT_EQ(
        run_each(from, [](uint64_t a) { return fw::ostavo_get_next_good_core(uint32_t(a), 0); }),
        from);
    // Reproducible noise: every descriptor byte from a fixed linear congruential sequence.
    use_board(0x14, 1);
    std::vector<uint8_t> noise(0xfc10);
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        x = x * 1103515245 + 12345;
        // About two thirds of the bytes become 0x15 or 1, the values a good two-core port needs.
        // Plain noise would seldom form a good descriptor, and the walk would hardly get past its
        // first checks.
        b = static_cast<uint8_t>((x >> 16) % 3 == 0 ? 0x15 : (x >> 16) % 3 == 1 ? 1 : x >> 24);
    }
    write(pda_at, noise);
    const auto got =
        run_each(from, [](uint64_t a) { return fw::ostavo_get_next_good_core(uint32_t(a), 0); });
    for (size_t i = 0; i < from.size(); ++i) {
        const uint64_t g = got.at(i);
        // A slot's id, or its second core's (+ 0x200).
        EXPECT_TRUE(g == from[i] || g < 18 * 32 || (g >= 0x200 && g - 0x200 < 18 * 32))
            << std::hex << g;
    }
}

TEST_F(TopologyTest, OstavoWalkWithoutArrayReturnsTheCaller) {
    // The array pointer is null and no board has been chosen, so the array cannot be mapped
    // either. The walk gives the caller's id and stays silent.
    EXPECT_EQ(
        run_each(
            {0x0a8}, [](uint64_t a) { return fw::ostavo_get_next_good_core(uint32_t(a), 0); }, 0)
            .at(0),
        0x0a8u);
    EXPECT_EQ(published(), "");
}

// ---- The tandrel walk over the domain descriptor.

struct tandrel_domain {
    const char* name;
    uint8_t version;
    std::vector<port_rec> recs;
    std::vector<walk_case> walks;
};

// Records 0 to 3 are ids 0 to 3 of a slot and records 4 and 5 are ids 8 and 9; a second core is 4
// higher. Slot 5 record 5 is thus 0x0a9 and 0x0ad. The walk numbers cores as slot * 12 + record *
// 2 + core, so 0x0ad is 60 + 10 + 1 = 71 and 0x0c0, the start of slot 6, is 72. Unlike the ostavo
// walk, a first core is followed directly by its own second.
const std::vector<tandrel_domain>& tandrel_domains() {
    static const std::vector<port_rec> pair = {{5, 5, 0x15, 0x11, 0x18}, {6, 0, 0x01, 0x11, 0x14}};
    static const std::vector<tandrel_domain> d = {
        {"v2",
         2,
         pair,
         {{"position 71 to 72", 0x0ad, 0x0c0},
          {"a single core has no second", 0x0c0, 0x0a9},
          {"second core of version 2, not Zelvan", 0x0a9, 0x0ad}}},
        {"v1",
         1,
         pair,
         {{"second core held back below version 2", 0x0a9, 0x0c0}, {"wraps around", 0x0c0, 0x0a9}}},
        {"v2_zelvan",
         2,
         {{5, 5, 0x15, 0x11, 0x19}, {6, 0, 0x01, 0x01, 0x14}},
         {{"Zelvan's second core held back", 0x0a9, 0x0c0}}},
        {"v2_zelvan_first_bad",
         2,
         {{5, 5, 0x15, 0x12, 0x19}, {6, 0, 0x01, 0x01, 0x14}},
         {{"Zelvan's second core offered when its first is bad", 0x0c0, 0x0ad}}},
        {"v1_first_bad",
         1,
         {{5, 5, 0x15, 0x10, 0}},
         {{"second core offered when its first is bad", 0x0a9, 0x0ad}}},
        {"none_good",
         2,
         {{5, 5, 0x15, 0x22, 0x18}, {6, 0, 0x0a, 0x11, 0x18}},
         {{"own id", 0x0a9, 0x0a9}, {"elsewhere", 0x001, 0x001}}},
    };
    return d;
}

class TandrelWalk : public TopologyTest, public testing::WithParamInterface<tandrel_domain> {};

TEST_P(TandrelWalk, NextGoodCore) {
    const tandrel_domain& d = GetParam();
    for (const walk_case& w : d.walks) {
        SCOPED_TRACE(w.why);
        // Each walk gets its own board and run, so the descriptor has to be written again after
        // this call.
        use_board(0x14, 1);
        write_ldd(d.version, d.recs);
        write_be(platform_at, 1, 3);
        // The component status array pointer is null here: on platform 3 the walk works from the
        // domain descriptor alone.
        const auto got = run_each(
            {w.from}, [](uint64_t a) { return fw::get_next_good_core(uint32_t(a), 0); }, 0);
        EXPECT_EQ(got.at(0), w.want);
    }
}

INSTANTIATE_TEST_SUITE_P(Domains, TandrelWalk, testing::ValuesIn(tandrel_domains()),
                         [](const testing::TestParamInfo<tandrel_domain>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(TopologyTest, TandrelWalkOverAFullDomain) {
    std::vector<port_rec> all;
    for (uint32_t s = 0; s < 18; ++s) {
        for (uint32_t p = 0; p < 6; ++p) {
            all.push_back({s, p, 0x15, 0x11, 0x18});
        }
    }
    write_ldd(2, all);
    // 0x22d is position 215, the last; the walk wraps to slot 0, processor 0.
    const auto got = run_each({0x0a9, 0x0ad, 0x22d, 0x003, 0x007}, [](uint64_t a) {
        return fw::tandrel_get_next_good_core(uint32_t(a), 0);
    });
    EXPECT_EQ(got, (std::vector<uint64_t>{0x0ad, 0x0c0, 0x000, 0x007, 0x008}));
}

TEST_F(TopologyTest, TandrelWalkEndsOnGarbage) {
    const std::vector<uint64_t> from = {0x0a9, 0x3ff, 0xffff, 0xffffffff};
    // The version byte becomes 0xff too, so the walk uses the longer records and still finds no
    // good core in them.
    fill(ldd_at, 0x2000, 0xff);
    EXPECT_EQ(
        run_each(from, [](uint64_t a) { return fw::tandrel_get_next_good_core(uint32_t(a), 0); }),
        from);
    use_board(0x14, 1);
    // With both table pointers null the walk has nothing to read and must hand back the caller's
    // id.
    EXPECT_EQ(
        run_each(
            from, [](uint64_t a) { return fw::tandrel_get_next_good_core(uint32_t(a), 0); }, 0, 0),
        from);
    // A descriptor at the SRAM's end: the records past it are not read.
    use_board(0x14, 1);
    const uint64_t near_end = sram + 0x7ff00;
    fill(near_end, 0x100, 0);
    // Only slot 0 record 0 is good. Records 0 to 3 fit in the 0x100 bytes that are left, as record
    // 3 ends at 0xd6, but record 4 would end at 0x10a. From slot 5 the walk has to pass the
    // unreadable records and wrap round to id 0.
    write_be(near_end + 4, 1, 2);
    write_be(near_end + 6, 1, 0x15);
    write_be(near_end + 7, 1, 0x11);
    EXPECT_EQ(
        run_each(
            {0x0a9}, [](uint64_t a) { return fw::tandrel_get_next_good_core(uint32_t(a), 0); }, 0,
            near_end)
            .at(0),
        0x000u);
}

// ---- The SC library's tables, read by the firmware.

TEST_F(TopologyTest, TablesOfTheScLibrary) {
    sc::board_desc b = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    write(pda_at, sc::component_status_array(b));
    write_be(platform_at, 1, 2);
    // No identifiers are given, so all four walks run as test 1. From either core of port 8 or 9
    // the answer is a first core.
    const auto ostavo = run_each({0x0a8, 0x2a8, 0x0a9, 0x2a9},
                                 [](uint64_t a) { return fw::get_next_good_core(uint32_t(a), 0); });
    // Zelvan's second cores are held back for the tests below 120.
    EXPECT_EQ(ostavo, (std::vector<uint64_t>{0x0a9, 0x0a8, 0x0a8, 0x0a8}));

    for (uint8_t version : {1, 2}) {
        SCOPED_TRACE(int{version});
        b = sc::load_board(TORVEL_SOURCE_DIR "/boards/cagedpci.json");
        b.ldd_version = version;
        use_board(0x14, 1);
        write(ldd_at, sc::domain_descriptor(b));
        write_be(platform_at, 1, 3);
        std::vector<uint64_t> got;
        // Written without run_each because the slice pointer depends on the version, which can be
        // read only once ldd_p is set.
        body = [&] {
            fw::ldd_p = ldd_at;
            for (uint32_t a : {0x088u, 0x089u, 0x08cu}) {
                got.push_back(fw::get_next_good_core(a, 0));
            }
            // The slice records follow the 18 slots of port records, on the next multiple of 8.
            // Version 1: 6 + 18 * 0x54 = 0x5ee, rounded to 0x5f0. Version 2: 6 + 18 * 0x138 =
            // 0x15f6, rounded to 0x15f8.
            fw::slice_info_p = ldd_at + (fw::get_ldd_ver() < 2 ? 0x5f0 : 0x15f8);
            got.push_back(fw::get_slice_start_addr(4));
            got.push_back(fw::get_slice_size(4));
        };
        run_to_end();
        // Version 2 offers the second cores of a model other than Zelvan.
        const std::vector<uint64_t> want =
            version < 2 ? std::vector<uint64_t>{0x089, 0x088, 0x089, 0, 0x10000000}
                        : std::vector<uint64_t>{0x08c, 0x08d, 0x089, 0, 0x10000000};
        // The last two values are slot 4's slice: base 0, which is a valid base, and size
        // 0x10000000. They must be the same in both versions although the records have moved.
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace fwtest
