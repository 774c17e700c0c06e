// An image's test tables read into plain records: the phases, the test records their test
// lists reach and the subtest records of each test, from the image's bytes alone. The listing
// prints them; the SC walks them to decide what to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tables {

// An image whose tables cannot be walked; what() is one line saying where and why.
class listing_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct subtest_entry {
    uint64_t addr = 0;  // image address of the record
    uint64_t fn = 0;
    std::string name;
    uint16_t time = 0;
    uint8_t number = 0;
    uint16_t level = 0;
    uint16_t flags = 0;
};

struct test_entry {
    uint64_t addr = 0;
    std::string name;
    uint16_t id = 0;
    uint64_t subtest_list = 0;  // 0 in prologue and epilogue records
    uint16_t time = 0;
    uint16_t level = 0;
    uint16_t flags = 0;
    std::vector<subtest_entry> subtests;
};

struct phase_entry {
    uint64_t addr = 0;
    std::string name;
    uint64_t test_list = 0;  // 0: the phase is skipped
    uint16_t number = 0;
    uint16_t level = 0;
    uint16_t flags = 0;
    std::vector<test_entry> tests;  // every array of the test list, in list order
};

struct image_tables {
    std::vector<phase_entry> phases;
};

// Where the bytes come from: addresses below `size` can be read with `read`.
struct image_source {
    uint64_t size = 0;
    std::function<void(uint64_t addr, uint8_t* dst, size_t n)> read;
};

// Reads the tables the test-table pointer leads to. Every record, list entry and name must lie
// inside the source and every array must end inside it; a walk of more than `max_records`
// records (tables that repeat one huge list over and over) is refused.
image_tables read_tables(const image_source& source);
image_tables read_tables(const std::vector<uint8_t>& image);

inline constexpr size_t max_records = 100000;

// `name` with every byte that is not printable ASCII, and the quote and backslash, shown as
// \xNN, so that a damaged name cannot upset a terminal or a report.
std::string printable(std::string_view name);

}  // namespace tables
