// The download command end to end, as the SC drives it. On the caged PCI board the SC puts the
// bytes into the download buffer, asks for them at virtual 0, and finds them at the physical
// slice the processor's download window maps there. On the expander board it downloads a whole
// image into each processor's share of its memory controller's bank and enters it there with
// a jump or a memory call; the refusals leave the memory alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sc/big_endian.h"
#include "sc/dcb.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"

#include "tests/sc/booted_board.h"

namespace {

constexpr uint64_t no_address = ~uint64_t{0};
constexpr uint64_t mbyte = 0x100000;

struct caged_board : booted_board {
    caged_board() : booted_board(TORVEL_SOURCE_DIR "/boards/cagedpci.json") {}

    sc::dcb_channel& cpu(unsigned i) { return s->cpu(i); }
    sc::command dload(uint64_t source, uint64_t length) {
        sc::command c;
        c.code = sc::DCB_DLOAD;
        c.tp = {source, 0, no_address, length, std::nullopt, std::nullopt};
        return c;
    }
    uint64_t read(uint64_t phys) { return sc::read_be(s->port(), phys, 8); }
    void write(uint64_t phys, uint64_t value) {
        std::vector<uint8_t> bytes(8);
        sc::store_be(bytes.data(), 8, value);
        s->port().write(phys, bytes.data(), bytes.size());
    }
};

// Every processor's, processor 0's past the image at physical 0 (its slice starts at 4 MB).
TEST(Download, BytesAtVirtualZeroLandInTheProcessorsSlice) {
    caged_board b;
    const uint64_t buffer = b.s->sram().address("DLDBUFR");
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint64_t source = buffer + 0x100 * i;
        b.write(source, 0x1111111111111111 * (i + 1));
        b.write(source + 8, 0xa0a0a0a0b0b0b0b0 + i);
        b.write(source + 16, 0xdead);
        // Twelve bytes: the second doubleword goes whole, the third not at all.
        const auto r = b.cpu(i).run(b.dload(source, 12));
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 1u);
        const uint64_t slice = b.cpu(i).read(sc::dcb::get_mem_1MB_slice) * mbyte;
        EXPECT_EQ(b.read(slice), 0x1111111111111111 * (i + 1));
        EXPECT_EQ(b.read(slice + 8), 0xa0a0a0a0b0b0b0b0 + i);
        EXPECT_EQ(b.read(slice + 16), 0u);
        b.s->drain();
        EXPECT_EQ(b.text[i], "");
    }
}

// Ranges that would write past the 4 MB window at virtual 0, or past the end of the address
// space, are refused before anything is mapped or copied.
TEST(Download, RangesPastTheWindowAreRefused) {
    struct range_case {
        uint64_t vdst;
        uint64_t pdst;
        uint64_t length;
        const char* text;
    };
    const range_case cases[] = {
        {0, no_address, 0x400001,
         "dload: 00000000.00400001 bytes at virtual 00000000.00000000 run past the download "
         "window\n"},
        {0x3ffff8, no_address, 9,
         "dload: 00000000.00000009 bytes at virtual 00000000.003ffff8 run past the download "
         "window\n"},
        {0x400008, no_address, 8,
         "dload: 00000000.00000008 bytes at virtual 00000000.00400008 run past the download "
         "window\n"},
        {no_address, 0xfffffffffffffff0, 0x18,
         "dload: 00000000.00000018 bytes at physical ffffffff.fffffff0 wrap round\n"},
        {0, no_address, no_address, "dload: invalid length ffffffff.ffffffff\n"},
    };
    caged_board b;
    const uint64_t buffer = b.s->sram().address("DLDBUFR");
    b.write(buffer, 0x77);
    sc::dcb_channel& cpu = b.cpu(2);
    const uint64_t slice = cpu.read(sc::dcb::get_mem_1MB_slice) * mbyte;
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.text);
        sc::command d = b.dload(buffer, c.length);
        d.tp[1] = c.vdst;
        d.tp[2] = c.pdst;
        const auto r = cpu.run(d);
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 2u);
        EXPECT_EQ(b.read(slice), 0u);
        b.s->drain();
        EXPECT_EQ(b.text[2], c.text);
        b.text[2].clear();
    }
    // The last doubleword of the window is still reachable.
    sc::command last = b.dload(buffer, 8);
    last.tp[1] = 0x3ffff8;
    EXPECT_EQ(cpu.run(last).test_rc, 1u);
    EXPECT_EQ(b.read(slice + 0x3ffff8), 0x77u);
}

// A slice smaller than the 4 MB window: nothing is mapped or copied, and the command fails with
// the memory warning.
TEST(Download, SliceSmallerThanTheWindowFails) {
    caged_board b;
    const uint64_t buffer = b.s->sram().address("DLDBUFR");
    b.write(buffer, 0x77);
    sc::dcb_channel& cpu = b.cpu(2);
    cpu.write(sc::dcb::get_mem_mbytes, 3);
    const uint64_t slice = cpu.read(sc::dcb::get_mem_1MB_slice) * mbyte;
    const auto r = cpu.run(b.dload(buffer, 8));
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.test_rc, 2u);
    EXPECT_EQ(b.read(slice), 0u);
    b.s->drain();
    EXPECT_EQ(b.text[2], "\tWARNING :Memory is not available in this board. Skipping test.\n");
}

// ---- The expander board: the image in each processor's own memory.

constexpr uint64_t entry_offset = 0x20;
constexpr uint64_t buffer_size = 0x40000;  // "DLDBUFR"

sc::boot_options verbose() {
    sc::boot_options o;
    o.settings.verbosity_level = 0x10;
    return o;
}

struct exp_board : booted_board {
    std::vector<uint8_t> image = *simport::host_image_bytes("torvel_exp");

    exp_board() : booted_board(TORVEL_SOURCE_DIR "/boards/exp.json", verbose()) {}

    sc::command dload(uint64_t source, uint64_t pdst, uint64_t length) {
        sc::command c;
        c.code = sc::DCB_DLOAD;
        c.tp = {source, no_address, pdst, length, std::nullopt, std::nullopt};
        return c;
    }
    // The image through the download buffer, a buffer at a time, to offset 0 of the
    // processor's memory; every piece must be copied.
    void download_image(unsigned cpu) {
        const uint64_t buffer = s->sram().address("DLDBUFR");
        for (uint64_t at = 0; at < image.size(); at += buffer_size) {
            const uint64_t n = std::min<uint64_t>(buffer_size, image.size() - at);
            s->port().write(buffer, image.data() + at, n);
            const auto r = s->cpu(cpu).run(dload(buffer, at, n));
            ASSERT_EQ(r.ack, 1);
            ASSERT_EQ(r.test_rc, 1u) << "piece at " << at;
        }
    }
    std::vector<uint8_t> read(uint64_t phys, size_t n) {
        std::vector<uint8_t> bytes(n);
        s->port().read(phys, bytes.data(), n);
        return bytes;
    }
};

// Where the physical download lands: get_mem's share of the processor's own bank, one of eight
// of 32 MB, share 2 × port + core. The image itself lies below 64 MB, in no bank.
struct exp_cpu {
    unsigned index;
    uint64_t memory;
};
constexpr exp_cpu exp_cpus[] = {
    {0, 0x4000000},                   // 0x0a8: chip 0's bank at 64 MB, share 0
    {1, 0x14000000 + 2 * 0x2000000},  // 0x0a9: chip 1's bank at 320 MB, share 2
    {2, 0x4000000 + 1 * 0x2000000},   // 0x2a8: second core of chip 0, share 1
    {3, 0x14000000 + 3 * 0x2000000},  // 0x2a9: share 3
};

struct entry_case {
    const char* name;
    uint8_t code;  // jump or memory call
};

class EnterDownloadedImage : public testing::TestWithParam<entry_case> {};

// Every processor gets the whole image into its own memory and enters it at its start point,
// where it starts over and polls again.
TEST_P(EnterDownloadedImage, EveryProcessorRestartsInItsOwnCopy) {
    exp_board b;
    for (const exp_cpu& c : exp_cpus) {
        SCOPED_TRACE(c.index);
        b.download_image(c.index);
        ASSERT_EQ(b.read(c.memory, b.image.size()), b.image);
        sc::command enter;
        enter.code = GetParam().code;
        enter.tp[0] = c.memory + entry_offset;
        ASSERT_EQ(b.s->cpu(c.index).issue(enter), 1);
        b.s->cpu(c.index).wait_ready(sc::boot_allowance);
        const auto r = b.s->cpu(c.index).run(sc::command{});
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 1u);
        EXPECT_TRUE(b.s->port().cpu_running(c.index));
    }
    b.s->drain();
    // The image's own memory is untouched by the downloads.
    EXPECT_EQ(b.read(0, b.image.size()), b.image);
}

INSTANTIATE_TEST_SUITE_P(Entries, EnterDownloadedImage,
                         testing::Values(entry_case{"jump", sc::DCB_JP_MEM},
                                         entry_case{"memory_call", sc::DCB_MEM_CALL}),
                         [](const testing::TestParamInfo<entry_case>& i) {
                             return std::string(i.param.name);
                         });

// A jump into the copy where no entry point lies: the instruction-access trap unwinds to the
// command, which ends with 2, and the processor goes on polling.
TEST(EnterDownloadedImage, AddressWithoutEntryPointEndsWithTwo) {
    exp_board b;
    b.download_image(1);
    sc::command jump;
    jump.code = sc::DCB_JP_MEM;
    jump.tp[0] = exp_cpus[1].memory + entry_offset + 4;
    const sc::command_result r = b.s->cpu(1).run(jump);
    EXPECT_EQ(r.ack, 1);
    EXPECT_EQ(r.test_rc, 2u);
    EXPECT_TRUE(b.s->port().cpu_running(1));
    EXPECT_EQ(b.s->cpu(1).run(sc::command{}).test_rc, 1u);
}

struct refusal_case {
    const char* name;
    uint64_t source;  // from the download buffer's base
    uint64_t pdst;
    uint64_t length;
    const char* text;  // how the console output starts
};

class DownloadRefusal : public testing::TestWithParam<refusal_case> {};

// A download the processor cannot carry out ends with 2, writes nothing and leaves the processor
// polling, on every processor.
TEST_P(DownloadRefusal, NothingIsWritten) {
    const refusal_case& c = GetParam();
    exp_board b;
    const uint64_t buffer = b.s->sram().address("DLDBUFR");
    std::vector<uint8_t> marker(8, 0x5a);
    b.s->port().write(buffer, marker.data(), marker.size());
    for (const exp_cpu& cpu : exp_cpus) {
        SCOPED_TRACE(cpu.index);
        const auto r = b.s->cpu(cpu.index).run(b.dload(buffer + c.source, c.pdst, c.length));
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 2u);
        EXPECT_EQ(b.read(cpu.memory + c.pdst, 8), std::vector<uint8_t>(8, 0));
        b.s->drain();
        EXPECT_EQ(b.text[cpu.index].rfind(c.text, 0), 0u) << b.text[cpu.index];
        EXPECT_EQ(b.s->cpu(cpu.index).run(sc::command{}).test_rc, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRefusal,
    testing::Values(
        // One byte more than the processor's 32 MB share holds: get_mem has no memory for it.
        refusal_case{"length_past_the_share", 0, 0, 0x2000001,
                     "\tWARNING :Memory is not available in this board. Skipping test.\n"},
        refusal_case{"offset_past_the_share", 0, 0x2000000, 8,
                     "\tWARNING :Memory is not available in this board. Skipping test.\n"},
        // The SRAM ends 0x40000 past the buffer's base; nothing answers there, the first read
        // traps as a data access error, is reported (the access-error report opens with the
        // data-cache-unit control), and the command ends before any store.
        refusal_case{"source_outside_the_sram", buffer_size, 0, 8, "DCU = "}),
    [](const testing::TestParamInfo<refusal_case>& i) { return std::string(i.param.name); });

}  // namespace
