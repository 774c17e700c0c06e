// The memory services' own pieces: the page choice and translation words of the mapping
// commands, the exact zeroing of a range by block stores, the clear by virtual address inside
// (and outside) what the data TLB maps, the bank search over the decoding registers and the
// reset-reason history.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/block_clear.h"
#include "board/halvex.h"
#include "board/mapping.h"
#include "board/memory.h"
#include "board/reset_reason.h"
#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"

namespace fwtest {
namespace {

constexpr uint64_t absent = fw::halvex_absent;
constexpr uint64_t mb4 = 0x400000;
constexpr uint64_t kb512 = 0x80000;
constexpr uint64_t kb64 = 0x10000;
constexpr uint64_t kb8 = 0x2000;

TEST(HalvexPage, LargestPageTheLengthAndBothAlignmentsAllow) {
    struct page_case {
        const char* what;
        uint64_t length;
        uint64_t va;
        uint64_t source;
        uint64_t expect;
    };
    const page_case cases[] = {
        {"4 MB and more", 0x480000, 0, 0, mb4},
        {"the 512 KB rest of 0x480000", kb512, mb4, mb4, kb512},
        {"64 KB", 0x7ffff, 0, 0, kb64},
        {"8 KB of 0x3000", 0x3000, 0, 0, kb8},
        {"below 8 KB", 0x1000, 0, 0, 0},
        {"virtual address on a 64 KB boundary only", mb4, 0x10000, 0, kb64},
        {"source on an 8 KB boundary only", mb4, 0, 0x82000, kb8},
        {"source offset inside the page is ignored", kb512, 0, 0x80123, kb512},
        {"absent source (all ones) maps 8 KB pages", mb4, 0, absent, kb8},
        {"virtual address off every page", mb4, 0x1000, 0, 0},
    };
    for (const page_case& c : cases) {
        EXPECT_EQ(fw::halvex_page(c.length, c.va, c.source), c.expect) << c.what;
    }
}

TEST(HalvexTte, FlagsSetTheirBits) {
    struct tte_case {
        uint64_t flags;
        uint64_t bits;
    };
    const tte_case cases[] = {
        {0x004, uint64_t{1} << 47},
        {0x010, 0x02},
        {0x020, 0x08},
        {0x040, 0x04},
        {0x080, 0x01},
        {0x100, 0x20},
        {0x200, 0x10},
        {0x400, 0x40},
        {0x003, 0},
        {0x1000, 0},
        {0x8000, 0},
    };
    const uint64_t base = 0x8000000000000000 | 0x12340000;
    for (const tte_case& c : cases) {
        EXPECT_EQ(fw::halvex_tte(0x12340000, kb8, c.flags), base | c.bits) << std::hex << c.flags;
    }
}

TEST(HalvexTte, PageSizeCodesAndPhysicalPage) {
    EXPECT_EQ(fw::halvex_tte(0x7fffffffffff, kb8, 0), 0x800007ffffffe000u);
    EXPECT_EQ(fw::halvex_tte(0x400000, kb64, 0), 0xa000000000400000u);
    EXPECT_EQ(fw::halvex_tte(0x400000, kb512, 0), 0xc000000000400000u);
    EXPECT_EQ(fw::halvex_tte(0x400000, mb4, 0x13), 0xe000000000400002u);
}

TEST(HalvexTag, PageOfTheAddressAndTheGlobalBit) {
    EXPECT_EQ(fw::halvex_tag(0x12345fff, 0), 0x12344000u);
    EXPECT_EQ(fw::halvex_tag(0x12345fff, 0x80), 0x8000000012344000u);
}

TEST(RangeBelow, EndsAndWrapAround) {
    EXPECT_TRUE(fw::range_below(0, 0x100, 0x100));
    EXPECT_FALSE(fw::range_below(1, 0x100, 0x100));
    EXPECT_TRUE(fw::range_below(0x100, 0, 0x100));
    EXPECT_FALSE(fw::range_below(0x10, ~uint64_t{0}, 0x100));  // address + length wraps
    EXPECT_FALSE(fw::range_below(~uint64_t{0} - 4, 8, ~uint64_t{0}));
}

TEST(PieceSize, AlignmentThenRemainingCount) {
    struct piece_case {
        uint64_t addr;
        uint64_t remaining;
        uint64_t expect;
    };
    // The head of a clear at ...39 of 0x47 bytes: a byte, a halfword, a word.
    const piece_case cases[] = {
        {0x39, 0x47, 1}, {0x3a, 0x46, 2}, {0x3c, 0x44, 4}, {0x08, 0x100, 8},
        {0x40, 7, 4},    {0x44, 3, 2},    {0x46, 1, 1},    {0x40, 0x1000, 8},
    };
    for (const piece_case& c : cases) {
        EXPECT_EQ(fw::piece_size(c.addr, c.remaining), c.expect)
            << std::hex << c.addr << " " << c.remaining;
    }
}

class MemoryServicesTest : public fw_test {
protected:
    static constexpr uint64_t region = 0x200000;
    static constexpr size_t region_bytes = 0x400;

    void fill_region() { write(region, std::vector<uint8_t>(region_bytes, 0xaa)); }
    // Offsets of the region that are zero.
    std::vector<uint64_t> zero_offsets() {
        std::vector<uint64_t> out;
        const std::vector<uint8_t> bytes = read(region, region_bytes);
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == 0) {
                out.push_back(i);
            }
        }
        return out;
    }
    static std::vector<uint64_t> span(uint64_t from, uint64_t len) {
        std::vector<uint64_t> out;
        for (uint64_t i = 0; i < len; ++i) {
            out.push_back(from + i);
        }
        return out;
    }
    void set_tp(uint32_t off, uint64_t value) { write_be(dcb_addr + off, 8, value); }
};

// Every byte of the range is zeroed and no byte next to it, whatever the range's alignment and
// length: the pieces around the blocks never run past the end.
TEST_F(MemoryServicesTest, BlockClearZeroesExactlyTheRange) {
    struct clear_case {
        uint64_t offset;
        uint64_t len;
    };
    const clear_case cases[] = {
        {0x39, 0x47}, {0x40, 0x40}, {0x08, 0x100}, {0x41, 3}, {0x7f, 0x102}, {0x100, 0x3f},
    };
    for (const clear_case& c : cases) {
        for (const fw::store_path path :
             {fw::store_path::physical_addr, fw::store_path::virtual_addr}) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << c.offset << " " << c.len << " " << static_cast<int>(path));
            use_board(0x14, 1);
            fill_region();
            body = [&] {
                fw::zero_block_bank();
                fw::block_clear(region + c.offset, c.len, path);
            };
            run_to_end();
            EXPECT_EQ(zero_offsets(), span(c.offset, c.len));
        }
    }
}

// The clear by virtual address writes through the translation the allocate command loaded, and
// refuses a range that runs past it.
TEST_F(MemoryServicesTest, ClearByVirtualAddressStaysInsideTheMapping) {
    constexpr uint64_t va = 0x40000000;
    fill_region();
    set_tp(fw::dcb_off::tp1, absent);
    set_tp(fw::dcb_off::tp2, va);
    set_tp(fw::dcb_off::tp3, region);
    set_tp(fw::dcb_off::tp4, kb8);
    set_tp(fw::dcb_off::tp5, 0x12);  // data TLB, writable
    std::vector<uint32_t> rc;
    body = [&] {
        rc.push_back(fw::halvex_alloc_mem());
        rc.push_back(fw::halvex_bzero_mem(va + 0x10, absent, 0x70));
        rc.push_back(fw::halvex_bzero_mem(va + kb8 - 0x10, absent, 0x20));
    };
    run_to_end();
    EXPECT_EQ(rc, (std::vector<uint32_t>{1, 1, 2}));
    EXPECT_EQ(zero_offsets(), span(0x10, 0x70));
    EXPECT_EQ(published(),
              "halvex_bzero_mem(): VA: 0x00000000.40000010  Length: 112 bytes\n"
              "halvex_bzero_mem(): VA: 0x00000000.40001ff0  Length: 32 bytes\n"
              "halvex_bzero_mem(): VA range 0x00000000.40001ff0 length 0x00000000.00000020 is "
              "not mapped\n");
}

TEST_F(MemoryServicesTest, BzeroRefusesWhatNoCountOrAddressAllows) {
    std::vector<uint32_t> rc;
    body = [&] {
        rc.push_back(fw::halvex_bzero_mem(absent, region, 0));
        rc.push_back(fw::halvex_bzero_mem(absent, region, -8));
        rc.push_back(fw::halvex_bzero_mem(absent, absent, 8));
        rc.push_back(fw::halvex_bzero_mem(absent, (uint64_t{1} << 43) - 8, 0x10));
    };
    run_to_end();
    EXPECT_EQ(rc, (std::vector<uint32_t>{2, 2, 2, 2}));
    EXPECT_EQ(published(),
              "halvex_bzero_mem(): NULL length\n"
              "halvex_bzero_mem(): Invalid length -8\n"
              "halvex_bzero_mem(): No valid address\n"
              "halvex_bzero_mem(): PA: 0x000007ff.fffffff8  Length: 16 bytes\n"
              "halvex_bzero_mem(): Invalid PA range 0x000007ff.fffffff8 length "
              "0x00000000.00000010\n");
}

// The search reads the caller's own decoding registers: a range inside a valid bank gives its
// start, one past the bank's end or in no bank gives 0.
TEST_F(MemoryServicesTest, GetMemFindsTheBankThatHoldsTheRange) {
    // Bank 1: base 128 MB, size 64 MB; bank 0 not valid.
    const uint64_t decode = uint64_t{1} << 63 | uint64_t{2} << 20;
    std::vector<uint64_t> got;
    body = [&] {
        fw::stxa(0x18, fw::asi::mem_controller, decode);
        got.push_back(fw::halvex_get_mem(0, 0x8000000, 0x1000000, 0x1000));
        got.push_back(fw::halvex_get_mem(0, 0xbfff000, 0x2000, 0x1000));
        got.push_back(fw::halvex_get_mem(0, 0x8000000, 0x1000000, 0));
    };
    run_to_end();
    EXPECT_EQ(got, (std::vector<uint64_t>{0x8000000, 0, 0}));
    const std::string bank =
        "halvex_get_mem(): mem_addr 0x00000000.08000000 mem_end 0x00000000.0bffffff mem_size "
        "0x00000000.04000000\n";
    EXPECT_EQ(published(),
              bank + bank + "halvex_get_mem(): Unknown Affinity flag 0x00000000.00000000\n");
}

// A download from the buffer (SA absent) finds the buffer under its tag in the board-local
// directory; without the tag nothing is copied and the command fails with the lookup's line.
TEST_F(MemoryServicesTest, DownloadFromTheBufferNeedsItsTag) {
    struct buffer_case {
        const char* name;
        std::vector<tag> directory;
        uint32_t result;
        const char* output;
    };
    const buffer_case cases[] = {
        {"buffer", {{"DLDBUFR", 0x1000, 0x8000}}, 1, ""},
        {"no_buffer_tag",
         {{"OTHERAR", 0x1000, 0x8000}},
         2,
         "halvex_dload(): sram_lookup for key DLDBUFR failed\n"},
        {"empty_directory", {}, 2, "halvex_dload(): sram_lookup for key DLDBUFR failed\n"},
    };
    for (const buffer_case& c : cases) {
        SCOPED_TRACE(c.name);
        use_board(0x14, 1);
        fill_region();
        write_directory(c.directory, 0);
        write_be(sram + 0x8000, 8, 0x0123456789abcdef);
        set_tp(fw::dcb_off::tp1, absent);
        set_tp(fw::dcb_off::tp2, absent);
        set_tp(fw::dcb_off::tp3, region);
        set_tp(fw::dcb_off::tp4, 8);
        uint32_t rc = 0;
        body = [&] { rc = fw::halvex_dload(); };
        run_to_end();
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(published(), c.output);
        EXPECT_EQ(read_be(region, 8), c.result == 1 ? 0x0123456789abcdefu : 0xaaaaaaaaaaaaaaaau);
    }
}

TEST_F(MemoryServicesTest, ResetReasonHistoryTakesTheNewestInTheLowByte) {
    fw::reset_reason[0] = 0x1234;
    body = [] {
        fw::reset_reset_reason();
        fw::reset_reset_reason();
    };
    run_to_end();
    EXPECT_EQ(fw::reset_reason[0], 0x1234ffffu);
    use_board(0x14, 1);  // the next board starts with no history
    EXPECT_EQ(fw::reset_reason[0], 0u);
}

}  // namespace
}  // namespace fwtest
