// Runs from the cache on every processor model: the memory clear whose loop runs from the lines
// the installers wrote while memory below them is cleared; a run whose lines are missing,
// invalid or carry a flipped check bit trapping as the hardware would; the destination each
// model chooses, the run flags, the warnings, and what the flushes and invalidations leave in
// the simulated cache arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cpu/cache_run.h"
#include "cpu/cache_run_clear.h"
#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/cpu.h"
#include "start/post_bss.h"

namespace fwtest {
namespace {

constexpr uint64_t A = fw::cache_run_addr;
constexpr uint64_t l2_off = 1u << 12;  // feature bits that switch the second and third level off
constexpr uint64_t l3_off = 1u << 14;
constexpr uint64_t clear_lo = 0x100000;
constexpr uint64_t clear_hi = 0x104000;

// Where the model keeps the line of a physical address: its tag (and the state bits of the
// sub-block that holds the address) and the 32-byte half that holds it.
struct line_ref {
    std::map<uint64_t, uint64_t>* tags;
    uint64_t tag_key;
    uint64_t state_bits;
    std::map<uint64_t, sim::cache_half>* data;
    uint64_t half_key;
};

struct model_case {
    const char* name;
    uint16_t model;
    uint64_t features;
    uint32_t dest;
};

// The external caches: 8 MB, 512-byte lines on the Ostrels, 128-byte lines on Dravin; Zelvan's
// second level for the run's first lines, its third level past the first line.
const std::vector<model_case> runs = {
    {"Ostrel", 0x14, 0, fw::dest_cache::ecache},     {"Ostrel+", 0x15, 0, fw::dest_cache::ecache},
    {"Dravin", 0x18, 0, fw::dest_cache::ecache},     {"Zelvan L2", 0x19, 0, fw::dest_cache::l2},
    {"Zelvan L3", 0x19, l2_off, fw::dest_cache::l3},
};

class CacheRunTest : public fw_test {
protected:
    sim::processor& cpu() { return board().cpu(0); }

    void use(const model_case& c) {
        use_board(c.model, 1);
        write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, c.features);
    }

    line_ref line_at(const model_case& c, uint64_t pa) {
        sim::cache_state& s = cpu().caches();
        // A third-level run's first line is loaded once during the set-up, which moves it into
        // the second level.
        const bool in_l2 =
            c.dest == fw::dest_cache::l2 || (c.dest == fw::dest_cache::l3 && pa < A + 64);
        switch (in_l2 ? fw::dest_cache::l2 : c.dest) {
            case fw::dest_cache::l2:
                return {&s.l2_tags, pa & 0x7FFC0, 7, &s.l2_data, pa & 0x7FFE0};
            case fw::dest_cache::l3:
                return {&s.ecache_tags, pa & 0x7FFFC0, 7, &s.ecache_data, pa & 0x7FFFE0};
            default: {
                const uint64_t line = c.model == 0x18 ? 128 : 512;
                const uint64_t sub = (pa & (line - 1)) >> 6;
                return {&s.ecache_tags, pa & 0x7FFFFF & ~(line - 1), uint64_t{7} << (3 * sub),
                        &s.ecache_data, pa & 0x7FFFE0};
            }
        }
    }

    // Installs the clear loop, lets the test change the cache at checkpoint 1, then calls the
    // loop on [clear_lo, clear_hi) and ends the run; the stop reason.
    std::string run_clear_loop(const std::function<void()>& damage) {
        body = [] {
            fw::ecache_geometry_init();
            uint8_t flags = 0;
            uint64_t entry = 0;
            fw::setup_for_cache_run(
                fw::image_addr(reinterpret_cast<const void*>(fw::mem_clear_loop)),
                fw::mem_clear_loop_bytes, &flags, &entry, "mem_clear_loop");
            checkpoint(1);
            fw::call_image(entry, clear_lo, clear_hi, 0, 0, 0);
            fw::cleanup_after_cache_run(fw::mem_clear_loop_bytes, &flags, 0, "mem_clear_loop");
        };
        run_to_checkpoint(1);
        damage();
        release(1);
        while (running()) {
            pass(100000);
        }
        return board().stop_reason(0);
    }

    void fill_memory() {
        write(clear_lo - 0x40, std::vector<uint8_t>(clear_hi - clear_lo + 0x80, 0x5a));
    }
    bool cleared() {
        const std::vector<uint8_t> all = read(clear_lo - 0x40, clear_hi - clear_lo + 0x80);
        for (size_t i = 0; i < all.size(); ++i) {
            const bool inside = i >= 0x40 && i < all.size() - 0x40;
            if (all[i] != (inside ? 0 : 0x5a)) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(CacheRunTest, MemoryIsClearedByTheLoopRunningFromTheCache) {
    for (const model_case& c : runs) {
        SCOPED_TRACE(c.name);
        use(c);
        fill_memory();
        uint32_t rc = 0;
        body = [&] {
            fw::ecache_geometry_init();
            rc = fw::mem_clear(clear_lo, clear_hi);
        };
        start();
        run_to_end();
        EXPECT_EQ(rc, 1u);
        EXPECT_TRUE(cleared());
        // The clean-up invalidated the run's lines in the destination cache.
        for (const uint64_t pa : {A + 64, A + 128}) {
            const line_ref l = line_at(c, pa);
            EXPECT_EQ(l.tags->count(l.tag_key), 0u) << std::hex << pa;
        }
        EXPECT_EQ(published(), "");
    }
}

struct fault_case {
    const char* name;
    uint64_t offset;  // of the damaged line from the run's address
    void (*damage)(line_ref&);
    std::string reason;
};

const std::vector<fault_case> faults = {
    {"missing first line", 0, [](line_ref& l) { l.tags->erase(l.tag_key); },
     "trap 0xa at tl 0 with no trap entry"},
    {"invalid second line", 64, [](line_ref& l) { (*l.tags)[l.tag_key] &= ~l.state_bits; },
     "trap 0xa at tl 0 with no trap entry"},
    {"check bit flipped", 32, [](line_ref& l) { (*l.data)[l.half_key].check ^= 1u << 4; },
     "trap 0x70 at tl 0 with no trap entry"},
    {"instruction word changed", 4, [](line_ref& l) { (*l.data)[l.half_key].data[0] ^= 1; },
     "trap 0x70 at tl 0 with no trap entry"},
};

TEST_F(CacheRunTest, ARunFromDamagedLinesTrapsAndClearsNothing) {
    for (const model_case& c : runs) {
        for (const fault_case& f : faults) {
            SCOPED_TRACE(std::string(c.name) + ": " + f.name);
            use(c);
            fill_memory();
            EXPECT_EQ(run_clear_loop([&] {
                          line_ref l = line_at(c, A + f.offset);
                          ASSERT_EQ(l.tags->count(l.tag_key), 1u);
                          f.damage(l);
                      }),
                      f.reason);
            EXPECT_EQ(read(clear_lo, 1)[0], 0x5a);
        }
    }
}

TEST_F(CacheRunTest, AnUndamagedRunClearsAndEnds) {
    for (const model_case& c : runs) {
        SCOPED_TRACE(c.name);
        use(c);
        fill_memory();
        EXPECT_EQ(run_clear_loop([] {}), "halted");
        EXPECT_TRUE(cleared());
    }
}

struct dest_case {
    const char* name;
    uint16_t model;
    uint64_t features;
    uint32_t dest;
    uint8_t flags;  // after the set-up
    bool in_place;
};

TEST_F(CacheRunTest, EachModelChoosesItsDestinationAndFlags) {
    const std::vector<dest_case> cases = {
        {"Ostrel", 0x14, l2_off | l3_off, 1, 0x01, false},
        {"Ostrel+", 0x15, 0, 1, 0x01, false},
        {"Dravin", 0x18, 0, 1, 0x01, false},
        {"Zelvan", 0x19, 0, 2, 0x01, false},
        {"Zelvan, L2 off", 0x19, l2_off, 3, 0x01, false},
        {"Zelvan, L2 and L3 off", 0x19, l2_off | l3_off, 0, 0x09, true},
    };
    for (const dest_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_board(c.model, 1);
        write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, c.features);
        uint32_t dest = 9;
        uint8_t flags = 0;
        uint8_t after = 0xff;
        uint64_t entry = 0;
        const uint64_t routine = 0x200000;
        body = [&] {
            fw::ecache_geometry_init();
            dest = fw::select_dest_cache();
            fw::setup_for_cache_run(routine, 8, &flags, &entry, "r");
            after = flags;
            fw::cleanup_after_cache_run(8, &after, 0, "r");
        };
        start();
        run_to_end();
        EXPECT_EQ(dest, c.dest);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(after, 0u);
        EXPECT_EQ(entry, c.in_place ? routine : A);
        // The mapping of the run is gone after the clean-up, or was never made.
        EXPECT_FALSE(cpu().itlb().lookup(A, 0).has_value());
        EXPECT_FALSE(cpu().dtlb().lookup(A, 0).has_value());
        EXPECT_EQ(published(), "");
    }
}

TEST_F(CacheRunTest, TheMappingHoldsDuringTheRun) {
    body = [] {
        fw::ecache_geometry_init();
        uint8_t flags = 0;
        uint64_t entry = 0;
        fw::setup_for_cache_run(0x200000, 8, &flags, &entry, "r");
    };
    start();
    run_to_end();
    for (sim::tlb* t : {&cpu().itlb(), &cpu().dtlb()}) {
        const auto m = t->lookup(A + 0x40, 0);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->pa, A + 0x40);
    }
}

TEST_F(CacheRunTest, ASecondCleanUpWarnsAndOversizedRoutinesAreClipped) {
    body = [] {
        fw::ecache_geometry_init();
        uint8_t flags = 0;
        uint64_t entry = 0;
        fw::setup_for_cache_run(0x200000, 0x2000, &flags, &entry, "r");
        fw::cleanup_after_cache_run(0x2000, &flags, 0, "r");
        fw::cleanup_after_cache_run(0x2000, &flags, 0, "r");
    };
    start();
    run_to_end();
    EXPECT_EQ(published(),
              "Warning: copy_2_ecache clipping input size of 8192 for routine at "
              "00000000.00200000\n"
              "WARNING: multiple calls to invalidate E$, L2$, or L3$\n");
}

struct tag_case {
    const char* name;
    uint16_t model;
    uint64_t size;
    std::vector<std::pair<uint64_t, uint64_t>> tags;  // key, tag
};

TEST_F(CacheRunTest, ExternalCacheTagsCoverTheSubBlocksThatHoldCode) {
    // A routine takes its whole 64-byte lines and two more, (size + 0xBF) AND NOT 0x3F bytes: 8
    // bytes three sub-blocks; on Ostrel+ 0x240 bytes end 3 sub-blocks into the
    // second 512-byte line; Dravin's lines hold two sub-blocks.
    constexpr uint64_t t14 = (A & 0x7FFFF800000) << 1;
    constexpr uint64_t t15 = (A & 0x7FFFF800000) << 2;
    constexpr uint64_t t18 = A & 0x7FFFF800000;
    const std::vector<tag_case> cases = {
        {"Ostrel, 8 bytes", 0x14, 8, {{0, t14 | 0222}}},
        {"Ostrel+, 0x240 bytes", 0x15, 0x240, {{0, t15 | 022222222}, {0x200, t15 | 0222}}},
        {"Dravin, 0x100 bytes",
         0x18,
         0x100,
         {{0, t18 | 022}, {0x80, t18 | 022}, {0x100, t18 | 022}}},
    };
    for (const tag_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_board(c.model, 1);
        body = [&] {
            fw::ecache_geometry_init();
            fw::copy_2_ecache(0x200000, c.size, A);
        };
        start();
        run_to_end();
        EXPECT_EQ(cpu().caches().ecache_tags,
                  (std::map<uint64_t, uint64_t>(c.tags.begin(), c.tags.end())));
    }
}

// ---- Flushes and invalidations.

TEST_F(CacheRunTest, SecondLevelRangeIsCappedAtTheLastLine) {
    use_board(0x19, 1);
    std::map<uint64_t, uint64_t>& tags = cpu().caches().l2_tags;
    for (uint64_t i = 0x1fe0; i < 0x2000; ++i) {
        for (uint64_t w = 0; w < 4; ++w) {
            tags[(i << 6) | (w << 19)] = 0x80002;
        }
    }
    uint32_t rc = 0;
    body = [&] { rc = fw::l2cache_invalidate_range(0x1ff0, 0x3000); };
    start();
    run_to_end();
    EXPECT_EQ(rc, 1u);
    ASSERT_EQ(tags.size(), 0x10u * 4);
    EXPECT_EQ(tags.rbegin()->first, (uint64_t{0x1fef} << 6) | (uint64_t{3} << 19));
}

struct flush_case {
    const char* name;
    uint16_t model;
    uint64_t late_select_control;  // 0x75 (0x73 on Dravin)
    std::function<void()> op;
    std::vector<uint64_t> before;  // tag keys present
    std::vector<uint64_t> after;   // those left
};

TEST_F(CacheRunTest, FlushesAndInvalidationsLeaveTheTagsAsTheyShould) {
    constexpr uint64_t pa = 0x1234A00;  // index and 512-byte line 0x234A00
    const std::vector<flush_case> cases = {
        {"Ostrel+ flush, one way",
         0x15,
         0,
         [] { fw::flush_ecache_line(pa); },
         {0x234A00, 0x634A00},
         {0x634A00}},
        {"Ostrel+ flush, late select: both ways",
         0x15,
         1u << 24,
         [] { fw::flush_ecache_line(pa); },
         {0x234A00, 0x634A00, 0x34A00},
         {0x34A00}},
        {"Dravin flush, late select: way at bit 22",
         0x18,
         1u << 24,
         [] { fw::flush_ecache_line(pa); },
         {0x234A00, 0x634A00},
         {}},
        {"Ostrel invalidate all",
         0x14,
         0,
         [] { fw::ecache_invalidate(); },
         {0, 0x200, 0x7FFE00},
         {}},
        {"Ostrel+ invalidate some: 0x280 bytes from pa, rounded up a line",
         0x15,
         0,
         [] { fw::ecache_invalidate_some(0x200, pa); },
         {0x234800, 0x234A00, 0x234C00, 0x234E00, 0x235000},
         {0x234800, 0x235000}},
        {"invalidate some wrapping past the index",
         0x15,
         0,
         [] { fw::ecache_invalidate_some(0x200, 0x7FFFC0); },
         {0, 0x7FFE00},
         {0, 0x7FFE00}},
        {"Zelvan leaves the external-cache tags",
         0x19,
         0,
         [] { fw::ecache_invalidate(); },
         {0x40},
         {0x40}},
        {"Zelvan third-level flush: every way",
         0x19,
         0,
         [] { fw::l3cache_flush_line(pa); },
         {0x234A00, 0xA34A00, 0x1A34A00, 0x234A40},
         {0x234A40}},
        {"Zelvan third-level invalidate some",
         0x19,
         0,
         [] { fw::l3cache_invalidate_some(8, pa); },
         {0x2349C0, 0x234A00, 0x1A34A40, 0x234A80, 0x234AC0},
         {0x2349C0, 0x234AC0}},
    };
    for (const flush_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_board(c.model, 1);
        std::map<uint64_t, uint64_t>& tags = cpu().caches().ecache_tags;
        for (const uint64_t k : c.before) {
            tags[k] = 0x12;
        }
        EXPECT_TRUE(cpu().internal_registers().write(
            c.model == 0x18 ? fw::asi::ecache_aux : fw::asi::ecache_control, 0,
            c.late_select_control));
        body = [&] {
            fw::ecache_geometry_init();
            c.op();
        };
        start();
        run_to_end();
        std::vector<uint64_t> left;
        for (const auto& [k, v] : tags) {
            left.push_back(k);
        }
        EXPECT_EQ(left, c.after);
    }
}

TEST_F(CacheRunTest, SecondLevelFlushAndInvalidationClearEveryWayOfTheLine) {
    use_board(0x19, 1);
    std::map<uint64_t, uint64_t>& tags = cpu().caches().l2_tags;
    for (uint64_t w = 0; w < 4; ++w) {
        for (uint64_t line = 0x3f; line < 0x46; ++line) {
            tags[(line << 6) | (w << 19)] = 0x2;
        }
    }
    body = [&] {
        fw::l2cache_flush_line(A + 0xfc0);           // line 0x3f
        fw::l2cache_invalidate_some(8, A + 0x1040);  // lines 0x41 ... 0x43 (spare line included)
    };
    start();
    run_to_end();
    std::vector<uint64_t> lines;
    for (const auto& [k, v] : tags) {
        lines.push_back((k >> 6) & 0x1fff);
    }
    const std::vector<uint64_t> per_way = {0x40, 0x44, 0x45};
    std::vector<uint64_t> expected;
    for (int w = 0; w < 4; ++w) {
        expected.insert(expected.end(), per_way.begin(), per_way.end());
    }
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace fwtest
