// Byte-addressed storage on the bus: DRAM, the boot-bus SRAM and the PROM image chain. Pages are
// allocated on first write, so a board may describe gigabytes; untouched bytes read 0. A cell can
// have stuck bits (a fault), which show on every read of that byte whatever was written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/sim/device.h"

namespace sim {

class memory final : public device {
public:
    // A PROM is loaded by the SC; stores by processors leave it unchanged.
    enum class kind { read_write, read_only_to_processors };
    explicit memory(kind k = kind::read_write) : kind_(k) {}

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;
    void sc_read(uint64_t addr, uint8_t* dst, size_t n) override;
    void sc_write(uint64_t addr, const uint8_t* src, size_t n) override;

    // Bit `bit` (0..7) of the byte at `addr` reads as `value` from now on.
    void stick_bit(uint64_t addr, unsigned bit, bool value);

private:
    static constexpr uint64_t page_size = 4096;
    using page = std::array<uint8_t, page_size>;
    struct stuck {
        uint8_t clear = 0xff;  // and-mask
        uint8_t set = 0;       // or-mask
    };

    // The page holding page number `index`; null when untouched and not `create`. Remembers
    // the last page found, which most accesses hit again.
    page* find_page(uint64_t index, bool create) const;
    // Raw bytes, page by page; stuck bits apply on the way out.
    void copy_out(uint64_t addr, uint8_t* dst, size_t n) const;
    void copy_in(uint64_t addr, const uint8_t* src, size_t n);

    kind kind_;
    mutable std::unordered_map<uint64_t, std::unique_ptr<page>> pages_;
    mutable uint64_t last_index_ = 0;
    mutable page* last_page_ = nullptr;
    std::map<uint64_t, stuck> stuck_;
};

}  // namespace sim
