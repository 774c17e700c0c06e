// The console ring as the SC sees it: wrap-around, publication, a reader that stops or lags,
// draining with a time-out, and headers the firmware must refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/host_memory.h"
#include "testfw/console.h"
#include "testfw/printf.h"

namespace fwtest {
namespace {

using ConsoleTest = fw_test;

// Called just inside test bodies, so both readings of an interval come from the processor that
// runs the flush.
uint64_t stick() { return fw::rd_asr(fw::asr::stick); }

TEST_F(ConsoleTest, CharactersWrapAtTheRingLimitAndAppearOnlyWhenPublished) {
    // The four offsets are base, limit, reader and writer. The limit is exclusive: this ring
    // covers 0x40 to 0x4f, so from 0x4e two characters fit before the third wraps to 0x40 and
    // leaves the next position at 0x41.
    set_console({0x40, 0x50, 0x4e, 0x4e});
    uint32_t forward = 0;
    uint32_t before = 0;
    uint32_t after = 0;
    body = [&] {
        // The private write pointer has to be set up before the first character, which must land
        // at the header's write offset, 0x4e.
        fw::init_forward_wrptr();
        for (char c : std::string("xyz")) {
            fw::con_putchar_dup(static_cast<uint8_t>(c));
        }
        forward = fw::forward_wrptr[0];
        before = fw::get_writeptr();
        // Holds the body between storing the characters and publishing them, so that both states
        // can be examined from outside.
        checkpoint(1);
        fw::set_writeptr();
        after = fw::get_writeptr();
    };
    run_to_checkpoint(1);
    EXPECT_EQ(forward, 0x41u);
    EXPECT_EQ(before, 0x4eu);
    // The header still shows the old offset although the three bytes checked next are already in
    // the ring.
    EXPECT_EQ(console().wrptr, 0x4eu);
    EXPECT_EQ(read(console_addr + 0x4e, 2), (std::vector<uint8_t>{'x', 'y'}));
    EXPECT_EQ(read(console_addr + 0x40, 1), (std::vector<uint8_t>{'z'}));
    // The body waits at the checkpoint until this call, so it must come before run_to_end.
    release(1);
    run_to_end();
    EXPECT_EQ(after, 0x41u);
    EXPECT_EQ(console().wrptr, 0x41u);
    EXPECT_EQ(drain(), "xyz");
}

TEST_F(ConsoleTest, RingEdgesAreTheHeaderEndAndTheAreaSize) {
    // With the area cut to 0x100 the ring takes the lowest base and the highest limit that are
    // accepted; BadConsoleTest covers the values one step beyond each. The characters a and b fill
    // 0xfe and 0xff, and c wraps to the base.
    con_size = 0x100;
    set_console({fw::con_off::header_end, 0x100, 0xfe, 0xfe});
    body = [] { fw::printf("abc"); };
    run_to_end();
    EXPECT_EQ(read(console_addr + 0xfe, 2), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(read(console_addr + fw::con_off::header_end, 1), (std::vector<uint8_t>{'c'}));
    EXPECT_EQ(console().wrptr, fw::con_off::header_end + 1);
}

TEST_F(ConsoleTest, StoppedReaderMakesPrintfWaitUntilItFreesRoom) {
    // Ten unread bytes in a ring of sixteen: five are free, the message needs eight.
    set_console({0x40, 0x50, 0x40, 0x4a});
    write(console_addr + 0x40, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    body = [] { fw::printf("abcdefgh"); };
    start();
    // Long enough for the writer to fill the free room and then sit waiting; nobody reads
    // meanwhile.
    pass(1000000);
    ASSERT_TRUE(running());
    EXPECT_EQ(console().wrptr, 0x4au) << "part of a call became visible";
    // Five letters fill 0x4a to 0x4e. Position 0x4f stays free, because a full ring with equal
    // offsets would look empty.
    EXPECT_EQ(read(console_addr + 0x4a, 5), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(drain(), "0123456789");
    run_to_end();
    // Eight characters from 0x4a lead to 0x52, which is 0x42 after the wrap by sixteen.
    EXPECT_EQ(console().wrptr, 0x42u);
    EXPECT_EQ(drain(), "abcdefgh");
}

TEST_F(ConsoleTest, CallLongerThanTheRingIsDeliveredWhileTheReaderKeepsUp) {
    set_console({0x40, 0x50, 0x40, 0x40});
    const std::string message = "a message far longer than the sixteen-byte ring";
    // Makes the host string, with its closing zero byte, readable for the firmware. It has to
    // outlive the run, so it is declared outside the body.
    const sim::host_range readable(message.c_str(), message.size() + 1, false);
    body = [&] {
        fw::printf("%s", fw::addr_of(message.c_str()));
        // A second call shows that the pointers are still right after a message that went round
        // the ring several times.
        fw::printf("!");
    };
    start();
    std::string text;
    // The cap on turns keeps a stuck writer from looping here for ever.
    for (int turn = 0; turn < 10000 && running(); ++turn) {
        pass(500);
        text += drain();
    }
    run_to_end();
    // Collects what was published after the last drain in the loop.
    text += drain();
    EXPECT_EQ(text, message + "!");
}

TEST_F(ConsoleTest, CallsThatFitAppearWhole) {
    // This ring holds 31 unread bytes, so two messages of 12 fit and the third has to wait for the
    // reader.
    set_console({0x40, 0x60, 0x40, 0x40});
    // The messages must have equal lengths, since the check below divides each chunk by the length
    // of the first, and must hold no '%', since each is passed as the format itself.
    const std::vector<std::string> messages = {"message one\n", "message two\n", "message six\n",
                                               "message ten\n"};
    // The ranges are kept here until the run is over; held by pointer, they stay put when the
    // vector grows.
    std::vector<std::unique_ptr<sim::host_range>> readable;
    for (const std::string& m : messages) {
        readable.push_back(std::make_unique<sim::host_range>(m.c_str(), m.size() + 1, false));
    }
    body = [&] {
        for (const std::string& m : messages) {
            fw::printf(m.c_str());
        }
    };
    start();
    std::vector<std::string> chunks;
    for (int turn = 0; turn < 10000 && running(); ++turn) {
        // Short steps let the reader look in the middle of a call as well as between calls.
        pass(100);
        if (std::string c = drain(); !c.empty()) {
            chunks.push_back(c);
        }
    }
    run_to_end();
    if (std::string c = drain(); !c.empty()) {
        chunks.push_back(c);
    }
    std::string all;
    for (const std::string& c : chunks) {
        // Draining may catch one or more whole messages, so 12 or 24 bytes pass, while 17 would
        // leave a remainder of 5.
        EXPECT_EQ(c.size() % messages[0].size(), 0u) << "a chunk ends inside a message: " << c;
        all += c;
    }
    EXPECT_EQ(all, messages[0] + messages[1] + messages[2] + messages[3]);
}

TEST_F(ConsoleTest, FlushTimesOutWhenTheReaderStopped) {
    // Four bytes are unread and nothing drains them, so the flush can end just by its own time
    // limit.
    set_console({0x40, 0x50, 0x40, 0x44});
    uint64_t result = 0;
    uint64_t elapsed = 0;
    body = [&] {
        const uint64_t t0 = stick();
        result = fw::con_putchar_flush(2);
        elapsed = stick() - t0;
    };
    run_to_end();
    EXPECT_EQ(result, fw::flush_timed_out);
    EXPECT_GT(elapsed, 2 * fw::flush_stick_unit);
}

TEST_F(ConsoleTest, FlushReturnsTheUnitsElapsedUntilTheRingDrained) {
    set_console({0x40, 0x50, 0x40, 0x44});
    uint64_t result = 0;
    uint64_t elapsed = 0;
    body = [&] {
        // Lines the clock up with the test: the time before the release does not count in either
        // measurement.
        checkpoint(1);
        const uint64_t t0 = stick();
        result = fw::con_putchar_flush(10);
        elapsed = stick() - t0;
    };
    run_to_checkpoint(1);
    release(1);
    // Drain three and a half units after the release, when the flush has long begun.
    const uint64_t released = board().clock().read();
    // Multiplying before dividing gives three and a half units in whole numbers. The half unit is
    // slack for the start of the flush, so three full units have passed when the ring is drained.
    for (int turn = 0;
         turn < 10000 && board().clock().read() - released < 7 * fw::flush_stick_unit / 2; ++turn) {
        pass(1000);
    }
    drain();
    run_to_end();
    EXPECT_GE(result, 3u);
    // The two readings enclose the flush, so it cannot report more whole units than lie between
    // them. This bound also rules out the time-out value.
    EXPECT_LE(result, elapsed / fw::flush_stick_unit);
}

TEST_F(ConsoleTest, FlushOfADrainedRingReturnsAtOnce) {
    // Starts at the failure value, so that the 0 expected below can come from the call alone.
    uint64_t result = fw::flush_timed_out;
    body = [&] {
        fw::printf("seen");
        checkpoint(1);
        result = fw::con_putchar_flush(10);
    };
    run_to_checkpoint(1);
    EXPECT_EQ(drain(), "seen");
    release(1);
    run_to_end();
    EXPECT_EQ(result, 0u);
}

TEST_F(ConsoleTest, ReaderOffsetOutsideTheRingNeverStallsTheWriter) {
    set_console({0x40, 0x50, 0x2000, 0x40});
    // Taken after the header is written, so the test's own set-up does not count as a change.
    const std::vector<uint8_t> before = read(sram, sim::sram_size);
    body = [] { fw::printf("%s", fw::addr_of("0123456789abcdefghijklmnopqrstuvwxyz!?")); };
    run_to_end();
    // 38 characters lap the sixteen-byte ring twice; the last sixteen stay.
    EXPECT_EQ(console().wrptr, 0x46u);
    // 38 is two laps of sixteen plus six: the last six characters, wxyz!?, lie at 0x40 to 0x45,
    // and the ten before them, m to v, still fill the rest.
    const std::vector<uint8_t> ring = read(console_addr + 0x40, 0x10);
    EXPECT_EQ(std::string(ring.begin(), ring.end()), "wxyz!?mnopqrstuv");
    const uint64_t record = console_addr - sram;
    // The pairs are offset and length, counted from the start of SRAM, of the places that may
    // differ: the write offset and the ring. A change elsewhere is reported.
    EXPECT_EQ(first_change(before, read(sram, sim::sram_size),
                           {{record + fw::con_off::wrptr, 4}, {record + 0x40, 0x10}}),
              no_change);
}

// A console the firmware must not write: each case changes the default record.
struct bad_console_case {
    // con_p and con_size are where the firmware is told the record lies and how large it is; an
    // empty header keeps the default offsets.
    const char* name;
    uint64_t con_p;
    uint32_t con_size;
    console_header header;
};

std::ostream& operator<<(std::ostream& os, const bad_console_case& c) { return os << c.name; }

class BadConsoleTest : public fw_test, public ::testing::WithParamInterface<bad_console_case> {};

TEST_P(BadConsoleTest, OutputIsDroppedAndNothingIsWritten) {
    const bad_console_case& c = GetParam();
    // Both values are set before the header is written, and the snapshot follows after that, so it
    // already holds the bad record.
    con_p = c.con_p;
    con_size = c.con_size;
    set_console(c.header);
    set_verbosity(0x40);
    const std::vector<uint8_t> before = read(sram, sim::sram_size);
    body = [] {
        fw::printf("a message long enough to reach past any small area: %L\n", ~uint64_t{0});
        fw::tprintf("and a second one\n");
        // With a refused console the flush must still return, or the run would not end.
        fw::con_putchar_flush(1);
    };
    run_to_end();
    // No exceptions are given here, so a single altered byte of SRAM, the header included, fails
    // the case.
    EXPECT_EQ(first_change(before, read(sram, sim::sram_size)), no_change);
}

constexpr uint32_t area = console_size;

// Several cases sit one step outside an accepted bound: 0x2b is still header, area + 1 is past the
// end, and a write offset equal to the limit 0x800 is already outside. A one-byte ring is refused
// because one position must stay free, which leaves no room for a character. The far values, such
// as 0xffffffff, check that the comparisons do not wrap.
INSTANTIATE_TEST_SUITE_P(
    Headers, BadConsoleTest,
    ::testing::Values(
        bad_console_case{"no record", 0, area, {}},
        bad_console_case{"area size unknown", console_addr, 0, {}},
        bad_console_case{"record not word-aligned", console_addr + 2, area, {}},
        bad_console_case{"area smaller than the header", console_addr, 0x20, {}},
        bad_console_case{"empty ring", console_addr, area, {0x40, 0x40, 0x40, 0x40}},
        bad_console_case{"base above limit", console_addr, area, {0x800, 0x400, 0x800, 0x800}},
        bad_console_case{"one-byte ring", console_addr, area, {0x40, 0x41, 0x40, 0x40}},
        bad_console_case{"ring over the header", console_addr, area, {0x10, area, 0x10, 0x10}},
        bad_console_case{
            "ring from the last header byte", console_addr, area, {0x2b, area, 0x2b, 0x2b}},
        bad_console_case{
            "limit past a small area", console_addr, 0x100, {0x40, 0x200, 0x1f0, 0x1f0}},
        bad_console_case{
            "limit one past the area", console_addr, area, {0x40, area + 1, area, area}},
        bad_console_case{"limit all ones", console_addr, area, {0, 0xffffffff, 0, 0}},
        bad_console_case{"wrptr below the ring", console_addr, area, {0x40, area, 0x40, 0x20}},
        bad_console_case{"wrptr at the limit", console_addr, area, {0x40, 0x800, 0x40, 0x800}},
        bad_console_case{"wrptr far out", console_addr, area, {0x40, area, 0x40, 0xfffffff0}}));

}  // namespace
}  // namespace fwtest
