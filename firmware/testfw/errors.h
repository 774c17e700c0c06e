// Error reports: one call per fault found, printed as the control block's error level allows.
#pragma once

#include <cstdint>

namespace fw {

// Reports one error with a printf format and at most five values.
void Error_func(const char* format, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                uint64_t a4 = 0, uint64_t a5 = 0);

}  // namespace fw
