// Every input the fuzz targets keep, the seed corpus and the cases that once broke a rule,
// replayed through the targets' own checks: each must keep every rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/checks.h"

namespace {

namespace fs = std::filesystem;

using check_fn = std::string (*)(const uint8_t*, size_t);

struct target {
    const char* name;
    check_fn check;
};

const target targets[] = {
    {"board", fuzzcheck::board_file},
    {"image", fuzzcheck::image_tables},
    {"sram", fuzzcheck::sram},
};

std::vector<fs::path> cases_of(const std::string& name) {
    std::vector<fs::path> out;
    for (const fs::path& dir : {fs::path(TORVEL_SOURCE_DIR) / "fuzz" / "corpus" / name,
                                fs::path(TORVEL_SOURCE_DIR) / "tests" / "fuzz_cases" / name}) {
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file() && e.path().filename().string()[0] != '.') {
                out.push_back(e.path());
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

class fuzz_cases : public ::testing::TestWithParam<target> {};

TEST_P(fuzz_cases, every_kept_input_keeps_the_rules) {
    const std::vector<fs::path> cases = cases_of(GetParam().name);
    ASSERT_FALSE(cases.empty()) << "no seed corpus for " << GetParam().name;
    for (const fs::path& p : cases) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(GetParam().check(bytes.data(), bytes.size()), "") << p;
    }
}

INSTANTIATE_TEST_SUITE_P(targets, fuzz_cases, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<target>& i) {
                             return std::string(i.param.name);
                         });

// The SRAM check catches a firmware store outside the processor's areas, the inline ones
// included: with the console or the control block counted as not writable, the boot banner or
// the status the firmware posts is such a store.
TEST(fuzz_sram_check, a_store_outside_the_writable_areas_is_reported) {
    const std::string seed = fuzzcheck::sram_seed();
    ASSERT_GT(seed.size(), 0x100u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    EXPECT_EQ(fuzzcheck::sram(bytes, seed.size()), "");
    for (const char* key : {"CPU0CON", "CPU0DCB"}) {
        const std::string problem = fuzzcheck::sram_withholding(bytes, seed.size(), {key});
        EXPECT_NE(problem.find("outside every area it may write"), std::string::npos)
            << key << ": " << problem;
    }
}

}  // namespace
