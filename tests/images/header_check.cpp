// The header checks shared by the cross-built and the host images.
#include <gtest/gtest.h>

#include <cstring>

#include "expected_headers.h"

namespace images_test {

// Compares an image's first 32 bytes with the shared constants and its own table entry; the fatal
// size check returns early so the indexing below stays in bounds, while later mismatches let the
// remaining checks run.
void check_header(const std::vector<uint8_t>& bytes, const expected_header& e) {
    constexpr size_t header_size = 32;
    ASSERT_GE(bytes.size(), header_size) << e.image << ": shorter than its header";
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes[i], magic[i]) << e.image << ": magic byte " << i;
    }
    for (size_t off = 0x04; off < 0x10; ++off) {
        uint8_t want = 0;
        if (e.link_bytes && off == 0x08) {
            want = 0x01;
        } else if (e.link_bytes && off == 0x09) {
            want = 0x05;
        }
        EXPECT_EQ(bytes[off], want) << e.image << ": byte 0x" << std::hex << off;
    }
    // A five-letter name such as xPOST fills 0x10 to 0x14 and puts its NUL at 0x15; a longer one
    // would run into the year at 0x16.
    const size_t name_len = std::strlen(e.name);
    EXPECT_EQ(std::string(bytes.begin() + 0x10, bytes.begin() + 0x10 + name_len), e.name)
        << e.image << ": name";
    EXPECT_EQ(bytes[0x10 + name_len], 0) << e.image << ": NUL after the name";
    // Both bytes widen to int before the shift, so 0x07 and 0xd6 combine to 0x07d6.
    EXPECT_EQ((bytes[0x16] << 8) | bytes[0x17], build_year) << e.image << ": build year";
    EXPECT_EQ(bytes[0x18], build_month) << e.image << ": build month";
    EXPECT_EQ(bytes[0x19], build_day) << e.image << ": build day";
    EXPECT_EQ(bytes[0x1a], build_hour) << e.image << ": build hour";
    EXPECT_EQ(bytes[0x1b], e.minute) << e.image << ": build minute";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bytes[0x1c + i], version[i]) << e.image << ": version byte " << i;
    }
    EXPECT_EQ(bytes[0x1f], trailer) << e.image << ": last header byte";
}

// Must stay in the namespace of expected_header, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const expected_header& e, std::ostream* os) { *os << e.image; }

}  // namespace images_test
