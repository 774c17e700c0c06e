// The boot-firmware decoder on a simulated processor: packed sections decode to the bytes that
// went in with the packer's checksum, hand-made code streams show the width changes, the clear
// and the code that names the entry being made, and malformed streams stop with decode_failed
// without writing past the room they were given.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/mapping.h"
#include "fw/fw_fixture.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "platform/sim/cpu.h"
#include "tools/pack/lzw.h"

namespace fwtest {
namespace {

constexpr uint64_t window_pa = 0x400000;
constexpr uint64_t input_pa = 0x800000;
constexpr uint64_t output_pa = 0xc00000;
constexpr uint64_t room = 0x400000;
constexpr uint64_t page_4m = 0x400000;

// Codes written least significant bit first, each with its own width: the stream layout by hand.
class code_writer {
public:
    code_writer& put(uint32_t code, uint32_t bits) {
        buffer_ |= uint64_t{code} << held_;
        held_ += bits;
        while (held_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(buffer_));
            buffer_ >>= 8;
            held_ -= 8;
        }
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b = bytes_;
        if (held_ > 0) {
            b.push_back(static_cast<uint8_t>(buffer_));
        }
        return b;
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t buffer_ = 0;
    uint32_t held_ = 0;
};

// The width code number k (from 1) of a section without clears is read with: before it, k - 2
// entries exist beside the first free code, and the width grows when the next entry would not
// fit, up to 14 bits.
uint32_t width_of(uint64_t k) {
    const uint64_t next = k < 2 ? 0x102 : 0x102 + (k - 2);
    uint32_t n = 9;
    while (n < 14 && next > (uint64_t{1} << n) - 1) {
        ++n;
    }
    return n;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rng());
    }
    return out;
}

// Text-like data: words from a small vocabulary, so strings repeat at many lengths.
std::vector<uint8_t> wordy_bytes(size_t n, uint32_t seed) {
    static const char* const words[] = {"boot ",  "firmware ", "decode ", "section ", "window ",
                                        "table ", "stack ",    "code ",   "clear\n",  "prom "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const std::string w = words[rng() % 10];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

class RelvinDecoder : public fw_test {
protected:
    struct outcome {
        uint32_t result;
        std::vector<uint8_t> output;
    };

    // Maps the window onto window_pa and the input's page to itself, then runs `work`.
    static void with_window(const std::function<void()>& work) {
        fw::map_idtlb(fw::window::base, fw::window::base, fw::window::tte | window_pa);
        fw::map_idtlb(input_pa, input_pa, fw::window::tte | input_pa);
        fw::stxa(0, fw::asi::dcu_control, fw::ldxa(0, fw::asi::dcu_control) | 0xc);
        work();
    }

    void run_long() {
        start();
        for (int turn = 0; turn < 4000 && running(); ++turn) {
            pass(100000);
        }
        ASSERT_FALSE(running()) << "the decode did not end";
        EXPECT_EQ(board().stop_reason(0), "halted");
    }

    // Decodes `stream` into output_pa with `limit` bytes of room and reads back `expect_size`
    // bytes of output (plus one, to see that nothing was written past it).
    outcome decode(const std::vector<uint8_t>& stream, size_t expect_size, uint64_t limit = room) {
        write(input_pa, stream);
        uint32_t result = 0;
        body = [&] {
            with_window([&] {
                result = fw::decompress_relvin(input_pa, output_pa,
                                               static_cast<int32_t>(stream.size()), limit);
            });
        };
        run_long();
        return {result, read(output_pa, expect_size)};
    }
};

TEST_F(RelvinDecoder, PackedSectionsDecodeToTheirBytesAndSum) {
    struct round_trip {
        const char* what;
        std::vector<uint8_t> data;
        pack::lzw_options options;
    };
    std::vector<uint8_t> one_byte_run(100000, 0x5a);
    std::vector<uint8_t> mixed = wordy_bytes(1000000, 3);
    const std::vector<uint8_t> noise = random_bytes(1000000, 4);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const std::vector<round_trip> cases = {
        {"one byte", {0x41}, {}},
        {"two bytes", {0x41, 0x42}, {}},
        {"a byte repeated (the code naming the entry being made)", {7, 7, 7, 7, 7, 7, 7}, {}},
        {"incompressible 60 KB, cleared after 20000 codes at 14 bits",
         random_bytes(60000, 1),
         {10000, 20000, true}},
        {"one byte repeated 100 KB", one_byte_run, {}},
        {"text-like 100 KB with a clear every 3000 codes",
         wordy_bytes(100000, 2),
         {3000, 3000, true}},
        {"a clear after every code", wordy_bytes(2000, 5), {10000, 1, true}},
        {"2 MB of text and noise", mixed, {}},
        {"no end code: the input runs out", wordy_bytes(5000, 6), {10000, 0, false}},
    };
    for (const round_trip& c : cases) {
        SCOPED_TRACE(c.what);
        use_board(0x14, 1);
        const std::vector<uint8_t> stream = pack::lzw_compress(c.data, c.options);
        const outcome got = decode(stream, c.data.size());
        EXPECT_EQ(got.result, pack::section_checksum(c.data));
        EXPECT_TRUE(got.output == c.data);
    }
}

// The decoder takes most of its accesses several at a time where the fast path lets it, and one by
// one where the credit runs out or a page is not open inline. Either way the board sees the same
// accesses: the same result, output, access count and tick as with the fast path off, where
// every access goes the long way, also with turns short enough to end inside every string.
TEST_F(RelvinDecoder, TheFastPathChangesNoAccessOfADecode) {
    std::vector<uint8_t> data = wordy_bytes(150000, 8);
    const std::vector<uint8_t> noise = random_bytes(20000, 9);
    data.insert(data.end(), noise.begin(), noise.end());
    const std::vector<uint8_t> stream = pack::lzw_compress(data, {3000, 3000, true});
    struct seen {
        outcome decoded;
        uint64_t accesses;
        uint64_t tick;
    };
    auto run = [&](bool fast, uint64_t quantum) {
        sim::board_config cfg = board_of(0x14, 2);
        cfg.fast_path = fast;
        cfg.quantum = quantum;
        use_board(cfg);
        uint64_t accesses = 0;
        uint64_t tick = 0;
        write(input_pa, stream);
        uint32_t result = 0;
        body = [&] {
            with_window([&] {
                result = fw::decompress_relvin(input_pa, output_pa,
                                               static_cast<int32_t>(stream.size()), room);
            });
            accesses = sim::processor::current()->state().accesses;
            tick = sim::processor::current()->state().tick;
        };
        run_long();
        return seen{{result, read(output_pa, data.size())}, accesses, tick};
    };
    for (const uint64_t quantum : {uint64_t{1} << 16, uint64_t{37}}) {
        SCOPED_TRACE("quantum " + std::to_string(quantum));
        const seen slow = run(false, quantum);
        const seen fast = run(true, quantum);
        EXPECT_EQ(slow.decoded.result, pack::section_checksum(data));
        EXPECT_TRUE(slow.decoded.output == data);
        EXPECT_EQ(fast.decoded.result, slow.decoded.result);
        EXPECT_TRUE(fast.decoded.output == slow.decoded.output);
        EXPECT_EQ(fast.accesses, slow.accesses);
        EXPECT_EQ(fast.tick, slow.tick);
    }
}

TEST_F(RelvinDecoder, HandMadeStreams) {
    struct stream_case {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> output;
        uint32_t result;
    };
    const std::vector<stream_case> cases = {
        {"only the end code: nothing written, result 0",
         code_writer().put(0x101, 9).bytes(),
         {},
         0},
        {"an empty section: result 0", {}, {}, 0},
        {"01 02 03: sum 0x0102 + 0x03, complemented",
         code_writer().put(1, 9).put(2, 9).put(3, 9).put(0x101, 9).bytes(),
         {1, 2, 3},
         0xfefa},
        {"a sum of 0 is given as 0xffff",
         code_writer().put(0xff, 9).put(0xff, 9).put(0x101, 9).bytes(),
         {0xff, 0xff},
         0xffff},
        {"one byte alone is added as a low byte: ~0x0041",
         code_writer().put(0x41, 9).put(0x101, 9).bytes(),
         {0x41},
         0xffbe},
        {"12 34 56: 0x1234 + 0x0056, complemented",
         code_writer().put(0x12, 9).put(0x34, 9).put(0x56, 9).put(0x101, 9).bytes(),
         {0x12, 0x34, 0x56},
         0xed75},
        {"the carry out of bit 15 is dropped: 0x8000 + 0x8000 is 0, given as 0xffff",
         code_writer().put(0x80, 9).put(0, 9).put(0x80, 9).put(0, 9).put(0x101, 9).bytes(),
         {0x80, 0, 0x80, 0},
         0xffff},
        {"01 02 03 04 05: 0x0102 + 0x0304 + 0x0005, complemented",
         code_writer().put(1, 9).put(2, 9).put(3, 9).put(4, 9).put(5, 9).put(0x101, 9).bytes(),
         {1, 2, 3, 4, 5},
         0xfbf4},
        {"a, then 0x102: the code of the entry being made",
         code_writer().put('a', 9).put(0x102, 9).put(0x101, 9).bytes(),
         {'a', 'a', 'a'},
         0},
        {"A clear right after the first literal: 9-bit codes on, entry 0x101 is made first",
         code_writer()
             .put('A', 9)
             .put(0x100, 9)
             .put('B', 9)
             .put('C', 9)
             .put(0x102, 9)
             .put(0x101, 9)
             .bytes(),
         {'A', 'B', 'C', 'B', 'C'},
         0},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_board(0x14, 1);
        const outcome got = decode(c.stream, c.output.size() + 1);
        std::vector<uint8_t> expect = c.output;
        expect.push_back(0);  // nothing past the string
        EXPECT_EQ(got.output, expect);
        const uint32_t sum = c.output.empty() ? 0 : pack::section_checksum(c.output);
        EXPECT_EQ(got.result, c.result != 0 ? c.result : sum);
    }
}

TEST_F(RelvinDecoder, ClearMakesEntry0x101FromTheCodeBeforeIt) {
    const std::vector<uint8_t> stream =
        code_writer().put('A', 9).put(0x100, 9).put('B', 9).put('C', 9).put(0x101, 9).bytes();
    decode(stream, 3);
    EXPECT_EQ(read_be(window_pa + fw::window::prefix + 2 * 0x101, 2), 'A');
    EXPECT_EQ(read_be(window_pa + fw::window::suffix + 0x101, 1), 'B');
    EXPECT_EQ(read_be(window_pa + fw::window::prefix + 2 * 0x102, 2), 'B');
    EXPECT_EQ(read_be(window_pa + fw::window::suffix + 0x102, 1), 'C');
}

// Literals only, each with the width the rule above gives: 0x4000 - 0x102 entries fill the
// table, the width stays 14 after, and the last entry made is never replaced.
TEST_F(RelvinDecoder, WidthGrowsTo14AndTheFullTableStays) {
    constexpr uint64_t fill = 0x4000 - 0x102 + 1;  // codes that make every entry
    constexpr uint64_t total = fill + 500;
    code_writer w;
    std::vector<uint8_t> expect;
    for (uint64_t k = 1; k <= total; ++k) {
        const uint8_t literal = static_cast<uint8_t>(k * 31 + 7);
        w.put(literal, width_of(k));
        expect.push_back(literal);
    }
    // The last entry: the literal of code fill - 1 followed by that of code fill.
    w.put(0x3fff, 14);
    expect.push_back(static_cast<uint8_t>((fill - 1) * 31 + 7));
    expect.push_back(static_cast<uint8_t>(fill * 31 + 7));
    w.put(0x101, 14);
    const outcome got = decode(w.bytes(), expect.size());
    EXPECT_EQ(got.output, expect);
    EXPECT_EQ(got.result, pack::section_checksum(expect));
    EXPECT_EQ(width_of(255), 9u);
    EXPECT_EQ(width_of(256), 10u);
}

TEST_F(RelvinDecoder, MalformedStreamsFailWithinTheirRoom) {
    struct bad_case {
        const char* what;
        std::vector<uint8_t> stream;
        uint64_t limit;
        size_t written;  // bytes the decode may have written before it stopped
    };
    const std::vector<bad_case> cases = {
        {"a code above the next free one",
         code_writer().put('a', 9).put(0x150, 9).put(0x101, 9).bytes(), room, 1},
        {"a first code that is no literal", code_writer().put(0x1ff, 9).bytes(), room, 0},
        {"a clear as the first code", code_writer().put(0x100, 9).put('a', 9).bytes(), room, 0},
        {"output past its room", pack::lzw_compress(std::vector<uint8_t>(5000, 9)), 4000, 4000},
        {"no room at all", code_writer().put('a', 9).bytes(), 0, 0},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_board(0x14, 1);
        write(output_pa, std::vector<uint8_t>(c.written + 16, 0xee));
        const outcome got = decode(c.stream, c.written + 16, c.limit);
        EXPECT_NE(got.result & fw::decode_failed, 0u);
        for (size_t i = c.written; i < got.output.size(); ++i) {
            ASSERT_EQ(got.output[i], 0xee) << "byte " << i << " written past the room";
        }
    }
}

// A chain of entries that loops (table memory the stream never set: code 0x100 after a clear)
// stops when the string would outgrow the decode stack, not past it.
TEST_F(RelvinDecoder, ALoopingChainStopsAtTheStack) {
    write_be(window_pa + fw::window::prefix + 2 * 0x100, 2, 0x100);
    write(window_pa + fw::window::end, std::vector<uint8_t>(64, 0xee));
    const std::vector<uint8_t> stream =
        code_writer().put('a', 9).put(0x100, 9).put(0x100, 9).put(0x101, 9).bytes();
    const outcome got = decode(stream, 2);
    EXPECT_NE(got.result & fw::decode_failed, 0u);
    EXPECT_EQ(got.output, (std::vector<uint8_t>{'a', 0}));
    EXPECT_EQ(read(window_pa + fw::window::end, 64), std::vector<uint8_t>(64, 0xee));
}

TEST_F(RelvinDecoder, ZeroingHelpersClearExactlyTheirRange) {
    struct zero_case {
        uint64_t offset;
        int32_t length;
    };
    const zero_case cases[] = {{0, 64}, {3, 21}, {5, 2}, {8, 8}, {1, 0}, {2, -5}, {7, 1}};
    for (const zero_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        use_board(0x14, 1);
        const std::vector<uint8_t> ones(96, 0xff);
        write(output_pa, ones);
        write(input_pa, ones);
        body = [&] {
            with_window([&] {
                fw::bzero_phys(output_pa + c.offset, c.length);
                fw::bzero_virt(input_pa + c.offset, c.length);
            });
        };
        run_long();
        std::vector<uint8_t> expect = ones;
        for (int32_t i = 0; i < c.length; ++i) {
            expect[c.offset + static_cast<uint64_t>(i)] = 0;
        }
        EXPECT_EQ(read(output_pa, 96), expect);
        EXPECT_EQ(read(input_pa, 96), expect);
    }
}

}  // namespace
}  // namespace fwtest
