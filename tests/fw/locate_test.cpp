// The failing-part locator over the sim's memory controllers: the bank decode, the bank
// searches (own controller, the board's other chips, the component status array), the DIMM,
// DRAM and DQ of a failing bit, the external-cache modules, and the "MEMFAIL" / "ECHFAIL"
// messages with the counts and sizes the SC may leave in them. Expected locations are worked out
// by hand from the board's wiring tables, not from the firmware's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/topology.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "errors/locate.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/memory_controller.h"
#include "testfw/records.h"

namespace fwtest {
namespace {

constexpr uint64_t mb = 0x100000;
constexpr uint64_t gb = 0x40000000;

constexpr uint64_t ce = uint64_t{1} << 33;
constexpr uint64_t ue = uint64_t{1} << 34;
constexpr uint64_t edc = uint64_t{1} << 36;
constexpr uint64_t emc = uint64_t{1} << 48;

// SRAM the tests lay out as the SC would.
constexpr uint64_t spd_addr = sram + 0x3000;  // the caller's port descriptor
constexpr uint64_t pda_addr = sram + 0x8000;  // the component status array (0xfc10 bytes)
constexpr uint64_t mbx_addr = sram + 0x20000;
constexpr uint32_t memfail_off = 0x20060;
constexpr uint32_t echfail_off = 0x200f0;
constexpr uint64_t memfail_at = sram + memfail_off;
constexpr uint64_t echfail_at = sram + echfail_off;

// Node 0: chip 0 (agent 0) decodes 1 GB at 1 GB (bank 0) and 256 MB at 2 GB (bank 1); chip 1
// (agent 1) 1 GB at 16 GB, inside port 1's slice (1 << 34). Only processor 0 runs.
sim::board_config node0_board(uint16_t model = 0x15) {
    sim::board_config cfg;
    cfg.processors = {{0, model, 0x000}, {1, model, 0x001}};
    cfg.memory = {{0, dram_size}, {gb, gb, 0}, {2 * gb, 256 * mb, 0}, {16 * gb, gb, 1}};
    cfg.platform = 2;
    cfg.node = 0;
    return cfg;
}

struct memfail_entry {
    std::string kind;
    uint8_t bank, dimm, dq, dram;
    uint32_t j;
    uint64_t afsr;
    uint16_t aid;
};

class LocateTest : public fw_test {
protected:
    uint8_t platform = 2;
    uint16_t test_id = 1;
    uint8_t btype = 0x01;
    uint32_t memfail_size = 0x88;
    uint32_t echfail_size = 0x0c;
    bool messages = true;  // the firmware's message pointers are set

    // Lays out the control block, the port descriptor and the mailbox, then runs `call` on
    // processor 0 of `cfg` (the board is fresh unless `keep` says otherwise).
    void run(const sim::board_config& cfg, const std::function<void()>& call, bool keep = false) {
        if (!keep) {
            use_board(cfg);
        }
        set_verbosity(0xff);
        write(dcb_addr + fw::dcb_off::platform, {platform});
        write(dcb_addr + fw::dcb_off::error_level, {0xff});
        write_be(dcb_addr + fw::dcb_off::tcflags, 4, fw::tcf::every_error);  // every report shown
        write(spd_addr + fw::spd::btype, {btype});
        write_string(mbx_addr, "POSTMBX");
        write(mbx_addr + 8, {1, 1});
        write_tags(mbx_addr, {{"MEMFAIL", memfail_size, memfail_off},
                              {"ECHFAIL", echfail_size, echfail_off}});
        body = [this, call] {
            fw::spd_p[0] = spd_addr;
            fw::pda_p = pda_addr;
            fw::mbx_p[0] = mbx_addr;
            fw::mem_msg_p[0] = messages ? memfail_at : 0;
            fw::ec_msg_p[0] = messages ? echfail_at : 0;
            const uint64_t rec = fw::image_addr(&fixture_test_record());
            fw::dcb_set_test_rec(rec, 0);
            fw::stha(rec + fw::layout::test_id, fw::asi::phys_cached, test_id);
            call();
        };
        run_to_end();
    }

    memfail_entry entry(unsigned i) {
        const uint64_t e = memfail_at + 8 + 0x20 * i;
        std::vector<uint8_t> k = read(e, 8);
        std::string kind(reinterpret_cast<const char*>(k.data()), 8);
        kind.resize(kind.find('\0') == std::string::npos ? 8 : kind.find('\0'));
        return {kind,
                static_cast<uint8_t>(read_be(e + 8, 1)),
                static_cast<uint8_t>(read_be(e + 9, 1)),
                static_cast<uint8_t>(read_be(e + 10, 1)),
                static_cast<uint8_t>(read_be(e + 11, 1)),
                static_cast<uint32_t>(read_be(e + 12, 4)),
                read_be(e + 16, 8),
                static_cast<uint16_t>(read_be(e + 24, 2))};
    }
    uint8_t memfail_count() { return static_cast<uint8_t>(read_be(memfail_at, 1)); }
    uint32_t echfail_j(unsigned k) {
        return static_cast<uint32_t>(read_be(echfail_at + 4 + 4 * k, 4));
    }

    // A port descriptor of the component status array (slot, port).
    void write_pda_port(unsigned slot, unsigned port, uint8_t ptype) {
        const uint64_t d = pda_addr + 0x10 + (slot * 32 + port) * 0x70;
        write(d + fw::spd::pstat, {1});
        write(d + fw::spd::ptype, {ptype});
    }
};

void expect_entry(const memfail_entry& got, const memfail_entry& want) {
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.bank, want.bank);
    EXPECT_EQ(got.dimm, want.dimm);
    EXPECT_EQ(got.dq, want.dq);
    EXPECT_EQ(got.dram, want.dram);
    EXPECT_EQ(got.j, want.j);
    EXPECT_EQ(got.afsr, want.afsr);
    EXPECT_EQ(got.aid, want.aid);
}

// ---- The decode of one register.

TEST_F(LocateTest, HitBankComparesTheUnmaskedAddressBitsWithTheMatches) {
    struct hit_case {
        const char* why;
        uint64_t pa;
        uint64_t reg;
        uint32_t hit;
    };
    // Upper match 0x10 (1 GB), upper mask 0xf (1 GB), lower mask 0xf.
    constexpr uint64_t one_gb_bank = uint64_t{0xf} << 41 | uint64_t{0x10} << 20 | 0xfu << 14;
    const std::vector<hit_case> cases = {
        {"first byte", gb, one_gb_bank, 1},
        {"last byte", 2 * gb - 1, one_gb_bank, 1},
        {"below", gb - 1, one_gb_bank, 0},
        {"above", 2 * gb, one_gb_bank, 0},
        {"the valid bit is not looked at", gb, one_gb_bank | uint64_t{1} << 63, 1},
        // Register bit 51 is no mask bit: with only it set the bank is one 64 MB unit.
        {"bit 51 does not mask", gb + 0x4000000,
         uint64_t{1} << 51 | uint64_t{0x10} << 20 | 0xfu << 14, 0},
        // Mask bit 11 (register bit 52) masks address bit 37; bit 36 is matched.
        {"bit 52 masks address bit 37", gb | uint64_t{1} << 37,
         uint64_t{1} << 52 | uint64_t{0x10} << 20 | 0xfu << 14, 1},
        {"address bit 36 is still matched", gb | uint64_t{1} << 36,
         uint64_t{1} << 52 | uint64_t{0x10} << 20 | 0xfu << 14, 0},
        // Lower match 5, no lower mask: address bits 9:6 must be 5.
        {"interleave hit", gb + 5 * 0x40, uint64_t{0xf} << 41 | uint64_t{0x10} << 20 | 5u << 8, 1},
        {"interleave miss", gb + 4 * 0x40, uint64_t{0xf} << 41 | uint64_t{0x10} << 20 | 5u << 8, 0},
        {"lower mask bit 0 takes both of a pair", gb + 4 * 0x40,
         uint64_t{0xf} << 41 | uint64_t{0x10} << 20 | 1u << 14 | 4u << 8, 1},
    };
    std::vector<uint32_t> got;
    run(node0_board(), [&] {
        for (const hit_case& c : cases) {
            got.push_back(fw::hit_bank(c.pa, c.reg));
        }
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].hit) << cases[i].why;
    }
}

TEST_F(LocateTest, TheSimsRegistersDecodeTheBoardsBanks) {
    // What the board file's banks become: valid, mask = units - 1, match = base units, no
    // interleave.
    EXPECT_EQ(sim::decoding_register(gb, gb),
              uint64_t{1} << 63 | uint64_t{15} << 41 | uint64_t{16} << 20 | 0xfu << 14);
    EXPECT_EQ(sim::decoding_register(16 * gb, gb),
              uint64_t{1} << 63 | uint64_t{15} << 41 | uint64_t{256} << 20 | 0xfu << 14);
}

// ---- locate_DIMM.

struct dimm_case {
    const char* why;
    uint64_t afar;
    int32_t bit;
    uint64_t afsr;
    const char* line;
    memfail_entry entry;
};

class LocateDimm : public LocateTest, public testing::WithParamInterface<dimm_case> {};

// DIMM connector of port P, logical bank B, DIMM D: 13300 + 1000 P + 100 D + (B AND 1).
TEST_P(LocateDimm, NamesTheDimmAndRecordsIt) {
    const dimm_case& c = GetParam();
    run(node0_board(), [&] { fw::locate_DIMM(c.afar, c.bit, c.afsr); });
    const std::string out = published();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    ASSERT_EQ(memfail_count(), 1);
    expect_entry(entry(0), c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, LocateDimm,
    testing::Values(
        // Bit 0: DRAM 3, DIMM 0, DQ base 139; chunk 3 takes 3 off.
        dimm_case{"data bit 0, chunk 3",
                  gb + 0x30,
                  0,
                  ce,
                  "N0/SB0/P0/B0/D0 DIMM bit DQ136 on J13300 DRAM 3\n",
                  {"ECC", 0, 0, 136, 3, 13300, ce, 0}},
        // Bit 127: 35/0/3; bank 1 (2 GB), chunk 1.
        dimm_case{"data bit 127, logical bank 1",
                  2 * gb + 0x10,
                  127,
                  ce,
                  "N0/SB0/P0/B1/D0 DIMM bit DQ2 on J13301 DRAM 35\n",
                  {"ECC", 1, 0, 2, 35, 13301, ce, 0}},
        // Bit 60: 18/2/111, chunk 2.
        dimm_case{"data bit 60, chunk 2",
                  gb + 0x20,
                  60,
                  ce,
                  "N0/SB0/P0/B0/D2 DIMM bit DQ109 on J13500 DRAM 18\n",
                  {"ECC", 0, 2, 109, 18, 13500, ce, 0}},
        // Check bit 4 = index 132: 0/3/135, chunk 1.
        dimm_case{"check bit 4",
                  gb + 0x10,
                  132,
                  ce,
                  "N0/SB0/P0/B0/D3 DIMM bit DQ134 on J13600 DRAM 0\n",
                  {"ECC", 0, 3, 134, 0, 13600, ce, 0}},
        // Check bit 8 = index 136: 21/3/95.
        dimm_case{"check bit 8",
                  gb,
                  136,
                  ce,
                  "N0/SB0/P0/B0/D3 DIMM bit DQ95 on J13600 DRAM 21\n",
                  {"ECC", 0, 3, 95, 21, 13600, ce, 0}},
        // Tag check bit (index 4): DRAM 4 - 3, DIMM 6 - 4, DQ 0x8f.
        dimm_case{"tag check bit",
                  gb,
                  4,
                  emc,
                  "N0/SB0/P0/B0/D2 DIMM bit DQ143 on J13500 DRAM 1\n",
                  {"ECC", 0, 2, 143, 1, 13500, emc, 0}},
        // Tag data bit 0: DRAM 0, DIMM 3, DQ 0x8b - 1.
        dimm_case{"tag data bit, chunk 1",
                  gb + 0x10,
                  0,
                  emc,
                  "N0/SB0/P0/B0/D3 DIMM bit DQ138 on J13600 DRAM 0\n",
                  {"ECC", 0, 3, 138, 0, 13600, emc, 0}},
        // A tag correction with a CE: the tag syndrome (0xd = tag data bit 2) replaces the bit:
        // DRAM 2, DIMM 1, DQ 0x8b.
        dimm_case{"tag syndrome with a CE",
                  gb,
                  5,
                  emc | ce | uint64_t{0xd} << 16,
                  "N0/SB0/P0/B0/D1 DIMM bit DQ139 on J13400 DRAM 2\n",
                  {"ECC", 0, 1, 139, 2, 13400, emc | ce | uint64_t{0xd} << 16, 0}},
        // Chip 1's bank, in port 1's slice: found through agent 1's registers; port 1's DIMMs.
        dimm_case{"the board's other chip",
                  16 * gb + 0x30,
                  0,
                  ce,
                  "N0/SB0/P1/B0/D0 DIMM bit DQ136 on J14300 DRAM 3\n",
                  {"ECC", 0, 0, 136, 3, 14300, ce, 1}},
        // Uncorrectable: the four DIMMs of the bank pair; the entry names DIMM 0.
        dimm_case{"uncorrectable",
                  2 * gb + 0x30,
                  fw::bit_uncorrectable,
                  ue,
                  "N0/SB0/P0/B1 on J13301 J13401 J13501 J13601 \n",
                  {"UECC", 1, 0, 0, 0, 13301, ue, 0}}),
    [](const testing::TestParamInfo<dimm_case>& i) {
        std::string n = i.param.why;
        for (char& ch : n) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

TEST_F(LocateTest, TheSourcedLineNamesTheBankAndTheOwningAgent) {
    run(node0_board(), [] {
        fw::locate_DIMM(16 * gb, 0, ce);
        fw::locate_DIMM(2 * gb, 0, ce);
    });
    const std::string out = published();
    EXPECT_NE(out.find("\tData was sourced from logical bank 0 for cpu 1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\tData was sourced from logical bank 1 for cpu 0\n"), std::string::npos)
        << out;
}

TEST_F(LocateTest, ThePrefixFollowsThePlatform) {
    struct prefix_case {
        uint8_t platform;
        const char* line;
    };
    // Agent 0x04c: node 2, slot 3, port 0.
    const std::vector<prefix_case> cases = {
        {2, "N2/SB3/P0/B0/D0 DIMM bit DQ139 on J13300 DRAM 3\n"},
        {1, "N2/SB3/P0/B0/D0 DIMM bit DQ139 on J13300 DRAM 3\n"},
        {3, "SB2/P0/B0/D0 DIMM bit DQ139 on J13300 DRAM 3\n"},
    };
    for (const prefix_case& c : cases) {
        sim::board_config cfg = node0_board();
        cfg.processors = {{0, 0x15, 0x04c}};
        cfg.memory = {{0, dram_size}, {gb, gb, 0}};
        cfg.node = 2;
        platform = c.platform;
        run(cfg, [] { fw::locate_DIMM(gb, 0, ce); });
        EXPECT_NE(published().find(c.line), std::string::npos) << int{c.platform} << "\n"
                                                               << published();
    }
}

TEST_F(LocateTest, AnAddressNoBankMapsIsReportedAndNotRecorded) {
    // 12 GB: below port 1's slice, in no bank of chip 0.
    run(node0_board(), [] { fw::locate_DIMM(12 * gb, 0, ce); });
    EXPECT_NE(published().find(
                  "\tAddress 00000003.00000000 does not map to any bank. Cannot locate DIMM\n"),
              std::string::npos)
        << published();
    EXPECT_EQ(memfail_count(), 0);
}

TEST_F(LocateTest, ATagSyndromeOfNoSingleBitNamesNoDimm) {
    // Tag syndrome 3 is no column of the tag code.
    run(node0_board(), [] { fw::locate_DIMM(gb, 0, emc | ce | uint64_t{3} << 16); });
    const std::string out = published();
    EXPECT_NE(out.find("Incorrect MTAG syndrome"), std::string::npos) << out;
    EXPECT_EQ(out.find("DIMM bit"), std::string::npos) << out;
    EXPECT_EQ(memfail_count(), 0);
}

TEST_F(LocateTest, ABitPastTheTablesNamesNoDimm) {
    run(node0_board(), [] {
        fw::locate_DIMM(gb, 137, ce);
        fw::locate_DIMM(gb, -1, ce);
        fw::locate_DIMM(gb, 7, emc);  // tag indexes end at 6
    });
    EXPECT_EQ(published().find("DIMM bit"), std::string::npos) << published();
    EXPECT_EQ(memfail_count(), 0);
}

// ---- The bank searches.

TEST_F(LocateTest, LocalSearchFindsOnlyValidBanksOfTheOwnController) {
    std::vector<int32_t> got;
    run(node0_board(), [&] {
        uint32_t aid = 0;
        got.push_back(fw::locate_bank_local(gb + 0x100, &aid));
        got.push_back(fw::locate_bank_local(2 * gb, &aid));
        got.push_back(fw::locate_bank_local(16 * gb, &aid));  // chip 1's
        // Bank 1 taken out of the map: no longer found.
        fw::stxa(0x18, fw::asi::mem_controller, fw::ldxa(0x18, fw::asi::mem_controller) << 1 >> 1);
        got.push_back(fw::locate_bank_local(2 * gb, &aid));
    });
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, -1, -1}));
}

TEST_F(LocateTest, ScorvelSearchReadsTheAgentsRegistersAndDisablesOnlyInTheMemoryTest) {
    std::vector<int32_t> got;
    run(node0_board(), [&] {
        uint32_t aid = 1;
        got.push_back(fw::locate_bank_scorvel(16 * gb, &aid));
        got.push_back(fw::locate_bank_scorvel(gb, &aid));  // chip 0's bank
    });
    EXPECT_EQ(got, (std::vector<int32_t>{0, -1}));
    EXPECT_NE(board().controller(1).decoding(0) >> 63, 0u);

    test_id = fw::mem_test_id;
    got.clear();
    run(node0_board(), [&] {
        uint32_t aid = 1;
        got.push_back(fw::locate_bank_scorvel(16 * gb, &aid));
        got.push_back(fw::locate_bank_scorvel(16 * gb, &aid));  // now out of the map
    });
    EXPECT_EQ(got, (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(board().controller(1).decoding(0) >> 63, 0u);
}

TEST_F(LocateTest, SameBoardSearchWalksThePortsOfTheBoardType) {
    struct board_case {
        uint8_t btype;
        uint64_t afar;
        int32_t bank;
        uint32_t aid;
        const char* line;
    };
    const std::vector<board_case> cases = {
        {0x01, 16 * gb, 0, 1, ""},
        {0x0c, 16 * gb, 0, 1, ""},  // two ports: 0 and 1
        {0x07, 2 * gb, 1, 0, ""},
        {0x01, 12 * gb, -1, 3, ""},  // walked every port of four
        {0x15, gb, -1, 0, "\tBoard type for AID = 0 not a cpu or hybird or Quorvid board.\n"},
    };
    for (const board_case& c : cases) {
        btype = c.btype;
        int32_t bank = 0;
        uint32_t aid = 99;
        run(node0_board(), [&] {
            aid = 99;
            bank = fw::locate_bank_same_board(c.afar, &aid);
        });
        EXPECT_EQ(bank, c.bank) << int{c.btype} << " " << std::hex << c.afar;
        if (c.bank >= 0 || c.btype == 0x01) {
            EXPECT_EQ(aid, c.aid) << int{c.btype};
        }
        EXPECT_NE(published().find(c.line), std::string::npos) << published();
    }
}

TEST_F(LocateTest, SameBoardSearchRefusesAnUnknownPlatform) {
    platform = 7;
    int32_t bank = 0;
    run(node0_board(), [&] {
        uint32_t aid = 0;
        bank = fw::locate_bank_same_board(16 * gb, &aid);
    });
    EXPECT_EQ(bank, -1);
    EXPECT_NE(published().find("\tdcb platform 7 is not correct!\n"), std::string::npos)
        << published();
}

// A remote agent (node 6, port 4: agent 0xc4) decodes 1 GB at 8 GB; the component status array
// lists it and the board's own chips.
sim::board_config remote_board() {
    sim::board_config cfg = node0_board();
    cfg.memory.push_back({8 * gb, gb, std::nullopt, 0x0c4});
    return cfg;
}

TEST_F(LocateTest, SystemSearchWalksTheComponentStatusArray) {
    test_id = 0x60;  // a system-wide test
    struct sys_case {
        uint64_t afar;
        int32_t bank;
        uint32_t aid;
    };
    const std::vector<sys_case> cases = {
        {gb, 0, 0x000},       // own controller
        {16 * gb, 0, 0x001},  // the board's other chip
        {8 * gb, 0, 0x0c4},   // another board's processor
        {12 * gb, -1, 0},
    };
    for (const sys_case& c : cases) {
        int32_t bank = 0;
        uint32_t aid = 0;
        use_board(remote_board());
        write_pda_port(0, 0, fw::ptype_cpu);
        write_pda_port(0, 1, fw::ptype_dual_cpu);  // a chip of two cores has a controller too
        write_pda_port(6, 4, fw::ptype_cpu);
        run(
            remote_board(), [&] { bank = fw::locate_bank_system(c.afar, &aid); }, true);
        EXPECT_EQ(bank, c.bank) << std::hex << c.afar;
        if (c.bank >= 0) {
            EXPECT_EQ(aid, c.aid) << std::hex << c.afar;
        }
    }
}

TEST_F(LocateTest, LocateDimmOfASystemTestNamesTheRemoteOwner) {
    test_id = 0x60;
    use_board(remote_board());
    write_pda_port(0, 0, fw::ptype_cpu);
    write_pda_port(6, 4, fw::ptype_cpu);
    run(
        remote_board(), [] { fw::locate_DIMM(8 * gb + 0x10, 127, ce); }, true);
    // Agent 0xc4: node 6, slot 1, port 0; bit 127: 35/0/3, chunk 1.
    EXPECT_NE(published().find("N6/SB1/P0/B0/D0 DIMM bit DQ2 on J13300 DRAM 35\n"),
              std::string::npos)
        << published();
    ASSERT_EQ(memfail_count(), 1);
    EXPECT_EQ(entry(0).aid, 0x0c4);
}

TEST_F(LocateTest, TheMemoryTestSearchesOnlyItsOwnController) {
    test_id = fw::mem_test_id;
    run(node0_board(), [] { fw::locate_DIMM(16 * gb, 0, ce); });
    EXPECT_NE(published().find("does not map to any bank"), std::string::npos) << published();
}

TEST_F(LocateTest, DisableLocalBankOnlyDuringTheMemoryTest) {
    run(node0_board(), [] { fw::disable_local_bank(gb + 0x40); });
    EXPECT_NE(board().controller(0).decoding(0) >> 63, 0u);

    test_id = fw::mem_test_id;
    run(node0_board(), [] { fw::disable_local_bank(gb + 0x40); });
    EXPECT_EQ(board().controller(0).decoding(0) >> 63, 0u);
    EXPECT_NE(board().controller(0).decoding(1) >> 63, 0u);  // the other bank stays
}

// ---- "MEMFAIL".

TEST_F(LocateTest, OneEntryPerLogicalBankAndFourAtMost) {
    run(node0_board(), [] {
        fw::update_cpu_mem_mbx("ECC", 0, 1, 2, 3, 13400, ce, 0);
        fw::update_cpu_mem_mbx("UECC", 0, 0, 0, 0, 13300, ue, 0);  // bank 0 again: dropped
        fw::update_cpu_mem_mbx("UECC", 1, 0, 0, 0, 13301, ue, 0);
        fw::update_cpu_mem_mbx("ECC", 2, 3, 4, 5, 13600, ce, 1);
        fw::update_cpu_mem_mbx("ECC", 3, 2, 1, 0, 13500, ce, 1);
        fw::update_cpu_mem_mbx("ECC", 4, 2, 1, 0, 13500, ce, 1);  // a fifth: dropped
    });
    ASSERT_EQ(memfail_count(), 4);
    expect_entry(entry(0), {"ECC", 0, 1, 2, 3, 13400, ce, 0});
    expect_entry(entry(1), {"UECC", 1, 0, 0, 0, 13301, ue, 0});
    expect_entry(entry(2), {"ECC", 2, 3, 4, 5, 13600, ce, 1});
    expect_entry(entry(3), {"ECC", 3, 2, 1, 0, 13500, ce, 1});
    // Nothing past the fourth entry (0x88 bytes) was written.
    EXPECT_EQ(read(memfail_at + 0x88, 8), std::vector<uint8_t>(8, 0));
}

TEST_F(LocateTest, TheScsCountIsNotTrustedPastTheMessage) {
    std::vector<uint8_t> before;
    use_board(node0_board());
    write(memfail_at, {0xff});
    before = read(memfail_at, 0x100);
    run(
        node0_board(), [] { fw::update_cpu_mem_mbx("ECC", 0, 1, 2, 3, 13400, ce, 0); }, true);
    // A count of 255 reads as a full message: nothing written anywhere.
    EXPECT_EQ(read(memfail_at, 0x100), before);
}

TEST_F(LocateTest, NoMessageOrOneTooSmallRecordsNothing) {
    struct small_case {
        const char* why;
        bool pointers;
        uint32_t size;
    };
    const std::vector<small_case> cases = {
        {"no message pointer", false, 0x88},
        {"a message of 0x87 bytes", true, 0x87},
        {"a message of 0 bytes", true, 0},
    };
    for (const small_case& c : cases) {
        messages = c.pointers;
        memfail_size = c.size;
        run(node0_board(), [] { fw::locate_DIMM(gb, 0, ce); });
        EXPECT_NE(published().find("DIMM bit DQ139 on J13300"), std::string::npos) << c.why;
        EXPECT_EQ(read(memfail_at, 0x28), std::vector<uint8_t>(0x28, 0)) << c.why;
    }
}

// ---- External-cache modules and "ECHFAIL".

TEST_F(LocateTest, EcacheModuleBySideAndModuleIndex) {
    struct module_case {
        uint8_t platform;
        uint16_t aid;
        uint64_t afar;
        uint32_t j;
    };
    // Module index: aid AND 3, on platform 3 OR (aid >> 2) AND 2. Side: AFAR bit 4.
    const std::vector<module_case> cases = {
        {2, 0x000, 0x1000, 4400}, {2, 0x000, 0x1010, 4300}, {2, 0x04d, 0x1000, 5400},
        {2, 0x00d, 0x1010, 5300}, {3, 0x00d, 0x1000, 7400}, {3, 0x00d, 0x1010, 7300},
        {3, 0x006, 0x1000, 6400}, {2, 0x006, 0x1000, 6400},
    };
    for (const module_case& c : cases) {
        platform = c.platform;
        uint32_t j = 0;
        run(node0_board(), [&] { j = fw::locate_ecache_DIMM(c.aid, c.afar); });
        EXPECT_EQ(j, c.j) << int{c.platform} << " " << std::hex << c.aid << " " << c.afar;
        EXPECT_EQ(read_be(echfail_at, 1), 1u);
        EXPECT_EQ(read_be(echfail_at + 1, 1), (c.afar >> 4) & 1);
        EXPECT_EQ(echfail_j(0), c.j);
    }
}

TEST_F(LocateTest, EcacheMessageListsEachModuleOnceAndTwoAtMost) {
    run(node0_board(), [] {
        fw::locate_ecache_DIMM(0, 0x1000);  // J4400 side 0
        fw::locate_ecache_DIMM(0, 0x2000);  // the same again
        fw::locate_ecache_DIMM(0, 0x1010);  // J4300 side 1
        fw::locate_ecache_DIMM(1, 0x1000);  // J5400: full
    });
    EXPECT_EQ(read_be(echfail_at, 1), 2u);
    EXPECT_EQ(read(echfail_at + 1, 2), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(echfail_j(0), 4400u);
    EXPECT_EQ(echfail_j(1), 4300u);
}

TEST_F(LocateTest, MarkBothModulesReplacesTheList) {
    run(node0_board(), [] {
        fw::locate_ecache_DIMM(1, 0x1000);
        fw::mark_both_ecache_fail(2);
    });
    EXPECT_NE(published().find("\tBoth Ecache dimms J6400 and J6300 may be bad.\n"),
              std::string::npos)
        << published();
    EXPECT_EQ(read_be(echfail_at, 1), 2u);
    EXPECT_EQ(read(echfail_at + 1, 2), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(echfail_j(0), 6400u);
    EXPECT_EQ(echfail_j(1), 6300u);
}

TEST_F(LocateTest, EcacheMessageRoomComesFromItsSize) {
    struct room_case {
        uint32_t size;
        uint8_t count;
    };
    // Entry k needs its side at 1 + k and its J at 4 + 4k .. 7 + 4k.
    const std::vector<room_case> cases = {{0x0c, 2}, {0x0b, 1}, {0x08, 1}, {0x07, 0}, {0, 0}};
    for (const room_case& c : cases) {
        echfail_size = c.size;
        use_board(node0_board());
        const std::vector<uint8_t> before = read(echfail_at + c.size, 0x20);
        run(
            node0_board(), [] { fw::mark_both_ecache_fail(0); }, true);
        EXPECT_EQ(read_be(echfail_at, 1), c.count) << c.size;
        EXPECT_EQ(read(echfail_at + c.size, 0x20), before)
            << "written past 0x" << std::hex << c.size;
    }
}

TEST_F(LocateTest, AnEcacheCountPastTheRoomIsNotTrusted) {
    use_board(node0_board());
    write(echfail_at, {0x40});
    const std::vector<uint8_t> before = read(echfail_at, 0x100);
    uint32_t j = 0;
    run(
        node0_board(),
        [&] {
            j = fw::locate_ecache_DIMM(0, 0x1000);
            fw::update_cpu_ecache_mbx(4300, 1);
        },
        true);
    EXPECT_EQ(j, 4400u);
    EXPECT_EQ(read(echfail_at, 0x100), before);
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// ---- The corrected error's syndrome decode.

TEST_F(LocateTest, DecodeNamesTheCorrectedBitAndItsPart) {
    struct decode_case {
        const char* why;
        uint64_t afsr;
        uint64_t afar;
        uint32_t result;
        std::vector<const char*> lines;
    };
    const std::vector<decode_case> cases = {
        // Syndrome 0x03b is data bit 0: DRAM 3, DIMM 0, DQ 139 at chunk 0.
        {"data bit from memory",
         ce | 0x03b,
         gb,
         5,
         {"Corrected data bit 0\n", "N0/SB0/P0/B0/D0 DIMM bit DQ139 on J13300 DRAM 3\n"}},
        // Syndrome 0x001 is check bit 0 (index 128): DRAM 16, DIMM 2, DQ 35 less chunk 2.
        {"check bit from memory",
         ce | 0x001,
         gb + 0x20,
         5,
         {"Corrected ECC bit 0\n", "N0/SB0/P0/B0/D2 DIMM bit DQ33 on J13500 DRAM 16\n"}},
        // A corrected error of the external cache names the module: agent 0, side 1.
        {"external cache",
         edc | 0x03b,
         gb + 0x10,
         5,
         {"Corrected data bit 0\n", "\tEcache dimm J4300\n"}},
        // Syndrome 3 names no single bit.
        {"no single bit", ce | 0x003, gb, 6, {"Incorrect syndrome"}},
    };
    for (const decode_case& c : cases) {
        uint32_t got = 0;
        run(node0_board(), [&] { got = fw::decode_esynd_dimm(c.afsr, c.afar); });
        EXPECT_EQ(got, c.result) << c.why;
        const std::string out = published();
        for (const char* line : c.lines) {
            EXPECT_NE(out.find(line), std::string::npos) << c.why << "\n" << out;
        }
        if (c.afsr & edc) {
            EXPECT_EQ(out.find("DIMM bit"), std::string::npos) << c.why;
            EXPECT_EQ(read_be(echfail_at, 1), 1u) << c.why;
        }
    }
}

TEST_F(LocateTest, DecodeDuringTheMemoryTestTakesTheBankOut) {
    test_id = fw::mem_test_id;
    run(node0_board(), [] { fw::decode_esynd_dimm(ce | 0x03b, 2 * gb); });
    EXPECT_NE(published().find("N0/SB0/P0/B1/D0 DIMM bit DQ139 on J13301 DRAM 3\n"),
              std::string::npos)
        << published();
    EXPECT_EQ(board().controller(0).decoding(1) >> 63, 0u);
    EXPECT_NE(board().controller(0).decoding(0) >> 63, 0u);
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// On the model with the on-chip level-2 cache, a corrected cache error with a clear extension
// register is the level-2 cache's: no module is named.
TEST_F(LocateTest, DecodeOnTheLevelTwoModelBlamesItsCache) {
    uint32_t got = 0;
    run(node0_board(0x19), [&] { got = fw::decode_esynd_dimm(edc | 0x03b, gb); });
    EXPECT_EQ(got, 5u);
    EXPECT_NE(published().find("Corrected data bit 0\nL2-cache failed\n"), std::string::npos)
        << published();
    EXPECT_EQ(read_be(echfail_at, 1), 0u);

    // A memory error on that model names its DIMM as on the others.
    run(node0_board(0x19), [&] { got = fw::decode_esynd_dimm(ce | 0x03b, gb); });
    EXPECT_NE(published().find("N0/SB0/P0/B0/D0 DIMM bit DQ139 on J13300 DRAM 3\n"),
              std::string::npos)
        << published();
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// A message the SC placed at an odd offset is written where it lies, field by field, rather
// than trapping on a misaligned store.
TEST_F(LocateTest, AMessageAtAnOddOffsetIsWrittenWhereItLies) {
    constexpr uint32_t odd = 0x20101;
    use_board(node0_board());
    write_string(mbx_addr, "POSTMBX");
    write(mbx_addr + 8, {1, 0});
    write_tags(mbx_addr, {{"MEMFAIL", 0x88, odd}});
    set_verbosity(0xff);
    write(dcb_addr + fw::dcb_off::platform, {2});
    body = [] {
        fw::mbx_p[0] = mbx_addr;
        fw::mem_msg_p[0] = sram + odd;
        fw::update_cpu_mem_mbx("ECC", 2, 1, 0x87, 9, 0x01020304, 0x1122334455667788, 0x3ff);
    };
    run_to_end();
    EXPECT_EQ(read_be(sram + odd, 1), 1u);
    EXPECT_EQ(read(sram + odd + 8, 4), (std::vector<uint8_t>{'E', 'C', 'C', 0}));
    EXPECT_EQ(read(sram + odd + 0x10, 4), (std::vector<uint8_t>{2, 1, 0x87, 9}));
    EXPECT_EQ(read_be(sram + odd + 0x14, 4), 0x01020304u);
    EXPECT_EQ(read_be(sram + odd + 0x18, 8), 0x1122334455667788u);
    EXPECT_EQ(read_be(sram + odd + 0x20, 2), 0x3ffu);
}

// At start-up the message pointers are resolved for a processor the SC gave a mailbox area;
// without one they stay null and nothing is printed.
TEST_F(LocateTest, StartUpResolvesTheMessagesOfAGivenMailbox) {
    struct startup_case {
        const char* why;
        bool area;
        uint64_t memfail;
        uint64_t echfail;
        bool quiet;
    };
    const std::vector<startup_case> cases = {
        {"a mailbox with both messages", true, memfail_at, echfail_at, true},
        {"no mailbox area", false, 0, 0, true},
    };
    for (const startup_case& c : cases) {
        use_board(node0_board());
        write_string(mbx_addr, "POSTMBX");
        // The five messages the SC lays out.
        write(mbx_addr + 8, {1, 4});
        write_tags(mbx_addr, {{"MEMFAIL", 0x88, memfail_off},
                              {"XCLFAIL", 0xc2, 0x20200},
                              {"ECHFAIL", 0x0c, echfail_off},
                              {"NVRINFO", 0x11, 0x202d0},
                              {"SSMINFO", 0x13, 0x202e8}});
        uint64_t mem = 1;
        uint64_t ec = 1;
        body = [&] {
            fw::mbx_p[0] = c.area ? mbx_addr : 0;
            fw::load_given_mbx_msg_pointers();
            mem = fw::mem_msg_p[0];
            ec = fw::ec_msg_p[0];
        };
        run_to_end();
        EXPECT_EQ(mem, c.memfail) << c.why;
        EXPECT_EQ(ec, c.echfail) << c.why;
        EXPECT_EQ(published().empty(), c.quiet) << c.why << "\n" << published();
    }
}

}  // namespace
}  // namespace fwtest
