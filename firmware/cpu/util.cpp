/*
 * Stateless helpers for waiting, pseudo-random numbers and byte-wise memory work. Copies and
 * string calls go through the load and store primitives one byte at a time, so they need no
 * alignment.
 */
#include "cpu/util.h"

#include "hw/hw.h"

namespace fw {

namespace {
// 2^24 + 2^20 + 2^17 + 2^11 + 2^3 + 1.
constexpr uint32_t rnd_multiplier = 0x1120809;
}  // namespace

void delay_swloop(int32_t n) {
    // The counter lives in memory so that the compiler keeps every turn of the loop.
    volatile int32_t turns = 0;
    while (turns < n) {
        turns = turns + 1;
    }
}

int64_t rnd(uint32_t seed, uint32_t range) {
    // Range 8 gives mask 7: seed 1 yields 0x112080a, whose low three bits are 2.
    const uint32_t v = (seed * rnd_multiplier + 1) & (range - 1);
    return static_cast<int32_t>(v);
}

void copy_2_mem(uint64_t src_pa, uint32_t n, uint64_t dst) {
    for (uint32_t i = 0; i < n; ++i) {
        stb(dst + i, lduba(src_pa + i, asi::phys_io));
    }
}

int32_t strcmp(const char* a, const char* b) {
    for (uint64_t i = 0;; ++i) {
        // Signed, so 0x80 against 0x7f returns -128 - 127 = -255.
        const auto ca = static_cast<int8_t>(ldub(addr_of(a) + i));
        const auto cb = static_cast<int8_t>(ldub(addr_of(b) + i));
        if (ca != cb) {
            return ca - cb;
        }
        if (ca == 0) {
            return 0;
        }
    }
}

char* strcpy(char* dst, const char* src) {
    for (uint64_t i = 0;; ++i) {
        const uint64_t c = ldub(addr_of(src) + i);
        stb(addr_of(dst) + i, c);
        if (c == 0) {
            return dst;
        }
    }
}

}  // namespace fw
