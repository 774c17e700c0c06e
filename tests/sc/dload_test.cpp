// The download command end to end on the caged PCI board, as the SC drives it: the SC puts the
// bytes into the download buffer, asks for them at virtual 0, and finds them at the physical
// slice the processor's download window maps there.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sc/big_endian.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"

namespace {

constexpr uint64_t no_address = ~uint64_t{0};
constexpr uint64_t mbyte = 0x100000;

struct caged_board {
    std::map<unsigned, std::string> text;
    std::unique_ptr<sc::session> s;

    caged_board() {
        s = sc::boot_sim(sc::load_board(TORVEL_SOURCE_DIR "/boards/cagedpci.json"), {},
                         {[this](unsigned cpu, std::string_view t) { text[cpu].append(t); },
                          [](unsigned cpu, const std::string& problem) {
                              ADD_FAILURE() << "cpu " << cpu << ": " << problem;
                          }});
        for (auto& cpu : s->cpus()) {
            cpu.wait_ready(sc::boot_allowance);
        }
        s->drain();
        text.clear();
    }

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

// Processors 1 to 3: processor 0's slice starts at physical 0, where the image itself lies.
TEST(Download, BytesAtVirtualZeroLandInTheProcessorsSlice) {
    caged_board b;
    const uint64_t buffer = b.s->sram().address("DLDBUFR");
    for (unsigned i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint64_t source = buffer + 0x100 * i;
        b.write(source, 0x1111111111111111 * i);
        b.write(source + 8, 0xa0a0a0a0b0b0b0b0 + i);
        b.write(source + 16, 0xdead);
        // Twelve bytes: the second doubleword goes whole, the third not at all.
        const auto r = b.cpu(i).run(b.dload(source, 12));
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(r.test_rc, 1u);
        const uint64_t slice = b.cpu(i).read(sc::dcb::get_mem_1MB_slice) * mbyte;
        EXPECT_EQ(b.read(slice), 0x1111111111111111 * i);
        EXPECT_EQ(b.read(slice + 8), 0xa0a0a0a0b0b0b0b0 + i);
        EXPECT_EQ(b.read(slice + 16), 0u);
        b.s->drain();
        EXPECT_EQ(b.text[i], "");
    }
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

}  // namespace
