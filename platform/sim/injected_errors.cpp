/*
 * Keeps a list of memory, cache and bus errors planted at physical addresses and works out what a
 * load that touches one would report. A load is checked against the list in the order of
 * insertion, and the first entry it meets decides the log bits, failing address, trap type and
 * enable bit, as well as how the loaded value is spoiled. Data errors are modelled by encoding the
 * bytes now in memory, flipping the planted positions and taking the syndrome, so memory itself is
 * not changed here. Errors that sit in the external cache go away when their line is displaced or
 * its index flushed.
 */
#include "platform/sim/injected_errors.h"

#include <bit>

#include "platform/sim/byte_order.h"
#include "platform/sim/ecc.h"

namespace sim {

namespace {

// These sizes and ecache_span serve as masks (size - 1), so each must stay a power of two.
constexpr uint64_t chunk_bytes = 16;
constexpr uint64_t block_bytes = 64;
// The external cache the displacement rule assumes: 8 MB, 64-byte lines.
constexpr uint64_t ecache_span = 0x800000;

constexpr uint32_t tt_corrected = 0x63;
constexpr uint32_t tt_data_access_error = 0x32;
constexpr uint32_t tt_fast_ecc = 0x70;

constexpr uint16_t zelvan = 0x19;

constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }

bool two_core(uint16_t model) { return model == 0x18 || model == zelvan; }

// Both ranges are half-open, so neighbours do not meet: an 8-byte load at 0xff8 ends at 0x1000 and
// misses a chunk that starts there.
bool overlaps(uint64_t pa, unsigned size, uint64_t base, uint64_t n) {
    return pa < base + n && base < pa + size;
}

// A single flip gives an odd-weight syndrome, two flips an even, non-zero one.
bool correctable(unsigned syndrome) { return (std::popcount(syndrome) & 1) != 0; }

// The check-bit code names a check bit by a syndrome of one bit; a data bit has 3 or more.
bool names_data_bit(unsigned syndrome) {
    return correctable(syndrome) && std::popcount(syndrome) > 1;
}

// The stored chunk with its flips, and the syndrome a read of it gives.
struct read_chunk {
    ecc::chunk stored;
    uint16_t syndrome;
};

// The check bits are made from the clean bytes at the moment of the load, so a non-zero syndrome
// comes from the flips alone. The chunk address is used as given and must be the start of a
// 16-byte chunk.
read_chunk chunk_at(uint64_t chunk, const std::vector<unsigned>& positions,
                    const memory_reader& read) {
    uint8_t bytes[chunk_bytes];
    read(chunk, bytes, chunk_bytes);
    ecc::chunk c = ecc::encode(load_big_endian(bytes, 8), load_big_endian(bytes + 8, 8));
    for (unsigned p : positions) {
        c = ecc::flip(c, p);
    }
    return {c, ecc::syndrome(c)};
}

// The bits of a load of `size` bytes at `pa` that the flips of the chunk invert.
uint64_t loaded_xor(uint64_t chunk, const ecc::chunk& stored, uint64_t pa, unsigned size,
                    const memory_reader& read) {
    uint8_t written[chunk_bytes];
    read(chunk, written, chunk_bytes);
    uint8_t flipped[chunk_bytes];
    store_big_endian(flipped, 8, stored.high);
    store_big_endian(flipped + 8, 8, stored.low);
    // The first byte loaded ends up highest, as in a big-endian load. With bit 0 of byte 0x1003
    // flipped, a 4-byte load at 0x1000 gives 0x00000001 and a 1-byte load at 0x1000 gives 0. Bytes
    // of the load outside the chunk add zeros.
    uint64_t x = 0;
    for (unsigned i = 0; i < size; ++i) {
        const uint64_t at = pa + i;
        const uint8_t d = at >= chunk && at < chunk + chunk_bytes
                              ? static_cast<uint8_t>(written[at - chunk] ^ flipped[at - chunk])
                              : 0;
        x = (x << 8) | d;
    }
    return x;
}

// The failing address the processor latches for a chunk's error: the two-core models point at
// the other 16-byte half of the 32-byte unit when the syndrome names a check bit or no bit.
uint64_t chunk_afar(uint16_t model, uint64_t chunk, unsigned syndrome) {
    // On a two-core model a syndrome of 0x003 (two bits, so no data bit) turns chunk 0x1000 into
    // 0x1010, and 0x1010 into 0x1000.
    return two_core(model) && !names_data_bit(syndrome) ? chunk ^ chunk_bytes : chunk;
}

}  // namespace

// Duplicates are kept: of two entries that cover the same load, the earlier one is reported.
void injected_errors::add(injected_error e) { errors_.push_back(std::move(e)); }

std::optional<met_error> injected_errors::on_load(uint16_t model, uint64_t pa, unsigned size,
                                                  bool cacheable, const memory_reader& read) {
    for (auto it = errors_.begin(); it != errors_.end(); ++it) {
        const injected_error& e = *it;
        met_error m;
        switch (e.kind) {
            case injected_kind::dram_data:
            case injected_kind::ecache_data: {
                // A load that bypasses the cache passes over a cache error and goes on to the
                // later entries, while a memory error is met either way.
                if (!overlaps(pa, size, e.addr, chunk_bytes) ||
                    (e.kind == injected_kind::ecache_data && !cacheable)) {
                    continue;
                }
                const read_chunk c = chunk_at(e.addr, e.positions, read);
                const bool ce = correctable(c.syndrome);
                m.log.syndrome = c.syndrome;
                m.log.afar = chunk_afar(model, e.addr, c.syndrome);
                m.enable = ce ? ceen : nceen;
                // Only an uncorrectable error reports inverted bits; a correctable one leaves
                // data_xor untouched.
                if (!ce) {
                    m.data_xor = loaded_xor(e.addr, c.stored, pa, size, read);
                }
                if (e.kind == injected_kind::dram_data) {
                    m.log.status = bit(ce ? afsr_bit::ce : afsr_bit::ue);
                    m.tt = ce ? tt_corrected : tt_data_access_error;
                } else {
                    // This model logs its external cache errors in the extension word, the others
                    // in the status word.
                    if (model == zelvan) {
                        m.log.ext = bit(ce ? afsr_ext_bit::l3_ucc : afsr_ext_bit::l3_ucu);
                    } else {
                        m.log.status = bit(ce ? afsr_bit::ucc : afsr_bit::ucu);
                    }
                    m.tt = tt_fast_ecc;
                }
                return m;
            }
            case injected_kind::dram_mtag: {
                if (!overlaps(pa, size, e.addr, block_bytes)) {
                    continue;
                }
                // The flips are applied to a tag of zero, so memory is not read and the syndrome
                // does not depend on its contents.
                ecc::tag t = ecc::encode_tag(0);
                for (unsigned p : e.positions) {
                    t = ecc::flip(t, p);
                }
                const uint8_t s = ecc::syndrome(t);
                const bool ce = correctable(s);
                m.log.status = bit(ce ? afsr_bit::emc : afsr_bit::emu);
                m.log.mtag_syndrome = s;
                m.log.afar = e.addr;
                m.enable = ce ? ceen : nceen;
                m.tt = ce ? tt_corrected : tt_data_access_error;
                return m;
            }
            case injected_kind::ecache_tag: {
                // The first-generation model has no tag error bits: it logs nothing.
                if (!cacheable || model == 0x14 || !overlaps(pa, size, e.addr, block_bytes)) {
                    continue;
                }
                // Decided by the number of flips, not by a syndrome: fewer than two is
                // correctable.
                const bool ce = e.positions.size() < 2;
                if (model == zelvan) {
                    m.log.ext = bit(ce ? afsr_ext_bit::l3_thce : afsr_ext_bit::l3_tue);
                } else {
                    m.log.status = bit(ce ? afsr_bit::thce : afsr_bit::tue);
                }
                m.log.afar = e.addr;
                m.enable = ce ? ceen : nceen;
                m.tt = tt_corrected;
                // Erasing ends the life of both e and the iterator, so the log is filled in first
                // and the return follows at once. The error is therefore met by one load, whereas
                // an uncorrectable one stays for later loads.
                if (ce) {
                    errors_.erase(it);  // the hardware rewrote the tag
                }
                return m;
            }
            case injected_kind::bus_timeout:
            case injected_kind::bus_error: {
                if (!overlaps(pa, size, e.addr, block_bytes)) {
                    continue;
                }
                m.log.status =
                    bit(e.kind == injected_kind::bus_timeout ? afsr_bit::to : afsr_bit::berr);
                // Taken from the load, not from the entry: a load at 0x1018 within a failing block
                // at 0x1000 logs 0x1010.
                m.log.afar = pa & ~(chunk_bytes - 1);
                m.enable = nceen;
                m.tt = tt_data_access_error;
                m.all_ones = true;
                return m;
            }
        }
    }
    return std::nullopt;
}

// A line is pushed out by a different line with the same cache index. For an error at 0x1000, an
// access at 0x801000 differs only by 0x800000 and drops it; one at 0x1000 is the line itself and
// one at 0x1040 has another index, so both leave it.
void injected_errors::displace(uint64_t pa) {
    const uint64_t line = pa & ~(block_bytes - 1);
    std::erase_if(errors_, [line](const injected_error& e) {
        if (e.kind != injected_kind::ecache_data && e.kind != injected_kind::ecache_tag) {
            return false;
        }
        const uint64_t mine = e.addr & ~(block_bytes - 1);
        return mine != line && ((mine ^ line) & (ecache_span - 1)) == 0;
    });
}

void injected_errors::flush_index(uint64_t index) {
    const uint64_t line = index & (ecache_span - 1) & ~(block_bytes - 1);
    std::erase_if(errors_, [line](const injected_error& e) {
        return (e.kind == injected_kind::ecache_data || e.kind == injected_kind::ecache_tag) &&
               (e.addr & (ecache_span - 1) & ~(block_bytes - 1)) == line;
    });
}

}  // namespace sim
