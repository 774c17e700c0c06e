// The table walk over image bytes. Every record, list entry and name is checked to lie inside
// the image before it is read, and every array must end inside it, so a damaged image ends
// the walk with an error instead of a bad read.
#include "tools/tables/listing.h"

#include <fmt/format.h>

#include "testfw/records.h"

namespace tables {

namespace {

// Far beyond any real image: an image whose phases repeat one huge list over and over is
// refused rather than listed for ever.
constexpr size_t max_lines = 100000;

struct image_reader {
    const std::vector<uint8_t>* image;

    bool fits(uint64_t addr, uint64_t size) const {
        return addr <= image->size() && image->size() - addr >= size;
    }
    uint64_t ld(uint64_t addr, unsigned width) const {
        if (!fits(addr, width)) {
            throw listing_error(
                fmt::format("read of {} bytes at {:#x} lies outside the image", width, addr));
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v = (v << 8) | (*image)[addr + i];
        }
        return v;
    }
    uint8_t ld8(uint64_t addr) const { return static_cast<uint8_t>(ld(addr, 1)); }
    uint16_t ld16(uint64_t addr) const { return static_cast<uint16_t>(ld(addr, 2)); }
    uint64_t ld64(uint64_t addr) const { return ld(addr, 8); }
};

class walker {
public:
    explicit walker(const std::vector<uint8_t>& image) : rd_{&image} {}

    std::string run() {
        if (!rd_.fits(fw::layout::test_table_pointer, 8)) {
            throw listing_error(
                fmt::format("image of {:#x} bytes ends before its test-table "
                            "pointer at {:#x}",
                            rd_.image->size(), fw::layout::test_table_pointer));
        }
        const uint64_t phases = rd_.ld64(fw::layout::test_table_pointer);
        if (phases != 0) {
            each_record<fw::phase_view<image_reader>>(phases, fw::layout::phase_size, "phase",
                                                      [&](const auto& p) { phase(p); });
        }
        return std::move(out_);
    }

private:
    // Calls `fn` for every record of the array at `addr`, up to the one with the last flag.
    template <class View, class Fn>
    void each_record(uint64_t addr, uint32_t size, const char* kind, Fn fn) {
        if (!rd_.fits(addr, size)) {
            throw listing_error(
                fmt::format("{} array at {:#x} lies outside the image", kind, addr));
        }
        for (View v{rd_, addr};; v = v.next()) {
            if (!rd_.fits(v.addr, size)) {
                throw listing_error(
                    fmt::format("{} array at {:#x} runs past the end of the image "
                                "without a last record",
                                kind, addr));
            }
            fn(v);
            if (v.last()) {
                return;
            }
        }
    }

    void phase(const fw::phase_view<image_reader>& p) {
        line(0, fmt::format("phase {} number={} level={:#x} flags={:#x}", name(p.name()),
                            p.number(), p.level(), p.flags()));
        const uint64_t list = p.tests();
        if (list == 0) {
            return;
        }
        for (uint64_t entry = list;; entry += 8) {
            if (!rd_.fits(entry, 8)) {
                throw listing_error(
                    fmt::format("test list at {:#x} runs past the end of the "
                                "image without a 0 entry",
                                list));
            }
            const uint64_t tests = rd_.ld64(entry);
            if (tests == 0) {
                return;
            }
            each_record<fw::test_view<image_reader>>(tests, fw::layout::test_size, "test record",
                                                     [&](const auto& t) { test(t); });
        }
    }

    void test(const fw::test_view<image_reader>& t) {
        line(1, fmt::format("test {} {} time={} level={:#x} flags={:#x}", t.id(), name(t.name()),
                            t.time(), t.level(), t.flags()));
        if (t.subtests() != 0) {
            each_record<fw::subtest_view<image_reader>>(
                t.subtests(), fw::layout::sub_size, "subtest record", [&](const auto& s) {
                    line(2, fmt::format("subtest {} {} time={} level={:#x} flags={:#x}", s.number(),
                                        name(s.name()), s.time(), s.level(), s.flags()));
                });
        }
    }

    // The NUL-terminated name at `addr`, quoted; bytes that are not printable are shown as
    // \xNN so that a damaged name cannot upset the terminal.
    std::string name(uint64_t addr) const {
        std::string s = "\"";
        for (uint64_t a = addr;; ++a) {
            if (!rd_.fits(a, 1)) {
                throw listing_error(
                    fmt::format("name at {:#x} runs past the end of the image "
                                "without a NUL",
                                addr));
            }
            const uint8_t c = (*rd_.image)[a];
            if (c == 0) {
                return s + "\"";
            }
            if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
                s += fmt::format("\\x{:02x}", c);
            } else {
                s += static_cast<char>(c);
            }
        }
    }

    void line(unsigned depth, const std::string& text) {
        if (++lines_ > max_lines) {
            throw listing_error(fmt::format("listing runs beyond {} lines", max_lines));
        }
        out_.append(2 * depth, ' ');
        out_ += text;
        out_ += '\n';
    }

    image_reader rd_;
    std::string out_;
    size_t lines_ = 0;
};

}  // namespace

std::string list_tables(const std::vector<uint8_t>& image) { return walker(image).run(); }

}  // namespace tables
