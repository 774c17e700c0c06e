// The bring-up routines that start the fast initialisation of the on-chip memories: the
// internal-register writes they make, in order, and their barriers and flushes.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "sim/harness.h"
#include "start/bringup.h"

namespace simtest {
namespace {

// Address space, address, value.
using write = std::tuple<uint32_t, uint64_t, uint64_t>;

std::vector<write> recent_writes(const sim::board& b) {
    std::vector<write> out;
    for (const sim::asi_map::write_record& w : b.cpu(0).internal_registers().recent_writes()) {
        out.emplace_back(w.asi, w.addr, w.value);
    }
    return out;
}

constexpr uint64_t stale_tag = 0x1234;

struct bringup_case {
    const char* name;
    void (*routine)();
    std::vector<write> writes;  // the internal-register writes, in order
    uint64_t accesses;          // every hardware access: the writes, barriers and flushes
    uint64_t tag_after;         // the instruction-MMU tag access register afterwards
};

using BringupTest = sim_test;

TEST_F(BringupTest, FastInitialisationWritesItsRegistersBetweenBarriers) {
    const std::vector<bringup_case> cases = {
        {"sram_fast_init",
         fw::sram_fast_init,
         {{fw::asi::immu, 0x30, 0}, {fw::asi::sram_init, 0, 0}},
         5,
         0},
        {"sram_fast_init_shared",
         fw::sram_fast_init_shared,
         {{fw::asi::sram_init_shared, 0, 0}},
         4,
         stale_tag},
    };
    for (const bringup_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> traps;
        current().trap = [&](uint32_t tt) {
            traps.push_back(tt);
            return fw::trap_return::done;
        };
        uint64_t accesses = 0;
        uint64_t tag_after = 0;
        current().body = [&](unsigned) {
            fw::stxa(0x30, fw::asi::immu, stale_tag);
            const sim::processor_state& st = sim::processor::current()->state();
            const uint64_t before = st.accesses;
            c.routine();
            accesses = st.accesses - before;
            tag_after = fw::ldxa(0x30, fw::asi::immu);
        };
        sim::board b(config(0x19));
        run(b);
        EXPECT_EQ(traps, std::vector<uint32_t>{});
        EXPECT_EQ(accesses, c.accesses);
        EXPECT_EQ(tag_after, c.tag_after);
        std::vector<write> expected = {{fw::asi::immu, 0x30, stale_tag}};
        expected.insert(expected.end(), c.writes.begin(), c.writes.end());
        EXPECT_EQ(recent_writes(b), expected);
    }
}

}  // namespace
}  // namespace simtest
