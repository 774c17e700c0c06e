// Decoding a 3 MB boot-firmware section on the simulated processor, every input byte, table
// entry, stack byte and output byte through the simulated memory path, beside compress(1)'s
// own decoder (Debian's ncompress, `compress -d`, the real uncompress) on the same payload
// compressed with 14-bit codes. compress runs as a process: its time includes starting it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/mapping.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/board.h"
#include "tools/pack/lzw.h"

namespace {

// The regions must stay apart: 4 MB lies between the window and the input, 8 MB between the input
// and the output, and the output gets 4 MB of room for its 3 MB. Memory ends at output_pa + room,
// 0x1400000.
constexpr uint64_t window_pa = 0x400000;
constexpr uint64_t input_pa = 0x800000;
constexpr uint64_t output_pa = 0x1000000;
constexpr uint64_t room = 0x400000;

// Text-like data with some noise, about what a boot firmware's text and tables compress like.
const std::vector<uint8_t>& payload() {
    // Built once, on the first call, from a fixed seed, so every benchmark here decodes identical
    // bytes and their rates can be compared.
    static const std::vector<uint8_t> bytes = [] {
        static const char* const words[] = {"boot ",   "firmware ", "decode ",          "section ",
                                            "window ", "table ",    "\x01\x02\x03\x04", "ld [%o0] ",
                                            "st %g1 ", "\n"};
        std::mt19937 rng(7);
        std::vector<uint8_t> out;
        while (out.size() < (3u << 20)) {
            if (rng() % 16 == 0) {
                out.push_back(static_cast<uint8_t>(rng()));
            } else {
                const std::string w = words[rng() % 10];
                out.insert(out.end(), w.begin(), w.end());
            }
        }
        // The last word added can run past 3 MB, so the excess is cut off.
        out.resize(3u << 20);
        return out;
    }();
    return bytes;
}

// The routine on the simulated processor takes no arguments, so the stream's length goes in and
// the sum comes out through these two.
uint64_t stream_bytes = 0;
uint32_t decoded_sum = 0;

void decode_body() {
    fw::map_idtlb(fw::window::base, fw::window::base, fw::window::tte | window_pa);
    fw::map_idtlb(input_pa, input_pa, fw::window::tte | input_pa);
    // Sets bits 2 and 3 and keeps the other bits as read; this comes after both mappings are
    // entered.
    fw::stxa(0, fw::asi::dcu_control, fw::ldxa(0, fw::asi::dcu_control) | 0xc);
    decoded_sum =
        fw::decompress_relvin(input_pa, output_pa, static_cast<int32_t>(stream_bytes), room);
    fw::halt();
}

void sim_decode_3mb(benchmark::State& state) {
    const std::vector<uint8_t> stream = pack::lzw_compress(payload());
    stream_bytes = stream.size();
    static const fw::image_header header = fw::make_header({'x', 0x28, false});
    const fw::image_desc image = {"bench", &header, decode_body, nullptr,
                                  nullptr, nullptr, nullptr,     nullptr};
    sim::board_config cfg;
    cfg.processors.push_back({0, 0x14, 0});
    sim::memory_range dram;
    dram.size = output_pa + room;
    cfg.memory.push_back(dram);
    cfg.quantum = 1 << 16;
    sim::board b(cfg);
    b.place(std::make_shared<const sim::built_image>(sim::build_image(image)), 0);
    // Written once, before the timing: each iteration restarts the processor on the same input in
    // the same memory.
    b.write(input_pa, stream.data(), stream.size());
    for (auto _ : state) {
        b.start(0, fw::layout::start_slot);
        while (b.running(0)) {
            b.pass(1 << 22);
        }
    }
    // The sum is overwritten by each run, so this checks the last one.
    if (decoded_sum != pack::section_checksum(payload())) {
        state.SkipWithError("the decoded section's sum is wrong");
    }
    // The rate counts decoded bytes, not compressed ones, in all three benchmarks of the payload.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
    state.counters["compressed"] = static_cast<double>(stream.size());
}
BENCHMARK(sim_decode_3mb)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for the two above: the same decoding steps (tables of the window's shape with
// big-endian prefixes, the string pushed on a stack and popped byte by byte, the section sum) on
// plain host arrays, with no simulated memory and nothing counted.
uint32_t reference_decode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    std::vector<uint8_t> suffix(0x4000);
    std::vector<uint8_t> prefix(0x8000);
    std::vector<uint8_t> stack(0x2000);
    size_t pos = 0;
    uint32_t buffer = 0;
    uint32_t bits = 0;
    // Codes are packed low bits first. With n = 9, the bytes 0x61 0x04 make the buffer 0x0461: the
    // code is 0x061 and 7 bits, 0x02, stay for the next one. Fewer than n bits left at the end of
    // the input give -1.
    auto next_code = [&](uint32_t n) -> int32_t {
        while (bits < n) {
            if (pos == in.size()) {
                return -1;
            }
            buffer |= static_cast<uint32_t>(in[pos++]) << bits;
            bits += 8;
        }
        const auto code = static_cast<int32_t>(buffer & ((1u << n) - 1));
        buffer >>= n;
        bits -= n;
        return code;
    };
    auto prefix_of = [&](uint32_t c) {
        return static_cast<uint32_t>(prefix[2 * c] << 8 | prefix[2 * c + 1]);
    };
    auto set_prefix = [&](uint32_t c, uint32_t p) {
        prefix[2 * c] = static_cast<uint8_t>(p >> 8);
        prefix[2 * c + 1] = static_cast<uint8_t>(p);
    };
    fw::section_sum sum;
    for (uint32_t c = 0; c < 0x100; ++c) {
        set_prefix(c, 0);
        suffix[c] = static_cast<uint8_t>(c);
    }
    uint32_t n = 9;
    uint32_t limit = 0x1ff;
    // Codes 0x100 (clear) and 0x101 (end) are reserved, so the first string entry is 0x102. The
    // first code is handled before the loop because it has no predecessor to form an entry with.
    uint32_t next = 0x102;
    int32_t code = next_code(n);
    if (code < 0 || code >= 0x100) {
        return 0;
    }
    uint32_t prev = static_cast<uint32_t>(code);
    uint32_t last = prev;
    size_t o = 0;
    out[o++] = static_cast<uint8_t>(prev);
    sum.add(static_cast<uint8_t>(prev));
    for (;;) {
        code = next_code(n);
        if (code < 0 || code == 0x101) {
            break;
        }
        if (code == 0x100) {
            for (uint32_t c = 0; c < 0x100; ++c) {
                set_prefix(c, 0);
            }
            n = 9;
            limit = 0x1ff;
            // One lower than at the start: the code read next goes through the common path below,
            // which fills the unused entry 0x101 and brings next to 0x102, the same state as after
            // the stream's first code.
            next = 0x101;
            if ((code = next_code(n)) < 0) {
                break;
            }
        }
        const auto current = static_cast<uint32_t>(code);
        uint32_t c = current;
        uint32_t depth = 0;
        if (c > next) {
            return 0;
        }
        // The code names the entry about to be made: the previous string plus its own first byte.
        // For "aaa" the codes are 0x61, 0x102; the second finds next == 0x102, pushes 'a',
        // continues from 0x61 and yields "aa".
        if (c == next) {
            stack[depth++] = static_cast<uint8_t>(last);
            c = prev;
        }
        // Following the prefixes gives the string from its last byte to its first, hence the
        // stack.
        while (c >= 0x100) {
            if (c >= 0x4000 || depth >= 0x2000) {
                return 0;
            }
            stack[depth++] = suffix[c];
            c = prefix_of(c);
        }
        // The extra 1 is the string's first byte, still in c and not yet pushed.
        if (o + depth + 1 > out.size()) {
            return 0;
        }
        stack[depth++] = static_cast<uint8_t>(c);
        last = c;
        while (depth > 0) {
            const uint8_t byte = stack[--depth];
            out[o++] = byte;
            sum.add(byte);
        }
        // The new entry is the previous string plus the first byte of this one. Once next reaches
        // 0x4000 the table is full and stays as it is until a clear code.
        if (next < 0x4000) {
            set_prefix(next, prev);
            suffix[next] = static_cast<uint8_t>(last);
            ++next;
        }
        prev = current;
        // When next becomes 0x200 the codes grow from 9 to 10 bits and limit becomes 0x3ff. At 14
        // bits the limit is 0x4000, which next cannot pass, so the width stops growing.
        if (next > limit) {
            ++n;
            limit = n == 14 ? 0x4000 : (1u << n) - 1;
        }
    }
    return sum.result();
}

void host_reference_decode_3mb(benchmark::State& state) {
    const std::vector<uint8_t> stream = pack::lzw_compress(payload());
    std::vector<uint8_t> out(room);
    uint32_t result = 0;
    for (auto _ : state) {
        result = reference_decode(stream, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (result != pack::section_checksum(payload())) {
        state.SkipWithError("the reference decoder's sum is wrong");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}
BENCHMARK(host_reference_decode_3mb)->Unit(benchmark::kMillisecond)->UseRealTime();

void ncompress_uncompress_3mb(benchmark::State& state) {
    const std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    const std::string raw = dir + "/torvel_bench_payload";
    FILE* f = std::fopen(raw.c_str(), "wb");
    if (f == nullptr) {
        state.SkipWithError("cannot write the payload file");
        return;
    }
    std::fwrite(payload().data(), 1, payload().size(), f);
    std::fclose(f);
    if (std::system(("compress -b14 -c < " + raw + " > " + raw + ".Z").c_str()) != 0) {
        state.SkipWithError("compress (Debian package ncompress) is needed");
        return;
    }
    // The output is discarded, so no file is written in the timed part.
    const std::string cmd = "compress -d -c < " + raw + ".Z > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("compress -d failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}
// Real time is needed here, as the work is done in a child process, outside this process's own CPU
// time.
BENCHMARK(ncompress_uncompress_3mb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
