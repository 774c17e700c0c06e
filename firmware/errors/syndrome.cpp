// Check bits of a 16-byte chunk, syndrome to bit position, and the failing address of the
// two-core models.
#include "errors/syndrome.h"

#include "cpu/model.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"

namespace fw {

namespace {

// The two-core models, whose AFAR names the other half of the 32-byte unit for some syndromes.
constexpr uint64_t afsr_synd_mask = 0x1ff;
constexpr uint64_t afar_half_bit = 1u << 4;

// The XOR of the columns of the set bits of one doubleword, whose bit 0 is entry `first`.
uint64_t columns_of(uint64_t dword, uint32_t first) {
    uint64_t check = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        if (((dword >> i) & 1) != 0) {
            check ^= single_bit_synd_table[first + i];
        }
    }
    return check;
}

// The first entry of `table` equal to `syndrome`, or -1 after reporting `message`.
int32_t find_entry(const uint16_t* table, uint32_t entries, uint64_t syndrome,
                   const char* message) {
    for (uint32_t i = 0; i < entries; ++i) {
        if (table[i] == syndrome) {
            return static_cast<int32_t>(i);
        }
    }
    Error_func(message, syndrome);
    return -1;
}

}  // namespace

uint64_t compute_synd(uint64_t high, uint64_t low) {
    return columns_of(low, 0) ^ columns_of(high, 64);
}

int32_t lookup_synd_table(uint64_t syndrome) {
    return find_entry(single_bit_synd_table, synd_table_entries, syndrome, synd_err_txt);
}

uint16_t lookup_syndrome(uint32_t index) {
    return index < synd_table_entries ? single_bit_synd_table[index] : 0;
}

int32_t lookup_mtag_synd_table(uint64_t syndrome) {
    return find_entry(single_bit_mtag_synd_table, mtag_synd_table_entries, syndrome,
                      mtag_synd_err_txt);
}

uint64_t get_ecc_afar(uint64_t afsr, uint64_t afar) {
    const uint32_t impl = cpu_impl();
    if (impl != impl::dravin && impl != impl::zelvan) {
        return afar;
    }
    const int32_t index = lookup_synd_table(afsr & afsr_synd_mask);
    const bool names_data_bit = index >= 0 && static_cast<uint32_t>(index) < data_bits;
    return names_data_bit ? afar : afar ^ afar_half_bit;
}

}  // namespace fw
