// The boot-firmware decoder and its helpers. They run from a copy in the scratch window, so they
// lie together in one block of text (bzero_phys first) and call nothing outside it: every
// access is an inline primitive, and nothing here may turn into a library call.
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "images/image.h"

#if defined(TORVEL_SPARC64)
#define TORVEL_RELVIN_BLOCK(n) [[gnu::section(".text.relvin_block." #n), gnu::noinline]]
#else
#define TORVEL_RELVIN_BLOCK(n)
#endif

namespace fw {

namespace {
constexpr uint64_t W = window::base;

#define TORVEL_INLINE inline __attribute__((always_inline))

// Zeroes len bytes at addr, physically and cacheably or with ordinary stores.
template <bool physical>
TORVEL_INLINE void zero_byte(uint64_t a) {
    if constexpr (physical) {
        stba(a, asi::phys_cached, 0);
    } else {
        stb(a, 0);
    }
}
template <bool physical>
TORVEL_INLINE void zero_doubleword(uint64_t a) {
    if constexpr (physical) {
        stxa(a, asi::phys_cached, 0);
    } else {
        stx(a, 0);
    }
}
template <bool physical>
TORVEL_INLINE void zero_range(uint64_t addr, int32_t len) {
    int64_t left = len;
    while (left > 0 && (addr & 7) != 0) {
        zero_byte<physical>(addr);
        ++addr;
        --left;
    }
    while (left >= 8) {
        zero_doubleword<physical>(addr);
        addr += 8;
        left -= 8;
    }
    while (left > 0) {
        zero_byte<physical>(addr);
        ++addr;
        --left;
    }
}

TORVEL_INLINE uint32_t suffix_of(uint32_t code) {
    return static_cast<uint32_t>(ldub(W + window::suffix + code));
}
TORVEL_INLINE uint32_t prefix_of(uint32_t code) {
    return static_cast<uint32_t>(lduh(W + window::prefix + 2 * uint64_t{code}));
}
TORVEL_INLINE void set_entry(uint32_t code, uint32_t prefix, uint32_t suffix) {
    sth(W + window::prefix + 2 * uint64_t{code}, prefix);
    stb(W + window::suffix + code, suffix);
}

TORVEL_INLINE void save_io(const input_state& s) {
    const uint64_t in = W + window::input;
    stx(in + window::in_source, s.source);
    stw(in + window::in_left, static_cast<uint32_t>(s.left));
    stw(in + window::in_bits, static_cast<uint32_t>(s.bits));
    stw(in + window::in_buffer, s.buffer);
}

// The input side, inlined into the decoder so that its state stays in registers.
TORVEL_INLINE int32_t next_byte(input_state& s) {
    if (s.left <= 0) {
        return -1;
    }
    --s.left;
    return static_cast<int32_t>(ldub(s.source++));
}

TORVEL_INLINE int32_t next_code(input_state& s, uint32_t n) {
    while (s.bits < static_cast<int32_t>(n)) {
        const int32_t byte = next_byte(s);
        if (byte < 0) {
            return -1;
        }
        s.buffer |= static_cast<uint32_t>(byte) << s.bits;
        s.bits += 8;
    }
    const int32_t code = static_cast<int32_t>(s.buffer & ((1u << n) - 1));
    s.buffer >>= n;
    s.bits -= static_cast<int32_t>(n);
    return code;
}

TORVEL_INLINE input_state load_io() {
    const uint64_t in = W + window::input;
    return {ldx(in + window::in_source), static_cast<int32_t>(lduw(in + window::in_left)),
            static_cast<int32_t>(lduw(in + window::in_bits)),
            static_cast<uint32_t>(lduw(in + window::in_buffer))};
}
}  // namespace

TORVEL_RELVIN_BLOCK(1) void bzero_phys(uint64_t pa, int32_t len) { zero_range<true>(pa, len); }

TORVEL_RELVIN_BLOCK(2) void bzero_virt(uint64_t va, int32_t len) { zero_range<false>(va, len); }

TORVEL_RELVIN_BLOCK(3)
uint32_t decompress_relvin(uint64_t src, uint64_t dst_pa, int32_t len, uint64_t room) {
    using namespace relvin;
    init_io(src, len);
    input_state in = load_io();
    section_sum sum;
    uint32_t result = 0;

    for (uint32_t c = 0; c < 0x100; ++c) {
        set_entry(c, 0, c);
    }
    uint32_t n = 9;
    uint32_t limit = 0x1ff;
    uint32_t next = first_free;

    int32_t code = next_code(in, n);
    if (code < 0 || code == static_cast<int32_t>(end_code)) {
        save_io(in);
        return 0;
    }
    uint32_t prev = static_cast<uint32_t>(code);
    uint32_t last = prev;
    if (prev >= clear_code || room == 0) {
        save_io(in);
        return decode_failed | sum.result();
    }
    stba(dst_pa, asi::phys_cached, prev);
    sum.add(static_cast<uint8_t>(prev));
    uint64_t to = dst_pa + 1;       // where the next byte goes
    uint64_t room_left = room - 1;  // the bytes that may still go there

    const uint64_t stack = W + window::stack;
    const uint64_t stack_end = stack + max_string;
    for (;;) {
        code = next_code(in, n);
        if (code < 0 || code == static_cast<int32_t>(end_code)) {
            break;
        }
        if (code == static_cast<int32_t>(clear_code)) {
            for (uint32_t c = 0; c < 0x100; ++c) {
                sth(W + window::prefix + 2 * c, 0);
            }
            n = 9;
            limit = 0x1ff;
            next = end_code;
            code = next_code(in, n);
            if (code < 0) {
                break;
            }
        }
        const uint32_t current = static_cast<uint32_t>(code);
        if (current > next) {
            result = decode_failed;  // names no entry, nor the one being made
            break;
        }
        uint32_t c = current;
        uint64_t top = stack;  // the decode stack's next free byte
        if (c == next) {
            // The entry the encoder made from the previous string and its own first character.
            stb(top, last);
            ++top;
            c = prev;
        }
        // The string's bytes, last first, down its prefix chain while the chain stays in the
        // table and the string on the stack.
        while (c - clear_code < table_size - clear_code && top < stack_end) {
            stb(top, suffix_of(c));
            ++top;
            c = prefix_of(c);
        }
        // A chain stopped on a code of the table has left it or looped; a string that filled
        // the stack is too long.
        if (c >= clear_code || top >= stack_end || top - stack >= room_left) {
            result = decode_failed;
            break;
        }
        stb(top, c);
        ++top;
        last = c;
        uint32_t depth = static_cast<uint32_t>(top - stack);
        room_left -= depth;
        while (depth > 0) {
            --depth;
            const uint32_t byte = static_cast<uint32_t>(ldub(stack + depth));
            stba(to, asi::phys_cached, byte);
            sum.add(static_cast<uint8_t>(byte));
            ++to;
        }
        if (next < table_size) {
            set_entry(next, prev, last);
            ++next;
        }
        prev = current;
        if (next > limit) {
            ++n;
            limit = n == max_bits ? table_size : (1u << n) - 1;
        }
    }
    save_io(in);
    return result | sum.result();
}

TORVEL_RELVIN_BLOCK(4) void init_io(uint64_t src, int32_t len) {
    save_io({src, len, 0, 0});
    for (uint64_t o = 0; o < window::stack_size; o += 8) {
        stx(W + window::stack + o, 0);
    }
}

TORVEL_RELVIN_BLOCK(5) int32_t getcode(input_state& s, uint32_t n) { return next_code(s, n); }

TORVEL_RELVIN_BLOCK(6) int32_t getbyte(input_state& s) { return next_byte(s); }

// The block's entry points as the download calls them at their copies.
namespace {
TORVEL_RELVIN_BLOCK(7)
uint64_t run_bzero_phys(uint64_t pa, uint64_t len, uint64_t, uint64_t, uint64_t) {
    bzero_phys(pa, static_cast<int32_t>(len));
    return 0;
}
TORVEL_RELVIN_BLOCK(8)
uint64_t run_bzero_virt(uint64_t va, uint64_t len, uint64_t, uint64_t, uint64_t) {
    bzero_virt(va, static_cast<int32_t>(len));
    return 0;
}
TORVEL_RELVIN_BLOCK(9)
uint64_t run_decompress(uint64_t src, uint64_t dst, uint64_t len, uint64_t room, uint64_t) {
    return decompress_relvin(src, dst, static_cast<int32_t>(len), room);
}
}  // namespace

#if !defined(TORVEL_SPARC64)
namespace {
// The host gives each entry a body of about the target's size.
const cache_resident_routine relvin_routines[] = {
    {run_bzero_phys, 0x100}, {run_bzero_virt, 0x100}, {run_decompress, 0x800}, {nullptr, 0}};
}  // namespace
const copied_code_block relvin_decoder_block = {relvin_routines,
                                                static_cast<uint32_t>(window::code_size)};
#endif

// Where the block starts in the image and where its entries lie in it.
uint64_t relvin_block_start() {
#if defined(TORVEL_SPARC64)
    return image_addr(reinterpret_cast<const void*>(&bzero_phys));
#else
    return image_addr(reinterpret_cast<const void*>(relvin_routines[0].fn));
#endif
}
uint64_t relvin_entry_bzero_phys() {
    return image_addr(reinterpret_cast<const void*>(&run_bzero_phys)) - relvin_block_start();
}
uint64_t relvin_entry_bzero_virt() {
    return image_addr(reinterpret_cast<const void*>(&run_bzero_virt)) - relvin_block_start();
}
uint64_t relvin_entry_decompress() {
    return image_addr(reinterpret_cast<const void*>(&run_decompress)) - relvin_block_start();
}

}  // namespace fw
