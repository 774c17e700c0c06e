// The table listing: one line per record, names quoted and shown printable.
#include "tools/tables/listing.h"

#include <fmt/format.h>

namespace tables {

namespace {

// fmt rather than operator+: GCC 12 at -O2 warns falsely (-Wrestrict) on "x" + std::string&&.
std::string quoted(const std::string& name) { return fmt::format("\"{}\"", printable(name)); }

}  // namespace

std::string list_tables(const std::vector<uint8_t>& image) {
    std::string out;
    for (const phase_entry& p : read_tables(image).phases) {
        out += fmt::format("phase {} number={} level={:#x} flags={:#x}\n", quoted(p.name), p.number,
                           p.level, p.flags);
        for (const test_entry& t : p.tests) {
            out += fmt::format("  test {} {} time={} level={:#x} flags={:#x}\n", t.id,
                               quoted(t.name), t.time, t.level, t.flags);
            for (const subtest_entry& s : t.subtests) {
                out += fmt::format("    subtest {} {} time={} level={:#x} flags={:#x}\n", s.number,
                                   quoted(s.name), s.time, s.level, s.flags);
            }
        }
    }
    return out;
}

}  // namespace tables
