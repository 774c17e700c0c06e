// The formatter's language, pinned case by case, and the verbosity gates of its variants.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "testfw/printf.h"

namespace fwtest {
namespace {

constexpr uint64_t neg(uint64_t magnitude) { return 0 - magnitude; }

struct format_case {
    const char* format;
    std::array<uint64_t, 5> args;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const format_case& c) {
    return os << '"' << c.format << "\" -> \"" << c.expected << '"';
}

const char* const abcdef = "abcdef";
const char* const ab = "ab";
const char* const empty = "";
uint64_t str(const char* s) { return fw::addr_of(s); }

const std::vector<format_case> format_cases = {
    // Hexadecimal, 32 and 64 bits, with and without leading zeros.
    {"%X", {0}, "00000000"},
    {"%x", {0}, "0"},
    {"%L", {0}, "00000000.00000000"},
    {"%l", {0}, "0"},
    {"%L", {0x1234}, "00000000.00001234"},
    {"%L", {0x0123456789abcdef}, "01234567.89abcdef"},
    {"%l", {0x0123456789abcdef}, "123456789abcdef"},
    {"%l", {0xfedcba9876543210}, "fedcba9876543210"},
    {"%X", {0xDEADBEEF}, "deadbeef"},
    {"%x", {0x1234567800000abc}, "abc"},
    {"%X", {0xffffffff00000001}, "00000001"},
    {"%x", {0x10000}, "10000"},
    // Decimal.
    {"%D", {0}, "0"},
    {"%D", {5}, "0000000005"},
    {"%D", {neg(12)}, "-0000000012"},
    {"%d", {neg(12)}, "-12"},
    {"%d", {0}, "0"},
    {"%d", {100}, "100"},
    {"%d", {1234567890}, "1234567890"},
    {"%d", {9999999999}, "9999999999"},
    {"%d", {neg(9999999999)}, "-9999999999"},
    {"%3d", {neg(5)}, "-  5"},
    {"%5d", {neg(123)}, "-  123"},
    {"%3d", {0}, "  0"},
    {"%3D", {0}, "  0"},
    {"%3d", {7}, "  7"},
    {"%4d", {123456}, "3456"},
    {"%2d", {1000}, "00"},
    // Widths: one significant digit, a leading 0 is an ordinary digit.
    {"%2x", {5}, " 5"},
    {"%4x", {5}, "   5"},
    {"%02X", {5}, "05"},
    {"%02x", {5}, " 5"},
    {"%0x", {0x1f}, "1f"},
    {"%0X", {0x1f}, "0000001f"},
    {"%08X", {0xab}, "000000ab"},
    {"%08x", {0xab}, "      ab"},
    {"%2X", {0x1234}, "34"},
    {"%2x", {0x100}, "00"},
    {"%2x", {0x1000}, "00"},
    {"%2x", {0x105}, "05"},
    {"%9x", {0x12}, std::string(7, ' ') + "12"},
    {"%2L", {0x123456789abcdef0}, "f0"},
    {"%8L", {0x1234}, "00001234"},
    {"%9L", {0x123456789abcdef0}, "8.9abcdef0"},
    {"%9l", {0x123456789abcdef0}, "89abcdef0"},
    {"%2l", {0x3}, " 3"},
    // Widths of two digits, and the most a width can hold.
    {"%12x", {5}, std::string(11, ' ') + "5"},
    {"%123x", {5}, std::string(98, ' ') + "5"},
    // Octal: bit 63 alone, then groups of three bits.
    {"%o", {0}, "0"},
    {"%O", {0}, std::string(22, '0')},
    {"%o", {uint64_t{1} << 63}, "1" + std::string(21, '0')},
    {"%O", {uint64_t{1} << 63}, "1" + std::string(21, '0')},
    {"%o", {~uint64_t{0}}, "1" + std::string(21, '7')},
    {"%o", {8}, "10"},
    {"%O", {8}, std::string(20, '0') + "10"},
    {"%2o", {0777}, "77"},
    {"%4o", {07}, "   7"},
    // Strings and characters.
    {"%s", {str(abcdef)}, "abcdef"},
    {"%4s", {str(abcdef)}, "abcd"},
    {"%4s", {str(ab)}, "ab  "},
    {"%s", {str(empty)}, ""},
    {"%3s", {str(empty)}, "   "},
    {"[%s]", {0}, "[]"},
    {"%c", {'A'}, "A"},
    {"%3c", {'A'}, "  A"},
    {"%1c", {'A'}, "A"},
    {"%c", {0x141}, "A"},
    // Arguments: the sixth and later conversions take the fifth again.
    {"%x %x %x %x %x %x", {1, 2, 3, 4, 5}, "1 2 3 4 5 5"},
    {"%x%x%x%x%x%x%x", {1, 2, 3, 4, 5}, "1234555"},
    {"%s=%x %c", {str(ab), 0x2a, 'z'}, "ab=2a z"},
    // Letters outside the table print as themselves and take no argument.
    {"%q", {}, "q"},
    {"%%", {}, "%"},
    {"100%%", {}, "100%"},
    {"%q%x", {7}, "q7"},
    {"%3%", {}, "%"},
    // The end of the format.
    {"ab%", {1}, "ab"},
    {"ab%5", {1}, "ab"},
    {"", {1}, ""},
    {"a\nb", {}, "a\nb"},
};

class FormatTest : public fw_test, public ::testing::WithParamInterface<format_case> {};

TEST_P(FormatTest, PrintsExactly) {
    const format_case& c = GetParam();
    body = [&] { fw::printf(c.format, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]); };
    run_to_end();
    EXPECT_EQ(published(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Conversions, FormatTest, ::testing::ValuesIn(format_cases));

using PrintfTest = fw_test;

TEST_F(PrintfTest, ReadsFormatAndStringsFromSimulatedMemory) {
    constexpr uint64_t format_addr = 0x100000;  // past the image at 0
    constexpr uint64_t string_addr = 0x100100;
    write_string(format_addr, "<%s|%3s|%x>");
    write_string(string_addr, "image");
    body = [&] {
        fw::printf(reinterpret_cast<const char*>(format_addr), string_addr, string_addr, 0x5e);
    };
    run_to_end();
    EXPECT_EQ(published(), "<image|ima|5e>");
}

TEST_F(PrintfTest, ReadsNothingPastTheTerminatingNul) {
    // The string ends at the last byte of memory, where a read past its NUL traps and stops the
    // processor with that trap instead of the halt; the format ending in a lone "%" lies right
    // before it, where a read past its NUL would print the string a second time.
    constexpr uint64_t format_addr = dram_size - 8;
    constexpr uint64_t string_addr = dram_size - 4;
    write_string(format_addr, "%s%");
    write_string(string_addr, "end");
    body = [&] { fw::printf(reinterpret_cast<const char*>(format_addr), string_addr); };
    run_to_end();
    EXPECT_EQ(published(), "end");
}

TEST_F(PrintfTest, EachCallIsPublishedWhole) {
    body = [&] {
        fw::printf("first %x\n", 1);
        checkpoint(1);
        fw::printf("second %x\n", 2);
    };
    run_to_checkpoint(1);
    EXPECT_EQ(published(), "first 1\n");
    release(1);
    run_to_end();
    EXPECT_EQ(published(), "first 1\nsecond 2\n");
}

struct gate_case {
    uint8_t verbosity;
    std::string expected;  // of tprintf("t%x"), vprintf("v%x"), pprintf("p%x") with 1, 2, 3
};

std::ostream& operator<<(std::ostream& os, const gate_case& c) {
    return os << "verbosity " << +c.verbosity << " -> \"" << c.expected << '"';
}

class GateTest : public fw_test, public ::testing::WithParamInterface<gate_case> {};

TEST_P(GateTest, PrintsOnlyAtItsLevel) {
    set_verbosity(GetParam().verbosity);
    body = [] {
        fw::tprintf("t%x", 1);
        fw::vprintf("v%x", 2);
        fw::pprintf("p%x", 3);
    };
    run_to_end();
    EXPECT_EQ(published(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Verbosity, GateTest,
                         ::testing::Values(gate_case{0x00, ""}, gate_case{0x3f, "v2p3"},
                                           gate_case{0x0f, "p3"}, gate_case{0x01, "p3"},
                                           gate_case{0x10, "v2"},
                                           gate_case{0x40, "    test case t1v2"},
                                           gate_case{0x41, "    test case t1v2p3"},
                                           gate_case{0xfe, "    test case t1v2"}));

TEST_F(PrintfTest, TestDetailGetsAllArgumentsAfterThePrefix) {
    set_verbosity(0x40);
    body = [] { fw::tprintf("%x %x %x %x %x %x\n", 1, 2, 3, 4, 5); };
    run_to_end();
    EXPECT_EQ(published(), "    test case 1 2 3 4 5 5\n");
}

TEST_F(PrintfTest, GatesReadTheVerbosityOnEveryCall) {
    set_verbosity(0x11);
    body = [] {
        fw::vprintf("a");
        fw::pprintf("b");
        checkpoint(1);
        fw::vprintf("c");
        fw::pprintf("d");
    };
    run_to_checkpoint(1);
    set_verbosity(0x01);
    release(1);
    run_to_end();
    EXPECT_EQ(published(), "abd");
}

}  // namespace
}  // namespace fwtest
