// What a loader and the SC must find in the first 32 bytes of each image, written out here on
// its own so that a slip in the firmware's header maker and a slip here cannot cancel out.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace images_test {

struct expected_header {
    const char* image;  // "torvel_exp", ...
    const char* name;   // at 0x10, followed by a NUL
    uint8_t minute;     // at 0x1b
    bool link_bytes;    // 0x01, 0x05 at 0x08/0x09; otherwise 0x04..0x0f are all zero
};

inline constexpr std::array<expected_header, 4> expected_headers = {{
    {"torvel_exp", "xPOST", 0x28, false},
    {"torvel_pci", "iPOST", 0x27, false},
    {"torvel_cagedpci", "iPOST", 0x27, false},
    {"torvel_linkio", "wPOST", 0x28, true},
}};

// Fields common to every image.
inline constexpr uint8_t magic[4] = {'V', 'R', 'D', 'X'};
inline constexpr uint16_t build_year = 0x07d6;     // big-endian at 0x16
inline constexpr uint8_t build_month = 5;          // 0x18
inline constexpr uint8_t build_day = 9;            // 0x19
inline constexpr uint8_t build_hour = 0x15;        // 0x1a
inline constexpr uint8_t version[3] = {5, 19, 6};  // 0x1c..0x1e
inline constexpr uint8_t trailer = 0x3f;           // 0x1f

// Checks every header field of `bytes` against `e`, one failure per wrong field. Bytes shorter
// than a header fail once and are not read past their end.
void check_header(const std::vector<uint8_t>& bytes, const expected_header& e);

// GoogleTest shows a parameter by its image name and names the instances after it.
void PrintTo(const expected_header& e, std::ostream* os);
struct image_param_name {
    std::string operator()(const ::testing::TestParamInfo<expected_header>& info) const {
        return info.param.image;
    }
};

}  // namespace images_test
