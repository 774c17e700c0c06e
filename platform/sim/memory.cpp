/*
 * Keeps the bytes of a simulated memory in 2 MB host slabs, found by address through find_slab and
 * drawn from a process-wide pool that gets them back in the destructor. Slabs hold what was
 * written; stuck bits live apart as masks that copy_out applies, so the read paths that skip it
 * first check for stuck cells. Direct views from page_bytes bypass read and write, so whatever
 * makes one stale or forbidden must call changed().
 */
#include "platform/sim/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/sim/bus.h"
#include "platform/sim/byte_order.h"

namespace sim {

namespace {

// Slabs come from the host one aligned mapping each and go back to a pool when their memory goes,
// for the next board: zeroed when handed back, so a slab is zeroed once per use (a fresh mapping
// reads 0 anyway) and boards built one after another fault in no new pages.
class slab_pool {
public:
    uint8_t* take() {
        {
            std::lock_guard lk(m_);
            if (!free_.empty()) {
                uint8_t* s = free_.back();
                free_.pop_back();
                return s;
            }
        }
        return map_slab();
    }

    void give(uint8_t* s) {
        // The 2 MB clear runs with the lock released, so other threads can take slabs meanwhile.
        // The count may change in that gap, which makes keep a soft limit.
        std::unique_lock lk(m_);
        if (free_.size() >= keep) {
            lk.unlock();
            munmap(s, memory::slab_size);
            return;
        }
        lk.unlock();
        std::memset(s, 0, memory::slab_size);
        lk.lock();
        free_.push_back(s);
    }

private:
    static constexpr size_t keep = 64;  // 128 MB

    static uint8_t* map_slab() {
        const size_t size = memory::slab_size;
        // mmap promises only page alignment, so twice the size is mapped and the ends cut off.
        // With start 0x7f0000300000, aligned is 0x7f0000400000: 1 MB goes in front and 1 MB
        // behind. An already aligned start loses only the tail.
        void* m =
            mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            throw std::bad_alloc();
        }
        const auto start = reinterpret_cast<uintptr_t>(m);
        const uintptr_t aligned = (start + size - 1) & ~(uintptr_t{size} - 1);
        if (aligned > start) {
            munmap(m, aligned - start);
        }
        if (const uintptr_t tail = start + 2 * size - (aligned + size); tail > 0) {
            munmap(reinterpret_cast<void*>(aligned + size), tail);
        }
        auto* slab = reinterpret_cast<uint8_t*>(aligned);
#if defined(MADV_HUGEPAGE)
        madvise(slab, size, MADV_HUGEPAGE);  // fewer page faults and host TLB misses
#endif
        return slab;
    }

    std::mutex m_;
    std::vector<uint8_t*> free_;
};

slab_pool& pool() {
    static slab_pool* p = new slab_pool;  // outlives every memory, including static ones
    return *p;
}

// What loads see of a page no store has touched.
alignas(64) const uint8_t zero_page[uint64_t{1} << 16] = {};

}  // namespace

memory::~memory() {
    for (uint8_t* s : slabs_) {
        pool().give(s);
    }
}

uint8_t* memory::find_slab(uint64_t addr, bool create) {
    // For 0x40200000, top is 1 (bits 30 and up) and index is 1 (bits 29:21).
    const uint64_t top = addr >> (slab_bits + directory_bits);
    const uint64_t index = (addr >> slab_bits) & ((uint64_t{1} << directory_bits) - 1);
    if (top < top_.size() && top_[top]) {
        if (uint8_t* s = (*top_[top])[index]) {
            return s;
        }
    }
    if (!create) {
        return nullptr;
    }
    if (top >= top_.size()) {
        top_.resize(top + 1);
    }
    if (!top_[top]) {
        top_[top] = std::make_unique<directory>();
        top_[top]->fill(nullptr);
    }
    // Pool slabs read 0, so a store of a few bytes leaves the rest of the slab reading as it did
    // before.
    uint8_t* s = pool().take();
    slabs_.push_back(s);
    (*top_[top])[index] = s;
    changed();  // a view of the zero page there is stale now
    return s;
}

void memory::changed() {
    if (bus_ != nullptr) {
        bus_->views_changed();
    }
}

bool memory::has_stuck_bits(uint64_t addr, size_t n) const {
    const auto s = stuck_.lower_bound(addr);
    // Subtracting addr from the cell found, which is never below it, avoids the overflow addr + n
    // could have at the top of the address space.
    return s != stuck_.end() && s->first - addr < n;
}

void memory::copy_out(uint64_t addr, uint8_t* dst, size_t n) {
    // Each turn stops at a slab boundary: 8 bytes from 0x1ffffc are copied as 4 from the first
    // slab and 4 from the second.
    for (size_t done = 0; done < n;) {
        const uint64_t a = addr + done;
        const size_t off = static_cast<size_t>(a % slab_size);
        const size_t here = std::min(n - done, static_cast<size_t>(slab_size) - off);
        if (const uint8_t* s = find_slab(a, false)) {
            std::memcpy(dst + done, s + off, here);
        } else {
            std::memset(dst + done, 0, here);
        }
        done += here;
    }
    if (stuck_.empty()) {
        return;
    }
    for (auto s = stuck_.lower_bound(addr); s != stuck_.end() && s->first - addr < n; ++s) {
        uint8_t& b = dst[s->first - addr];
        b = static_cast<uint8_t>((b & s->second.clear) | s->second.set);
    }
}

void memory::copy_in(uint64_t addr, const uint8_t* src, size_t n) {
    for (size_t done = 0; done < n;) {
        const uint64_t a = addr + done;
        const size_t off = static_cast<size_t>(a % slab_size);
        const size_t here = std::min(n - done, static_cast<size_t>(slab_size) - off);
        std::memcpy(find_slab(a, true) + off, src + done, here);
        done += here;
    }
}

uint64_t memory::read(uint64_t addr, unsigned size, int) {
    const size_t off = static_cast<size_t>(addr % slab_size);
    // One stuck cell anywhere sends all reads through copy_out, which applies the masks.
    if (off + size <= slab_size && stuck_.empty()) {
        // The common case: one whole word of one slab.
        const uint8_t* s = find_slab(addr, false);
        return s != nullptr ? load_big_endian(s + off, size) : 0;
    }
    uint8_t buf[8];
    copy_out(addr, buf, size);
    return load_big_endian(buf, size);
}

void memory::write(uint64_t addr, unsigned size, uint64_t value, int cpu) {
    // The watch comes before the read-only test, so it also reports stores that are then dropped.
    if (watch_) {
        watch_(addr, size, cpu);
    }
    if (kind_ == kind::read_only_to_processors) {
        return;
    }
    const size_t off = static_cast<size_t>(addr % slab_size);
    // Stuck cells need no test here, because their masks apply on reading.
    if (off + size <= slab_size) {
        store_big_endian(find_slab(addr, true) + off, size, value);
        return;
    }
    uint8_t buf[8];
    store_big_endian(buf, size, value);
    copy_in(addr, buf, size);
}

void memory::sc_read(uint64_t addr, uint8_t* dst, size_t n) { copy_out(addr, dst, n); }

void memory::sc_write(uint64_t addr, const uint8_t* src, size_t n) { copy_in(addr, src, n); }

uint8_t* memory::page_bytes(uint64_t addr, size_t n, bool store) {
    const size_t off = static_cast<size_t>(addr % slab_size);
    // A view is one host pointer, so it must fit in one slab, and in zero_page in case the slab is
    // untouched. Stuck bytes get no view, as direct loads would miss the masks.
    if (refuse_views_ || n > sizeof zero_page || off + n > slab_size || has_stuck_bits(addr, n)) {
        return nullptr;
    }
    if (store && (kind_ == kind::read_only_to_processors || watch_)) {
        return nullptr;
    }
    uint8_t* s = find_slab(addr, store);
    if (s == nullptr) {
        return const_cast<uint8_t*>(zero_page);  // loads only: a store makes the slab first
    }
    return s + off;
}

void memory::watch_stores(store_watch watch) {
    watch_ = std::move(watch);
    changed();  // store views taken before now would bypass the watch
}

void memory::refuse_views(bool refuse) {
    // Views handed out earlier must go too, hence the call below even though no byte changed.
    refuse_views_ = refuse;
    changed();
}

void memory::stick_bit(uint64_t addr, unsigned bit, bool value) {
    // A new entry starts with neutral masks, so other bits of the byte still read as stored.
    // Sticking bit 3 at 0 gives clear 0xf7 and set 0, and 0x5a reads 0x52. Sticking it at 1 later
    // restores its clear bit and sets 0x08, so the last call for a bit wins.
    stuck& s = stuck_[addr];
    const auto mask = static_cast<uint8_t>(1u << bit);
    s.set = static_cast<uint8_t>(value ? (s.set | mask) : (s.set & ~mask));
    s.clear = static_cast<uint8_t>(value ? (s.clear | mask) : (s.clear & ~mask));
    changed();
}

}  // namespace sim
