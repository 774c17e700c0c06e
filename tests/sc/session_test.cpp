// Booting a board through a port: what the processors find when they start, and console
// output that keeps flowing while the SC waits.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_port.h"
#include "sc/session.h"

namespace {

using testing::ElementsAre;

sc::board_desc tandrel_board() {
    sc::board_desc b;
    b.name = "caged";
    b.image = "torvel_cagedpci";
    b.platform = 3;
    b.node = 4;
    b.processors = {{2, 0x18, 0x08c}, {0, 0x18, 0x088}, {1, 0x18, 0x089}, {3, 0x18, 0x08d}};
    b.memory = {{0x40000000, 256u << 20}};
    return b;
}

struct booted {
    sc_test::fake_port* port = nullptr;
    std::string text;
    std::unique_ptr<sc::session> s;

    explicit booted(const sc::board_desc& b, const sc::boot_options& o = {}) {
        auto p = std::make_unique<sc_test::fake_port>();
        port = p.get();
        s = std::make_unique<sc::session>(
            b, std::move(p), o,
            sc::console_listener{[this](unsigned cpu, std::string_view t) {
                                     text += "[" + std::to_string(cpu) + "]";
                                     text.append(t);
                                 },
                                 [](unsigned, const std::string&) {}});
    }
};

TEST(Boot, SramThenImageThenEveryProcessorAtItsEntry) {
    booted b(tandrel_board());
    EXPECT_THAT(b.port->events, ElementsAre("place torvel_cagedpci at 0", "start 0 at 32",
                                            "start 1 at 32", "start 2 at 32", "start 3 at 32"));
    const auto& sram = b.s->sram();
    std::vector<uint8_t> got(sc::sram_size);
    b.port->read(sc::sram_base, got.data(), got.size());
    for (const auto& a : sram.areas) {
        if (a.key.find("DCB") == std::string::npos) {
            EXPECT_TRUE(std::equal(got.begin() + a.offset, got.begin() + a.offset + a.size,
                                   sram.bytes.begin() + a.offset))
                << a.key;
        }
    }
}

TEST(Boot, ControlBlocksCarryTheBoardsSettings) {
    sc::boot_options o;
    o.settings.diag_level = 0x40;
    booted b(tandrel_board(), o);
    const uint16_t aids[] = {0x088, 0x089, 0x08c, 0x08d};
    for (unsigned i = 0; i < 4; ++i) {
        auto& cpu = b.s->cpu(i);
        EXPECT_EQ(cpu.address(), b.s->sram().address(sc::cpu_area_key(sc::cpu_area::dcb, i)));
        EXPECT_EQ(cpu.read(sc::dcb::platform), 3u);
        EXPECT_EQ(cpu.read(sc::dcb::aid), aids[i]);
        EXPECT_EQ(cpu.read(sc::dcb::testee_aid), aids[i]);
        EXPECT_EQ(cpu.read(sc::dcb::diag_level), 0x40u);
        // Each processor gets its quarter of the board's 256 MB at 1 GB.
        EXPECT_EQ(cpu.read(sc::dcb::get_mem_1MB_slice), 1024u + 64 * i);
        EXPECT_EQ(cpu.read(sc::dcb::get_mem_mbytes), 64u);
    }
    EXPECT_THROW(b.s->cpu(4), std::out_of_range);
}

// On platform 3 the slices share the first memory range; the image the SC places at physical 0
// keeps its 4 MB units (what a download window maps) out of them. A board's 256 MB with four
// processors: 64 MB each, processor 0's slice starting past the kept units when they lie under
// it, shorter by as much.
struct slice_case {
    const char* name;
    uint64_t memory_base;
    uint64_t image_end;
    uint32_t slices[4];  // processor 0 ... 3, in MB
    uint32_t mbytes[4];
};

class PlatformSlices : public testing::TestWithParam<slice_case> {};

TEST_P(PlatformSlices, EachProcessorGetsItsShareOutsideTheImage) {
    sc::board_desc b = tandrel_board();
    b.memory = {{GetParam().memory_base, 256u << 20}};
    for (const sc::processor_desc& p : b.processors) {
        const sc::run_settings s = sc::settings_for(b, p, {}, GetParam().image_end);
        EXPECT_EQ(s.mem_slice, GetParam().slices[p.index]) << p.index;
        EXPECT_EQ(s.mem_mbytes, GetParam().mbytes[p.index]) << p.index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boot, PlatformSlices,
    testing::Values(
        slice_case{"no_image", 0, 0, {0, 64, 128, 192}, {64, 64, 64, 64}},
        // An image of a few pages keeps the first 4 MB.
        slice_case{"small_image", 0, 0x9ae5, {4, 64, 128, 192}, {60, 64, 64, 64}},
        slice_case{"image_of_four_megabytes", 0, 0x400000, {4, 64, 128, 192}, {60, 64, 64, 64}},
        // One byte more keeps 8 MB.
        slice_case{"image_past_four_megabytes", 0, 0x400001, {8, 64, 128, 192}, {56, 64, 64, 64}},
        // A range above the image gives up nothing: 64 MB each from 1 GB.
        slice_case{"range_above_the_image",
                   0x40000000,
                   0x9ae5,
                   {1024, 1088, 1152, 1216},
                   {64, 64, 64, 64}}),
    [](const testing::TestParamInfo<slice_case>& i) { return std::string(i.param.name); });

// Booted with the caged image at 0 in the board's only range: processor 0's slice starts past
// the image, so the test memory the firmware takes from it never overwrites the records.
TEST(Boot, PlatformSlicesLeaveThePlacedImageAlone) {
    sc::board_desc b = tandrel_board();
    b.memory = {{0, 256u << 20}};
    booted s(b);
    EXPECT_EQ(s.s->cpu(0).read(sc::dcb::get_mem_1MB_slice), 4u);
    EXPECT_EQ(s.s->cpu(0).read(sc::dcb::get_mem_mbytes), 60u);
    for (unsigned i = 1; i < 4; ++i) {
        EXPECT_EQ(s.s->cpu(i).read(sc::dcb::get_mem_1MB_slice), 64u * i) << i;
        EXPECT_EQ(s.s->cpu(i).read(sc::dcb::get_mem_mbytes), 64u) << i;
    }
}

// The SC reads the image back after placing it: a port that does not keep it (this one keeps
// nothing) fails the boot as a fault of the board, naming the first byte.
TEST(Boot, ImageThatDoesNotReadBackIsABoardFailure) {
    sc::boot_options o;
    o.image_bytes = std::vector<uint8_t>(0x20000, 0);
    (*o.image_bytes)[0x12345] = 0x5a;
    (*o.image_bytes)[0x1fffe] = 0x01;
    try {
        sc::session s(tandrel_board(), std::make_unique<sc_test::fake_port>(), o, {});
        FAIL() << "booted";
    } catch (const sc::board_failure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "the image torvel_cagedpci placed at 0x0 reads back wrong: at 0x12345 the SC "
                  "wrote 0x5a and reads 0x00 (2 byte(s) of 0x20000 differ)");
    }
}

// A processor that prints more than its ring holds before it reaches its command loop only
// gets there if the SC drains the ring while it waits.
TEST(Boot, ConsoleIsDrainedWhileWaitingForTheCommandLoop) {
    sc::board_desc board = tandrel_board();
    board.processors.resize(1);  // processor 2 alone
    booted b(board);
    auto& port = *b.port;
    const sc::sram_area* con = b.s->sram().find("P0C1CON");
    const uint64_t rec = sc::sram_base + con->offset;
    const uint64_t dcb = b.s->cpu(2).address();

    std::string banner;
    while (banner.size() < 3 * con->size) {
        banner += "torvel expander banner line " + std::to_string(banner.size()) + "\n";
    }
    size_t sent = 0;
    uint64_t beat = 0;
    port.on_pass = [&] {
        const uint32_t base = static_cast<uint32_t>(port.get(rec + 0x1c, 4));
        const uint32_t limit = static_cast<uint32_t>(port.get(rec + 0x20, 4));
        uint32_t wr = static_cast<uint32_t>(port.get(rec + 0x28, 4));
        for (int n = 0; n < 2000 && sent < banner.size(); ++n) {
            const uint32_t next = base + (wr + 1 - base) % (limit - base);
            if (next == port.get(rec + 0x24, 4)) {
                break;  // full: the firmware stalls until the SC reads
            }
            port.byte(rec + wr) = static_cast<uint8_t>(banner[sent++]);
            wr = next;
        }
        port.put(rec + 0x28, 4, wr);
        if (sent == banner.size()) {
            port.put(dcb + 0x05, 1, 1);
            port.put(dcb + 0x38, 8, ++beat);
        }
    };
    b.s->cpu(2).wait_ready(sc::boot_allowance);
    b.s->drain();
    std::string got = b.text;
    for (size_t pos = 0; (pos = got.find("[2]")) != std::string::npos;) {
        got.erase(pos, 3);
    }
    EXPECT_EQ(got, banner);
}

}  // namespace
