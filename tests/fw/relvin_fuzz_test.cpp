// Random streams into the boot-firmware decoder on a board whose memory is only what a decode
// may touch: the image and input below 2 MB, the scratch window up to the end of its stack and
// the destination's room. A store anywhere else finds no memory and traps, which the driver
// counts as a fault; the image, the input and the window's code area are compared after every
// run. Streams are packed sections with bytes flipped, cut, repeated or replaced, hand-made
// code sequences, and plain noise, decoded over table memory left dirty on purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "board/mapping.h"
#include "fw/fw_fixture.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "tools/pack/lzw.h"

namespace fwtest {
namespace {

constexpr uint64_t input_pa = 0x40000;
constexpr uint64_t low_memory = 0x200000;
constexpr uint64_t window_pa = 0x400000;
constexpr uint64_t output_pa = 0x800000;
constexpr uint64_t room = 0x10000;
// Runs per test; TORVEL_FUZZ_EXECUTIONS asks for more (or fewer) when run by hand.
unsigned executions() {
    const char* n = std::getenv("TORVEL_FUZZ_EXECUTIONS");
    return n != nullptr ? static_cast<unsigned>(std::strtoul(n, nullptr, 10)) : 600;
}

std::vector<uint8_t> mutate(std::vector<uint8_t> s, std::mt19937& rng) {
    const unsigned edits = 1 + rng() % 8;
    for (unsigned e = 0; e < edits && !s.empty(); ++e) {
        const size_t at = rng() % s.size();
        switch (rng() % 5) {
            case 0:
                s[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                s[at] = static_cast<uint8_t>(rng());
                break;
            case 2:
                s.resize(at);
                break;
            case 3: {
                const size_t n = std::min<size_t>(s.size() - at, 1 + rng() % 32);
                s.insert(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at),
                         s.begin() + static_cast<long>(at + n));
                break;
            }
            default:
                s.erase(s.begin() + static_cast<long>(at));
                break;
        }
    }
    return s;
}

std::vector<uint8_t> seed_stream(std::mt19937& rng) {
    std::vector<uint8_t> data(rng() % 3000);
    const unsigned kind = rng() % 3;
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(kind == 0 ? rng() : kind == 1 ? i / 97 : rng() % 4);
    }
    pack::lzw_options o;
    o.clear_every = rng() % 3 == 0 ? 1 + rng() % 400 : 0;
    return pack::lzw_compress(data, o);
}

using RelvinDecoderFuzz = fw_test;

// The fixture's image has no trap entry: a store that finds no memory stops the processor, and
// the stop reason says where.
TEST_F(RelvinDecoderFuzz, NoStreamWritesOutsideItsRoomOrTheWindowTables) {
    const unsigned runs = executions();
    sim::board_config cfg;
    cfg.processors.push_back({0, 0x14, 0});
    cfg.memory.push_back({0, low_memory});
    cfg.memory.push_back({window_pa, fw::window::end});
    cfg.memory.push_back({output_pa, room});
    use_board(cfg);

    unsigned clean = 0;
    unsigned failed_streams = 0;
    std::string fault;
    body = [&] {
        fw::map_idtlb(fw::window::base, fw::window::base, fw::window::tte | window_pa);
        fw::map_idtlb(0, 0, fw::window::tte);
        fw::stxa(0, fw::asi::dcu_control, fw::ldxa(0, fw::asi::dcu_control) | 0xc);
        sim::bus& bus = board().physical();
        std::vector<uint8_t> image(input_pa);
        bus.sc_read(0, image.data(), image.size());
        std::vector<uint8_t> code_area(fw::window::input);
        bus.sc_read(window_pa, code_area.data(), code_area.size());
        std::mt19937 rng(20261220);
        for (unsigned run = 0; run < runs && fault.empty(); ++run) {
            std::vector<uint8_t> stream;
            switch (run % 4) {
                case 0:
                case 1:
                    stream = mutate(seed_stream(rng), rng);
                    break;
                case 2:
                    stream.resize(rng() % 512);
                    for (auto& b : stream) {
                        b = static_cast<uint8_t>(rng());
                    }
                    break;
                default:
                    stream = seed_stream(rng);
                    break;
            }
            if (stream.size() > low_memory - input_pa) {
                stream.resize(low_memory - input_pa);
            }
            if (rng() % 8 == 0) {
                // Dirty tables: what an earlier decode or anything else left there.
                std::vector<uint8_t> junk(2 * pack::table_size);
                for (auto& b : junk) {
                    b = static_cast<uint8_t>(rng());
                }
                bus.sc_write(window_pa + fw::window::prefix, junk.data(), junk.size());
                bus.sc_write(window_pa + fw::window::suffix, junk.data(), pack::table_size);
            }
            bus.sc_write(input_pa, stream.data(), stream.size());
            const uint64_t limit = rng() % 2 == 0 ? room : rng() % room;
            const uint32_t result = fw::decompress_relvin(
                input_pa, output_pa, static_cast<int32_t>(stream.size()), limit);
            failed_streams += (result & fw::decode_failed) != 0 ? 1 : 0;
            std::vector<uint8_t> now(image.size());
            bus.sc_read(0, now.data(), now.size());
            std::vector<uint8_t> code_now(code_area.size());
            bus.sc_read(window_pa, code_now.data(), code_now.size());
            std::vector<uint8_t> input_now(stream.size());
            bus.sc_read(input_pa, input_now.data(), input_now.size());
            if (now != image || input_now != stream) {
                fault = "run " + std::to_string(run) + ": the image or the input changed";
            } else if (!std::equal(code_now.begin(), code_now.begin() + fw::window::input,
                                   code_area.begin())) {
                fault = "run " + std::to_string(run) + ": the window's code area changed";
            } else {
                ++clean;
            }
        }
        fw::halt();
    };
    start();
    for (int turn = 0; turn < 20000 && running(); ++turn) {
        pass(100000);
    }
    ASSERT_FALSE(running());
    EXPECT_EQ(board().stop_reason(0), "halted");
    EXPECT_EQ(fault, "");
    EXPECT_EQ(clean, runs);
    EXPECT_GT(failed_streams, runs / 4);
    std::cout << "[ fuzz ] " << clean << " executions ran clean, " << failed_streams
              << " of them malformed streams the decoder refused\n";
}

}  // namespace
}  // namespace fwtest
