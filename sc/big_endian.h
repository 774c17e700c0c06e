// Big-endian values in byte buffers and in board memory. Everything the SC shares with the
// firmware (directories, control blocks, console headers, descriptors) is stored big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sc/port.h"

namespace sc {

// The `width` low bytes of `value` at `p`, most significant first (width 1..8).
inline void store_be(uint8_t* p, unsigned width, uint64_t value) {
    for (unsigned i = 0; i < width; ++i) {
        p[width - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint64_t load_be(const uint8_t* p, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

inline uint64_t read_be(board_port& port, uint64_t phys, unsigned width) {
    std::array<uint8_t, 8> b{};
    port.read(phys, b.data(), width);
    return load_be(b.data(), width);
}

inline void write_be(board_port& port, uint64_t phys, unsigned width, uint64_t value) {
    std::array<uint8_t, 8> b{};
    store_be(b.data(), width, value);
    port.write(phys, b.data(), width);
}

}  // namespace sc
