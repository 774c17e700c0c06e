// The cross-built flat images as a loader and the SC read them: the header, the power-on slot at
// 0x20, the zero slots of trap types 0x180...0x1ff and the test-table pointer at 0x6000.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "expected_headers.h"
#include "sparc_branch.h"

namespace images_test {
namespace {

constexpr size_t power_on_slot = 0x20;
constexpr size_t zero_slots_begin = 0x180 * 32;
constexpr size_t zero_slots_end = 0x200 * 32;
constexpr size_t test_table_pointer = 0x6000;
constexpr size_t code_begin = test_table_pointer + 8;

uint64_t read_be(const std::vector<uint8_t>& bytes, size_t off, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | bytes[off + i];
    }
    return v;
}

class BinImage : public ::testing::TestWithParam<expected_header> {
protected:
    void SetUp() override {
        path_ = std::string(TORVEL_SPARC64_IMAGE_DIR) + "/" + GetParam().image + ".bin";
        std::ifstream in(path_, std::ios::binary);
        ASSERT_TRUE(in) << path_ << " is missing: build the sparc64 preset first";
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes_.size(), code_begin) << path_ << ": ends before its code";
    }

    std::string path_;
    std::vector<uint8_t> bytes_;
};

TEST_P(BinImage, HeaderFields) {
    check_header(bytes_, GetParam());
}

TEST_P(BinImage, PowerOnSlotBranchesIntoTheCode) {
    const auto insn = static_cast<uint32_t>(read_be(bytes_, power_on_slot, 4));
    const std::optional<uint64_t> target = branch_target(insn, power_on_slot);
    ASSERT_TRUE(target.has_value())
        << path_ << ": 0x" << std::hex << insn << " at 0x20 is not an unconditional branch or call";
    EXPECT_GE(*target, code_begin) << path_ << ": branch target 0x" << std::hex << *target;
    EXPECT_LT(*target, bytes_.size()) << path_ << ": branch target 0x" << std::hex << *target;
    EXPECT_EQ(*target % 4, 0u) << path_ << ": branch target 0x" << std::hex << *target;
}

TEST_P(BinImage, SlotsWithoutEntryHoldZeroWords) {
    for (size_t off = zero_slots_begin; off < zero_slots_end; off += 4) {
        ASSERT_EQ(read_be(bytes_, off, 4), 0u) << path_ << ": word at 0x" << std::hex << off;
    }
}

TEST_P(BinImage, TestTablePointerIsNullOrInsideTheImage) {
    const uint64_t ptr = read_be(bytes_, test_table_pointer, 8);
    if (ptr == 0) {
        return;
    }
    EXPECT_GE(ptr, code_begin) << path_ << ": test-table pointer 0x" << std::hex << ptr;
    EXPECT_LT(ptr, bytes_.size()) << path_ << ": test-table pointer 0x" << std::hex << ptr;
    EXPECT_EQ(ptr % 8, 0u) << path_ << ": test-table pointer 0x" << std::hex << ptr;
}

INSTANTIATE_TEST_SUITE_P(Images, BinImage, ::testing::ValuesIn(expected_headers),
                         image_param_name{});

}  // namespace
}  // namespace images_test
