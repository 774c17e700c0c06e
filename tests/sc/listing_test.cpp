// The table listing over hand-made image bytes: the exact text, and damaged images that must
// end with an error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tables/listing.h"

namespace {

// An image being written by hand: big-endian fields at image offsets.
struct image {
    // An image of 0x8000 zero bytes, so a field that no test writes reads as a null pointer or
    // clear flags. Several damaged records below are placed to end exactly at this size.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x8000, 0);

    // Stores the low `width` bytes of v, most significant first: put(off, 2, 0x1234) leaves 0x12
    // at off and 0x34 at off + 1. at() throws past the end, so a wrong offset in a test cannot go
    // unnoticed.
    void put(uint64_t off, unsigned width, uint64_t v) {
        for (unsigned i = 0; i < width; ++i) {
            bytes.at(off + i) = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
        }
    }
    // Returns the offset it was given, so one record call can place a name and point to it.
    uint64_t str(uint64_t off, const std::string& s) {
        std::copy(s.begin(), s.end(), bytes.begin() + static_cast<long>(off));
        bytes.at(off + s.size()) = 0;
        return off;
    }
    // Phase records lie 0x18 bytes apart. Bit 0 of flags marks the last record of an array, for
    // tests and subtests too.
    void phase(uint64_t off, uint64_t name, uint64_t list, uint16_t number, uint16_t level,
               uint16_t flags) {
        put(off, 8, name);
        put(off + 8, 8, list);
        put(off + 0x10, 2, number);
        put(off + 0x12, 2, level);
        put(off + 0x14, 2, flags);
    }
    // Test records lie 0x20 bytes apart; a subs of 0 means that the test has no subtests.
    void test(uint64_t off, uint64_t name, uint16_t id, uint64_t subs, uint16_t time,
              uint16_t level, uint16_t flags) {
        put(off, 8, name);
        put(off + 8, 2, id);
        put(off + 0x10, 8, subs);
        put(off + 0x1a, 2, time);
        put(off + 0x1c, 2, level);
        put(off + 0x1e, 2, flags);
    }
    // Subtest records lie 0x18 bytes apart. The value of fn does not show up in the expected
    // listing.
    void subtest(uint64_t off, uint64_t fn, uint64_t name, uint16_t time, uint8_t number,
                 uint16_t level, uint16_t flags) {
        put(off, 8, fn);
        put(off + 8, 8, name);
        put(off + 0x10, 2, time);
        put(off + 0x12, 1, number);
        put(off + 0x14, 2, level);
        put(off + 0x16, 2, flags);
    }
};

// Two phases sharing one test list of two test-record arrays.
image two_phases() {
    // The pointer at 0x6000 leads to the phase array, each phase to a list of 8-byte pointers
    // closed by a 0 entry, and each pointer to a test array closed by its flags (0x3 for the
    // first, 0x1 for the second). The damage cases rewrite these records by offset, so a record
    // moved here must be moved there too.
    image m;
    m.put(0x6000, 8, 0x6100);
    m.phase(0x6100, m.str(0x7000, "Expander tests"), 0x6400, 0, 0x10, 0x0);
    m.phase(0x6118, m.str(0x7020, "Second phase"), 0x6400, 1, 7, 0x3);
    m.put(0x6400, 8, 0x6500);
    m.put(0x6408, 8, 0x6600);
    m.put(0x6410, 8, 0);
    m.test(0x6500, m.str(0x7040, "ProPelluxR1"), 200, 0, 4, 0x10, 0x2);
    m.test(0x6520, m.str(0x7060, "PELLUX System Register Tests"), 201, 0x6800, 120, 0x10, 0x0);
    m.test(0x6540, m.str(0x7080, "EpiPelluxR1"), 202, 0, 4, 0x10, 0x3);
    m.test(0x6600, m.str(0x70a0, "Long test"), 150, 0x6900, 4800, 0x40, 0x1);
    m.subtest(0x6800, 0x1000, m.str(0x70c0, "PELLUX Node Number Test"), 30, 0, 0x10, 0x40);
    m.subtest(0x6818, 0x1010, m.str(0x70e0, "Second"), 60, 1, 7, 0x201);
    m.subtest(0x6900, 0, m.str(0x7100, "Only on 0x19"), 1200, 5, 0xe3, 0x101);
    return m;
}

TEST(Listing, SharedListIsListedUnderEachPhase) {
    // Numbers, ids and times print in decimal, levels and flags in hexadecimal, so the level 7
    // comes out as 0x7.
    const std::string list =
        "  test 200 \"ProPelluxR1\" time=4 level=0x10 flags=0x2\n"
        "  test 201 \"PELLUX System Register Tests\" time=120 level=0x10 flags=0x0\n"
        "    subtest 0 \"PELLUX Node Number Test\" time=30 level=0x10 flags=0x40\n"
        "    subtest 1 \"Second\" time=60 level=0x7 flags=0x201\n"
        "  test 202 \"EpiPelluxR1\" time=4 level=0x10 flags=0x3\n"
        "  test 150 \"Long test\" time=4800 level=0x40 flags=0x1\n"
        "    subtest 5 \"Only on 0x19\" time=1200 level=0xe3 flags=0x101\n";
    EXPECT_EQ(tables::list_tables(two_phases().bytes),
              "phase \"Expander tests\" number=0 level=0x10 flags=0x0\n" + list +
                  "phase \"Second phase\" number=1 level=0x7 flags=0x3\n" + list);
}

TEST(Listing, NoPhasesAndSkippedPhase) {
    image m;
    // A zero pointer at 0x6000 gives an empty listing, not an error.
    EXPECT_EQ(tables::list_tables(m.bytes), "");
    m.put(0x6000, 8, 0x6100);
    // With a list of 0 only the phase line is printed. The quote and the newline are escaped,
    // which keeps the record on one line.
    m.phase(0x6100, m.str(0x7000, "Empty \"one\"\n"), 0, 2, 0x10, 0x1);
    EXPECT_EQ(tables::list_tables(m.bytes),
              "phase \"Empty \\x22one\\x22\\x0a\" number=2 level=0x10 flags=0x1\n");
}

struct damage {
    std::string name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*apply)(image&);
    std::string message;
};

// A start address needs room for a whole record: 0x7ff0 is inside the image but leaves 16 bytes,
// fewer than the 0x18 of a phase, and so counts as outside.
const std::vector<damage> damages{
    {"pointer_outside", [](image& m) { m.put(0x6000, 8, 0x100000); },
     "phase array at 0x100000 lies outside the image"},
    {"pointer_at_the_very_end", [](image& m) { m.put(0x6000, 8, 0x8000 - 0x10); },
     "phase array at 0x7ff0 lies outside the image"},
    {"phases_without_last_flag",
     [](image& m) {
         // Two records of 0x18 bytes fill 0x7fd0 to 0x8000 exactly, and neither 0x2 nor 0x0 has
         // bit 0 set, so the walk fails only when it wants a third.
         m.put(0x6000, 8, 0x7fd0);
         m.phase(0x7fd0, 0x7000, 0, 0, 0x10, 0x2);
         m.phase(0x7fe8, 0x7000, 0, 1, 0x10, 0x0);
     },
     "phase array at 0x7fd0 runs past the end of the image without a last record"},
    {"tests_without_last_flag",
     [](image& m) {
         m.put(0x6408, 8, 0x7fe0);
         m.test(0x7fe0, 0x70a0, 150, 0, 4, 0x40, 0x0);
     },
     "test record array at 0x7fe0 runs past the end of the image without a last record"},
    {"subtests_without_last_flag",
     [](image& m) {
         // This is the subs field of "Long test". The one subtest ends at 0x8000, and its flags of
         // 0x100 leave bit 0 clear.
         m.put(0x6600 + 0x10, 8, 0x7fe8);
         m.subtest(0x7fe8, 0, 0x7100, 1200, 5, 0xe3, 0x100);
     },
     "subtest record array at 0x7fe8 runs past the end of the image without a last record"},
    {"subtests_outside", [](image& m) { m.put(0x6520 + 0x10, 8, 0xffffffffffffff00); },
     "subtest record array at 0xffffffffffffff00 lies outside the image"},
    {"name_without_nul",
     [](image& m) {
         std::fill(m.bytes.end() - 4, m.bytes.end(), 'x');
         m.put(0x6540, 8, 0x8000 - 4);
     },
     "name at 0x7ffc runs past the end of the image without a NUL"},
    {"name_outside", [](image& m) { m.put(0x6800 + 8, 8, 0x9000); },
     "name at 0x9000 runs past the end of the image without a NUL"},
    {"test_list_without_end",
     [](image& m) {
         // The list starts in the last eight bytes and its one entry is valid, so the error comes
         // from the next entry, which would start at 0x8000.
         m.phase(0x6118, 0x7020, 0x8000 - 8, 1, 7, 0x1);
         m.put(0x8000 - 8, 8, 0x6600);
     },
     "test list at 0x7ff8 runs past the end of the image without a 0 entry"},
    {"image_ends_before_the_pointer", [](image& m) { m.bytes.resize(0x6004); },
     "image of 0x6004 bytes ends before its test-table pointer at 0x6000"},
};

class DamagedImage : public testing::TestWithParam<damage> {};

TEST_P(DamagedImage, EndsWithOneLineError) {
    image m = two_phases();
    GetParam().apply(m);
    try {
        // An exception of another type passes the catch below and fails the test as well.
        tables::list_tables(m.bytes);
        FAIL() << "listed a damaged image";
    } catch (const tables::listing_error& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedImage, testing::ValuesIn(damages),
                         [](const testing::TestParamInfo<damage>& i) { return i.param.name; });

// Four hundred phases all naming one list of three hundred arrays would print over a hundred
// thousand lines: the walk refuses instead of running on.
TEST(Listing, RefusesAListingWithoutBound) {
    image m;
    m.bytes.assign(0x10000, 0);
    m.put(0x6000, 8, 0x8000);
    const uint64_t name = m.str(0x7f00, "p");
    for (uint64_t i = 0; i < 400; ++i) {
        // The phases end at 0x8000 + 24 * 400 = 0xa580, well below the list at 0xe000. Only the
        // last one carries the end flag.
        m.phase(0x8000 + 24 * i, name, 0xe000, 0, 0x10, i == 399 ? 1 : 0);
    }
    for (uint64_t i = 0; i < 300; ++i) {
        // The list ends at 0xe960, where the zero fill supplies its closing 0 entry. The full
        // listing would be 400 * (1 + 300) = 120400 lines.
        m.put(0xe000 + 8 * i, 8, 0xff60);
    }
    m.test(0xff60, name, 1, 0, 4, 0x10, 0x1);
    EXPECT_THROW(tables::list_tables(m.bytes), tables::listing_error);
}

}  // namespace
