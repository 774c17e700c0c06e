/*
 * Routes a physical address to the device that claimed it. The region table is kept sorted and
 * free of overlaps, so a lookup is one binary search, and the last region found is tried first. A
 * processor's access must fit within one region and reports failure through its return value. The
 * SC's transfers may cross adjoining regions, and the whole range is checked before the first
 * piece moves.
 */
#include "platform/sim/bus.h"

#include <algorithm>
#include <stdexcept>

#include "platform/sim/hex.h"

namespace sim {

void bus::map(uint64_t base, uint64_t size, device& dev) {
    // The sum also wraps, to 0, for a region ending exactly at 2^64, so that one is refused too.
    // The base + size of each mapped region therefore fits in 64 bits, which the searches below
    // rely on.
    if (size == 0 || base + size < base) {
        throw std::invalid_argument("bad bus region at " + hex(base) + " size " + hex(size));
    }
    for (const region& r : regions_) {
        if (base < r.base + r.size && r.base < base + size) {
            throw std::invalid_argument("bus region at " + hex(base) + " overlaps the one at " +
                                        hex(r.base));
        }
    }
    regions_.push_back({base, size, &dev});
    std::sort(regions_.begin(), regions_.end(),
              [](const region& a, const region& b) { return a.base < b.base; });
    // Inserting and sorting move the elements, so a remembered pointer could name freed storage or
    // a different region.
    last_ = nullptr;
    dev.mapped_on(*this);
}

const bus::region* bus::find(uint64_t addr, uint64_t n) const {
    if (last_ != nullptr && last_->holds(addr, n)) {
        return last_;
    }
    // The region before the first one starting above addr is the sole candidate: with regions at
    // 0x1000 and 0x3000, address 0x2000 steps back to the one at 0x1000, and holds() decides
    // whether it reaches that far.
    auto it = std::upper_bound(regions_.begin(), regions_.end(), addr,
                               [](uint64_t a, const region& r) { return a < r.base; });
    if (it == regions_.begin()) {
        return nullptr;
    }
    --it;
    if (!it->holds(addr, n)) {
        return nullptr;
    }
    last_ = &*it;
    return last_;
}

bool bus::touches(uint64_t addr, uint64_t n) const {
    if (n == 0) {
        return false;
    }
    // A range running past the top of the address space is cut at the last address; comparing
    // inclusive ends keeps the sums below from wrapping.
    const uint64_t last = addr + n - 1 < addr ? UINT64_MAX : addr + n - 1;
    for (const region& r : regions_) {
        if (r.base <= last && addr <= r.base + (r.size - 1)) {
            return true;
        }
    }
    return false;
}

uint8_t* bus::page_bytes(uint64_t addr, uint64_t n, bool store) {
    const region* r = find(addr, n);
    return r != nullptr ? r->dev->page_bytes(addr, static_cast<size_t>(n), store) : nullptr;
}

std::optional<uint64_t> bus::read(uint64_t addr, unsigned size, int cpu) {
    const region* r = find(addr, size);
    last_aborted_ = false;
    if (r == nullptr) {
        return std::nullopt;
    }
    // Saving the flag keeps an abort of the inner read from ending the outer one, and keeps an
    // abort the outer device raised before it.
    const bool outer = aborted_;  // a read a device makes while it answers one
    aborted_ = false;
    const uint64_t v = r->dev->read(addr, size, cpu);
    const bool aborted = aborted_;
    aborted_ = outer;
    last_aborted_ = aborted;
    if (aborted) {
        return std::nullopt;
    }
    return v;
}

bool bus::write(uint64_t addr, unsigned size, uint64_t value, int cpu) {
    const region* r = find(addr, size);
    if (r == nullptr) {
        return false;
    }
    r->dev->write(addr, size, value, cpu);
    return true;
}

bool bus::block(uint64_t addr, uint64_t* words, bool store, int cpu) {
    const region* r = find(addr, 64);
    return r != nullptr && r->dev->block(addr, words, store, cpu);
}

bool bus::checked_block_store(uint64_t addr, const uint64_t* words, const uint16_t* check,
                              int cpu) {
    const region* r = find(addr, 64);
    return r != nullptr && r->dev->checked_block_store(addr, words, check, cpu);
}

std::optional<uint64_t> bus::first_gap(uint64_t addr, uint64_t n) const {
    if (n > 0 && addr + n - 1 < addr) {
        return addr;  // the range wraps the address space
    }
    while (n > 0) {
        const region* r = find(addr, 1);
        if (r == nullptr) {
            return addr;
        }
        // With a region ending at 0x2000, address 0x1ff0 and n 0x20 advance by 0x10, and the next
        // turn looks up 0x2000.
        const uint64_t here = std::min<uint64_t>(n, r->base + r->size - addr);
        addr += here;
        n -= here;
    }
    return std::nullopt;
}

template <class F>
void bus::each_piece(uint64_t addr, uint64_t n, F f) {
    // With no gap in the range, find() below cannot return null.
    if (const auto gap = first_gap(addr, n)) {
        throw std::out_of_range("no memory or device at physical " + hex(*gap));
    }
    for (uint64_t offset = 0; offset < n;) {
        const region* r = find(addr + offset, 1);
        const uint64_t here = std::min<uint64_t>(n - offset, r->base + r->size - (addr + offset));
        f(*r->dev, addr + offset, static_cast<size_t>(offset), static_cast<size_t>(here));
        offset += here;
    }
}

void bus::sc_read(uint64_t addr, void* dst, size_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    each_piece(addr, n, [out](device& d, uint64_t a, size_t off, size_t len) {
        d.sc_read(a, out + off, len);
    });
}

void bus::sc_write(uint64_t addr, const void* src, size_t n) {
    const auto* in = static_cast<const uint8_t*>(src);
    each_piece(addr, n, [in](device& d, uint64_t a, size_t off, size_t len) {
        d.sc_write(a, in + off, len);
    });
}

}  // namespace sim
