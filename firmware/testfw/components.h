// Names of the components under test, one per decade of test identifiers: the error header names
// the component of test id t as the entry t / 10.
#pragma once

#include <cstdint>

namespace fw {

inline constexpr uint32_t scomponents_count = 27;
extern const char* const scomponents[scomponents_count];

// The component of a test id; an id whose decade lies past the table names "Unknown", so a test
// record the SC made up cannot make the header read past the table.
const char* component_name(uint32_t test_id);

}  // namespace fw
