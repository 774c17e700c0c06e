// Console draining against rings filled through a port the way the firmware fills them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_port.h"
#include "sc/console.h"

namespace {

constexpr uint64_t record = 0x10000;
constexpr uint32_t area = 0x100;  // ring 0x40..0x100: 0xc0 bytes, 0xbf usable

// The firmware's side of a ring: characters go in at the write offset, which moves on by the
// successor rule, and the whole write is published at once.
struct ring_writer {
    sc_test::fake_port& port;

    uint32_t field(uint32_t off) { return static_cast<uint32_t>(port.get(record + off, 4)); }
    void header(uint32_t base, uint32_t limit, uint32_t rd, uint32_t wr) {
        port.put(record + 0x1c, 4, base);
        port.put(record + 0x20, 4, limit);
        port.put(record + 0x24, 4, rd);
        port.put(record + 0x28, 4, wr);
    }
    // Writes as much of `text` as fits; returns how much did.
    size_t write(std::string_view text) {
        const uint32_t base = field(0x1c), limit = field(0x20);
        uint32_t wr = field(0x28);
        size_t n = 0;
        for (; n < text.size(); ++n) {
            const uint32_t next = base + (wr + 1 - base) % (limit - base);
            if (next == field(0x24)) {
                break;
            }
            port.byte(record + wr) = static_cast<uint8_t>(text[n]);
            wr = next;
        }
        port.put(record + 0x28, 4, wr);
        return n;
    }
};

struct drained {
    std::string text;
    std::vector<std::string> problems;
    sc::console_listener listener() {
        return {[this](unsigned cpu, std::string_view b) {
                    EXPECT_EQ(cpu, 2u);
                    text.append(b);
                },
                [this](unsigned cpu, const std::string& p) {
                    EXPECT_EQ(cpu, 2u);
                    problems.push_back(p);
                }};
    }
};

TEST(ConsoleRing, CopiesUnreadBytesOnceAndMovesRdptr) {
    sc_test::fake_port port;
    ring_writer fw{port};
    fw.header(0x40, area, 0x40, 0x40);
    sc::console_ring ring(2, record, area);
    drained out;
    ring.drain(port, out.listener());
    EXPECT_EQ(out.text, "");
    ASSERT_EQ(fw.write("banner\n"), 7u);
    ring.drain(port, out.listener());
    ring.drain(port, out.listener());
    EXPECT_EQ(out.text, "banner\n");
    EXPECT_EQ(fw.field(0x24), fw.field(0x28));
    EXPECT_TRUE(out.problems.empty());
}

struct wrap_case {
    uint32_t start;  // rdptr = wrptr before the write
    std::string text;
    uint32_t rdptr_after;
};

class ConsoleWrap : public testing::TestWithParam<wrap_case> {};

TEST_P(ConsoleWrap, BytesComeOutInOrderAcrossTheLimit) {
    const auto& c = GetParam();
    sc_test::fake_port port;
    ring_writer fw{port};
    fw.header(0x40, area, c.start, c.start);
    ASSERT_EQ(fw.write(c.text), c.text.size());
    sc::console_ring ring(2, record, area);
    drained out;
    ring.drain(port, out.listener());
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(fw.field(0x24), c.rdptr_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleWrap,
                         testing::Values(wrap_case{0xfe, "abc", 0x41},  // ends past the limit
                                         wrap_case{0xfd, "abc", 0x40},  // ends at the base
                                         wrap_case{0xff, "x", 0x40},    // only the last byte
                                         wrap_case{0x41, std::string(0xbf, 'f'), 0x40}));  // full

// The firmware keeps writing while the SC drains between writes: what comes out is exactly
// what went in, however the writes fall against the ring's end.
TEST(ConsoleRing, LongStreamThroughASmallRingLosesAndRepeatsNothing) {
    sc_test::fake_port port;
    ring_writer fw{port};
    fw.header(0x40, area, 0x40, 0x40);
    sc::console_ring ring(2, record, area);
    drained out;
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        sent += "line " + std::to_string(i) + " of the log\n";
    }
    size_t done = 0;
    while (done < sent.size()) {
        done += fw.write(std::string_view(sent).substr(done, 37));
        ring.drain(port, out.listener());
    }
    EXPECT_EQ(out.text, sent);
}

struct corrupt_case {
    const char* name;
    uint32_t base, limit, rd, wr;
};

class CorruptHeader : public testing::TestWithParam<corrupt_case> {};

TEST_P(CorruptHeader, ReportedOnceAndTheRingIsLeftAlone) {
    const auto& c = GetParam();
    sc_test::fake_port port;
    ring_writer fw{port};
    fw.header(c.base, c.limit, c.rd, c.wr);
    sc::console_ring ring(2, record, area);
    drained out;
    ring.drain(port, out.listener());
    ring.drain(port, out.listener());
    EXPECT_EQ(out.text, "");
    ASSERT_EQ(out.problems.size(), 1u);
    EXPECT_NE(out.problems[0].find("console ring header is corrupt"), std::string::npos);
    EXPECT_TRUE(ring.broken());
    EXPECT_EQ(fw.field(0x24), c.rd) << "rdptr must not move";
    for (const auto& [addr, n] : port.reads) {
        EXPECT_GE(addr, record);
        EXPECT_LE(addr + n, record + area);
    }
    EXPECT_EQ(port.reads.size(), 1u) << "a broken ring is not read again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptHeader,
    testing::Values(corrupt_case{"base_equals_limit", 0x80, 0x80, 0x80, 0x80},
                    corrupt_case{"base_above_limit", 0xc0, 0x80, 0xc0, 0xc0},
                    corrupt_case{"limit_beyond_area", 0x40, 0x200, 0x40, 0x180},
                    corrupt_case{"base_inside_header", 0x10, 0x100, 0x10, 0x20},
                    corrupt_case{"rdptr_outside", 0x40, 0x100, 0x100, 0x40},
                    corrupt_case{"wrptr_outside", 0x40, 0x100, 0x40, 0xffffff00},
                    corrupt_case{"wrptr_below_base", 0x40, 0x100, 0x40, 0x3f}),
    [](const testing::TestParamInfo<corrupt_case>& i) { return std::string(i.param.name); });

}  // namespace
