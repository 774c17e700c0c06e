/*
 * Maps an address space and address to read and write callbacks. Ranges are kept per space in the
 * order they were added and the first one holding the address takes the access, so on overlap the
 * earlier one wins. A write enters the ring of last writes only after its callback has accepted
 * it.
 */
#include "platform/sim/asi_map.h"

#include <algorithm>

namespace sim {

void asi_map::add(uint32_t asi, uint64_t lo, uint64_t hi, read_fn rd, write_fn wr) {
    spaces_[asi & 0xff].push_back({lo, hi, std::move(rd), std::move(wr)});
}

void asi_map::add_array(uint32_t asi, uint64_t base, size_t count, uint64_t reset) {
    // The callbacks keep this reference, so the cells must not move when later arrays are added.
    std::vector<uint64_t>& cells = storage_.emplace_back(count, reset);
    add(
        asi, base, base + 8 * count,
        [&cells, base](uint64_t a, uint64_t& v) {
            // Refuses an address between two cells: with base 0x10, 0x14 fails and 0x18 is cell 1.
            if ((a - base) % 8 != 0) {
                return false;
            }
            v = cells[(a - base) / 8];
            return true;
        },
        [&cells, base](uint64_t a, uint64_t v) {
            if ((a - base) % 8 != 0) {
                return false;
            }
            cells[(a - base) / 8] = v;
            return true;
        });
}

void asi_map::add_plain(uint32_t asi, std::initializer_list<uint64_t> addrs, uint64_t reset) {
    for (uint64_t a : addrs) {
        add_array(asi, a, 1, reset);
    }
}

const asi_map::handler* asi_map::find(uint32_t asi, uint64_t addr) const {
    for (const handler& h : spaces_[asi & 0xff]) {
        if (addr >= h.lo && addr < h.hi) {
            return &h;
        }
    }
    return nullptr;
}

bool asi_map::read(uint32_t asi, uint64_t addr, uint64_t& value) const {
    const handler* h = find(asi, addr);
    return h != nullptr && h->rd && h->rd(addr, value);
}

bool asi_map::write(uint32_t asi, uint64_t addr, uint64_t value) {
    const handler* h = find(asi, addr);
    if (h == nullptr || !h->wr || !h->wr(addr, value)) {
        return false;
    }
    write_log_[writes_ % write_log_size] = {asi & 0xff, addr, value};
    ++writes_;
    return true;
}

std::vector<asi_map::write_record> asi_map::recent_writes() const {
    const uint64_t n = std::min<uint64_t>(writes_, write_log_size);
    std::vector<write_record> out;
    out.reserve(n);
    // After 20 writes n is 16 and i runs from 4 to 19, so the oldest record left comes out first.
    for (uint64_t i = writes_ - n; i < writes_; ++i) {
        out.push_back(write_log_[i % write_log_size]);
    }
    return out;
}

}  // namespace sim
