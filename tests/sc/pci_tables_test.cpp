// The two PCI images' tables as their bytes give them: the full image's phases reach the
// controller's external and ECC tests and the Ethernet function's advanced test in table order,
// the caged image's reach none of them, and the Ethernet and ECC records carry their numbers,
// levels, times and flags (stop 0x40, last 0x1; prologue 0x2, epilogue and last 0x3).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

namespace {

// Reads the image's bytes and parses them into a table set returned by value. Callers keep that
// object in a local, because references to its phases and the pointers from test_of point into it.
tables::image_tables tables_of(const char* image) {
    return tables::read_tables(*simport::host_image_bytes(image));
}

// Keeps table order and any duplicates, which in_order relies on.
std::vector<uint16_t> ids(const tables::phase_entry& p) {
    std::vector<uint16_t> out;
    for (const tables::test_entry& t : p.tests) {
        out.push_back(t.id);
    }
    return out;
}

// Checks that want is a subsequence of have, not that the two are equal. With have {150, 151, 157,
// 152} and want {150, 152}, at steps to 1 on 150, stays there over 151 and 157, and reaches 2 on
// 152, so the result is true. With have {152, 150} it stops at 1 and the result is false. Unlisted
// ids never fail the check, and an empty want always passes.
bool in_order(const std::vector<uint16_t>& have, const std::vector<uint16_t>& want) {
    size_t at = 0;
    for (const uint16_t id : have) {
        // The bound is tested first because have may go on after the last wanted id has matched,
        // when want[at] would be past the end.
        if (at < want.size() && id == want[at]) {
            ++at;
        }
    }
    return at == want.size();
}

// Returns the first record with this id, or nullptr when the phase has none. The pointer refers
// into p.tests and is valid only as long as that vector is.
const tables::test_entry* test_of(const tables::phase_entry& p, uint16_t id) {
    for (const tables::test_entry& t : p.tests) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

struct record {
    uint8_t number;
    std::string name;
    uint16_t level;
    uint16_t flags;
};

// The last records of a subtest list, each with time 30.
void ends_with(const tables::test_entry& t, const std::vector<record>& want) {
    // Must come before the subtraction below: the sizes are unsigned, so a list shorter than want
    // would wrap to a huge index.
    ASSERT_GE(t.subtests.size(), want.size()) << t.name;
    // With three subtests and one wanted record, from is 2 and only the last is compared. Earlier
    // records go unchecked, so callers that need the exact list also assert its size.
    const size_t from = t.subtests.size() - want.size();
    for (size_t i = 0; i < want.size(); ++i) {
        const tables::subtest_entry& s = t.subtests[from + i];
        EXPECT_EQ(s.number, want[i].number) << want[i].name;
        EXPECT_EQ(s.name, want[i].name);
        EXPECT_EQ(s.level, want[i].level) << want[i].name;
        EXPECT_EQ(s.flags, want[i].flags) << want[i].name;
        EXPECT_EQ(s.time, 30u) << want[i].name;
        EXPECT_NE(s.fn, 0u) << want[i].name;
    }
}

void test_record(const tables::phase_entry& p, uint16_t id, const std::string& name, uint16_t time,
                 uint16_t level, uint16_t flags) {
    const tables::test_entry* t = test_of(p, id);
    // Ends the helper before t is dereferenced, and prints the id because there is no record to
    // name.
    ASSERT_NE(t, nullptr) << id;
    EXPECT_EQ(t->name, name);
    EXPECT_EQ(t->time, time) << name;
    EXPECT_EQ(t->level, level) << name;
    EXPECT_EQ(t->flags, flags) << name;
}

// The closing record's 0x41 is stop (0x40) together with last (0x1); the two before it carry stop
// alone.
const std::vector<record> ethernet_basic = {
    {1, "KESWIN PCI Register Initialization", 7, 0x40},
    {2, "KESWIN PCI FIFO Test", 0x10, 0x40},
    {3, "KESWIN PCI LOOPBACK Test", 0x10, 0x41},
};

TEST(PciTables, TheFullImageReachesEveryListInTableOrder) {
    const tables::image_tables t = tables_of("torvel_pci");
    // The indexing below needs both phases to exist.
    ASSERT_EQ(t.phases.size(), 2u);
    EXPECT_EQ(t.phases[0].name, "PCI IOC 0 tests");
    EXPECT_EQ(t.phases[0].number, 0u);
    EXPECT_EQ(t.phases[0].level, 7u);
    EXPECT_EQ(t.phases[1].name, "PCI IOC 1 tests");
    EXPECT_EQ(t.phases[1].number, 1u);
    EXPECT_EQ(t.phases[1].flags, 1u);
    // Table order is not numeric order: 195 to 197 come before 154, and 193 before 192.
    EXPECT_TRUE(in_order(ids(t.phases[0]), {150, 151, 152, 153, 195, 196, 197, 154, 155, 156, 160,
                                            161, 162, 190, 191, 193, 192}));
    EXPECT_TRUE(in_order(ids(t.phases[1]), {150, 151, 152, 153, 195, 196, 197, 154, 155, 156}));
    for (const tables::phase_entry& ph : t.phases) {
        test_record(ph, 154, "ProTavrikEccR1", 4, 0x40, 0x2);
        test_record(ph, 155, "PCI IOC Ecc Tests", 120, 0x40, 0);
        test_record(ph, 156, "EpiTavrikEccR1", 4, 0x40, 0x3);
        ends_with(*test_of(ph, 155), {{0, "PCI IOC ECC Tests", 0x40, 0x41}});
        // Together with ends_with, this pins the list to exactly that one record.
        ASSERT_EQ(test_of(ph, 155)->subtests.size(), 1u);
    }
    // in_order tolerates extra ids, so absence needs a check of its own.
    EXPECT_EQ(test_of(t.phases[1], 191), nullptr);  // the Ethernet function is leaf B of IOC 0

    const tables::phase_entry& p = t.phases[0];
    test_record(p, 190, "ProKESWINR1", 4, 7, 0x2);
    test_record(p, 191, "KESWIN Basic Tests", 120, 7, 0);
    test_record(p, 193, "KESWIN Advanced Tests", 120, 0x10, 0);
    test_record(p, 192, "EpiKESWINR1", 4, 7, 0x3);
    ends_with(*test_of(p, 191), ethernet_basic);
    ends_with(*test_of(p, 193), {{3, "KESWIN PCI External LOOPBACK Test", 0x10, 0x41}});
    ASSERT_EQ(test_of(p, 193)->subtests.size(), 1u);
}

TEST(PciTables, TheCagedImageReachesOnlyWhatItsTablesName) {
    const tables::image_tables t = tables_of("torvel_cagedpci");
    ASSERT_EQ(t.phases.size(), 2u);
    const std::set<uint16_t> unreached = {195, 196, 197, 154, 155, 156, 193, 157, 158, 159};
    const std::set<std::string> unreached_subtests = {"PCI IOC DMA External loopback Tests",
                                                      "PCI IOC block DMA External loopback Tests",
                                                      "PCI IOC External MergeBuffer Tests",
                                                      "PCI IOC ECC Tests",
                                                      "KESWIN PCI LOOPBACK Test",
                                                      "KESWIN PCI External LOOPBACK Test"};
    // Matches by subtest name as well as by test id, so an unreached subtest listed under some
    // other test would still be found.
    for (const tables::phase_entry& p : t.phases) {
        for (const tables::test_entry& test : p.tests) {
            EXPECT_EQ(unreached.count(test.id), 0u) << p.name << ": " << test.name;
            for (const tables::subtest_entry& s : test.subtests) {
                EXPECT_EQ(unreached_subtests.count(s.name), 0u) << p.name << ": " << s.name;
            }
        }
    }
    const tables::phase_entry& p = t.phases[0];
    EXPECT_TRUE(in_order(ids(p), {150, 151, 152, 153, 190, 191, 192}));
    // Its functional list: the IOMMU compare (stop) and the interrupt test (last, no stop).
    ends_with(*test_of(p, 152), {{0, "PCI IOC IOMMU TLB Compare Tests", 0x10, 0x40},
                                 {4, "PCI IOC Interrupt Tests", 0x10, 0x1}});
    ASSERT_EQ(test_of(p, 152)->subtests.size(), 2u);
    test_record(p, 191, "KESWIN Basic Tests", 120, 7, 0);
    // Here the FIFO record closes the list, so it carries the last flag: 0x41 where the full image
    // has 0x40.
    ends_with(*test_of(p, 191), {{1, "KESWIN PCI Register Initialization", 7, 0x40},
                                 {2, "KESWIN PCI FIFO Test", 0x10, 0x41}});
    EXPECT_TRUE(in_order(ids(t.phases[1]), {150, 151, 152, 153}));
    EXPECT_EQ(test_of(t.phases[1], 191), nullptr);
}

}  // namespace
