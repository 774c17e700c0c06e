// The host backend's inline part of the hardware access interface: the access fast path.
//
// Every primitive is a hardware access of the simulated processor that runs the calling code.
// Most accesses of a running program are loads and stores of plain memory that change nothing
// but the bytes and virtual time, so the common case is decided here, inlined into the
// firmware's code, and everything else goes to the simulated processor (platform/sim).
//
// The processor keeps an access view (platform/sim/fast_path.h fills and drops it):
// - a credit of accesses: `left` counts down the accesses this path may still take (`limit`
//   minus `left` is the number taken so far).
//   The processor grants the credit when nothing but its schedule could make an access do more
//   than move bytes (no reset, no interrupt waiting, not parked) and only as far as the schedule
//   lets it run anyway; it accounts for the accesses made (virtual tick, system clock, turn) at
//   its next access and drops the credit whenever any of these conditions may have changed.
// - page slots: per 64 KB page of an address space, the host address of the page's bytes and
//   whether loads and stores may use them. A slot is filled by an access that found a memory
//   there without stuck bits (stores: one that processors may write), and dropped when a fault
//   is set, a memory page appears or a mapping changes. `phys` serves the physical spaces
//   0x14, 0x15 and 0x1d; `virt` the primary space and the block spaces through the data MMU;
//   `host` the plain loads and stores of the host program's own memory (host_memory.h), in the
//   host's byte order, on pages where the simulated processor has no memory at all.
// An access this path does not take costs the access view one compare and goes out of line.
#pragma once

#include <cstdint>

#include "hw/hw.h"

namespace fw::host {

inline constexpr unsigned page_bits = 16;
inline constexpr uint64_t page_bytes = uint64_t{1} << page_bits;
inline constexpr unsigned view_slots = 256;
inline constexpr uint64_t no_page = ~uint64_t{0};
// As an address space: a plain load or store (no explicit space).
inline constexpr uint32_t plain_space = 0x101;
inline constexpr uint32_t primary_space = 0x80;

// The page slots of one address space, slot i serving the pages whose number is i modulo
// view_slots; kept as three arrays so that an access finds its slot's fields by one index.
struct page_slots {
    uint64_t load_page[view_slots];   // page number loads may take from `bias`
    uint64_t store_page[view_slots];  // page number stores may go to
    uintptr_t bias[view_slots];       // host address of the byte at simulated address 0

    constexpr page_slots() : load_page{}, store_page{}, bias{} { clear(); }
    constexpr void clear() {
        for (unsigned i = 0; i < view_slots; ++i) {
            clear(i);
        }
    }
    constexpr void clear(unsigned i) {
        load_page[i] = no_page;
        store_page[i] = no_page;
        bias[i] = 0;
    }
};

struct access_view {
    uint64_t left = 0;   // accesses the view may still take: counts down by one per access
    uint64_t limit = 0;  // the accesses made through the view so far, plus `left`
    const uint64_t* default_asi = nullptr;
    uint64_t* fp = nullptr;  // f0, f2, ... f62
    void* owner = nullptr;   // the simulated processor
    page_slots phys;
    page_slots virt;
    page_slots host;
};

// The view of the simulated processor that runs on this host thread (one that grants nothing
// when none does).
extern constinit thread_local access_view* current_view;

// ---- Out of line: the simulated processor's own path.
uint64_t load(uint64_t addr, uint32_t asi, unsigned size);
void store(uint64_t addr, uint32_t asi, unsigned size, uint64_t value);
void load_bank(unsigned reg, uint64_t addr);
void store_bank(unsigned reg, uint64_t addr);
void load_fp(unsigned reg, uint64_t addr);
void store_fp(unsigned reg, uint64_t addr);

// ---- Byte order of the simulated memory (big-endian) against the host's.
template <unsigned N>
struct word;
template <>
struct word<1> {
    using type = uint8_t;
};
template <>
struct word<2> {
    using type = uint16_t;
};
template <>
struct word<4> {
    using type = uint32_t;
};
template <>
struct word<8> {
    using type = uint64_t;
};

template <unsigned N>
inline typename word<N>::type turn(typename word<N>::type v) {
    if constexpr (N == 1) {
        return v;
    } else if constexpr (N == 2) {
        return __builtin_bswap16(v);
    } else if constexpr (N == 4) {
        return __builtin_bswap32(v);
    } else {
        return __builtin_bswap64(v);
    }
}

// The value of N bytes at p, big-endian (little-endian when `le`).
template <unsigned N>
inline uint64_t get(uintptr_t p, bool le) {
    typename word<N>::type v;
    __builtin_memcpy(&v, reinterpret_cast<const void*>(p), N);
    const bool host_le = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    return host_le != le ? turn<N>(v) : v;
}

template <unsigned N>
inline void put(uintptr_t p, uint64_t value, bool le) {
    auto v = static_cast<typename word<N>::type>(value);
    const bool host_le = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (host_le != le) {
        v = turn<N>(v);
    }
    // The address comes from a page slot at run time; hiding its origin keeps GCC from taking a
    // constant address the caller passed (a store to 0x10) for the destination and warning.
    void* dst = reinterpret_cast<void*>(p);
    asm("" : "+r"(dst));
    __builtin_memcpy(dst, &v, N);
}

// The bytes of a simulated memory page (a device's page, never an object of the host program)
// as the fast path reads and writes them: through types of their own, which the compiler knows
// cannot be the access view's counters or slots. So it keeps the credit in a register from one
// access to the next instead of storing and reloading it around every byte it moves.
enum class page_u8 : uint8_t {};
enum class page_u16 : uint16_t {};
enum class page_u32 : uint32_t {};
enum class page_u64 : uint64_t {};
template <unsigned N>
struct page_word;
template <>
struct page_word<1> {
    using type [[gnu::aligned(1)]] = page_u8;
};
template <>
struct page_word<2> {
    using type [[gnu::aligned(1)]] = page_u16;
};
template <>
struct page_word<4> {
    using type [[gnu::aligned(1)]] = page_u32;
};
template <>
struct page_word<8> {
    using type [[gnu::aligned(1)]] = page_u64;
};

template <unsigned N>
inline uint64_t page_get(uintptr_t p, bool le) {
    using T = typename page_word<N>::type;
    const auto v = static_cast<typename word<N>::type>(*reinterpret_cast<const T*>(p));
    const bool host_le = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#if defined(__x86_64__)
    if constexpr (N == 2) {
        // The two bytes turned in place in a register the load zero-extended: GCC's own turn
        // extends a second time, one more step on every chain of loaded indexes.
        uint32_t w = v;
        if (host_le != le) {
            asm("rolw $8, %w0" : "+r"(w));
        }
        return w;
    }
#endif
    return host_le != le ? turn<N>(v) : v;
}

template <unsigned N>
inline void page_put(uintptr_t p, uint64_t value, bool le) {
    using T = typename page_word<N>::type;
    auto v = static_cast<typename word<N>::type>(value);
    const bool host_le = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (host_le != le) {
        v = turn<N>(v);
    }
    *reinterpret_cast<T*>(p) = static_cast<T>(v);
}

inline bool physical_space(uint32_t asi) { return asi == 0x14 || asi == 0x15 || asi == 0x1d; }

inline unsigned slot_of(uint64_t addr) {
    return static_cast<unsigned>((addr >> page_bits) % view_slots);
}

// The credit after one more access, in `after`; false when none is left. Taken (stored back)
// only once the access goes through, so that an access that goes the long way finds it whole.
__attribute__((always_inline)) inline bool spend(const access_view* v, uint64_t& after) {
    after = v->left;
#if defined(__x86_64__)
    // One subtraction whose borrow is the test (GCC otherwise tends to compare apart).
    asm goto("subq $1, %0\n\tjb %l[none]" : "+r"(after) : : "cc" : none);
    return true;
none:
    return false;
#else
    return after-- != 0;
#endif
}

template <unsigned N>
__attribute__((always_inline)) inline bool try_load(uint64_t addr, uint32_t asi, uint64_t& out) {
    access_view* v = current_view;
    uint64_t left;
    if (!physical_space(asi) || (addr & (N - 1)) != 0 || !spend(v, left)) [[unlikely]] {
        return false;
    }
    const unsigned i = slot_of(addr);
    if (v->phys.load_page[i] != addr >> page_bits) [[unlikely]] {
        return false;
    }
    out = page_get<N>(v->phys.bias[i] + addr, asi == 0x1d);
    v->left = left;
    return true;
}

template <unsigned N>
__attribute__((always_inline)) inline bool try_store(uint64_t addr, uint32_t asi, uint64_t value) {
    access_view* v = current_view;
    uint64_t left;
    if (!physical_space(asi) || (addr & (N - 1)) != 0 || !spend(v, left)) [[unlikely]] {
        return false;
    }
    const unsigned i = slot_of(addr);
    if (v->phys.store_page[i] != addr >> page_bits) [[unlikely]] {
        return false;
    }
    page_put<N>(v->phys.bias[i] + addr, value, asi == 0x1d);
    v->left = left;
    return true;
}

// An access of the primary space: simulated memory through `virt`, or (a plain access only) host
// memory through `host`.
template <unsigned N, bool store>
__attribute__((always_inline)) inline bool try_primary(uint64_t addr, bool plain, uint64_t& value) {
    access_view* v = current_view;
    uint64_t left;
    if ((addr & (N - 1)) != 0 || !spend(v, left)) [[unlikely]] {
        return false;
    }
    const uint64_t page = addr >> page_bits;
    const unsigned i = slot_of(addr);
    if ((store ? v->virt.store_page[i] : v->virt.load_page[i]) == page) [[likely]] {
        if (store) {
            page_put<N>(v->virt.bias[i] + addr, value, false);
        } else {
            value = page_get<N>(v->virt.bias[i] + addr, false);
        }
        v->left = left;
        return true;
    }
    if (!plain || (store ? v->host.store_page[i] : v->host.load_page[i]) != page) {
        return false;
    }
    const bool host_le = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (store) {
        put<N>(addr, value, host_le);
    } else {
        value = get<N>(addr, host_le);
    }
    v->left = left;
    return true;
}

// A 64-byte block between a bank (f[reg] ... f[reg + 14]) and memory through the block spaces.
__attribute__((always_inline)) inline bool try_block(unsigned reg, uint64_t addr, bool store) {
    access_view* v = current_view;
    const uint64_t space = *v->default_asi;
    uint64_t left;
    if ((space != 0x70 && space != 0xe0) || (addr & 63) != 0 || !spend(v, left)) [[unlikely]] {
        return false;
    }
    const unsigned i = slot_of(addr);
    if ((store ? v->virt.store_page[i] : v->virt.load_page[i]) != addr >> page_bits) [[unlikely]] {
        return false;
    }
    uint64_t* bank = v->fp + reg / 2;
    const uintptr_t p = v->virt.bias[i] + addr;
#if defined(__x86_64__)
    if (store && space == 0xe0) {
        // A commit goes to memory, past the caches: so do its bytes here (the host sees its own
        // stores in order; the board fences them before another thread may look).
        for (unsigned i = 0; i < 8; ++i) {
            __builtin_ia32_movnti64(reinterpret_cast<long long*>(p + 8 * i),
                                    static_cast<long long>(turn<8>(bank[i])));
        }
        v->left = left;
        return true;
    }
#endif
    for (unsigned i = 0; i < 8; ++i) {
        if (store) {
            put<8>(p + 8 * i, bank[i], false);
        } else {
            bank[i] = get<8>(p + 8 * i, false);
        }
    }
    v->left = left;
    return true;
}

template <unsigned N>
inline bool try_alternate_load(uint64_t addr, uint32_t asi, uint64_t& v) {
    if (asi == primary_space) {
        return try_primary<N, false>(addr, false, v);
    }
    return try_load<N>(addr, asi, v);
}

template <unsigned N>
inline bool try_alternate_store(uint64_t addr, uint32_t asi, uint64_t v) {
    if (asi == primary_space) {
        return try_primary<N, true>(addr, false, v);
    }
    return try_store<N>(addr, asi, v);
}

}  // namespace fw::host

namespace fw {

#define TORVEL_HOST_ACCESS(load_name, store_name, plain_load, plain_store, n)       \
    inline uint64_t load_name(uint64_t addr, uint32_t asi) {                        \
        uint64_t v;                                                                 \
        return __builtin_expect(host::try_alternate_load<n>(addr, asi, v), 1)       \
                   ? v                                                              \
                   : host::load(addr, asi, n);                                      \
    }                                                                               \
    inline void store_name(uint64_t addr, uint32_t asi, uint64_t value) {           \
        if (__builtin_expect(!host::try_alternate_store<n>(addr, asi, value), 0)) { \
            host::store(addr, asi, n, value);                                       \
        }                                                                           \
    }                                                                               \
    inline uint64_t plain_load(uint64_t addr) {                                     \
        uint64_t v;                                                                 \
        return __builtin_expect(host::try_primary<n, false>(addr, true, v), 1)      \
                   ? v                                                              \
                   : host::load(addr, host::plain_space, n);                        \
    }                                                                               \
    inline void plain_store(uint64_t addr, uint64_t value) {                        \
        if (__builtin_expect(!host::try_primary<n, true>(addr, true, value), 0)) {  \
            host::store(addr, host::plain_space, n, value);                         \
        }                                                                           \
    }
TORVEL_HOST_ACCESS(lduba, stba, ldub, stb, 1)
TORVEL_HOST_ACCESS(lduha, stha, lduh, sth, 2)
TORVEL_HOST_ACCESS(lduwa, stwa, lduw, stw, 4)
TORVEL_HOST_ACCESS(ldxa, stxa, ldx, stx, 8)
#undef TORVEL_HOST_ACCESS

#define TORVEL_HOST_FP(n)                                                     \
    inline void lddfa_f##n(uint64_t addr) {                                   \
        uint64_t v;                                                           \
        if (host::try_load<8>(addr, 0x15, v)) {                               \
            host::current_view->fp[n / 2] = v;                                \
        } else {                                                              \
            host::load_fp(n, addr);                                           \
        }                                                                     \
    }                                                                         \
    inline void stdfa_f##n(uint64_t addr) {                                   \
        if (!host::try_store<8>(addr, 0x15, host::current_view->fp[n / 2])) { \
            host::store_fp(n, addr);                                          \
        }                                                                     \
    }
TORVEL_FP_DOUBLES(TORVEL_HOST_FP)
#undef TORVEL_HOST_FP

#define TORVEL_HOST_BANK(n)                     \
    inline void lddf##n##_asi(uint64_t addr) {  \
        if (!host::try_block(n, addr, false)) { \
            host::load_bank(n, addr);           \
        }                                       \
    }                                           \
    inline void stdf##n##_asi(uint64_t addr) {  \
        if (!host::try_block(n, addr, true)) {  \
            host::store_bank(n, addr);          \
        }                                       \
    }
TORVEL_HOST_BANK(0)
TORVEL_HOST_BANK(16)
TORVEL_HOST_BANK(32)
TORVEL_HOST_BANK(48)
#undef TORVEL_HOST_BANK

}  // namespace fw
