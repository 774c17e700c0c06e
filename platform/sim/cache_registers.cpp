#include "platform/sim/cache_registers.h"

#include <algorithm>

#include "platform/sim/cache_model.h"
#include "platform/sim/cpu.h"

namespace sim {

namespace {

namespace A = fw::asi;

constexpr uint16_t model_with_l3 = 0x19;
constexpr uint64_t ecache_write_flag = 0x2000000;
constexpr uint64_t ecache_tag_limit = 0x4000000;
constexpr uint64_t ecache_flush = uint64_t{1} << 24;
constexpr uint64_t l3_flush = 0x4000000;
constexpr uint64_t l3_tag_limit = 0x8000000;
constexpr uint64_t half_offset = 0x1F;
constexpr uint64_t l2_data_limit = 0x400000;
constexpr uint64_t l2_check_flag = 0x200000;
constexpr uint64_t l2_half_key = 0x1FFFE0;
constexpr uint64_t l2_tag_limit = 0x1000000;
constexpr uint64_t l2_flush = 0x800000;
constexpr uint64_t l2_line_key = 0x1FFFC0;

// `cells` as entries of address space `asi` at base, base + stride, ...
void add_array(asi_map& r, uint32_t asi, uint64_t base, uint64_t stride,
               std::vector<uint64_t>& cells, size_t count) {
    cells.assign(count, power_on_pattern);
    const auto index = [base, stride](uint64_t a) { return (a - base) / stride; };
    const auto aligned = [base, stride](uint64_t a) { return (a - base) % stride == 0; };
    r.add(
        asi, base, base + stride * count,
        [&cells, index, aligned](uint64_t a, uint64_t& v) {
            if (aligned(a)) {
                v = cells[index(a)];
            }
            return aligned(a);
        },
        [&cells, index, aligned](uint64_t a, uint64_t v) {
            if (aligned(a)) {
                cells[index(a)] = v;
            }
            return aligned(a);
        });
}

void add_dcu(asi_map& r, cache_state& c) {
    r.add(
        A::dcu_control, 0, 1,
        [&c](uint64_t, uint64_t& v) {
            v = c.dcu;
            return true;
        },
        [&c](uint64_t, uint64_t v) {
            c.dcu = c.dcu_stuck.apply(v);
            return true;
        });
}

// A tag written 0 is an invalid line, the value an absent tag reads.
void set_tag(std::map<uint64_t, uint64_t>& tags, uint64_t key, uint64_t v) {
    if (v == 0) {
        tags.erase(key);
    } else {
        tags[key] = v;
    }
}

uint64_t get_tag(const std::map<uint64_t, uint64_t>& tags, uint64_t key) {
    const auto it = tags.find(key);
    return it == tags.end() ? 0 : it->second;
}

// External-cache tags. A load with the flush bit set pushes the line out: on the external
// caches bit 24 names the line by its index, on the third-level cache bit 26 by line and way.
void add_ecache_tags(asi_map& r, cache_state& c, uint16_t model) {
    const bool l3 = model == model_with_l3;
    const uint64_t limit = l3 ? l3_tag_limit : ecache_tag_limit;
    const uint64_t flush = l3 ? l3_flush : ecache_flush;
    const auto key = [l3](uint64_t a) { return l3 ? a & ~(ecache_write_flag | l3_flush) : a; };
    const auto flushed = [l3, model, key](uint64_t a) {
        return l3 ? key(a) : ecache_line_of(model, a & ~ecache_flush);
    };
    r.add(
        A::ecache_tag, 0, limit,
        [&c, key, flush, flushed](uint64_t a, uint64_t& v) {
            if ((a & flush) != 0) {
                set_tag(c.ecache_tags, flushed(a), 0);
                v = 0;
            } else {
                v = get_tag(c.ecache_tags, key(a));
            }
            return a % 8 == 0;
        },
        [&c, key](uint64_t a, uint64_t v) {
            if (a % 8 == 0) {
                set_tag(c.ecache_tags, key(a), v);
            }
            return a % 8 == 0;
        });
}

// The staging registers and the store that commits them as the half-line at its address.
void add_staging(asi_map& r, cache_state& c) {
    const auto slot = [](uint64_t a) { return a / 8; };
    r.add(
        A::l3_data, 0, 8 * c.staging.size(),
        [&c, slot](uint64_t a, uint64_t& v) {
            v = c.staging[slot(a)];
            return a % 8 == 0;
        },
        [&c, slot](uint64_t a, uint64_t v) {
            if (a % 8 == 0) {
                c.staging[slot(a)] = v;
            }
            return a % 8 == 0;
        });
    r.add(A::ecache_staging, 0, ecache_tag_limit, {}, [&c](uint64_t a, uint64_t) {
        if (a % 8 == 0) {
            cache_half& h = c.ecache_data[a & ~half_offset];
            std::copy_n(c.staging.begin(), h.data.size(), h.data.begin());
            h.check = c.staging[h.data.size()];
        }
        return a % 8 == 0;
    });
}

// Zelvan's second level: data halves with their check-bit words (bit 21) and tags, whose loads
// with bit 23 set push the line out.
void add_l2(asi_map& r, cache_state& c) {
    const auto word = [&c](uint64_t a) -> uint64_t& {
        cache_half& h = c.l2_data[a & l2_half_key];
        return (a & l2_check_flag) != 0 ? h.check : h.data[(a >> 3) & 3];
    };
    r.add(
        A::l2_data, 0, l2_data_limit,
        [word](uint64_t a, uint64_t& v) {
            v = word(a);
            return a % 8 == 0;
        },
        [word](uint64_t a, uint64_t v) {
            if (a % 8 == 0) {
                word(a) = v;
            }
            return a % 8 == 0;
        });
    r.add(
        A::l2_tag, 0, l2_tag_limit,
        [&c](uint64_t a, uint64_t& v) {
            if ((a & l2_flush) != 0) {
                set_tag(c.l2_tags, a & l2_line_key, 0);
                v = 0;
            } else {
                v = get_tag(c.l2_tags, a & l2_line_key);
            }
            return a % 8 == 0;
        },
        [&c](uint64_t a, uint64_t v) {
            if (a % 8 == 0) {
                set_tag(c.l2_tags, a & l2_line_key, v);
            }
            return a % 8 == 0;
        });
}

}  // namespace

void install_cache_registers(processor& cpu) {
    asi_map& r = cpu.internal_registers();
    cache_state& c = cpu.caches();
    const bool l3 = cpu.model() == model_with_l3;
    add_dcu(r, c);
    // Second-level control (read on the model with a third-level cache), external-cache control
    // (the third-level control there) and the auxiliary external-cache register.
    r.add_plain(A::l2_control, {0x00});
    r.add_plain(A::ecache_control, {0x00});
    r.add_plain(A::ecache_aux, {0x00});
    // Data-cache line invalidation by physical address: a store of 0 is accepted anywhere (the
    // model keeps no data-cache copy of memory that it would drop); loads are refused.
    r.add(A::error_write, 0, UINT64_MAX, {}, [](uint64_t, uint64_t v) { return v == 0; });
    add_array(r, A::dcache_data, 0, 8, c.dcache_data, 0x2000);
    if (l3) {
        add_array(r, A::dcache_data, 0x10000, 8, c.dcache_data_high, 0x2000);
    }
    add_array(r, A::dcache_tag, 0, 0x20, c.dcache_tags, 0x800);
    add_array(r, A::dcache_snoop_tag, 0, 0x20, c.dcache_snoop_tags, 0x800);
    add_array(r, A::dcache_utag, 0, 0x20, c.dcache_utags, 0x800);
    add_array(r, A::wcache_valid, 0, 0x40, c.wcache_valid, 32);
    if (!l3) {
        add_array(r, A::wcache_valid, 0x1000, 0x40, c.wcache_valid_high, 32);
        add_array(r, A::wcache_tag, 0, 0x40, c.wcache_tags, 32);
        add_array(r, A::wcache_snoop, 0, 0x40, c.wcache_snoop, 32);
    }
    // External-cache tags, the staging registers of a half-line (four data words and the check
    // bits) and the store that commits them at its index; Zelvan's second level.
    add_ecache_tags(r, c, cpu.model());
    add_staging(r, c);
    if (l3) {
        add_l2(r, c);
    }
}

}  // namespace sim
