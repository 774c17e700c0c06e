#include "platform/sim/cache_registers.h"

#include "platform/sim/cpu.h"

namespace sim {

namespace {

namespace A = fw::asi;

constexpr uint16_t model_with_l3 = 0x19;
constexpr uint64_t ecache_write_flag = 0x2000000;
constexpr uint64_t ecache_tag_limit = 0x4000000;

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

void add_ecache_tags(asi_map& r, cache_state& c, bool l3) {
    const auto key = [l3](uint64_t a) { return l3 ? a & ~ecache_write_flag : a; };
    r.add(
        A::ecache_tag, 0, ecache_tag_limit,
        [&c, key](uint64_t a, uint64_t& v) {
            const auto it = c.ecache_tags.find(key(a));
            v = it == c.ecache_tags.end() ? 0 : it->second;
            return a % 8 == 0;
        },
        [&c, key](uint64_t a, uint64_t v) {
            if (a % 8 == 0) {
                c.ecache_tags[key(a)] = v;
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
    // External-cache tags, the staging registers of a line (four data words and the check bits)
    // and the store that commits them at a line's index.
    add_ecache_tags(r, c, l3);
    r.add_array(A::l3_data, 0, 5);
    r.add(A::ecache_staging, 0, ecache_tag_limit, {},
          [](uint64_t a, uint64_t) { return a % 8 == 0; });
}

}  // namespace sim
