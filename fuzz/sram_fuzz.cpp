// libFuzzer entry of the sram target: a broken rule is reported and aborts, so that the input
// is kept as a crash.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/checks.h"

// With TORVEL_SRAM_SEED set to a path, writes the SRAM as the SC leaves it there (the seed of
// the corpus) and exits.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* out = std::getenv("TORVEL_SRAM_SEED")) {
        const std::string seed = fuzzcheck::sram_seed();
        FILE* f = std::fopen(out, "wb");
        if (f == nullptr || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size()) {
            std::perror(out);
            std::exit(2);
        }
        std::fclose(f);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = fuzzcheck::sram(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "sram: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
