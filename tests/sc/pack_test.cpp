// The boot-firmware packer: the image's headers laid out byte by byte, the PROM chain's
// next-image offsets, the ELF reader over hand-built files of both classes and byte orders
// (and malformed ones), and torvel-sc pack feeding a download run by torvel-sc cmd.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sc/sc_process.h"
#include "tools/pack/elf.h"
#include "tools/pack/image.h"

namespace {

// Folds width bytes starting at b[at] into one number, most significant first, so 0x1f, 0x9e gives
// 0x1f << 8 | 0x9e = 0x1f9e. Widths up to 8 fit the result. The index is unchecked, so the caller
// must keep at + width within the vector.
uint64_t be(const std::vector<uint8_t>& b, size_t at, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v = v << 8 | b[at + i];
    }
    return v;
}

// Packs three text bytes and no data, so each header field can be worked out by hand and the empty
// segment is covered too.
TEST(PackImage, HeadersAsTheDownloadReadsThem) {
    pack::boot_firmware fw;
    fw.text = {1, 2, 3};
    fw.data = {};
    fw.bss_offset = 0x40;
    fw.bss_length = 0x1234;
    const std::vector<uint8_t> image = pack::pack_image(fw);
    // Image header: magic, no next image, the name with its NUL.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "VRDX");
    EXPECT_EQ(be(image, 0x0c, 4), 0u);
    // The explicit length 6 keeps the NUL in the expected string; built from the literal alone it
    // would stop after the space.
    EXPECT_EQ(std::string(image.begin() + 0x10, image.begin() + 0x16), std::string("RLVN \0", 6));
    // Compression header at 0x20.
    EXPECT_EQ(be(image, 0x20, 2), 0x1f9eu);
    EXPECT_EQ(image[0x22], 14);
    // Text: codes 1, 2, 3 and the end code, 9 bits each, least significant bit first: 5 bytes.
    EXPECT_EQ(be(image, 0x24, 4), 5u);
    // Code 1 sets bit 0 (0x01), code 2 starts at bit 9 and sets bit 10 (0x04 in byte 1), code 3
    // starts at bit 18 and sets bits 18 and 19 (0x0c in byte 2). The end code 257 starts at bit 27
    // and sets bits 27 and 35, giving 0x08 twice. The 36 bits round up to 5 bytes.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0x44, image.begin() + 0x49),
              (std::vector<uint8_t>{0x01, 0x04, 0x0c, 0x08, 0x08}));
    // Data: the end code alone, 2 bytes, right after the text; its sum is 0.
    EXPECT_EQ(be(image, 0x2c, 4), 2u);
    // Where the data starts, counted from the front of the image: 0x44 + 5 bytes of text.
    EXPECT_EQ(be(image, 0x30, 4), 0x49u);
    // The odd last byte is added as 0x03, not as 0x0300: the sum is 0x0105 and its complement
    // 0xfefa.
    EXPECT_EQ(be(image, 0x34, 2), 0xfefau);  // ~(0x0102 + 0x03)
    // Empty data stores a plain 0, not 0xffff, the complement of a zero sum.
    EXPECT_EQ(be(image, 0x36, 2), 0u);
    EXPECT_EQ(be(image, 0x3c, 4), 0x40u);
    EXPECT_EQ(be(image, 0x40, 4), 0x1234u);
    // 0x44 + 5 + 2: nothing pads the text, the data or the end.
    EXPECT_EQ(image.size(), 0x4bu);
    EXPECT_TRUE(pack::read_image_info(image).has_value());
    std::vector<uint8_t> bad = image;
    // One changed byte in the compression header is enough for the image to be rejected.
    bad[0x22] = 12;
    EXPECT_FALSE(pack::read_image_info(bad).has_value());
}

// The offsets count from the start of the chain, not from the image that holds them, so b at
// 0x4000 stores 0x6000. The fill bytes differ per image, which shows both where b landed and that
// the link fields were overwritten.
TEST(PackImage, ChainLinksEachImageToTheNext) {
    const std::vector<uint8_t> a(0x2100, 0xaa);
    const std::vector<uint8_t> b(0x40, 0xbb);
    const std::vector<uint8_t> c(0x30, 0xcc);
    const std::vector<uint8_t> chain = pack::chain_images({a, b, c});
    EXPECT_EQ(be(chain, 0x0c, 4), 0x4000u);  // a takes 0x2100 bytes: b on the next 8 KB
    EXPECT_EQ(be(chain, 0x4000 + 0x0c, 4), 0x6000u);
    EXPECT_EQ(be(chain, 0x6000 + 0x0c, 4), 0u);
    EXPECT_EQ(chain[0x4000], 0xbb);
    // 0x6000 + 0x30: the last image is not padded to 8 KB.
    EXPECT_EQ(chain.size(), 0x6030u);
    // Eight bytes end before the next-image field at 0x0c, so there is nowhere to write the link.
    EXPECT_THROW(pack::chain_images({std::vector<uint8_t>(8)}), std::invalid_argument);
}

// A small ELF file: program headers right after the file header, segment bytes after them.
struct segment_spec {
    uint32_t flags;  // 1 executable, 2 writable
    uint64_t vaddr;
    std::vector<uint8_t> bytes;
    // Size once loaded; whatever exceeds bytes.size() is uninitialised data.
    uint64_t mem_size;
};
// Builds the file for either class (wide is 64-bit) and either byte order. Header fields that are
// not set here stay zero, so a reader that starts to check another one needs it added.
std::vector<uint8_t> make_elf(bool wide, bool big, const std::vector<segment_spec>& segs) {
    const size_t eh = wide ? 0x40 : 0x34;
    const size_t ph = wide ? 0x38 : 0x20;
    std::vector<uint8_t> f(eh + ph * segs.size(), 0);
    // Writes the low width bytes of v in the file's byte order: 0x0102 in two bytes is 01 02 when
    // big, 02 01 when little. It indexes f afresh on each call, so it keeps working after the
    // inserts below reallocate the vector.
    const auto put = [&](size_t at, uint64_t v, unsigned width) {
        for (unsigned i = 0; i < width; ++i) {
            f[at + (big ? width - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    f[0] = 0x7f;
    f[1] = 'E';
    f[2] = 'L';
    f[3] = 'F';
    f[4] = wide ? 2 : 1;
    f[5] = big ? 2 : 1;
    f[6] = 1;
    put(wide ? 0x20 : 0x1c, eh, wide ? 8 : 4);
    put(wide ? 0x36 : 0x2a, ph, 2);
    put(wide ? 0x38 : 0x2c, segs.size(), 2);
    for (size_t i = 0; i < segs.size(); ++i) {
        const size_t h = eh + i * ph;
        // Must be taken before the insert, while the file's size is still the place where this
        // segment's bytes will go.
        const size_t offset = f.size();
        f.insert(f.end(), segs[i].bytes.begin(), segs[i].bytes.end());
        put(h, 1, 4);  // PT_LOAD
        if (wide) {
            // The 64-bit program header has its flags right after the type, the 32-bit one near
            // its end at 0x18. The added 4 marks the segment readable.
            put(h + 4, segs[i].flags | 4, 4);
            put(h + 8, offset, 8);
            put(h + 0x10, segs[i].vaddr, 8);
            put(h + 0x20, segs[i].bytes.size(), 8);
            put(h + 0x28, segs[i].mem_size, 8);
        } else {
            put(h + 4, offset, 4);
            put(h + 8, segs[i].vaddr, 4);
            put(h + 0x10, segs[i].bytes.size(), 4);
            put(h + 0x14, segs[i].mem_size, 4);
            put(h + 0x18, segs[i].flags | 4, 4);
        }
    }
    return f;
}

// The data segment comes first and the text is in two pieces, so segments must be told apart by
// flags and placed by address. The second piece lies 0x10 above the first, giving 0x12 bytes of
// text with zeros in the gap.
TEST(PackElf, TextDataAndUninitialisedDataFromTheLoadSegments) {
    for (const bool wide : {true, false}) {
        for (const bool big : {true, false}) {
            SCOPED_TRACE(std::string(wide ? "64" : "32") + (big ? " big" : " little"));
            const std::vector<uint8_t> file = make_elf(wide, big,
                                                       {{2, 0xf0400000, {7, 8, 9}, 0x103},
                                                        {1, 0xf0000000, {1, 2, 3, 4}, 4},
                                                        {1, 0xf0000010, {5, 6}, 2}});
            const pack::boot_firmware fw = pack::boot_firmware_from_elf(file);
            std::vector<uint8_t> text(0x12, 0);
            text[0] = 1;
            text[1] = 2;
            text[2] = 3;
            text[3] = 4;
            text[0x10] = 5;
            text[0x11] = 6;
            EXPECT_EQ(fw.text, text);
            EXPECT_EQ(fw.data, (std::vector<uint8_t>{7, 8, 9}));
            EXPECT_EQ(fw.bss_offset, 3u);
            // The data segment's 0x103 bytes in memory less the 3 in the file.
            EXPECT_EQ(fw.bss_length, 0x100u);
        }
    }
}

TEST(PackElf, MalformedFilesAreRefused) {
    const std::vector<uint8_t> good = make_elf(true, true, {{1, 0, {1, 2, 3, 4}, 4}});
    struct bad_case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> cut = good;
    // Leaves two of the segment's four bytes while its header still claims four.
    cut.resize(good.size() - 2);
    std::vector<uint8_t> wrong_class = good;
    wrong_class[4] = 3;
    // In the last case two one-byte segments 0x80000 apart would make a text of 0x80001 bytes.
    const std::vector<bad_case> cases = {
        {"not ELF", {1, 2, 3}},
        {"segment past the end", cut},
        {"unknown class", wrong_class},
        {"no executable segment", make_elf(true, true, {{2, 0, {1}, 1}})},
        {"file bytes beyond memory", make_elf(false, false, {{1, 0, {1, 2}, 1}})},
        {"text wider than its page", make_elf(true, true, {{1, 0, {1}, 1}, {1, 0x80000, {2}, 1}})},
    };
    for (const bad_case& c : cases) {
        EXPECT_THROW(pack::boot_firmware_from_elf(c.file), std::invalid_argument) << c.what;
    }
}

using sc_process::slurp;
using sc_process::temp_path;

using sc_process::outcome;

outcome run_sc(const std::string& args) { return sc_process::run(args, "pack"); }

TEST(PackCli, PackedTextAndDataDownloadOnTheBoard) {
    const std::string text = temp_path("text.bin");
    const std::string data = temp_path("data.bin");
    std::string t(0x3000, 'x');
    // The length 8 keeps the four leading NULs, so the text stays 0x3000 bytes long.
    t.replace(8, 8, std::string("\0\0\0\0VRDX", 8));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(text, std::ios::binary) << t;
    std::ofstream(data, std::ios::binary) << std::string(0x500, 'd');
    const std::string image = temp_path("relvin.img");
    const outcome packed =
        run_sc("pack --text " + text + " --data " + data + " --bss-length 0x100 -o " + image);
    // Stops here on failure, as the download below needs the image.
    ASSERT_EQ(packed.code, 0) << packed.err;
    EXPECT_NE(packed.out.find("text 12288 -> "), std::string::npos) << packed.out;
    EXPECT_NE(packed.out.find("uninitialised 256 bytes at data + 0x500"), std::string::npos)
        << packed.out;
    const std::string board = std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json";
    const outcome run = run_sc("cmd --board " + board + " --boot-firmware " + image +
                               " --allowance 60 call download_relvin 0x8000000 0x9000000");
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("test_rc=1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[cpu0] Decompress RELVIN done"), std::string::npos) << run.out;
    // The project's own boot firmware is there without the option.
    const outcome builtin =
        run_sc("cmd --board " + board + " --allowance 60 call download_relvin 0x8000000 0x9000000");
    EXPECT_EQ(builtin.code, 0) << builtin.out << builtin.err;
}

TEST(PackCli, BadInputExitsWithTwoAndOneLine) {
    const std::string not_elf = temp_path("not.elf");
    std::ofstream(not_elf, std::ios::binary) << "plain";
    const std::string board = std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json";
    struct usage_case {
        std::string args;
        std::string says;
    };
    const std::vector<usage_case> cases = {
        {"pack -o " + temp_path("x"), "give one of --elf FILE, --text FILE or --builtin"},
        {"pack --elf " + not_elf + " -o " + temp_path("x"), "not an ELF file"},
        {"pack --text /nonexistent/t -o " + temp_path("x"), "cannot read /nonexistent/t"},
        {"pack --builtin --text " + not_elf + " -o " + temp_path("x"), "give one of"},
        {"cmd --board " + board + " --boot-firmware " + not_elf + " noop",
         "is not a packed boot-firmware image"},
        {"cmd --board " + board + " call no_such_entry", "has no entry point \"no_such_entry\""},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(c.args);
        const outcome r = run_sc(c.args);
        EXPECT_EQ(r.code, 2);
        // The first newline must be the last character, hence exactly one line. Empty output would
        // also match, because npos equals size() - 1 wrapped round; the next check demands the
        // message itself.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
