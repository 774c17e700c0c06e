// Big-endian words in simulated storage, moved as whole words and turned round where the host
// is little-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace sim {

// Moves big-endian values of 1, 2, 4 or 8 bytes between storage and host integers. Load and store
// swap only on a little-endian host, so the bytes 12 34 load as 0x1234 on either kind, and memcpy
// lets the storage have any alignment. swap_bytes reverses the value whatever the host is.
inline uint64_t load_big_endian(const uint8_t* p, unsigned size) {
    constexpr bool host_le = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    switch (size) {
        case 1:
            return *p;
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return host_le ? __builtin_bswap16(v) : v;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return host_le ? __builtin_bswap32(v) : v;
        }
        default: {
            uint64_t v;
            std::memcpy(&v, p, 8);
            return host_le ? __builtin_bswap64(v) : v;
        }
    }
}

inline void store_big_endian(uint8_t* p, unsigned size, uint64_t value) {
    constexpr bool host_le = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    switch (size) {
        case 1:
            *p = static_cast<uint8_t>(value);
            break;
        case 2: {
            // Narrowing comes before the swap: swapping all 64 bits first would leave the wanted
            // bytes at the top, where the cast drops them.
            auto v = static_cast<uint16_t>(value);
            v = host_le ? __builtin_bswap16(v) : v;
            std::memcpy(p, &v, 2);
            break;
        }
        case 4: {
            auto v = static_cast<uint32_t>(value);
            v = host_le ? __builtin_bswap32(v) : v;
            std::memcpy(p, &v, 4);
            break;
        }
        default: {
            uint64_t v = host_le ? __builtin_bswap64(value) : value;
            std::memcpy(p, &v, 8);
            break;
        }
    }
}

// The value of `size` bytes turned round (the little-endian address space).
inline uint64_t swap_bytes(uint64_t v, unsigned size) {
    // Bits above the size are dropped and the result is zero-extended: 0xab1234 with size 2 gives
    // 0x3412.
    switch (size) {
        case 1:
            return v & 0xff;
        case 2:
            return __builtin_bswap16(static_cast<uint16_t>(v));
        case 4:
            return __builtin_bswap32(static_cast<uint32_t>(v));
        default:
            return __builtin_bswap64(v);
    }
}

}  // namespace sim
