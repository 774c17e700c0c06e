// The boot-firmware code stream beside compress(1)'s (Debian's ncompress, 14-bit codes): both
// pack 9-bit codes least significant bit first and widen at the same code, so a stream of
// literals is the same bits in both, and the decoder reads compress's stream after its 3-byte
// header as its own. compress numbers its entries from 257 where this format, which keeps
// 0x101 as its end code, numbers them from 0x102: a stream that names entries decodes the same
// once those codes are one higher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/mapping.h"
#include "fw/fw_fixture.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "tools/pack/image.h"
#include "tools/pack/lzw.h"

namespace fwtest {
namespace {

constexpr uint64_t window_pa = 0x400000;
constexpr uint64_t input_pa = 0x800000;
constexpr uint64_t output_pa = 0xc00000;

// compress -b14 of `payload`, through a file (compress reads its standard input).
std::vector<uint8_t> ncompress(const std::vector<uint8_t>& payload) {
    // One file per process: ctest runs the tests of this file side by side, and so do the
    // presets' runs on one machine.
    const std::string path =
        ::testing::TempDir() + "relvin_ncompress_payload." + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(payload.data(), 1, payload.size(), f);
    std::fclose(f);
    FILE* p = popen(("compress -b14 -c < " + path).c_str(), "r");
    EXPECT_NE(p, nullptr) << "compress (Debian package ncompress) is needed";
    std::vector<uint8_t> out;
    int c = 0;
    while ((c = std::fgetc(p)) != EOF) {
        out.push_back(static_cast<uint8_t>(c));
    }
    const int status = pclose(p);
    std::remove(path.c_str());
    // compress exits 2 when the output is not smaller than the input; it still writes it.
    EXPECT_TRUE(status == 0 || WEXITSTATUS(status) == 2) << "compress -b14 failed: " << status;
    return out;
}

// The 9-bit codes of a stream below the first width change.
std::vector<uint32_t> codes_of(const std::vector<uint8_t>& stream, size_t count) {
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = 0;
        for (unsigned b = 0; b < 9; ++b) {
            const size_t bit = i * 9 + b;
            code |= ((stream[bit / 8] >> (bit % 8)) & 1u) << b;
        }
        codes.push_back(code);
    }
    return codes;
}

std::vector<uint8_t> stream_of(const std::vector<uint32_t>& codes) {
    std::vector<uint8_t> out((codes.size() * 9 + 7) / 8, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
        for (unsigned b = 0; b < 9; ++b) {
            const size_t bit = i * 9 + b;
            out[bit / 8] |= static_cast<uint8_t>(((codes[i] >> b) & 1u) << (bit % 8));
        }
    }
    return out;
}

class RelvinNcompress : public fw_test {
protected:
    std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, size_t size, uint32_t& sum) {
        write(input_pa, stream);
        body = [&] {
            fw::map_idtlb(fw::window::base, fw::window::base, fw::window::tte | window_pa);
            fw::map_idtlb(input_pa, input_pa, fw::window::tte | input_pa);
            fw::stxa(0, fw::asi::dcu_control, fw::ldxa(0, fw::asi::dcu_control) | 0xc);
            sum = fw::decompress_relvin(input_pa, output_pa, static_cast<int32_t>(stream.size()),
                                        0x400000);
        };
        run_to_end();
        return read(output_pa, size);
    }
};

// 255 bytes in which no pair of bytes comes twice: literals only, all 9 bits wide.
std::vector<uint8_t> no_repeated_pair() {
    std::vector<uint8_t> out;
    for (unsigned i = 0; i < 255; ++i) {
        out.push_back(static_cast<uint8_t>((i * 97 + 13) & 0xff));
    }
    return out;
}

TEST_F(RelvinNcompress, HeadersDifferInTheMagicsSecondByteAndTheBlockModeBit) {
    const std::vector<uint8_t> z = ncompress(no_repeated_pair());
    ASSERT_GE(z.size(), 3u);
    // compress: 1f 9d, then block mode (0x80) with 14 bits; this format: 1f 9e, then 14.
    EXPECT_EQ(z[0], 0x1f);
    EXPECT_EQ(z[1], 0x9d);
    EXPECT_EQ(z[2], 0x8e);
    const std::vector<uint8_t> image = pack::pack_image({no_repeated_pair(), {}, 0, 0});
    EXPECT_EQ(image[0x20], 0x1f);
    EXPECT_EQ(image[0x21], 0x9e);
    EXPECT_EQ(image[0x22], 0x0e);
}

TEST_F(RelvinNcompress, AStreamOfLiteralsIsTheSameBitsAndDecodes) {
    const std::vector<uint8_t> payload = no_repeated_pair();
    const std::vector<uint8_t> z = ncompress(payload);
    const std::vector<uint8_t> codes(z.begin() + 3, z.end());
    const std::vector<uint8_t> ours = pack::lzw_compress(payload);
    // Every whole byte of compress's codes; this format's stream goes on with its end code.
    const size_t whole = payload.size() * 9 / 8;
    ASSERT_GE(codes.size(), whole);
    EXPECT_EQ(std::vector<uint8_t>(codes.begin(), codes.begin() + static_cast<long>(whole)),
              std::vector<uint8_t>(ours.begin(), ours.begin() + static_cast<long>(whole)));
    uint32_t sum = 0;
    EXPECT_EQ(decode(codes, payload.size() + 1, sum), [&] {
        std::vector<uint8_t> p = payload;
        p.push_back(0);
        return p;
    }());
    EXPECT_EQ(sum, pack::section_checksum(payload));
}

TEST_F(RelvinNcompress, EntriesAreOneHigherThanCompresss) {
    std::vector<uint8_t> payload;
    for (int i = 0; i < 60; ++i) {
        const std::string s = "abcab" + std::to_string(i % 7);
        payload.insert(payload.end(), s.begin(), s.end());
    }
    const std::vector<uint8_t> z = ncompress(payload);
    const std::vector<uint8_t> theirs(z.begin() + 3, z.end());
    const size_t count = theirs.size() * 8 / 9;
    std::vector<uint32_t> codes = codes_of(theirs, count);
    ASSERT_LT(count, 255u) << "the payload must stay below the first width change";
    for (uint32_t& c : codes) {
        c = c >= 0x101 ? c + 1 : c;
    }
    uint32_t sum = 0;
    EXPECT_EQ(decode(stream_of(codes), payload.size(), sum), payload);
    EXPECT_EQ(sum, pack::section_checksum(payload));
    // Taken as it is, compress's stream names the wrong entries here.
    use_board(0x14, 1);
    EXPECT_NE(decode(theirs, payload.size(), sum), payload);
}

}  // namespace
}  // namespace fwtest
