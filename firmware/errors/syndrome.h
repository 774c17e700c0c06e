// ECC of memory and the external caches: every 16-byte chunk of data carries 9 check bits and
// every 3-bit memory tag 4 check bits. The hardware reports an error with the syndrome it
// computed (check bits stored XOR check bits of the data read); these tables are the columns of
// the codes' check matrices, so a single flipped bit yields its own column as the syndrome.
#pragma once

#include <cstdint>

namespace fw {

// Entries 0..127: the syndrome of a flipped data bit; 128..136: check bits 0..8 (one bit each).
// Data bits 0..63 are the doubleword at the chunk's higher address, 64..127 the lower one.
inline constexpr uint32_t synd_table_entries = 137;
inline constexpr uint32_t data_bits = 128;
extern const uint16_t single_bit_synd_table[synd_table_entries];

// Entries 0..2: the tag data bits; 3..6: tag check bits 0..3.
inline constexpr uint32_t mtag_synd_table_entries = 7;
inline constexpr uint32_t mtag_data_bits = 3;
extern const uint16_t single_bit_mtag_synd_table[mtag_synd_table_entries];

// The 9 check bits stored with the 128 data bits high:low (high at the lower address).
uint64_t compute_synd(uint64_t high, uint64_t low);

// The entry a syndrome names (0..127 a data bit, 128..136 a check bit), or -1 after reporting
// synd_err_txt when it names no single bit (0, or the syndrome of several flipped bits).
int32_t lookup_synd_table(uint64_t syndrome);

// The syndrome of a single error at entry `index`; 0 (no error) past the table.
uint16_t lookup_syndrome(uint32_t index);

// The tag entry a tag syndrome names (0..2 a tag data bit, 3..6 a tag check bit), or -1 after
// reporting mtag_synd_err_txt.
int32_t lookup_mtag_synd_table(uint64_t syndrome);

// The failing address for the part locator. On the two-core models a syndrome (AFSR bits 8:0)
// that names a check bit or no single bit points at the other 16-byte half of the 32-byte unit:
// the AFAR comes back with bit 4 inverted. Otherwise, and on every other model, the AFAR itself.
uint64_t get_ecc_afar(uint64_t afsr, uint64_t afar);

}  // namespace fw
