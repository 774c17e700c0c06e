// Small helpers every subsystem shares: a busy wait, a pseudo-random step, a byte copy out of
// physical memory and two string helpers. Strings are read and written with ordinary loads and
// stores, so they may be firmware constants, image strings or mapped memory alike.
#pragma once

#include <cstdint>

namespace fw {

// Busy-waits n loop turns; n <= 0 returns at once. No barrier and no timer: the delay is
// counted in turns of the loop only.
void delay_swloop(int32_t n);
// (seed * 0x1120809 + 1) AND (range - 1) in 32 bits, sign-extended. range - 1 is a bit mask, so
// a range that is not a power of two gives only the values whose bits lie inside it.
int64_t rnd(uint32_t seed, uint32_t range);
// Copies n bytes one at a time from physical src_pa (space 0x15) to the ordinary address dst.
void copy_2_mem(uint64_t src_pa, uint32_t n, uint64_t dst);
// 0 when the strings are equal, else the difference of the first differing characters taken as
// signed 8-bit values.
int32_t strcmp(const char* a, const char* b);
// Copies src up to and including its terminating zero; returns dst.
char* strcpy(char* dst, const char* src);

}  // namespace fw
