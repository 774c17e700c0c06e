// The link controller's cluster side as the model has it: the slice map deciding who answers a
// cluster address, the SRAM behind the controller, the cluster MMU turning loopback traffic into
// local memory, the traffic counters, the three links and their training, and the faults of
// each, with the values worked out by hand from the chip's description.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/link/nuvaro.h"

namespace {

using settings = std::map<std::string, std::string>;
using block = std::array<uint64_t, 8>;

constexpr uint64_t cluster = 0x40000000000;
constexpr uint64_t slice_size = 0x400000000;
constexpr uint64_t slice1 = cluster + slice_size;
constexpr uint64_t sram_of_even = cluster + 254 * slice_size + 0x200000000;  // aid & 1 == 0
constexpr uint64_t local = 0x800000;  // a 16 MB window of local memory at 8 MB
constexpr uint64_t loopback_node2 = 0xe2;

class NuvaroCluster : public ::testing::Test {
protected:
    // Controllers 0 (0x5c) and 1 (0x5d) of node 2, DRAM 0 ... 32 MB.
    void build(settings more = {}, std::vector<sim::fault_setting> faults = {}) {
        sim::board_config cfg;
        cfg.processors = {{0, 0x19, 0x05a}};
        cfg.memory = {{0, 0x2000000}};
        cfg.platform = 2;
        cfg.node = 2;
        more["controller"] = "0";
        more["aid"] = "0x5c";
        cfg.chips = {{"nuvaro", more}, {"nuvaro", {{"controller", "1"}, {"aid", "0x5d"}}}};
        cfg.faults = std::move(faults);
        b_ = std::make_unique<sim::board>(cfg);
        chip_ = b_->link_controller(0);
    }
    void set(const char* reg, uint64_t value, uint32_t element = 0) {
        chip_->poke(chip_->index_of(reg), element, value);
    }
    uint64_t get(const char* reg, uint32_t element = 0) {
        return chip_->peek(chip_->index_of(reg), element);
    }
    uint64_t load(uint64_t addr) { return *b_->physical().read(addr, 8, 0); }
    void store(uint64_t addr, uint64_t v) { ASSERT_TRUE(b_->physical().write(addr, 8, v, 0)); }
    block load_block(uint64_t addr) {
        block w{};
        EXPECT_TRUE(b_->physical().block(addr, w.data(), false, 0));
        return w;
    }
    void store_block(uint64_t addr, block w) {
        EXPECT_TRUE(b_->physical().block(addr, w.data(), true, 0));
    }
    // Slice 1 loops back to node 2, slice 254 is the SRAM, every cluster MMU pair is valid and
    // maps the window at `local`.
    void loop_slice_1() {
        set("NUVARO_NC2NID_ARRAY", loopback_node2, 1);
        set("NUVARO_NC2NID_ARRAY", 0x10, 254);
        for (uint64_t k = 0; k < 0x8000; ++k) {
            store(sram_of_even + k * 0x40, 0x1c00000c);
            store(sram_of_even + k * 0x40 + 0x20, local >> 13);
        }
    }
    void start_counters() {
        set("NUVARO_LPBK_CTR_CTL", 0x02060201 | 2 << 5 | 2 << 21);
        set("NUVARO_MISC_CTR_CTL", 0x6298a);
        set("NUVARO_CLUSTER_CTR_CTL", 0x33);
    }
    uint64_t dram(uint64_t pa) { return load(pa); }

    std::unique_ptr<sim::board> b_;
    sim::nuvaro* chip_ = nullptr;
};

TEST_F(NuvaroCluster, TheSliceMapDecidesWhoAnswers) {
    build();
    // Unmapped: nobody answers; a load reads all ones, a store goes nowhere.
    EXPECT_EQ(load(slice1 + 0x2000), ~uint64_t{0});
    // Loopback to another node is not this controller's either.
    set("NUVARO_NC2NID_ARRAY", 0xe3, 1);
    EXPECT_FALSE(chip_->answers(slice1));
    set("NUVARO_NC2NID_ARRAY", loopback_node2, 1);
    EXPECT_TRUE(chip_->answers(slice1));
    // The SRAM slice: only the upper half, and in it the controller's own half (aid 0x5c: even).
    set("NUVARO_NC2NID_ARRAY", 0x10, 254);
    EXPECT_FALSE(chip_->answers(cluster + 254 * slice_size));
    EXPECT_TRUE(chip_->answers(sram_of_even));
    EXPECT_FALSE(chip_->answers(sram_of_even + 0x100000000));
    sim::nuvaro& odd = *b_->link_controller(1);
    odd.poke(odd.index_of("NUVARO_NC2NID_ARRAY"), 254, 0x10);
    EXPECT_TRUE(odd.answers(sram_of_even + 0x100000000));
    // Slice 0 holds the agents' windows and slice 255 the boot bus: neither is cluster space.
    set("NUVARO_NC2NID_ARRAY", loopback_node2, 0);
    set("NUVARO_NC2NID_ARRAY", loopback_node2, 255);
    EXPECT_FALSE(b_->physical().read(cluster + 0x300000000, 8, 0).has_value());
    EXPECT_FALSE(b_->physical().read(cluster + 255 * slice_size, 8, 0).has_value());
}

TEST_F(NuvaroCluster, SramWordsKeepTheirThirtyBitsEveryThirtyTwoBytes) {
    build({{"sram", "small"}});
    set("NUVARO_NC2NID_ARRAY", 0x10, 254);
    store(sram_of_even, ~uint64_t{0});
    EXPECT_EQ(load(sram_of_even), 0x800000001fffffffu);
    EXPECT_EQ(chip_->sram_peek(0), 0x800000001fffffffu);
    store(sram_of_even + 0x20, 0x15555555);
    EXPECT_EQ(chip_->sram_peek(1), 0x15555555u);
    EXPECT_EQ(load(sram_of_even + 0x8), 0u) << "between words";
    // The small module has 0x280000 words: the next one is not there.
    store(sram_of_even + 0x27ffff * 0x20, 0x0aaaaaaa);
    EXPECT_EQ(load(sram_of_even + 0x27ffff * 0x20), 0x0aaaaaaau);
    store(sram_of_even + 0x280000 * 0x20, 0x0aaaaaaa);
    EXPECT_EQ(load(sram_of_even + 0x280000 * 0x20), 0u);
    EXPECT_EQ(chip_->sram_words(), 0x280000u);
}

TEST_F(NuvaroCluster, LoopbackBlocksLandInTheWindowTheClusterMmuNames) {
    build();
    loop_slice_1();
    const block p = {1, 2, 3, 4, 5, 6, 7, 8};
    // Offset 0x1002040 of the slice: pair (0x1002040 >> 13) % 0x8000 = 0x801, and the low 24
    // bits 0x002040 select the byte of the window.
    store_block(slice1 + 0x1002040, p);
    EXPECT_EQ(dram(local + 0x2040), 1u);
    EXPECT_EQ(dram(local + 0x2040 + 0x38), 8u);
    EXPECT_EQ(load_block(slice1 + 0x2040), p) << "the same window, the same block";
    // An 8-byte access loops back too.
    store(slice1 + 0x3000, 0x1234);
    EXPECT_EQ(dram(local + 0x3000), 0x1234u);
    EXPECT_EQ(load(slice1 + 0x3000), 0x1234u);
}

TEST_F(NuvaroCluster, AnInvalidEntryLogsTheMissAndLoadsReadOnes) {
    build();
    loop_slice_1();
    store(sram_of_even + 0x40, 0x1c000008);  // pair 1 lacks the write permission bit 2
    set("NUVARO_CA_ESR_MASK", 0);
    const block ones = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
    EXPECT_EQ(load_block(slice1 + 0x2000), ones);
    EXPECT_EQ(get("NUVARO_CA_ESR_0"), 0x10u);
    // Masked, the miss is not logged, and a store is dropped.
    set("NUVARO_CA_ESR_0", 0);
    set("NUVARO_CA_ESR_MASK", 0x10);
    store_block(slice1 + 0x2000, block{9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(dram(local + 0x2000), 0u);
    EXPECT_EQ(get("NUVARO_CA_ESR_0"), 0u);
}

TEST_F(NuvaroCluster, CountersCountPacketsAndLookUpsOnlyAsSetUp) {
    build();
    loop_slice_1();
    store_block(slice1 + 0x2000, block{});
    EXPECT_EQ(get("NUVARO_LPBK_CTR"), 0u) << "no counter set up";
    EXPECT_EQ(get("NUVARO_MISC_CTR"), 0u);
    start_counters();
    store_block(slice1 + 0x2000, block{});  // 2 data, 2 address, 1 look-up
    load_block(slice1 + 0x2000);            // 2 data, 1 address, 1 look-up
    store(slice1 + 0x2000, 0);              // 1, 1, 1
    EXPECT_EQ(get("NUVARO_LPBK_CTR"), uint64_t{4} << 32 | 5);
    EXPECT_EQ(get("NUVARO_MISC_CTR"), 3u);
    // A node filter that names another node counts nothing there.
    set("NUVARO_LPBK_CTR_CTL", 0x02060201 | 3 << 5 | 2 << 21);
    store_block(slice1 + 0x2000, block{});
    EXPECT_EQ(get("NUVARO_LPBK_CTR"), uint64_t{6} << 32 | 5);
    // Without the cluster counters' enable no look-up is counted.
    set("NUVARO_CLUSTER_CTR_CTL", 0x31);
    load_block(slice1 + 0x2000);
    EXPECT_EQ(get("NUVARO_MISC_CTR"), 4u);
}

TEST_F(NuvaroCluster, FaultsOfTheLoopbackPath) {
    struct fault_case {
        const char* name;
        sim::fault_setting fault;
        uint64_t offset;  // of the block stored and loaded
        block stored;
        block loaded;      // what comes back
        uint64_t lpbk;     // NUVARO_LPBK_CTR after one block store and one block load
        uint64_t lookups;  // NUVARO_MISC_CTR
    };
    const block ones = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull};
    const block zero{};
    const block bit300 = {0, 0, 0, 0, uint64_t{1} << 44, 0, 0, 0};
    const fault_case cases[] = {
        {"healthy", {"nuvaro-counter-stuck", "1:data"}, 0x2000, ones, ones, 3ull << 32 | 4, 2},
        {"data bit 300 stuck at 0",
         {"nuvaro-lpbk-data-stuck-0", "0:300"},
         0x2000,
         ones,
         {~0ull, ~0ull, ~0ull, ~0ull, ~(uint64_t{1} << 44), ~0ull, ~0ull, ~0ull},
         3ull << 32 | 4,
         2},
        {"data bit 300 stuck at 1",
         {"nuvaro-lpbk-data-stuck-1", "0:300"},
         0x2000,
         zero,
         bit300,
         3ull << 32 | 4,
         2},
        {"data counter stopped",
         {"nuvaro-counter-stuck", "0:data"},
         0x2000,
         ones,
         ones,
         3ull << 32,
         2},
        {"address counter stopped", {"nuvaro-counter-stuck", "0:addr"}, 0x2000, ones, ones, 4, 2},
        {"look-ups not counted",
         {"nuvaro-counter-stuck", "0:cmmu"},
         0x2000,
         ones,
         ones,
         3ull << 32 | 4,
         0},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        build({}, {c.fault});
        loop_slice_1();
        start_counters();
        store_block(slice1 + c.offset, c.stored);
        EXPECT_EQ(load_block(slice1 + c.offset), c.loaded);
        EXPECT_EQ(get("NUVARO_LPBK_CTR"), c.lpbk);
        EXPECT_EQ(get("NUVARO_MISC_CTR"), c.lookups);
    }
}

TEST_F(NuvaroCluster, ShortedAddressLinesBothCarryTheirAnd) {
    build({}, {{"nuvaro-lpbk-addr-short", "0:8:9"}});
    loop_slice_1();
    // 0x2100 has line 8 without 9: both read 0, so it lands on 0x2000; 0x2300 keeps both.
    store_block(slice1 + 0x2100, block{1});
    EXPECT_EQ(dram(local + 0x2000), 1u);
    EXPECT_EQ(dram(local + 0x2100), 0u);
    store_block(slice1 + 0x2200, block{2});
    EXPECT_EQ(dram(local + 0x2000), 2u);
    store_block(slice1 + 0x2300, block{3});
    EXPECT_EQ(dram(local + 0x2300), 3u);
}

TEST_F(NuvaroCluster, AStuckSramBitReadsItsValue) {
    build({}, {{"nuvaro-sram-stuck-0", "0:0x10002:3"}, {"nuvaro-sram-stuck-1", "0:1:63"}});
    set("NUVARO_NC2NID_ARRAY", 0x10, 254);
    store(sram_of_even + 0x10002 * 0x20, 0x1c00000c);
    EXPECT_EQ(load(sram_of_even + 0x10002 * 0x20), 0x1c000004u);
    store(sram_of_even + 0x20, 0x700);
    EXPECT_EQ(load(sram_of_even + 0x20), 0x8000000000000700u);
}

// ---- Links.
constexpr uint64_t seek = 0x004003fc00000092;
constexpr uint64_t inuse = 0x004003fc00001083;
constexpr uint64_t off = 0x004003fc00000000;
constexpr uint64_t window = 0x40000000000 + 0x5c * 0x800000;
constexpr uint64_t control = window + 0x70200;
constexpr uint64_t status = window + 0x70400;

uint64_t end_state(uint64_t s) { return (s >> 3) & 3; }

TEST_F(NuvaroCluster, ALoopedLinkTrainsOnSeekAndEchoesItsUserData) {
    build();
    store(control, off);
    EXPECT_EQ(end_state(load(status)), 0u);
    store(control, seek);
    // SEEKING twice, FOUND twice, then ALLREADY.
    std::vector<uint64_t> states;
    for (int i = 0; i < 6; ++i) {
        states.push_back(end_state(load(status)));
    }
    EXPECT_EQ(states, (std::vector<uint64_t>{1, 2, 2, 3, 3, 3}));
    store(control, inuse | uint64_t{0x0400} << 16);
    EXPECT_EQ(load(control), inuse | uint64_t{0x0400} << 16);
    EXPECT_EQ((load(status) >> 16) & 0xffff, 0x0400u);
    EXPECT_EQ(load(status) & (uint64_t{1} << 54), 0u);
    // Switched off, it reports nothing.
    store(control, off | uint64_t{0x0400} << 16);
    EXPECT_EQ(end_state(load(status)), 0u);
    EXPECT_EQ((load(status) >> 16) & 0xffff, 0u);
}

TEST_F(NuvaroCluster, LinksWithoutLoopbackOrHardwareNeverTrain) {
    struct link_case {
        const char* name;
        settings more;
        std::vector<sim::fault_setting> faults;
        unsigned link;
        bool absent;
    };
    const link_case cases[] = {
        {"absent", {{"links", "loopback,loopback,absent"}}, {}, 2, true},
        {"open", {{"links", "open,loopback,loopback"}}, {}, 0, false},
        {"no connector", {}, {{"nuvaro-link-no-connector", "0:1"}}, 1, false},
        {"untrained", {}, {{"nuvaro-link-untrained", "0:1"}}, 1, false},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.more, c.faults);
        store(control + c.link * 0x20, seek);
        for (int i = 0; i < 20; ++i) {
            EXPECT_NE(end_state(load(status + c.link * 0x20)), 3u);
        }
        EXPECT_EQ((load(status + c.link * 0x20) >> 54) & 1, c.absent ? 1u : 0u);
    }
}

TEST_F(NuvaroCluster, ALinkThatTrainsLateAndAStuckUserStatus) {
    build({}, {{"nuvaro-link-untrained", "0:0:3"}, {"nuvaro-link-ustat-stuck", "0:0:0x4"}});
    for (int seeks = 1; seeks <= 3; ++seeks) {
        store(control, off);
        store(control, seek);
        uint64_t last = 0;
        for (int i = 0; i < 8; ++i) {
            last = end_state(load(status));
        }
        EXPECT_EQ(last, seeks == 3 ? 3u : 1u) << "seek " << seeks;
    }
    store(control, inuse | uint64_t{0x1} << 16);
    EXPECT_EQ((load(status) >> 16) & 0xffff, 0x4u);
}

TEST(NuvaroClusterFaults, BadArgumentsAreRefusedWithTheirForm) {
    sim::board_config cfg;
    cfg.processors = {{0, 0x19, 0x05a}};
    cfg.memory = {{0, 0x1000000}};
    cfg.node = 2;
    cfg.chips = {{"nuvaro", {{"controller", "0"}, {"aid", "0x5c"}}}};
    sim::board b(cfg);
    const struct {
        sim::fault_setting f;
        const char* message;
    } cases[] = {
        {{"nuvaro-lpbk-data-stuck-0", "0"}, "expected CTRL:BIT, got '0'"},
        {{"nuvaro-lpbk-addr-short", "0:7:7"},
         "two different slice-offset lines 0 ... 33 are wired together"},
        {{"nuvaro-counter-stuck", "0:lookups"},
         "COUNTER: expected data, addr or cmmu, got 'lookups'"},
        {{"nuvaro-sram-stuck-1", "0:0:30"},
         "an SRAM word keeps bits 0x800000001fffffff, not bit 30"},
        {{"nuvaro-link-untrained", "0:1:0"},
         "SEEKS: the SEEK that trains, 1 ... 1000 (leave it out: never)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f.name + "=" + c.f.argument);
        try {
            sim::apply_fault(b, c.f);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(NuvaroClusterConfig, TheLinksSettingNamesThreeLinks) {
    sim::board_config cfg;
    cfg.processors = {{0, 0x19, 0x05a}};
    cfg.memory = {{0, 0x1000000}};
    cfg.node = 2;
    for (const char* bad : {"loopback,open", "loopback,open,absent,open", "looped,open,absent"}) {
        SCOPED_TRACE(bad);
        cfg.chips = {{"nuvaro", {{"controller", "0"}, {"aid", "0x5c"}, {"links", bad}}}};
        EXPECT_THROW(sim::nuvaros_of(cfg), std::invalid_argument);
    }
    cfg.chips = {
        {"nuvaro", {{"controller", "0"}, {"aid", "0x5c"}, {"links", "open,absent,loopback"}}}};
    const auto n = sim::nuvaros_of(cfg);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].links[0], sim::nuvaro_link_fit::open);
    EXPECT_EQ(n[0].links[1], sim::nuvaro_link_fit::absent);
    EXPECT_EQ(n[0].links[2], sim::nuvaro_link_fit::loopback);
}

}  // namespace
