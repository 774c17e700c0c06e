// Byte-addressed storage on the bus: DRAM, the boot-bus SRAM and the PROM image chain. Storage is
// allocated in 2 MB slabs on first write, so a board may describe gigabytes; untouched bytes read
// 0. A two-level directory finds a slab (1 GB of slabs per directory block). A cell can have
// stuck bits (a fault), which show on every read of that byte whatever was written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/sim/device.h"

namespace sim {

class bus;

class memory final : public device {
public:
    // A PROM is loaded by the SC; stores by processors leave it unchanged.
    enum class kind { read_write, read_only_to_processors };
    explicit memory(kind k = kind::read_write) : kind_(k) {}
    ~memory() override;
    memory(const memory&) = delete;
    memory& operator=(const memory&) = delete;

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;
    void sc_read(uint64_t addr, uint8_t* dst, size_t n) override;
    void sc_write(uint64_t addr, const uint8_t* src, size_t n) override;
    uint8_t* page_bytes(uint64_t addr, size_t n, bool store) override;
    void mapped_on(bus& b) override { bus_ = &b; }

    // Bit `bit` (0..7) of the byte at `addr` reads as `value` from now on.
    void stick_bit(uint64_t addr, unsigned bit, bool value);

    // Called with every processor store into this memory (physical address, size, processor
    // index), before the bytes change; an empty function stops watching. While a watch is set
    // the memory offers no store views to the access fast path, so every processor store, the
    // inline ones and the block transfers included, comes through write(). SC writes are not
    // processor stores and are not reported.
    using store_watch = std::function<void(uint64_t addr, unsigned size, int cpu)>;
    void watch_stores(store_watch watch);

    // While set, the memory offers no views to the access fast path at all: every processor
    // access comes through read() and write(), where the processor checks it against the errors
    // injected in the memory (injected_errors.h).
    void refuse_views(bool refuse);

    static constexpr unsigned slab_bits = 21;
    static constexpr uint64_t slab_size = uint64_t{1} << slab_bits;

private:
    static constexpr unsigned directory_bits = 9;
    using directory = std::array<uint8_t*, size_t{1} << directory_bits>;
    struct stuck {
        uint8_t clear = 0xff;  // and-mask
        uint8_t set = 0;       // or-mask
    };

    // The slab holding `addr`; null when untouched and not `create`.
    uint8_t* find_slab(uint64_t addr, bool create);
    // Raw bytes, slab by slab; stuck bits apply on the way out.
    void copy_out(uint64_t addr, uint8_t* dst, size_t n);
    void copy_in(uint64_t addr, const uint8_t* src, size_t n);
    bool has_stuck_bits(uint64_t addr, size_t n) const;
    // Tells the bus that direct views of this memory's bytes may be stale.
    void changed();

    kind kind_;
    std::vector<std::unique_ptr<directory>> top_;  // by addr >> (slab_bits + directory_bits)
    std::vector<uint8_t*> slabs_;                  // every slab this memory holds
    std::map<uint64_t, stuck> stuck_;
    bus* bus_ = nullptr;
    store_watch watch_;
    bool refuse_views_ = false;
};

}  // namespace sim
