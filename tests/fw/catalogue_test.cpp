// The message catalogue: the size of every family, the shape of its entries (labels carry no line
// feed, whole lines end in one, no format asks for more values than a report carries), and the
// texts whose escapes, spacing and argument order are easy to get wrong, printed through the
// firmware's formatter as a report prints them.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "testfw/catalogue.h"
#include "testfw/components.h"
#include "testfw/printf.h"

namespace fwtest {
namespace {

// mixed stands for families that hold both kinds of entry; the family test checks no line feed
// there and applies just the common checks.
enum class shape { labels, lines, mixed };

// entries is a view of the firmware's own array, while count is written by hand in the table
// below, so an entry added or dropped there fails until both agree.
struct family_case {
    const char* name;
    std::span<const char* const> entries;
    size_t count;
    shape kind;
};

// GoogleTest prints a parameter through this operator, so a failure shows the family's name
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const family_case& c) { return os << c.name; }

// The array's name is also turned into the text for name, so the two cannot drift apart. The span
// has no fixed extent, which lets arrays of different lengths share one struct.
#define FAMILY(f, n, k) \
    family_case { #f, std::span < const char* const>(fw::f), n, shape::k }
const family_case families[] = {
    FAMILY(cache_testcase_txt, 5, lines),   FAMILY(mmu_err_txt, 6, labels),
    FAMILY(l2c_err_txt, 4, labels),         FAMILY(l3c_err_txt, 4, labels),
    FAMILY(wc_err_txt, 5, labels),          FAMILY(mem_err_txt, 2, mixed),
    FAMILY(async_err_txt, 27, lines),       FAMILY(afsr_ext_err_txt, 14, lines),
    FAMILY(mp_coherency_err_txt, 2, mixed), FAMILY(xcall_err_txt, 9, lines),
    FAMILY(gpost_err_txt, 4, lines),        FAMILY(version_mismatch_txt, 1, lines),
};
#undef FAMILY

// The number of values a format takes, in the formatter's language: "%" [digits] letter, where
// only the number, string and character letters take one.
size_t values_taken(std::string_view format) {
    size_t n = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            continue;
        }
        // The digits are a width and take no value. In "%16x", j passes 1 and 6, stops on x, and
        // the format counts one value.
        size_t j = i + 1;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            ++j;
        }
        // A '%' at the very end leaves j equal to the size, so the bound has to be tested before
        // the letter is read.
        if (j < format.size() &&
            std::string_view("xXlLdDoOsc").find(format[j]) != std::string_view::npos) {
            ++n;
        }
        // Continue after the letter just examined. In "%%d" the second '%' is consumed here and
        // the count stays 0; without the jump it would start a conversion of its own and count 1.
        i = j;
    }
    return n;
}

class FamilyTest : public ::testing::TestWithParam<family_case> {};

TEST_P(FamilyTest, HasItsEntriesInTheirShape) {
    const family_case& c = GetParam();
    // A wrong size ends the test at once, since the checks below index and judge entries by
    // position.
    ASSERT_EQ(c.entries.size(), c.count);
    for (size_t i = 0; i < c.entries.size(); ++i) {
        // Adds the index of the entry to each failure message of this round.
        SCOPED_TRACE(i);
        // This must stop the test, because building a string_view from a null pointer is
        // undefined.
        ASSERT_NE(c.entries[i], nullptr);
        const std::string_view text(c.entries[i]);
        // Also fatal on purpose: back() below may not be called on an empty text.
        ASSERT_FALSE(text.empty());
        // Five is the number of argument slots in text_case, and the number of values that
        // TextTest hands to the formatter.
        EXPECT_LE(values_taken(text), 5u);
        if (c.kind == shape::labels) {
            EXPECT_EQ(text.find('\n'), std::string_view::npos);
        } else if (c.kind == shape::lines) {
            EXPECT_EQ(text.back(), '\n');
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyTest, ::testing::ValuesIn(families));

// A plain TEST may reuse the name because the parameterised suite runs as Families/FamilyTest;
// this one takes no parameter.
TEST(FamilyTest, AsynchronousFaultLinesNameTheirBitFirst) {
    // The arrays have 27 and 14 entries and so different types; wrapped in spans they can stand in
    // one list.
    for (const auto& family : {std::span<const char* const>(fw::async_err_txt),
                               std::span<const char* const>(fw::afsr_ext_err_txt)}) {
        for (const char* entry : family) {
            const std::string_view text(entry);
            EXPECT_TRUE(text.starts_with("\t(") && text.find(") ") != std::string_view::npos)
                << text;
        }
    }
}

// The argument is not a row number: 201 and 269 have names although the table has 27 rows. 269 and
// 270 pin the last known value and the first unknown one, and all ones checks the far end of the
// 32-bit range.
TEST(ComponentsTest, LookupStaysInsideTheTable) {
    EXPECT_EQ(std::size(fw::scomponents), 27u);
    EXPECT_STREQ(fw::component_name(0), "CPU");
    EXPECT_STREQ(fw::component_name(201), "Expander");
    EXPECT_STREQ(fw::component_name(269), "IDE Controller");
    EXPECT_STREQ(fw::component_name(270), "Unknown");
    EXPECT_STREQ(fw::component_name(0xffffffff), "Unknown");
}

// ---- Texts printed as a report prints them.
struct text_case {
    // Slots of args that a case leaves out are zero, so a format that reads one value too many
    // prints a zero and misses the expected text.
    const char* what;
    const char* format;
    std::array<uint64_t, 5> args;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const text_case& c) { return os << c.what; }

// The formatter takes strings as 64-bit addresses in the argument slots, so the texts are named
// constants whose addresses the cases can pass.
const char* const label = "W-Cache RAM Compare Error";
const char* const transition = "Shared";
const char* const to = "Invalid";
const char* const how = "a store";

const text_case text_cases[] = {
    {"data miscompare",
     fw::standard_err_txt,
     {fw::addr_of(label), 0x40, 0x5a5a, 0x5a4a, 0x0010},
     "\tW-Cache RAM Compare Error\n\taddress  00000000.00000040\n\texpected "
     "00000000.00005a5a\n\tobserved 00000000.00005a4a\n\tXOR      00000000.00000010\n"},
    {"miscompare without an address",
     fw::standard_noaddr_err_txt,
     {fw::addr_of(label), 1, 3, 2},
     "\tW-Cache RAM Compare Error\n\texpected 00000000.00000001\n\tobserved "
     "00000000.00000003\n\tXOR      00000000.00000002\n"},
    {"configuration register, tabs between",
     fw::scorvel_config_err_txt,
     {2, 0x45, 0xff, 0xfe, 1},
     "\tNode 2 aid 69 scorvel config register error\n\texpected\t00000000.000000ff\n"
     "\tobserved\t00000000.000000fe\n\txor\t\t00000000.00000001\n"},
    {"space before the line feed",
     fw::async_err_txt[2],
     {},
     "\t(EDU) UnCorrectable ECC error from E-Cache \n"},
    {"cross-call task, four values",
     fw::xcall_err_txt[4],
     {0x43, 7, 5, 2},
     "\tWrong task acknowledged by AID 67\n\texpected 00000000.00000007\n\tobserved "
     "00000000.00000005\n\tXOR      00000000.00000002\n"},
    {"cross-call time-out",
     fw::xcall_err_txt[2],
     {1, 0x33, 0},
     "\tCPU 1 did not acknowledge cross call task 00000000.00000033 from CPU 0\n"},
    {"three strings",
     fw::mp_coherency_err_txt[1],
     {fw::addr_of(transition), fw::addr_of(to), fw::addr_of(how)},
     "Shared to Invalid transition failed with a store\n"},
    {"two secondary registers",
     fw::ostrel_plus_fast_ecc_err_txt,
     {0x80, 0x100000, 0x88, 0x2},
     "\tFast Ecache ECC Error from address 00000000.00000080. AFSR = 00000000.00100000\n"
     "Secondary AFAR 00000000.00000088, Secondary AFSR = 00000000.00000002\n"},
    {"register dump line without a space",
     fw::dcu_txt,
     {0x1f},
     "Data Cache Unit Control =00000000.0000001f\n"},
    {"passed test case",
     fw::debug_format,
     {fw::addr_of(fw::pass_tc_txt), 4},
     "Passed Testcase_4.\n"},
    {"test case by name",
     fw::standard_debug_format,
     {fw::addr_of(fw::fail_tc_txt), fw::addr_of(fw::data_string)},
     "Failed Testcase_Data.\n"},
    {"test-detail prefix", fw::tcase, {}, "    test case "},
};

// fw_test is not itself a parameterised fixture, so the parameter comes in through the separate
// interface class.
class TextTest : public fw_test, public ::testing::WithParamInterface<text_case> {};

TEST_P(TextTest, PrintsExactly) {
    const text_case& c = GetParam();
    // All five slots are passed whatever the format needs; the unused ones at the end must leave
    // no trace in the output.
    body = [&] { fw::printf(c.format, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]); };
    run_to_end();
    EXPECT_EQ(published(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Reports, TextTest, ::testing::ValuesIn(text_cases));

}  // namespace
}  // namespace fwtest
