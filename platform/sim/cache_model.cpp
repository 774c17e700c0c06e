/*
 * Answers fetches and loads from cache lines held in a processor's sparse tag and data maps.
 * find() chooses the lookup by model: a single direct-mapped tag, or on 0x19 four second-level
 * ways and then four third-level ones. A hit is used only when the check bits of its 32-byte half
 * agree. A load then moves a third-level line up to the second level, while fetches and
 * cached_line leave the caches unchanged.
 */
#include "platform/sim/cache_model.h"

#include "platform/sim/cpu.h"
#include "platform/sim/ecc.h"

namespace sim {

namespace {

constexpr uint16_t model_with_l3 = 0x19;
constexpr uint64_t pa_bits = 0x7FFFFFFFFFF;
constexpr uint64_t line_bytes = 64;
constexpr uint64_t half_bytes = 32;
constexpr uint64_t state_mask = 7;
constexpr unsigned state_bits = 3;
constexpr unsigned check_shift = 9;
constexpr uint64_t check_mask = 0x1FF;
constexpr unsigned ways = 4;
constexpr uint64_t dcu_immu = 1u << 2;

// Zelvan's second and third levels.
constexpr uint64_t l2_index = 0x7FFC0;
constexpr unsigned l2_way_shift = 19;
constexpr uint64_t l2_tag_pa = 0x7FFFFF80000;
constexpr uint64_t l2_valid = 2;
constexpr uint64_t l3_line = 0x7FFFC0;
constexpr uint64_t l3_half = 0x7FFFE0;
constexpr unsigned l3_way_shift = 23;
constexpr uint64_t l3_tag_pa = 0x7FFFF800000;

struct ecache_shape {
    uint64_t size;
    uint64_t line;
    // The shift makes room for the states: on 0x14 eight of them fill bits 23:0, so address bit 23
    // is kept at tag bit 24.
    unsigned tag_shift;
};

ecache_shape shape_of(uint16_t model) {
    switch (model) {
        case 0x14:
            return {0x800000, 512, 1};
        case 0x15:
            return {0x800000, 512, 2};
        default:
            return {0x800000, 128, 0};
    }
}

// What an array holds where software never committed a half: no valid check bits.
const cache_half never_written = {
    {power_on_pattern, power_on_pattern, power_on_pattern, power_on_pattern}, 0};

const cache_half& half_at(const std::map<uint64_t, cache_half>& data, uint64_t key) {
    const auto it = data.find(key);
    return it == data.end() ? never_written : it->second;
}

// A tag that was never written reads as 0, whose state is invalid, so an absent key is a miss.
uint64_t tag_at(const std::map<uint64_t, uint64_t>& tags, uint64_t key) {
    const auto it = tags.find(key);
    return it == tags.end() ? 0 : it->second;
}

// The check word packs two 9-bit values: bits 17:9 cover the first 16 bytes, bits 8:0 the last 16.
// An error in either chunk rejects the whole half.
bool clean(const cache_half& h) {
    return ecc::check_bits(h.data[0], h.data[1]) == ((h.check >> check_shift) & check_mask) &&
           ecc::check_bits(h.data[2], h.data[3]) == (h.check & check_mask);
}

// Where a line holding pa sits: the half of it that holds pa, null on a miss.
struct hit {
    const cache_half* half = nullptr;
    int l3_way = -1;  // Zelvan: the third-level way, when the hit is there
};

hit find_zelvan(const cache_state& c, uint64_t pa) {
    for (unsigned w = 0; w < ways; ++w) {
        // The way number sits just above the index bits: pa 0x12345678 in way 2 has its tag at
        // 0x145640 and its data half at 0x145660.
        const uint64_t key = (pa & l2_index) | (uint64_t{w} << l2_way_shift);
        const uint64_t tag = tag_at(c.l2_tags, key);
        if ((tag & state_mask) != 0 && (tag & l2_tag_pa) == (pa & l2_tag_pa)) {
            return {&half_at(c.l2_data, key | (pa & half_bytes))};
        }
    }
    for (unsigned w = 0; w < ways; ++w) {
        const uint64_t way = uint64_t{w} << l3_way_shift;
        const uint64_t tag = tag_at(c.ecache_tags, (pa & l3_line) | way);
        if ((tag & state_mask) != 0 && ((tag >> 1) & l3_tag_pa) == (pa & l3_tag_pa)) {
            return {&half_at(c.ecache_data, (pa & l3_half) | way), static_cast<int>(w)};
        }
    }
    return {};
}

hit find(processor& cpu, uint64_t pa) {
    const cache_state& c = cpu.caches();
    if (cpu.model() == model_with_l3) {
        return find_zelvan(c, pa);
    }
    const ecache_shape s = shape_of(cpu.model());
    const uint64_t tag = tag_at(c.ecache_tags, ecache_line_of(cpu.model(), pa));
    // On 0x14 an address 0x1c0 into its 512-byte line is in sub-block 7, whose state is tag bits
    // 23:21.
    const uint64_t subblock = (pa & (s.line - 1)) / line_bytes;
    const uint64_t tag_pa = pa_bits & ~(s.size - 1);
    if (((tag >> (state_bits * subblock)) & state_mask) == 0 ||
        ((tag >> s.tag_shift) & tag_pa) != (pa & tag_pa)) {
        return {};
    }
    return {&half_at(c.ecache_data, pa & (s.size - 1) & ~(half_bytes - 1))};
}

// The big-endian bytes of a half at pa.
uint64_t bytes_of(const cache_half& h, uint64_t pa, unsigned size) {
    // The access must lie within one 8-byte word, or the shift wraps. Four bytes at offset 0 shift
    // down by 32, at offset 4 by 0. Size 8 is returned directly because its mask would need a
    // shift by 64, which is undefined.
    const uint64_t d = h.data[(pa / 8) % h.data.size()];
    const unsigned shift = 8 * (8 - size - static_cast<unsigned>(pa % 8));
    return size == 8 ? d : (d >> shift) & ((uint64_t{1} << (8 * size)) - 1);
}

// Zelvan: a third-level hit moves its line into the second level: into the way that holds an
// old copy of the address, else an invalid way, else way 0.
void promote(cache_state& c, uint64_t pa, unsigned l3_way) {
    unsigned target = ways;
    // State is ignored here, so an invalid way whose tag has the same address is reused too.
    // Filling another way instead could leave two ways naming one address, and find_zelvan would
    // take the lower.
    for (unsigned w = 0; w < ways && target == ways; ++w) {
        if ((tag_at(c.l2_tags, (pa & l2_index) | (uint64_t{w} << l2_way_shift)) & l2_tag_pa) ==
            (pa & l2_tag_pa)) {
            target = w;
        }
    }
    for (unsigned w = 0; w < ways && target == ways; ++w) {
        if ((tag_at(c.l2_tags, (pa & l2_index) | (uint64_t{w} << l2_way_shift)) & state_mask) ==
            0) {
            target = w;
        }
    }
    target = target == ways ? 0 : target;
    const uint64_t l2 = (pa & l2_index) | (uint64_t{target} << l2_way_shift);
    const uint64_t l3 = (pa & l3_line) | (uint64_t{l3_way} << l3_way_shift);
    // Both halves move although the load checked just one; the check bits travel with the data, so
    // a bad other half is still caught when it is used.
    for (const uint64_t h : {uint64_t{0}, half_bytes}) {
        c.l2_data[l2 | h] = half_at(c.ecache_data, l3 | h);
    }
    c.l2_tags[l2] = (pa & l2_tag_pa) | l2_valid;
    // Erasing the tag is enough to invalidate the third-level copy: its data stays in the map, but
    // no lookup reaches it without a valid tag.
    c.ecache_tags.erase(l3);
}

struct fetched {
    uint32_t trap;
    uint32_t word;
};

fetched fetch_word(processor& cpu, uint64_t pa) {
    const hit h = find(cpu, pa);
    if (h.half == nullptr) {
        return {tt_inst_access_error, 0};
    }
    if (!clean(*h.half)) {
        return {tt_fast_ecc_error, 0};
    }
    return {0, static_cast<uint32_t>(bytes_of(*h.half, pa, 4))};
}

}  // namespace

uint64_t ecache_line_of(uint16_t model, uint64_t addr) {
    // Bits above the cache size are dropped, so an index and a full physical address give the same
    // key: 0x1234567 becomes 0x234400 on 0x14 and 0x234500 on 0x18.
    const ecache_shape s = shape_of(model);
    return addr & (s.size - 1) & ~(s.line - 1);
}

cached_code fetch_cached_routine(processor& cpu, uint64_t addr) {
    // Only the first address is translated; the later words are read at consecutive physical
    // addresses from it.
    uint64_t pa = addr;
    if ((cpu.caches().dcu & dcu_immu) != 0) {
        const std::optional<translation> t = cpu.itlb().lookup(addr, cpu.itlb().primary_context);
        if (!t) {
            return {tt_fast_immu_miss, 0};
        }
        pa = t->pa;
    }
    const fetched first = fetch_word(cpu, pa);
    if (first.trap != 0) {
        return {first.trap, 0};
    }
    // The body: words naming their own image addresses from the routine's first; then the
    // filler up to the end of the last line of code and through the spare line after it.
    const uint64_t routine = first.word;
    uint64_t body = 0;
    uint64_t end = cache_run_window_size;
    for (uint64_t o = 0; o < end; o += 4) {
        const fetched f = fetch_word(cpu, pa + o);
        if (f.trap != 0) {
            return {f.trap, 0};
        }
        // Once a filler word is met, o runs ahead of body for good, so a later word naming its own
        // address is refused and not taken as more code.
        if (o == body && f.word == routine + o) {
            body += 4;
            end = std::min(cache_run_window_size, (body + 0xBF) & ~(line_bytes - 1));
        } else if (f.word != cache_run_filler) {
            return {fw::tt::illegal_instruction, 0};
        }
    }
    return {0, routine};
}

std::optional<uint64_t> cached_load(processor& cpu, uint64_t pa, unsigned size) {
    const hit h = find(cpu, pa);
    // A half with bad check bits leaves here before promote(), so its line keeps its place in the
    // third level.
    if (h.half == nullptr || !clean(*h.half)) {
        return std::nullopt;
    }
    const uint64_t v = bytes_of(*h.half, pa, size);
    if (h.l3_way >= 0) {
        promote(cpu.caches(), pa, static_cast<unsigned>(h.l3_way));
    }
    return v;
}

bool cached_line(processor& cpu, uint64_t pa) {
    const hit h = find(cpu, pa);
    return h.half != nullptr && clean(*h.half);
}

}  // namespace sim
