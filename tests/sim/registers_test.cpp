// The privileged and ancillary registers: implemented bits, the registers that trap, and
// virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/harness.h"

namespace simtest {
namespace {

// A table of register accesses is run row by row, with a new simulated board for each row so that
// no register state carries over. The loop installs two hooks: the body calls the row's lambda on
// the processor and keeps its result, and the trap handler records the trap type. After run(b)
// returns, the result and the recorded traps are compared with the row. The hooks capture locals
// of the loop iteration, so the run has to finish inside it.
struct register_case {
    const char* name;
    std::function<uint64_t()> run;  // the accesses, giving the value to check
    uint64_t value;
    uint32_t trap;  // the one trap the accesses raise, or 0
};

using RegisterTest = sim_test;

TEST_F(RegisterTest, RegistersKeepTheirBitsAndRefuseWhatTheyLack) {
    using fw::pr;
    const std::vector<register_case> cases = {
        {"cwp has 8 windows",
         [] {
             // The window number wraps: 9 modulo 8 is 1.
             fw::wrpr(pr::cwp, 9);
             return fw::rdpr(pr::cwp);
         },
         1, 0},
        {"tl stops at 5",
         [] {
             // The trap level saturates instead of wrapping, so 7 becomes 5.
             fw::wrpr(pr::tl, 7);
             return fw::rdpr(pr::tl);
         },
         5, 0},
        {"tba is 32 KB aligned",
         [] {
             // The low 15 bits are dropped: 0x5678 lies below 0x8000, which leaves 0x12340000.
             fw::wrpr(pr::tba, 0x12345678);
             return fw::rdpr(pr::tba);
         },
         0x12340000, 0},
        {"tt has 9 bits",
         [] {
             // The trap type belongs to a trap level, so tl must leave 0 before tt can be
             // accessed.
             fw::wrpr(pr::tl, 1);
             fw::wrpr(pr::tt, 0x3ff);
             return fw::rdpr(pr::tt);
         },
         0x1ff, 0},
        {"no tpc at tl 0", [] { return fw::rdpr(pr::tpc); }, 0, fw::tt::illegal_instruction},
        {"ver is read only",
         [] {
             fw::wrpr(pr::ver, 0);
             return uint64_t{0};
         },
         0, fw::tt::illegal_instruction},
        {"soft interrupts set and clear",
         [] {
             fw::wr_asr(fw::asr::set_softint, 0x5);
             // 0x5 sets bits 0 and 2; clearing bit 0 leaves 0x4.
             fw::wr_asr(fw::asr::clear_softint, 0x1);
             return fw::rd_asr(fw::asr::softint);
         },
         0x4, 0},
        {"set softint is write only", [] { return fw::rd_asr(fw::asr::set_softint); }, 0,
         fw::tt::illegal_instruction},
        {"pc is read only",
         [] {
             fw::wr_asr(fw::asr::pc, 0);
             return uint64_t{0};
         },
         0, fw::tt::illegal_instruction},
        {"the asi register is the default space",
         [] {
             fw::set_asi(0x1d);
             return fw::rd_asr(fw::asr::asi_reg);
         },
         0x1d, 0},
        {"tick advances once per access",
         [] {
             const uint64_t t = fw::rdpr(pr::tick);
             // Both names read one counter, so the second access sees exactly one more than the
             // first.
             return fw::rd_asr(fw::asr::tick) - t;
         },
         1, 0},
        {"tick written runs on",
         [] {
             fw::wrpr(pr::tick, 1000);
             return fw::rdpr(pr::tick);
         },
         1001, 0},
        {"last-trap register",
         [] {
             fw::write_last_trap(0x32);
             const uint64_t v = fw::read_last_trap();
             fw::clear_last_trap();
             // One number checks both steps: 0x32 moves up to 0x3200, and the cleared register
             // must add 0.
             return v * 0x100 + fw::read_last_trap();
         },
         0x3200, 0},
    };
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> traps;
        // No row expects all ones, so a body that never ran fails the comparison.
        uint64_t got = ~uint64_t{0};
        current().trap = [&](uint32_t tt) {
            traps.push_back(tt);
            // Resuming with done skips the trapping instruction; retrying it would trap again.
            return fw::trap_return::done;
        };
        current().body = [&](unsigned) { got = c.run(); };
        sim::board b(config());
        run(b);
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(traps, c.trap != 0 ? std::vector<uint32_t>{c.trap} : std::vector<uint32_t>{});
    }
}

}  // namespace
}  // namespace simtest
