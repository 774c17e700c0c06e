// The firmware's formatted output into the caller's console ring.
//
// Format language: "%" [width] letter. The width is read as decimal digits (at most 99); a
// leading 0 is an ordinary digit, never a zero-fill flag, and width 0 means none.
//   x X  low 32 bits, 8 hexadecimal positions      l L  64 bits, 16 hexadecimal positions
//   d D  signed, 10 decimal positions              o O  64 bits, 22 octal positions
//   s    NUL-terminated string at the address       c    low 8 bits as a character
// Lower-case number letters suppress leading zeros, upper-case ones print them (digits are
// lower-case either way). A width keeps only the number's lowest `width` positions and
// right-justifies it in `width` columns; %L puts a full stop after its ninth digit from the right
// when that digit is printed; a negative decimal prints its sign before any padding; decimal zero
// prints a single 0 for both letters. %s with a width is cut or padded on the right to exactly
// `width` characters; %c with a width is padded on the left. Any other letter is printed as it
// is ("%%" prints "%"); a "%" at the end of the format ends it.
//
// Each conversion takes the next argument; the sixth and later ones take a5 again. The format
// and %s strings are read with ordinary loads, so they may be image strings or firmware
// constants. A call's output appears in the ring all at once, when the call ends.
#pragma once

#include <cstdint>

namespace fw {

void printf(const char* format, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
            uint64_t a5 = 0);

// Gated variants: each reads the caller's verbosity_level afresh, once per call, and then prints
// with exactly the arguments given.
// From verbosity 0x40, after the prefix "    test case ".
void tprintf(const char* format, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
             uint64_t a5 = 0);
// From verbosity 0x10.
void vprintf(const char* format, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
             uint64_t a5 = 0);
// When verbosity bit 0 is set.
void pprintf(const char* format, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
             uint64_t a5 = 0);

}  // namespace fw
