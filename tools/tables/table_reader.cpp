// The table walk over image bytes. Every record, list entry and name is checked to lie inside
// the image before it is read, and every array must end inside it, so a damaged image ends
// the walk with an error instead of a bad read.
#include "tools/tables/table_reader.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "testfw/records.h"

namespace tables {

namespace {

// The source is read a page at a time and each page kept: the walk touches a few pages of
// tables and strings many times over, and a source behind a board port pays for every read.
class paged_reader {
public:
    explicit paged_reader(const image_source& source) : src_(&source) {}

    uint64_t size() const { return src_->size; }
    bool fits(uint64_t addr, uint64_t n) const { return addr <= size() && size() - addr >= n; }

    uint8_t byte(uint64_t addr) const {
        const uint64_t base = addr / page * page;
        auto it = pages_.find(base);
        if (it == pages_.end()) {
            std::vector<uint8_t> bytes(std::min<uint64_t>(page, size() - base));
            src_->read(base, bytes.data(), bytes.size());
            it = pages_.emplace(base, std::move(bytes)).first;
        }
        return it->second[addr - base];
    }
    uint64_t ld(uint64_t addr, unsigned width) const {
        if (!fits(addr, width)) {
            throw listing_error(
                fmt::format("read of {} bytes at {:#x} lies outside the image", width, addr));
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v = (v << 8) | byte(addr + i);
        }
        return v;
    }
    uint8_t ld8(uint64_t addr) const { return static_cast<uint8_t>(ld(addr, 1)); }
    uint16_t ld16(uint64_t addr) const { return static_cast<uint16_t>(ld(addr, 2)); }
    uint64_t ld64(uint64_t addr) const { return ld(addr, 8); }

private:
    static constexpr uint64_t page = 4096;
    const image_source* src_;
    mutable std::map<uint64_t, std::vector<uint8_t>> pages_;
};

// The views read through a pointer so that they share the one page cache.
struct reader_ref {
    const paged_reader* r;
    uint8_t ld8(uint64_t addr) const { return r->ld8(addr); }
    uint16_t ld16(uint64_t addr) const { return r->ld16(addr); }
    uint64_t ld64(uint64_t addr) const { return r->ld64(addr); }
};

class walker {
public:
    explicit walker(const image_source& source) : rd_(source) {}

    image_tables run() {
        if (!rd_.fits(fw::layout::test_table_pointer, 8)) {
            throw listing_error(
                fmt::format("image of {:#x} bytes ends before its test-table pointer at {:#x}",
                            rd_.size(), fw::layout::test_table_pointer));
        }
        image_tables out;
        const uint64_t phases = rd_.ld64(fw::layout::test_table_pointer);
        if (phases != 0) {
            each_record<fw::phase_view<reader_ref>>(
                phases, fw::layout::phase_size, "phase",
                [&](const auto& p) { out.phases.push_back(phase(p)); });
        }
        return out;
    }

private:
    // Calls `fn` for every record of the array at `addr`, up to the one with the last flag.
    template <class View, class Fn>
    void each_record(uint64_t addr, uint32_t size, const char* kind, Fn fn) {
        if (!rd_.fits(addr, size)) {
            throw listing_error(
                fmt::format("{} array at {:#x} lies outside the image", kind, addr));
        }
        for (View v{reader_ref{&rd_}, addr};; v = v.next()) {
            if (!rd_.fits(v.addr, size)) {
                throw listing_error(fmt::format(
                    "{} array at {:#x} runs past the end of the image without a last record", kind,
                    addr));
            }
            if (++records_ > max_records) {
                throw listing_error(
                    fmt::format("the tables hold more than {} records", max_records));
            }
            fn(v);
            if (v.last()) {
                return;
            }
        }
    }

    phase_entry phase(const fw::phase_view<reader_ref>& p) {
        phase_entry e{p.addr, name(p.name()), p.tests(), p.number(), p.level(), p.flags(), {}};
        if (e.test_list == 0) {
            return e;
        }
        for (uint64_t entry = e.test_list;; entry += 8) {
            if (!rd_.fits(entry, 8)) {
                throw listing_error(fmt::format(
                    "test list at {:#x} runs past the end of the image without a 0 entry",
                    e.test_list));
            }
            const uint64_t tests = rd_.ld64(entry);
            if (tests == 0) {
                return e;
            }
            each_record<fw::test_view<reader_ref>>(
                tests, fw::layout::test_size, "test record",
                [&](const auto& t) { e.tests.push_back(test(t)); });
        }
    }

    test_entry test(const fw::test_view<reader_ref>& t) {
        test_entry e{t.addr,   name(t.name()), t.id(),    t.subtests(),
                     t.time(), t.level(),      t.flags(), {}};
        if (e.subtest_list != 0) {
            each_record<fw::subtest_view<reader_ref>>(
                e.subtest_list, fw::layout::sub_size, "subtest record", [&](const auto& s) {
                    e.subtests.push_back({s.addr, s.fn(), name(s.name()), s.time(), s.number(),
                                          s.level(), s.flags()});
                });
        }
        return e;
    }

    // The NUL-terminated name at `addr`.
    std::string name(uint64_t addr) const {
        std::string s;
        for (uint64_t a = addr;; ++a) {
            if (!rd_.fits(a, 1)) {
                throw listing_error(fmt::format(
                    "name at {:#x} runs past the end of the image without a NUL", addr));
            }
            const uint8_t c = rd_.byte(a);
            if (c == 0) {
                return s;
            }
            s += static_cast<char>(c);
        }
    }

    paged_reader rd_;
    size_t records_ = 0;
};

}  // namespace

image_tables read_tables(const image_source& source) { return walker(source).run(); }

image_tables read_tables(const std::vector<uint8_t>& image) {
    return read_tables(image_source{image.size(), [&image](uint64_t addr, uint8_t* dst, size_t n) {
                                        std::memcpy(dst, image.data() + addr, n);
                                    }});
}

std::string printable(std::string_view name) {
    std::string s;
    for (const char ch : name) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            s += fmt::format("\\x{:02x}", c);
        } else {
            s += ch;
        }
    }
    return s;
}

}  // namespace tables
