// The domain tables the SC writes, read back field by field at the offsets the firmware reads
// them from: the component status array and its port descriptors, the slice records and the
// tandrel domain descriptor in both structure versions.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sc/board.h"
#include "sc/sram_layout.h"
#include "sc/tables.h"

namespace {

uint64_t word(const std::vector<uint8_t>& v, uint32_t off, unsigned width) {
    uint64_t x = 0;
    for (unsigned i = 0; i < width; ++i) {
        x = (x << 8) | v.at(off + i);
    }
    return x;
}

sc::board_desc shipped(const std::string& name) {
    return sc::load_board(TORVEL_SOURCE_DIR "/boards/" + name + ".json");
}

// The descriptor of (slot, port) in the array.
uint32_t pda_descriptor(unsigned slot, unsigned port) { return 0x10 + slot * 0xe00 + port * 0x70; }

// What one port descriptor says.
struct port_fields {
    unsigned port;
    uint8_t ptype;
    uint16_t impl;
    uint8_t agent;
    uint8_t agent1;
    uint16_t bank0_mb;  // the bank its controller decodes; 0: none
};

struct array_case {
    const char* board;
    std::vector<port_fields> ports;
};

class ComponentStatusArray : public testing::TestWithParam<array_case> {};

TEST_P(ComponentStatusArray, HoldsTheBoardsChipsAtItsNodeAndNothingElse) {
    const array_case& c = GetParam();
    const sc::board_desc b = shipped(c.board);
    const std::vector<uint8_t> a = sc::component_status_array(b);
    ASSERT_EQ(a.size(), 0xfc10u);
    std::vector<bool> described(a.size(), false);
    for (const port_fields& p : c.ports) {
        SCOPED_TRACE(p.port);
        const uint32_t d = pda_descriptor(b.node, p.port);
        EXPECT_EQ(word(a, d + 0x05, 1), 1u);  // pstat
        EXPECT_EQ(word(a, d + 0x06, 1), p.ptype);
        EXPECT_EQ(word(a, d + 0x08, 8), uint64_t{p.impl} << 32);
        EXPECT_EQ(word(a, d + 0x14, 1), p.agent);
        EXPECT_EQ(word(a, d + 0x15, 1), 1u);  // processor board
        EXPECT_EQ(word(a, d + 0x29, 1), p.agent1);
        EXPECT_EQ(word(a, d + 0x17, 1), p.bank0_mb != 0 ? 1u : 0u);
        EXPECT_EQ(word(a, d + 0x1c, 2), p.bank0_mb);
        for (unsigned bank = 1; bank < 4; ++bank) {
            EXPECT_EQ(word(a, d + 0x17 + bank, 1), 0u);
            EXPECT_EQ(word(a, d + 0x1c + 2 * bank, 2), 0u);
        }
        std::fill_n(described.begin() + d, 0x70, true);
    }
    // The header gives the dimensions; every other descriptor is empty.
    EXPECT_EQ(word(a, 0, 2), 18u);
    EXPECT_EQ(word(a, 2, 2), 32u);
    EXPECT_EQ(word(a, 4, 2), 0x70u);
    for (uint32_t i = 0x10; i < a.size(); ++i) {
        if (!described[i] && a[i] != 0) {
            ADD_FAILURE() << "byte " << std::hex << i << " is " << unsigned{a[i]};
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ShippedBoards, ComponentStatusArray,
    testing::Values(array_case{"exp", {{8, 0x15, 0x19, 1, 1, 0x100}, {9, 0x15, 0x19, 1, 1, 0x100}}},
                    array_case{"pci",
                               {{0x18, 0x01, 0x14, 1, 0, 0x100}, {0x19, 0x01, 0x15, 1, 0, 0x100}}},
                    array_case{"linkio", {{0x1a, 0x15, 0x19, 1, 1, 0x100}}}),
    [](const testing::TestParamInfo<array_case>& i) { return std::string(i.param.board); });

// A chip whose first core is not on the board is still described, by its second core.
TEST(PortDescriptor, ChipOfASecondCoreAlone) {
    sc::board_desc b = shipped("exp");
    std::erase_if(b.processors, [](const sc::processor_desc& p) { return p.index == 1; });
    const std::vector<uint8_t> a = sc::component_status_array(b);
    const uint32_t d = pda_descriptor(5, 9);
    EXPECT_EQ(word(a, d + 0x05, 1), 1u);
    EXPECT_EQ(word(a, d + 0x14, 1), 0u);
    EXPECT_EQ(word(a, d + 0x29, 1), 1u);
}

// A bank of another board's processor: that agent's descriptor lists it, with no core of it in
// this run, so the part locator's system walk finds its controller and no core walk picks it.
TEST(PortDescriptor, RemoteAgentsBanks) {
    sc::board_desc b = shipped("exp");
    b.memory.push_back({0x200000000, 0x8000000, std::nullopt, 0x0c4});
    b.memory.push_back({0x300000000, 0x4000000, std::nullopt, 0x0c4});
    const std::vector<uint8_t> a = sc::component_status_array(b);
    const uint32_t d = pda_descriptor(6, 4);
    EXPECT_EQ(word(a, d + 0x05, 1), 1u);  // pstat
    EXPECT_EQ(word(a, d + 0x06, 1), 1u);  // a processor
    EXPECT_EQ(word(a, d + 0x14, 1), 0u);  // no core here
    EXPECT_EQ(word(a, d + 0x29, 1), 0u);
    EXPECT_EQ(word(a, d + 0x15, 1), 1u);       // processor board
    EXPECT_EQ(word(a, d + 0x17, 2), 0x0101u);  // banks 0 and 1
    EXPECT_EQ(word(a, d + 0x19, 1), 0u);
    EXPECT_EQ(word(a, d + 0x1c, 2), 128u);  // MB
    EXPECT_EQ(word(a, d + 0x1e, 2), 64u);
    // The board's own chips are as before.
    EXPECT_EQ(word(a, pda_descriptor(5, 8) + 0x1c, 2), 0x100u);
}

// A node past the table's slots has no place in it.
TEST(PortDescriptor, NodePastTheSlotsLeavesTheArrayEmpty) {
    sc::board_desc b = shipped("exp");
    b.node = 18;
    const std::vector<uint8_t> a = sc::component_status_array(b);
    EXPECT_TRUE(std::all_of(a.begin() + 0x10, a.end(), [](uint8_t x) { return x == 0; }));
}

// The processor's own descriptors in the SRAM are the array's descriptors of its ports.
TEST(PortDescriptor, SramDescriptorsEqualTheArrays) {
    for (const char* name : {"exp", "pci", "cagedpci", "linkio"}) {
        SCOPED_TRACE(name);
        const sc::board_desc b = shipped(name);
        const sc::sram_layout l = sc::build_sram(b);
        const std::vector<uint8_t> a = sc::component_status_array(b);
        for (unsigned chip = 0; chip < 2; ++chip) {
            const sc::sram_area* spd = l.find(sc::port_descriptor_key(chip));
            const sc::processor_desc* cpu = nullptr;
            for (const auto& p : b.processors) {
                if ((p.index & 1) == chip && cpu == nullptr) {
                    cpu = &p;
                }
            }
            ASSERT_EQ(spd != nullptr, cpu != nullptr) << chip;
            if (cpu == nullptr) {
                continue;
            }
            const auto from = a.begin() + pda_descriptor(b.node, cpu->aid & 0x1f);
            EXPECT_TRUE(std::equal(from, from + 0x70, l.bytes.begin() + spd->offset)) << chip;
        }
    }
}

// The slice spans the banks the controllers decode, not the SC's own memory below them.
TEST(SliceRecords, TheBoardsBanksAreItsNodesSlice) {
    const sc::board_desc b = shipped("exp");
    ASSERT_EQ(b.memory.size(), 3u);
    const std::vector<uint8_t> s = sc::slice_records(b);
    ASSERT_EQ(s.size(), 18u * 0x18);
    for (unsigned slot = 0; slot < 18; ++slot) {
        SCOPED_TRACE(slot);
        const uint32_t r = slot * 0x18;
        EXPECT_EQ(word(s, r + 1, 1), slot == b.node ? 1u : 0u);
        EXPECT_EQ(word(s, r + 8, 8), slot == b.node ? b.memory[1].base : 0u);
        EXPECT_EQ(word(s, r + 0x10, 8),
                  slot == b.node ? b.memory[2].base + b.memory[2].size - b.memory[1].base : 0u);
    }
}

// Port records of the caged board (slot-1 agents 8 and 9 with their second cores 12 and 13)
// and of a slot-0 board, in both structure versions.
struct ldd_case {
    const char* why;
    uint8_t version;
    std::vector<uint16_t> aids;
    uint32_t slot_size, port_size, slices;
    std::vector<unsigned> records;  // port records holding a processor
    std::vector<uint8_t> cstat;     // per record above
};

class DomainDescriptor : public testing::TestWithParam<ldd_case> {};

TEST_P(DomainDescriptor, PortRecordsAndSliceOfTheBoard) {
    const ldd_case& c = GetParam();
    sc::board_desc b = shipped("cagedpci");
    b.ldd_version = c.version;
    b.processors.resize(c.aids.size());
    for (size_t i = 0; i < b.processors.size(); ++i) {
        b.processors[i].aid = c.aids[i];
    }
    const std::vector<uint8_t> d = sc::domain_descriptor(b);
    ASSERT_EQ(d.size(), 0x2000u);
    EXPECT_EQ(word(d, 4, 1), c.version);
    for (unsigned port = 0; port < 6; ++port) {
        SCOPED_TRACE(port);
        const uint32_t r = 6 + b.node * c.slot_size + port * c.port_size;
        const auto at = std::find(c.records.begin(), c.records.end(), port);
        if (at == c.records.end()) {
            EXPECT_EQ(word(d, r, 2), 0u);
            continue;
        }
        EXPECT_EQ(word(d, r, 1), 0x15u);
        EXPECT_EQ(word(d, r + 1, 1), c.cstat[at - c.records.begin()]);
        if (c.version >= 2) {
            EXPECT_EQ(word(d, r + 0x10, 2), 0x18u);
        }
    }
    const uint32_t slice = c.slices + b.node * 0x18;
    EXPECT_EQ(word(d, slice + 1, 1), 1u);
    EXPECT_EQ(word(d, slice + 8, 8), b.memory[0].base);
    EXPECT_EQ(word(d, slice + 0x10, 8), b.memory[0].size);
}

const std::vector<uint16_t> caged_aids{0x088, 0x089, 0x08c, 0x08d};
const std::vector<uint16_t> slot0_aids{0x080, 0x083, 0x084, 0x087};

INSTANTIATE_TEST_SUITE_P(
    BothVersions, DomainDescriptor,
    testing::Values(
        ldd_case{"slot1_v2", 2, caged_aids, 0x138, 0x34, 0x15f8, {4, 5}, {0x11, 0x11}},
        ldd_case{"slot1_v1", 1, caged_aids, 0x54, 0x0e, 0x5f0, {4, 5}, {0x11, 0x11}},
        ldd_case{"slot1_v0", 0, caged_aids, 0x54, 0x0e, 0x5f0, {4, 5}, {0x11, 0x11}},
        ldd_case{"slot0_v2", 2, slot0_aids, 0x138, 0x34, 0x15f8, {0, 3}, {0x11, 0x11}},
        ldd_case{"slot0_v1", 1, {0x080, 0x083, 0x084}, 0x54, 0x0e, 0x5f0, {0, 3}, {0x11, 0x01}}),
    [](const testing::TestParamInfo<ldd_case>& i) { return std::string(i.param.why); });

// Below version 2 a record has no implementation field: the bytes after a record belong to the
// next one and stay empty.
TEST(DomainDescriptorV1, RecordsHaveNoImplementation) {
    sc::board_desc b = shipped("cagedpci");
    b.ldd_version = 1;
    const std::vector<uint8_t> d = sc::domain_descriptor(b);
    const uint32_t slot = 6 + b.node * 0x54;
    for (uint32_t off = slot + 6 * 0x0e; off < slot + 0x54; ++off) {
        EXPECT_EQ(d[off], 0u) << std::hex << off;
    }
    EXPECT_EQ(word(d, slot + 4 * 0x0e + 0x10, 2), 0u);
}

TEST(DomainDescriptorV1, ChosenByTheBoardFile) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "torvel_tables_test";
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& extra) {
        std::ofstream(dir / name) << R"({"name": "t", "image": "torvel_cagedpci", "platform": 3,
            "node": 4, "processors": [{"index": 0, "model": "0x18", "aid": "0x088"}])"
                                  << extra << "}";
        return (dir / name).string();
    };
    EXPECT_EQ(sc::load_board(write("default.json", "")).ldd_version, 2u);
    const sc::board_desc v1 = sc::load_board(write("v1.json", R"(, "ldd_version": 1)"));
    EXPECT_EQ(v1.ldd_version, 1u);
    const sc::sram_layout l = sc::build_sram(v1);
    EXPECT_EQ(l.bytes.at(l.find("TDRLLDD")->offset + 4), 1u);
    EXPECT_THROW(sc::load_board(write("big.json", R"(, "ldd_version": 256)")), sc::board_error);
    EXPECT_THROW(sc::load_board(write("neg.json", R"(, "ldd_version": -1)")), sc::board_error);
    std::filesystem::remove_all(dir);
}

}  // namespace
