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

constexpr uint64_t window_pa = 0x400000;
constexpr uint64_t input_pa = 0x800000;
constexpr uint64_t output_pa = 0x1000000;
constexpr uint64_t room = 0x400000;

// Text-like data with some noise, about what a boot firmware's text and tables compress like.
const std::vector<uint8_t>& payload() {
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
        out.resize(3u << 20);
        return out;
    }();
    return bytes;
}

uint64_t stream_bytes = 0;
uint32_t decoded_sum = 0;

void decode_body() {
    fw::map_idtlb(fw::window::base, fw::window::base, fw::window::tte | window_pa);
    fw::map_idtlb(input_pa, input_pa, fw::window::tte | input_pa);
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
    b.write(input_pa, stream.data(), stream.size());
    for (auto _ : state) {
        b.start(0, fw::layout::start_slot);
        while (b.running(0)) {
            b.pass(1 << 22);
        }
    }
    if (decoded_sum != pack::section_checksum(payload())) {
        state.SkipWithError("the decoded section's sum is wrong");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
    state.counters["compressed"] = static_cast<double>(stream.size());
}
BENCHMARK(sim_decode_3mb)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const std::string cmd = "compress -d -c < " + raw + ".Z > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("compress -d failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload().size()));
}
BENCHMARK(ncompress_uncompress_3mb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
