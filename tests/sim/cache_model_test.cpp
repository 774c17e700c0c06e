// The cache model: lines written straight into the simulated arrays (as the layout in
// cache_model.h has them) serve a call into the cache-run window and cacheable loads where no
// memory answers; a miss, an invalid sub-block, a bad check bit, a word that is not the
// routine's body or filler, and an unmapped address under the instruction MMU each take their
// trap; the image gives a cache-resident routine its body.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "cpu/cache_run_clear.h"
#include "harness.h"
#include "platform/sim/cache_model.h"
#include "platform/sim/cpu.h"
#include "platform/sim/ecc.h"

namespace simtest {
namespace {

constexpr uint64_t A = sim::cache_run_window;
constexpr uint64_t lo = 0x100000;
constexpr uint64_t hi = 0x100100;

uint64_t body_addr() {
    return built(test_image())->addresses.at(reinterpret_cast<const void*>(fw::mem_clear_loop));
}

// The words of a run of the clear loop: its body, then the filler through the spare line.
std::vector<uint32_t> run_words() {
    const uint64_t r = body_addr();
    std::vector<uint32_t> w;
    for (uint64_t o = 0; o < ((fw::mem_clear_loop_bytes + 0xBF) & ~uint64_t{0x3F}); o += 4) {
        w.push_back(o < fw::mem_clear_loop_bytes ? static_cast<uint32_t>(r + o)
                                                 : sim::cache_run_filler);
    }
    return w;
}

// The 32-byte halves of `words` from byte `at`, with their check bits.
sim::cache_half half_of(const std::vector<uint32_t>& words, size_t at) {
    sim::cache_half h;
    for (size_t i = 0; i < 4; ++i) {
        h.data[i] = (uint64_t{words[at / 4 + 2 * i]} << 32) | words[at / 4 + 2 * i + 1];
    }
    h.check = (uint64_t{sim::ecc::check_bits(h.data[0], h.data[1])} << 9) |
              sim::ecc::check_bits(h.data[2], h.data[3]);
    return h;
}

// The run's lines in the external cache of an Ostrel: one 512-byte line at index 0, the
// sub-blocks that hold words valid.
void install_ecache(sim::cache_state& c, const std::vector<uint32_t>& words) {
    uint64_t states = 0;
    for (size_t sub = 0; sub * 64 < words.size() * 4; ++sub) {
        states |= uint64_t{2} << (3 * sub);
    }
    c.ecache_tags[0] = (A << 1) | states;
    for (size_t at = 0; at < words.size() * 4; at += 32) {
        c.ecache_data[at] = half_of(words, at);
    }
}

struct run_result {
    std::vector<uint32_t> traps;
    bool cleared;
};

class CacheModelTest : public sim_test {
protected:
    // Calls the window on [lo, hi) after `prepare` changed the processor's caches.
    run_result call_window(const std::function<void(sim::processor&)>& prepare,
                           uint16_t model = 0x14) {
        sim::board b(config(model));
        b.write(lo, std::vector<uint8_t>(hi - lo, 0x5a).data(), hi - lo);
        prepare(b.cpu(0));
        run_result r;
        current().trap = [&r](uint32_t tt) {
            r.traps.push_back(tt);
            return fw::trap_return::done;
        };
        current().body = [](unsigned) { fw::call_image(A, lo, hi, 0, 0, 0); };
        run(b);
        uint8_t first = 0;
        b.read(lo, &first, 1);
        r.cleared = first == 0;
        return r;
    }
};

TEST_F(CacheModelTest, TheImageGivesTheRoutineABodyNamingItsOwnAddresses) {
    const auto img = built(test_image());
    const uint64_t r = body_addr();
    for (uint64_t o = 0; o < fw::mem_clear_loop_bytes; o += 4) {
        const uint8_t* p = img->bytes.data() + r + o;
        EXPECT_EQ((uint64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3], r + o);
    }
    EXPECT_TRUE(std::holds_alternative<fw::image_call_fn>(img->entries.at(r)));
}

TEST_F(CacheModelTest, InstalledLinesRunTheRoutine) {
    const run_result r =
        call_window([](sim::processor& p) { install_ecache(p.caches(), run_words()); });
    EXPECT_EQ(r.traps, std::vector<uint32_t>{});
    EXPECT_TRUE(r.cleared);
}

struct damage_case {
    const char* name;
    std::function<void(sim::processor&)> prepare;
    uint32_t trap;
};

TEST_F(CacheModelTest, DamagedLinesTakeTheTrapOfTheFetch) {
    const std::vector<damage_case> cases = {
        {"nothing installed", [](sim::processor&) {}, 0x0a},
        {"the spare line's sub-block invalid",
         [](sim::processor& p) {
             install_ecache(p.caches(), run_words());
             p.caches().ecache_tags[0] &= ~(uint64_t{7} << 6);
         },
         0x0a},
        {"the tag names another address",
         [](sim::processor& p) {
             install_ecache(p.caches(), run_words());
             p.caches().ecache_tags[0] ^= uint64_t{1} << 30;
         },
         0x0a},
        {"a check bit flipped",
         [](sim::processor& p) {
             install_ecache(p.caches(), run_words());
             p.caches().ecache_data[0x40].check ^= 1;
         },
         0x70},
        {"the filler missing",
         [](sim::processor& p) {
             std::vector<uint32_t> w = run_words();
             w.back() = 0x01000000;
             install_ecache(p.caches(), w);
         },
         0x10},
        {"instruction MMU on, nothing mapped",
         [](sim::processor& p) {
             install_ecache(p.caches(), run_words());
             p.caches().dcu |= 4;
         },
         0x64},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = call_window(c.prepare);
        EXPECT_EQ(r.traps, std::vector<uint32_t>{c.trap});
        EXPECT_FALSE(r.cleared);
    }
}

TEST_F(CacheModelTest, AThirdLevelLoadMovesTheLineIntoTheSecondLevel) {
    sim::board b(config(0x19));
    sim::cache_state& c = b.cpu(0).caches();
    const std::vector<uint32_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    c.ecache_tags[2u << 23] = ((A << 1) & 0xFFFFF000000) | 2;  // way 2 of line 0
    c.ecache_data[(2u << 23) | 0x20] = half_of(words, 32);
    std::vector<uint64_t> got;
    std::vector<uint32_t> traps;
    current().trap = [&traps](uint32_t tt) {
        traps.push_back(tt);
        return fw::trap_return::done;
    };
    current().body = [&got](unsigned) {
        got.push_back(fw::ldxa(A + 0x28, fw::asi::phys_cached));  // from the third level
        got.push_back(fw::lduw(A + 0x34));                        // from the second
        got.push_back(fw::ldxa(A + 0x28, fw::asi::phys_io));      // not cacheable
    };
    run(b);
    EXPECT_EQ(got, (std::vector<uint64_t>{0x0000000b0000000c, 14, 0}));
    EXPECT_EQ(traps, std::vector<uint32_t>{0x32});
    EXPECT_EQ(c.ecache_tags.size(), 0u);
    EXPECT_EQ(c.l2_tags, (std::map<uint64_t, uint64_t>{{0, (A & 0x7FFFFF80000) | 2}}));
}

TEST_F(CacheModelTest, ALoadFromALineWithABadCheckBitIsAnError) {
    sim::board b(config(0x18));
    sim::cache_state& c = b.cpu(0).caches();
    c.ecache_tags[0] = A | 2;
    c.ecache_data[0] = half_of(std::vector<uint32_t>(8, 0x12345678), 0);
    c.ecache_data[0].data[3] ^= 1;
    std::vector<uint32_t> traps;
    current().trap = [&traps](uint32_t tt) {
        traps.push_back(tt);
        return fw::trap_return::done;
    };
    current().body = [](unsigned) { fw::ldx(A); };
    run(b);
    EXPECT_EQ(traps, std::vector<uint32_t>{0x32});
}

}  // namespace
}  // namespace simtest
