// libFuzzer entry of the board target: a broken rule is reported and aborts, so that the input
// is kept as a crash.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = fuzzcheck::board_file(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "board: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
