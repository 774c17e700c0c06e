// libFuzzer entry of the decoder target (fuzz/checks.h): a broken rule is reported and
// aborts, so that the input is kept as a crash.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/checks.h"
#include "tools/pack/lzw.h"

// With TORVEL_DECODER_SEEDS set to a directory, writes the seed corpus there and exits: packed
// sections of an empty input, of text, of a run that defines a code by its own first character,
// of noise with clears, and of a long repetitive input that reaches the widest codes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("TORVEL_DECODER_SEEDS");
    if (dir == nullptr) {
        return 0;
    }
    struct seed {
        const char* name;
        std::vector<uint8_t> data;
        pack::lzw_options options;
    };
    std::vector<seed> seeds;
    seeds.push_back({"empty", {}, {}});
    const std::string text = "the boot firmware is packed by the SC's packer and decoded here; ";
    seeds.push_back({"text", {text.begin(), text.end()}, {}});
    seeds.push_back({"own_first_character", std::vector<uint8_t>(40, 'a'), {}});
    std::vector<uint8_t> noise(3000);
    uint32_t x = 20261220;
    for (auto& b : noise) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16);
    }
    pack::lzw_options clears;
    clears.clear_every = 300;
    seeds.push_back({"noise_with_clears", noise, clears});
    std::vector<uint8_t> wide(60000);
    for (size_t i = 0; i < wide.size(); ++i) {
        wide[i] = static_cast<uint8_t>((i * i) / 7 % 61);
    }
    seeds.push_back({"widest_codes", wide, {}});
    for (const seed& s : seeds) {
        std::vector<uint8_t> bytes{0};
        const std::vector<uint8_t> packed = pack::lzw_compress(s.data, s.options);
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        const std::string path = std::string(dir) + "/" + s.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::perror(path.c_str());
            std::exit(2);
        }
        std::fclose(f);
    }
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = fuzzcheck::decoder(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "decoder: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
