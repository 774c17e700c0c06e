// Test tables: phase, test and subtest records.
//
// The tables are written once as the C++ records below. On the target these records are the wire
// format itself: SPARC is big-endian, pointers are 64 bits and the linker resolves the addresses.
// On the host the image builder serialises the same records into the byte image, and everything
// that reads a record afterwards (the firmware, the SC, the table listing) reads it through the
// big-endian views at the end of this file, at the offsets given by `layout`.
#pragma once

#include <cstdint>

namespace fw {

using subtest_fn = uint32_t (*)(uint16_t testee_aid);

// Subtest record flags.
inline constexpr uint16_t sub_last = 0x001;
inline constexpr uint16_t sub_stop_on_fail = 0x040;
inline constexpr uint16_t sub_only_0x19 = 0x100;
inline constexpr uint16_t sub_skip_0x19 = 0x200;
// Test record flags.
inline constexpr uint16_t test_last = 0x1;
inline constexpr uint16_t test_pro_epi = 0x2;
// Phase record flags.
inline constexpr uint16_t phase_last = 0x1;
inline constexpr uint16_t phase_needs_pda = 0x2;

struct subtest_record {
    subtest_fn fn;  // 0 = nothing to run
    const char* name;
    uint16_t time;
    uint8_t number;
    uint8_t zero;
    uint16_t level;
    uint16_t flags;
};

struct test_record {
    const char* name;
    uint16_t id;
    uint8_t zero0[6];
    const subtest_record* subtests;  // 0 in prologue and epilogue records
    uint16_t zero1;
    uint16_t time;
    uint16_t level;
    uint16_t flags;
};

// A test list: addresses of test-record arrays, ended by a 0 entry.
using test_list = const test_record* const*;

struct phase_record {
    const char* name;
    test_list tests;  // 0 = the phase is skipped
    uint16_t number;
    uint16_t level;
    uint16_t flags;
    uint16_t zero;
};

// Wire layout: offsets and sizes of the records in an image.
namespace layout {
inline constexpr uint32_t phase_size = 24;
inline constexpr uint32_t phase_name = 0x00;
inline constexpr uint32_t phase_tests = 0x08;
inline constexpr uint32_t phase_number = 0x10;
inline constexpr uint32_t phase_level = 0x12;
inline constexpr uint32_t phase_flags = 0x14;

inline constexpr uint32_t test_size = 32;
inline constexpr uint32_t test_name = 0x00;
inline constexpr uint32_t test_id = 0x08;
inline constexpr uint32_t test_subtests = 0x10;
inline constexpr uint32_t test_time = 0x1a;
inline constexpr uint32_t test_level = 0x1c;
inline constexpr uint32_t test_flags = 0x1e;

inline constexpr uint32_t sub_size = 24;
inline constexpr uint32_t sub_fn = 0x00;
inline constexpr uint32_t sub_name = 0x08;
inline constexpr uint32_t sub_time = 0x10;
inline constexpr uint32_t sub_number = 0x12;
inline constexpr uint32_t sub_level = 0x14;
inline constexpr uint32_t sub_flags = 0x16;

// Image header and fixed offsets.
inline constexpr uint32_t header_size = 0x20;
inline constexpr uint32_t start_slot = 0x20;
inline constexpr uint32_t trap_table_upper = 0x4000;
inline constexpr uint32_t test_table_pointer = 0x6000;
}  // namespace layout

#if defined(TORVEL_SPARC64)
static_assert(sizeof(subtest_record) == layout::sub_size);
static_assert(sizeof(test_record) == layout::test_size);
static_assert(sizeof(phase_record) == layout::phase_size);
#endif

// Big-endian views over records at an image address. `Reader` supplies ld8/ld16/ld64(addr):
// the firmware reads through its ordinary loads, the SC and the tools read image bytes.
template <class Reader>
struct subtest_view {
    Reader rd;
    uint64_t addr;
    uint64_t fn() const { return rd.ld64(addr + layout::sub_fn); }
    uint64_t name() const { return rd.ld64(addr + layout::sub_name); }
    uint16_t time() const { return rd.ld16(addr + layout::sub_time); }
    uint8_t number() const { return rd.ld8(addr + layout::sub_number); }
    uint16_t level() const { return rd.ld16(addr + layout::sub_level); }
    uint16_t flags() const { return rd.ld16(addr + layout::sub_flags); }
    bool last() const { return (flags() & sub_last) != 0; }
    subtest_view next() const { return {rd, addr + layout::sub_size}; }
};

template <class Reader>
struct test_view {
    Reader rd;
    uint64_t addr;
    uint64_t name() const { return rd.ld64(addr + layout::test_name); }
    uint16_t id() const { return rd.ld16(addr + layout::test_id); }
    uint64_t subtests() const { return rd.ld64(addr + layout::test_subtests); }
    uint16_t time() const { return rd.ld16(addr + layout::test_time); }
    uint16_t level() const { return rd.ld16(addr + layout::test_level); }
    uint16_t flags() const { return rd.ld16(addr + layout::test_flags); }
    bool last() const { return (flags() & test_last) != 0; }
    test_view next() const { return {rd, addr + layout::test_size}; }
};

template <class Reader>
struct phase_view {
    Reader rd;
    uint64_t addr;
    uint64_t name() const { return rd.ld64(addr + layout::phase_name); }
    uint64_t tests() const { return rd.ld64(addr + layout::phase_tests); }
    uint16_t number() const { return rd.ld16(addr + layout::phase_number); }
    uint16_t level() const { return rd.ld16(addr + layout::phase_level); }
    uint16_t flags() const { return rd.ld16(addr + layout::phase_flags); }
    bool last() const { return (flags() & phase_last) != 0; }
    phase_view next() const { return {rd, addr + layout::phase_size}; }
};

}  // namespace fw
