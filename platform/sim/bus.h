// The physical address decoder: regions of the physical address space, each claimed by a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/sim/device.h"

namespace sim {

class bus {
public:
    // Claims [base, base + size) for a device; the same device may be mapped more than once.
    // Throws std::invalid_argument when the range is empty, wraps or overlaps a mapped one.
    void map(uint64_t base, uint64_t size, device& dev);

    // A processor's access; nullopt / false when no device claims every byte of it.
    std::optional<uint64_t> read(uint64_t addr, unsigned size, int cpu);
    bool write(uint64_t addr, unsigned size, uint64_t value, int cpu);
    // A device answering a processor's read ends it with an error (a PCI abort): the read
    // returns nullopt, and read_aborted() says why until the next read.
    void abort_read() { aborted_ = true; }
    bool read_aborted() const { return last_aborted_; }
    // A 64-byte block transfer the device claiming all of it takes whole (device::block); false
    // when no one device claims it or the device leaves it to single accesses.
    bool block(uint64_t addr, uint64_t* words, bool store, int cpu);
    // A 64-byte block store with its chunks' check bits (device::checked_block_store); false
    // when no one device claims it or the device does not check them.
    bool checked_block_store(uint64_t addr, const uint64_t* words, const uint16_t* check, int cpu);
    // True when every byte of [addr, addr + n) is claimed.
    bool claimed(uint64_t addr, uint64_t n) const { return !first_gap(addr, n); }
    // True when any byte of [addr, addr + n) is claimed.
    bool touches(uint64_t addr, uint64_t n) const;
    // The host address of the bytes of [addr, addr + n) for the access fast path, when one
    // device claims all of it and offers them (device::page_bytes); null otherwise.
    uint8_t* page_bytes(uint64_t addr, uint64_t n, bool store);
    // Who drops the fast path's views of device bytes; a device calls views_changed when they
    // may be stale (a memory page appeared, a bit got stuck).
    void on_views_changed(std::function<void()> f) { views_changed_ = std::move(f); }
    void views_changed() {
        if (views_changed_) {
            views_changed_();
        }
    }

    // The SC's path. Throws std::out_of_range naming the first unclaimed address, before any
    // byte moves.
    void sc_read(uint64_t addr, void* dst, size_t n);
    void sc_write(uint64_t addr, const void* src, size_t n);

private:
    struct region {
        uint64_t base;
        uint64_t size;
        device* dev;
        bool holds(uint64_t addr, uint64_t n) const {
            return addr >= base && n <= size && addr - base <= size - n;
        }
    };
    // The region holding [addr, addr + n), or null.
    const region* find(uint64_t addr, uint64_t n) const;
    // The first unclaimed address of [addr, addr + n), if any.
    std::optional<uint64_t> first_gap(uint64_t addr, uint64_t n) const;
    // Splits a claimed range into its pieces per region: f(device&, addr, offset, length).
    template <class F>
    void each_piece(uint64_t addr, uint64_t n, F f);

    std::vector<region> regions_;  // sorted by base
    // The region the last access found: most accesses hit it again.
    mutable const region* last_ = nullptr;
    std::function<void()> views_changed_;
    bool aborted_ = false;
    bool last_aborted_ = false;
};

}  // namespace sim
