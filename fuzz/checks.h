// What each fuzz target checks for one input. Each check runs the input through the code under
// test and returns an empty string when every rule held, or one line saying which rule broke.
// The fuzz targets abort on a broken rule (libFuzzer then keeps the input); the test suite
// replays the kept inputs through the same checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

// Board files through the board loader: a board, or sc::board_error with one line; a loaded
// board then builds a simulated board or is refused with one line (std::invalid_argument).
std::string board_file(const uint8_t* data, size_t size);

// Image bytes through the table reader and the listing: tables, or tables::listing_error with
// one line; the listing lists the same phases the reader read.
std::string image_tables(const uint8_t* data, size_t size);

// The input replaces the first bytes of the SRAM of a one-processor expander board as the SC
// leaves it (directory, areas, control block; the rest keeps the SC's layout), then the
// processor boots and is given the command its control block holds, then a no-op. The
// processor either serves or stops with a reported reason that is no host error, no console
// problem is fatal to the SC, and every firmware store into the SRAM lies inside an area the
// directory in the SRAM gives that processor (the control block's firmware fields, console,
// mailbox, saved state, debugger area, externally-initiated-reset command).
std::string sram(const uint8_t* data, size_t size);

// The same with the areas of the keys in `withheld` ("CPU0CON", ...) counted as not writable,
// so that tests see a firmware store outside the writable areas reported.
std::string sram_withholding(const uint8_t* data, size_t size,
                             const std::vector<std::string>& withheld);

// The SRAM as the SC leaves it for that board, the seed of the SRAM target.
std::string sram_seed();

// Byte 0 of the input chooses the decode's limit and whether the decoder's code tables hold
// junk first; the rest is a compressed section for the boot-firmware decoder, decoded on a
// simulated processor with memory only where a decode may write. The decode ends, stores
// nowhere else (no stop), and leaves the image, its input, the window's code and the
// destination past its limit as they were.
std::string decoder(const uint8_t* data, size_t size);

}  // namespace fuzzcheck
