// The listing of an image's test tables, read from the image's bytes alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tables/table_reader.h"

namespace tables {

// Lists the phases, their tests and the tests' subtests, one record a line:
//   phase "NAME" number=N level=0xL flags=0xF
//     test ID "NAME" time=T level=0xL flags=0xF
//       subtest N "NAME" time=T level=0xL flags=0xF
// `image` holds the image from its link address 0 on. A test-table pointer of 0 lists nothing.
// A damaged image throws listing_error.
std::string list_tables(const std::vector<uint8_t>& image);

}  // namespace tables
