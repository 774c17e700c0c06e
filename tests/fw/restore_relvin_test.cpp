// restore_relvin: the state a save put in the processor's saved-state record comes back (trap
// level and trap stack, the registers load_state restores, alternate globals 3 ... 7 from the
// record's five alternate-global slots with 1 and 2 cleared), pstate is 0x15, and the processor
// goes on at the address given.
#include <gtest/gtest.h>

#include <cstdint>

#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "images/image.h"
#include "start/save_state.h"

namespace fwtest {
namespace {

constexpr uint64_t record = sram + 0x20000;

using RestoreRelvin = fw_test;

TEST_F(RestoreRelvin, PutsBackTheSavedStateAndGoesOnAtTheAddress) {
    static unsigned entries = 0;
    static uint64_t pil = 0, tl = 0, tpc = 0, pstate = 0, last_trap = 0, wstate = 0;
    entries = 0;
    body = [] {
        if (entries++ == 0) {
            fw::wrpr(fw::pr::pil, 9);
            fw::wrpr(fw::pr::wstate, 3);
            fw::wrpr(fw::pr::tl, 1);
            fw::wrpr(fw::pr::tpc, 0x4444);
            fw::save_state(record);
            // Alternate globals 3 ... 7: the last-trap register, then 4 ... 7 (7 the debugger
            // area's address).
            for (uint64_t g = 3; g <= 7; ++g) {
                fw::stxa(record + fw::saved::alt_globals + g * 8, fw::asi::phys_io, 0x70 + g);
            }
            fw::wrpr(fw::pr::pil, 1);
            fw::wrpr(fw::pr::wstate, 0);
            fw::xir_p[0] = record;
            fw::restore_relvin(fw::layout::start_slot);
        }
        pil = fw::rdpr(fw::pr::pil);
        wstate = fw::rdpr(fw::pr::wstate);
        tl = fw::rdpr(fw::pr::tl);
        tpc = fw::rdpr(fw::pr::tpc);
        pstate = fw::rdpr(fw::pr::pstate);
        last_trap = fw::read_last_trap();
    };
    run_to_end();
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(pil, 9u);
    EXPECT_EQ(wstate, 3u);
    EXPECT_EQ(tl, 1u);
    EXPECT_EQ(tpc, 0x4444u);
    EXPECT_EQ(pstate, 0x15u);
    EXPECT_EQ(last_trap, 0x73u);
    const sim::processor_state& st = board().state(0);
    for (unsigned g = 4; g <= 7; ++g) {
        EXPECT_EQ(st.alt_globals[g], 0x70u + g) << "alternate global " << g;
    }
}

}  // namespace
}  // namespace fwtest
