// A memory's store watch sees every processor store, whichever way it went: the long way, the
// inline fast path once the page is known, byte-order-reversed stores and block commits; loads
// and the SC's own writes are not reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "sim/harness.h"

namespace simtest {
namespace {

namespace A = fw::asi;

struct seen_store {
    uint64_t addr;
    unsigned size;
    int cpu;
    bool operator==(const seen_store&) const = default;
};

void sram_stores(unsigned) {
    // The first store of the page goes the long way and opens the page to the fast path; the
    // others would be inline without the watch.
    for (uint64_t i = 0; i < 40; ++i) {
        fw::stxa(sram + 0x1000 + 8 * i, A::phys_io, i);
    }
    fw::stwa(sram + 0x2004, A::phys_io_le, 7);
    fw::stba(sram + 0x2009, A::phys_cached, 1);
    (void)fw::ldxa(sram + 0x1000, A::phys_io);
    fw::set_asi(A::block_commit);
    fw::stdf0_asi(sram + 0x3040);
    fw::set_asi(A::primary);
    fw::stxa(sram + 0x7fff8, A::phys_io, 0x5a);  // the last word of the SRAM
}

class store_watch_test : public sim_test, public ::testing::WithParamInterface<bool> {};

TEST_P(store_watch_test, every_processor_store_into_the_watched_memory_is_reported) {
    current().body = sram_stores;
    sim::board_config cfg = config();
    cfg.fast_path = GetParam();
    sim::board b(cfg);
    const uint8_t sc_bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    b.write(sram + 0x10, sc_bytes, sizeof sc_bytes);  // before the watch: unseen anyway
    std::vector<seen_store> seen;
    b.sram().watch_stores([&](uint64_t addr, unsigned size, int cpu) {
        seen.push_back({addr, size, cpu});
    });
    b.write(sram + 0x20, sc_bytes, sizeof sc_bytes);  // the SC's write: not a processor store
    run(b);

    std::vector<seen_store> expected;
    for (uint64_t i = 0; i < 40; ++i) {
        expected.push_back({sram + 0x1000 + 8 * i, 8, 0});
    }
    expected.push_back({sram + 0x2004, 4, 0});
    expected.push_back({sram + 0x2009, 1, 0});
    for (uint64_t i = 0; i < 8; ++i) {
        expected.push_back({sram + 0x3040 + 8 * i, 8, 0});
    }
    expected.push_back({sram + 0x7fff8, 8, 0});
    EXPECT_EQ(seen, expected);
    // The stores still landed.
    uint64_t last = 0;
    b.read(sram + 0x7fff8, &last, sizeof last);
    EXPECT_NE(last, 0u);
}

INSTANTIATE_TEST_SUITE_P(fast_path, store_watch_test, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "on" : "off");
                         });

}  // namespace
}  // namespace simtest
