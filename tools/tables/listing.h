// The listing of an image's test tables, read from the image's bytes alone.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tables {

// An image whose tables cannot be walked; what() is one line saying where and why.
class listing_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lists the phases, their tests and the tests' subtests, one record a line:
//   phase "NAME" number=N level=0xL flags=0xF
//     test ID "NAME" time=T level=0xL flags=0xF
//       subtest N "NAME" time=T level=0xL flags=0xF
// `image` holds the image from its link address 0 on. A test-table pointer of 0 lists nothing.
std::string list_tables(const std::vector<uint8_t>& image);

}  // namespace tables
