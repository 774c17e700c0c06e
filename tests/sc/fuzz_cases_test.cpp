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
#include "sc/sram_layout.h"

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
    {"decoder", fuzzcheck::decoder},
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

// The area of `key` in an SRAM image, from its tag directory.
uint32_t area_offset(const std::string& sram, const std::string& key) {
    namespace td = sc::tag_directory;
    const auto* b = reinterpret_cast<const uint8_t*>(sram.data());
    const auto be32 = [&](size_t at) {
        return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
               b[at + 3];
    };
    for (uint32_t i = 0; i <= be32(td::count); ++i) {
        const size_t e = td::first_entry + size_t{i} * td::entry_size;
        if (sram.compare(e, key.size(), key) == 0 &&
            (key.size() == 8 || sram[e + key.size()] == 0)) {
            return be32(e + td::entry_area_offset);
        }
    }
    ADD_FAILURE() << key << " is not in the directory";
    return 0;
}

// Byte 0 of the control block asserts a reset after the commands. Every kind keeps the rules on
// the SC's own layout; the state-saving resets store into the saved-state area, so with that
// area counted as not writable the check reports them (the reset path is reached and judged).
TEST(fuzz_sram_check, a_reset_the_input_chooses_runs_and_is_judged) {
    std::string seed = fuzzcheck::sram_seed();
    const uint32_t dcb = area_offset(seed, "CPU0DCB");
    ASSERT_LT(dcb, seed.size());
    struct kind {
        const char* name;
        uint8_t byte;
        bool saves_state;
    };
    for (const kind& k : {kind{"watchdog", 1, true}, kind{"externally initiated", 2, true},
                          kind{"software", 3, true}, kind{"RED state", 4, true}}) {
        seed[dcb] = static_cast<char>(k.byte);
        const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
        EXPECT_EQ(fuzzcheck::sram(bytes, seed.size()), "") << k.name;
        const std::string withheld = fuzzcheck::sram_withholding(bytes, seed.size(), {"CPU0XIR"});
        EXPECT_EQ(withheld.find("outside every area it may write") != std::string::npos,
                  k.saves_state)
            << k.name << ": " << withheld;
    }
}

}  // namespace
