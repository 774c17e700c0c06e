#include "platform/sim/memory.h"

#include <algorithm>
#include <cstring>

namespace sim {

memory::page* memory::find_page(uint64_t index, bool create) const {
    if (last_page_ != nullptr && last_index_ == index) {
        return last_page_;
    }
    page* p = nullptr;
    if (auto it = pages_.find(index); it != pages_.end()) {
        p = it->second.get();
    } else if (create) {
        auto fresh = std::make_unique<page>();
        fresh->fill(0);
        p = fresh.get();
        pages_.emplace(index, std::move(fresh));
    }
    if (p != nullptr) {
        last_index_ = index;
        last_page_ = p;
    }
    return p;
}

void memory::copy_out(uint64_t addr, uint8_t* dst, size_t n) const {
    for (size_t done = 0; done < n;) {
        const uint64_t a = addr + done;
        const size_t off = static_cast<size_t>(a % page_size);
        const size_t here = std::min(n - done, static_cast<size_t>(page_size) - off);
        if (const page* p = find_page(a / page_size, false)) {
            std::memcpy(dst + done, p->data() + off, here);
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
        const size_t off = static_cast<size_t>(a % page_size);
        const size_t here = std::min(n - done, static_cast<size_t>(page_size) - off);
        std::memcpy(find_page(a / page_size, true)->data() + off, src + done, here);
        done += here;
    }
}

uint64_t memory::read(uint64_t addr, unsigned size, int) {
    uint8_t buf[8];
    const uint8_t* bytes = buf;
    const size_t off = static_cast<size_t>(addr % page_size);
    const page* p = nullptr;
    if (off + size <= page_size && stuck_.empty() && (p = find_page(addr / page_size, false))) {
        bytes = p->data() + off;  // the common case: straight from one page
    } else {
        copy_out(addr, buf, size);
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
        v = (v << 8) | bytes[i];
    }
    return v;
}

void memory::write(uint64_t addr, unsigned size, uint64_t value, int) {
    if (kind_ == kind::read_only_to_processors) {
        return;
    }
    uint8_t buf[8];
    const size_t off = static_cast<size_t>(addr % page_size);
    const bool one_page = off + size <= page_size;
    uint8_t* bytes = one_page ? find_page(addr / page_size, true)->data() + off : buf;
    for (unsigned i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
    }
    if (!one_page) {
        copy_in(addr, buf, size);
    }
}

void memory::sc_read(uint64_t addr, uint8_t* dst, size_t n) { copy_out(addr, dst, n); }

void memory::sc_write(uint64_t addr, const uint8_t* src, size_t n) { copy_in(addr, src, n); }

void memory::stick_bit(uint64_t addr, unsigned bit, bool value) {
    stuck& s = stuck_[addr];
    const auto mask = static_cast<uint8_t>(1u << bit);
    s.set = static_cast<uint8_t>(value ? (s.set | mask) : (s.set & ~mask));
    s.clear = static_cast<uint8_t>(value ? (s.clear | mask) : (s.clear & ~mask));
}

}  // namespace sim
