// The boot firmware's download: finding its compressed image in the boot-bus image chain,
// decoding its text and data sections into memory, and the way back into a saved state.
//
// The compressed image: the 32-byte image header, the 0x24-byte compression header at 0x20, the
// compressed text from 0x44 and the compressed data at the offset the header gives. The decoder
// is LZW with 9- to 14-bit codes read least significant bit first: 0x100 clears the table, 0x101
// ends the section, the first free code is 0x102 (0x101 after a clear). It runs from a copy in a
// scratch window mapped over the domain's lowest memory, with its tables there.
#pragma once

#include <cstdint>

namespace fw {

// ---- The compressed image.
namespace relvin {
inline constexpr char image_name[] = "RLVN ";
inline constexpr uint64_t next_image = 0x0c;  // u32: next header's offset from the chain's base
inline constexpr uint64_t name = 0x10;
inline constexpr uint64_t header_size = 0x20;
inline constexpr uint64_t comp_header = 0x20;
inline constexpr uint64_t comp_header_size = 0x24;
inline constexpr uint64_t text_start = 0x44;
// Compression-header fields, from its start.
inline constexpr uint64_t magic = 0x00;  // u16
inline constexpr uint64_t code_bits = 0x02;
inline constexpr uint64_t text_length = 0x04;  // s32, compressed bytes
inline constexpr uint64_t data_length = 0x0c;  // s32
inline constexpr uint64_t data_offset = 0x10;  // u32, from the image's start
inline constexpr uint64_t text_sum = 0x14;     // u16
inline constexpr uint64_t data_sum = 0x16;     // u16
inline constexpr uint64_t bss_offset = 0x1c;   // u32, from the data's destination
inline constexpr uint64_t bss_length = 0x20;   // s32
inline constexpr uint32_t magic_value = 0x1f9e;
inline constexpr uint32_t max_bits = 14;

// The codes.
inline constexpr uint32_t clear_code = 0x100;
inline constexpr uint32_t end_code = 0x101;
inline constexpr uint32_t first_free = 0x102;
inline constexpr uint32_t table_size = 0x4000;
// The longest string a code may stand for: the decode stack holds one string.
inline constexpr uint32_t max_string = 0x2000;

// The destinations the boot firmware's own mappings reach: its text through a 512 KB page, its
// data and uninitialised data through a 4 MB page. A section never decodes beyond them.
inline constexpr uint64_t text_room = 0x80000;
inline constexpr uint64_t data_room = 0x400000;

// Failure codes of download_relvin, printed as "bad = N".
inline constexpr uint32_t bad_magic = 1;
inline constexpr uint32_t bad_code_bits = 2;
inline constexpr uint32_t bad_text = 3;
inline constexpr uint32_t bad_data = 4;
inline constexpr uint32_t not_found = 5;
inline constexpr uint32_t no_window = 6;  // no memory to put the window on, or not mapped
inline constexpr uint32_t bad_bss = 7;    // uninitialised data outside the data's room
inline constexpr uint32_t trapped = 8;    // a trap ended the download
}  // namespace relvin

// ---- The scratch window: one 4 MB page at this virtual address in both TLBs.
namespace window {
inline constexpr uint64_t base = 0xbeadbabe00000000;
inline constexpr uint64_t tte = 0xe000000000000033;
inline constexpr uint64_t code = 0x0000;
inline constexpr uint64_t code_size = 0x3000;
inline constexpr uint64_t image_header = 0x3000;
inline constexpr uint64_t comp_header = 0x3020;
inline constexpr uint64_t input = 0x4000;
inline constexpr uint64_t suffix = 0x6000;   // one byte per code
inline constexpr uint64_t prefix = 0x46000;  // one u16 per code
inline constexpr uint64_t stack = 0x86000;
inline constexpr uint64_t stack_size = 0x2000;
inline constexpr uint64_t end = stack + stack_size;
// The input state's fields, from window::input.
inline constexpr uint64_t in_source = 0x0;   // u64: address of the next byte
inline constexpr uint64_t in_left = 0x8;     // s32: bytes not yet taken
inline constexpr uint64_t in_bits = 0xc;     // s32: bits held in the buffer
inline constexpr uint64_t in_buffer = 0x10;  // u32
}  // namespace window

// A decode that stopped on a malformed stream has this bit set beside the checksum of what it
// wrote, so that it never equals a section checksum.
inline constexpr uint32_t decode_failed = 0x10000;

// ---- The decoder's input, kept in the window and, while a section decodes, in registers.
struct input_state {
    uint64_t source;
    int32_t left;
    int32_t bits;
    uint32_t buffer;
};
// Sets the window's input state for `len` bytes at virtual `src` and zeroes the decode stack.
void init_io(uint64_t src, int32_t len);
// The next input byte, or -1 once the section's bytes are all taken.
int32_t getbyte(input_state& state);
// The next n-bit code, least significant bit first, or -1 when the input runs out first.
int32_t getcode(input_state& state, uint32_t n);

// Decodes the `len` compressed bytes at virtual `src` into physical memory from `dst_pa`,
// writing at most `room` bytes. Returns the section checksum of the bytes written (0 for a
// section that is only the end code), or decode_failed with that checksum when a code is out of
// range, a string outgrows the decode stack or the output outgrows its room; the window's input
// state then tells where.
uint32_t decompress_relvin(uint64_t src, uint64_t dst_pa, int32_t len, uint64_t room);

// Zero `len` bytes (nothing when len <= 0): bytes up to an 8-byte boundary, then doublewords,
// then the bytes left. bzero_phys stores physically and cacheably, bzero_virt with ordinary
// stores.
void bzero_phys(uint64_t pa, int32_t len);
void bzero_virt(uint64_t va, int32_t len);

// The sum the compressed image carries per section: bytes paired in order into big-endian
// words added in 16 bits, an unpaired last byte added as a low byte, then complemented, with 0
// given as 0xffff.
class section_sum {
public:
    // Every byte goes in at the place its position gives it (even: high, odd: low), without a
    // branch on which it is: times 0x100 or times 1 by turns. An unpaired last byte is moved
    // down at the end.
    __attribute__((always_inline)) void add(uint8_t byte) {
        sum_ += static_cast<uint32_t>(byte) * place_;
        last_ = byte;
        place_ ^= 0x101;
    }
    __attribute__((always_inline)) uint32_t result() const {
        uint32_t s = sum_;
        if (place_ == 1) {
            s += last_ - (last_ << 8);  // the unpaired last byte counts as a low byte
        }
        const uint16_t c = static_cast<uint16_t>(~s);
        return c == 0 ? 0xffff : c;
    }

private:
    uint32_t sum_ = 0;  // modulo 2^16 is all that counts
    uint32_t last_ = 0;
    uint32_t place_ = 0x100;  // what the next byte is multiplied by
};

// The lowest base among the slices with memory; 0 after an error report when none has any.
uint64_t get_min_pa();
// Finds "RLVN " in the boot-bus image chain, decodes its text to `text_pa` and its data to
// `data_pa`, checks both sums and clears the uninitialised data; 1, or 2 after "bad = N".
uint32_t download_relvin(uint64_t text_pa, uint64_t data_pa);
// Puts back the state the processor's saved-state record holds and continues at `address`.
[[noreturn]] void restore_relvin(uint64_t address);

// The SC's entry points (called through the memory call, whose first argument is the called
// address itself).
uint64_t download_relvin_call(uint64_t self, uint64_t text_pa, uint64_t data_pa, uint64_t,
                              uint64_t);
uint64_t restore_relvin_call(uint64_t self, uint64_t address, uint64_t, uint64_t, uint64_t);

}  // namespace fw
