// The control-block accessors as the SC sees them: every field at its offset and width, the
// command byte consumed once, the record pointers with their empty records and image bounds,
// the test-list mask, the caller's own block, and a processor without a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "testfw/builtin_records.h"
#include "testfw/records.h"

namespace fwtest {
namespace {

using getter = std::function<uint64_t(uint32_t pid)>;
using setter = std::function<void(uint64_t value, uint32_t pid)>;

template <class R>
getter get(R (*f)(uint32_t)) {
    return [f](uint32_t pid) -> uint64_t { return f(pid); };
}
template <class V>
setter set(void (*f)(V, uint32_t)) {
    return [f](uint64_t v, uint32_t pid) { f(static_cast<V>(v), pid); };
}

// The wire layout of the control block, written here from the SC's side of the interface and
// not from the firmware's offsets, so that a slip on either side fails.
struct field_case {
    const char* name;
    uint32_t offset;
    unsigned width;
    getter read;   // empty: the field has no plain getter
    setter write;  // empty: no setter
};

const std::vector<field_case>& fields() {
    static const std::vector<field_case> table = {
        {"cpu_status", 0x05, 1, get(fw::dcb_get_cpu_status), set(fw::dcb_set_cpu_status)},
        {"diag_cmd_ack", 0x07, 1, {}, set(fw::dcb_set_diag_cmd_ack)},
        {"diag_cmd_arg", 0x08, 4, get(fw::dcb_get_diag_cmd_arg), {}},
        {"test_rc", 0x0c, 4, get(fw::dcb_get_test_rc), set(fw::dcb_set_test_rc)},
        {"diag_level", 0x10, 1, get(fw::dcb_get_diag_level), set(fw::dcb_set_diag_level)},
        {"verbosity_level", 0x11, 1, get(fw::dcb_get_verbosity_level), {}},
        {"error_level", 0x12, 1, get(fw::dcb_get_error_level), set(fw::dcb_set_error_level)},
        {"tcflags", 0x14, 4, get(fw::dcb_get_tcflags), set(fw::dcb_set_tcflags)},
        {"diag_pv", 0x18, 4, get(fw::dcb_get_diag_pv), {}},
        {"test_rec", 0x28, 8, {}, set(fw::dcb_set_test_rec)},
        {"subtest_rec", 0x30, 8, {}, set(fw::dcb_set_subtest_rec)},
        {"heartbeat", 0x38, 8, {}, set(fw::dcb_set_heartbeat)},
        {"tp1", 0x40, 8, get(fw::dcb_get_tp1), set(fw::dcb_set_tp1)},
        {"tp2", 0x48, 8, get(fw::dcb_get_tp2), set(fw::dcb_set_tp2)},
        {"tp3", 0x50, 8, get(fw::dcb_get_tp3), set(fw::dcb_set_tp3)},
        {"tp4", 0x58, 8, get(fw::dcb_get_tp4), set(fw::dcb_set_tp4)},
        {"tp5", 0x60, 8, get(fw::dcb_get_tp5), {}},
        {"tp6", 0x68, 8, get(fw::dcb_get_tp6), set(fw::dcb_set_tp6)},
        {"ssm", 0x70, 1, get(fw::dcb_get_ssm), {}},
        {"aid", 0x76, 2, get(fw::dcb_get_aid), {}},
        {"platform", 0x85, 1, [](uint32_t) -> uint64_t { return fw::dcb_get_platform(); }, {}},
        {"intlv_scope", 0x86, 1, get(fw::dcb_get_intlv_scope), {}},
        {"intlv_mode", 0x87, 1, get(fw::dcb_get_intlv_mode), {}},
        {"isrm_bd_num", 0x88, 1, get(fw::dcb_get_isrm_bd_num), {}},
        {"isrm_bd_type", 0x89, 1, get(fw::dcb_get_isrm_bd_type), {}},
        {"port_presence_mask", 0x8a, 1, get(fw::dcb_get_port_presence_mask), {}},
        {"testee_aid", 0x8c, 2, get(fw::dcb_get_testee_aid), {}},
        {"ostrel_features", 0x90, 8, get(fw::dcb_get_ostrel_features), {}},
        {"get_mem_1MB_slice", 0x98, 4, get(fw::dcb_get_get_mem_1MB_slice), {}},
        {"get_mem_mbytes", 0x9c, 4, get(fw::dcb_get_get_mem_mbytes), {}},
        // The caller's own block.
        {"tcflags (rd_tctl/wr_tctl)", 0x14, 4, [](uint32_t) -> uint64_t { return fw::rd_tctl(); },
         [](uint64_t v, uint32_t) { fw::wr_tctl(static_cast<uint32_t>(v)); }},
    };
    return table;
}

constexpr uint32_t block_size = 0xa0;

// A different byte at every offset (37 is odd, so the bytes of one block are all distinct), so
// that a field read one byte off or one width too wide reads another value.
std::vector<uint8_t> pattern(uint8_t seed) {
    std::vector<uint8_t> b(block_size);
    for (uint32_t i = 0; i < block_size; ++i) {
        b[i] = static_cast<uint8_t>(i * 37 + seed);
    }
    return b;
}

uint64_t be(const std::vector<uint8_t>& b, uint32_t off, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v = (v << 8) | b[off + i];
    }
    return v;
}

uint64_t width_mask(unsigned width) {
    return width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
}

using DcbTest = fw_test;

// Processor 1 of a two-processor board reads and writes its own block (index 1) while processor
// 0's block holds another pattern: an accessor that reads the wrong block or ignores `pid` fails.
constexpr uint32_t me = 1;
constexpr uint64_t other_block = sram + 0x2000;
constexpr uint64_t scratch = sram + 0x10000;  // one block per setter case
constexpr uint64_t scratch_stride = 0x100;

TEST_F(DcbTest, EveryGetterReadsItsFieldAtItsOffsetAndWidth) {
    use_board(0x14, 2);
    write(dcb_addr, pattern(0x11));
    write(other_block, pattern(0x5c));
    std::vector<uint64_t> got(fields().size());
    body = [&] {
        fw::dcb_p[0] = other_block;
        for (size_t i = 0; i < fields().size(); ++i) {
            if (fields()[i].read) {
                got[i] = fields()[i].read(me);
            }
        }
    };
    start(me);
    run_to_end();
    const std::vector<uint8_t> mine = pattern(0x11);
    for (size_t i = 0; i < fields().size(); ++i) {
        const field_case& f = fields()[i];
        if (f.read) {
            EXPECT_EQ(got[i], be(mine, f.offset, f.width)) << f.name;
        }
    }
}

TEST_F(DcbTest, EverySetterWritesItsFieldAndNothingElse) {
    use_board(0x14, 2);
    write(other_block, pattern(0x5c));
    const uint64_t value = 0xf1e2d3c4b5a69788;
    for (size_t i = 0; i < fields().size(); ++i) {
        write(scratch + i * scratch_stride, pattern(0x11));
    }
    body = [&] {
        fw::dcb_p[0] = other_block;
        for (size_t i = 0; i < fields().size(); ++i) {
            if (fields()[i].write) {
                fw::dcb_p[me] = scratch + i * scratch_stride;
                fields()[i].write(value, me);
            }
        }
    };
    start(me);
    run_to_end();
    for (size_t i = 0; i < fields().size(); ++i) {
        const field_case& f = fields()[i];
        if (!f.write) {
            continue;
        }
        const uint64_t block = scratch + i * scratch_stride;
        EXPECT_EQ(read_be(block + f.offset, f.width), value & width_mask(f.width)) << f.name;
        EXPECT_EQ(first_change(pattern(0x11), read(block, block_size), {{f.offset, f.width}}),
                  no_change)
            << f.name;
    }
    EXPECT_EQ(read(other_block, block_size), pattern(0x5c));
}

TEST_F(DcbTest, CommandIsReadOnceThenZero) {
    write(dcb_addr + 0x06, {0xa2});
    write(dcb_addr + 0x05, {0x01});
    write(dcb_addr + 0x07, {0x02});
    std::vector<uint32_t> got;
    body = [&] {
        got.push_back(fw::dcb_get_diag_cmd(0));
        got.push_back(fw::dcb_get_diag_cmd(0));
    };
    run_to_end();
    EXPECT_EQ(got, (std::vector<uint32_t>{0xa2, 0}));
    // Only the command byte is consumed.
    EXPECT_EQ(read(dcb_addr + 0x05, 3), (std::vector<uint8_t>{0x01, 0x00, 0x02}));
}

TEST_F(DcbTest, TestListKeepsTheLow27Bits) {
    struct list_case {
        uint64_t value;
        uint64_t stored;
    };
    const std::vector<list_case> cases = {
        {0x0000000000123458, 0x123458},
        {0x0000000008000010, 0x10},       // bit 27 is dropped
        {0x7fff0000000abcd8, 0xabcd8},    // a boot-bus address keeps its image offset
        {0xffffffffffffffff, 0x7ffffff},  // all high bits dropped, all low ones kept
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        use_board(0x14, 1);
        write(dcb_addr + 0x20, std::vector<uint8_t>(8, 0xee));
        body = [&] { fw::dcb_set_test_list(c.value, 0); };
        run_to_end();
        EXPECT_EQ(read_be(dcb_addr + 0x20, 8), c.stored);
    }
}

// What the record pointers read as, for values the SC may write.
struct record_case {
    const char* why;
    std::function<uint64_t()> value;  // evaluated on the processor: image addresses need it
    std::function<uint64_t()> test_rec;
    std::function<uint64_t()> subtest_rec;
    std::function<uint64_t()> subtest_list;
};

uint64_t null_trec() { return fw::image_addr(&fw::null_trec); }
uint64_t null_subrec() { return fw::image_addr(&fw::null_subrec); }

// The image's end rounded down to the doubleword grid the records lie on.
uint64_t aligned_limit() { return fw::image_limit() & ~uint64_t{7}; }
// A doubleword-aligned pointer where a subtest record still fits but a test record does not.
uint64_t crossing_test() { return aligned_limit() - fw::layout::test_size + 8; }

TEST_F(DcbTest, RecordPointersReadAsTheEmptyRecordUnlessARecordFitsInTheImage) {
    const auto record = [] { return fw::image_addr(&fixture_test_record()); };
    const auto subtests = [] { return fw::image_addr(fixture_test_record().subtests); };
    const auto zero = [] { return uint64_t{0}; };
    const auto limit = [] { return fw::image_limit(); };
    const std::vector<record_case> cases = {
        {"zero", zero, null_trec, null_subrec, zero},
        {"a record of the image", record, record, record, subtests},
        {"past the image", [] { return fw::image_limit() + 0x100; }, null_trec, null_subrec, zero},
        {"at the image limit", limit, null_trec, null_subrec, zero},
        {"all ones", [] { return ~uint64_t{0}; }, null_trec, null_subrec, zero},
        {"a test record would cross the limit", crossing_test, null_trec, crossing_test, zero},
        {"a subtest record would cross the limit",
         [] { return aligned_limit() - fw::layout::sub_size + 8; }, null_trec, null_subrec, zero},
        {"a subtest record ends at the limit",
         [] { return aligned_limit() - fw::layout::sub_size; }, null_trec,
         [] { return aligned_limit() - fw::layout::sub_size; }, zero},
        // Records lie on the 8-byte grid; a pointer off it names none.
        {"off the doubleword grid", [] { return fw::image_addr(&fixture_test_record()) + 4; },
         null_trec, null_subrec, zero},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(0x14, 1);
        uint64_t expect_test = 0;
        uint64_t expect_sub = 0;
        uint64_t expect_list = 0;
        uint64_t got_test = 1;
        uint64_t got_sub = 1;
        uint64_t got_list = 1;
        uint64_t empty = 0;
        body = [&] {
            const uint64_t v = c.value();
            empty = null_trec() != 0 && null_subrec() != 0 ? 1 : 0;
            fw::dcb_set_test_rec(v, 0);
            fw::dcb_set_subtest_rec(v, 0);
            expect_test = c.test_rec();
            expect_sub = c.subtest_rec();
            expect_list = c.subtest_list();
            got_test = fw::dcb_get_test_rec(0);
            got_sub = fw::dcb_get_subtest_rec(0);
            got_list = fw::get_subtest_list(0);
        };
        run_to_end();
        ASSERT_EQ(empty, 1u) << "the test image lacks the empty records";
        EXPECT_EQ(got_test, expect_test);
        EXPECT_EQ(got_sub, expect_sub);
        EXPECT_EQ(got_list, expect_list);
    }
}

TEST_F(DcbTest, RecordPointersFromTheBootBusSpaceAreRelocated) {
    constexpr uint64_t bootbus = 0x7fff0000000;
    uint64_t record = 0;
    uint64_t subtests = 0;
    uint64_t got_test = 0;
    uint64_t got_sub = 0;
    uint64_t got_list = 0;
    uint64_t empty_test = 0;
    uint64_t empty_sub = 0;
    uint64_t null_test = 0;
    uint64_t null_sub = 0;
    body = [&] {
        null_test = null_trec();
        null_sub = null_subrec();
        record = fw::image_addr(&fixture_test_record());
        subtests = fw::image_addr(fixture_test_record().subtests);
        fw::dcb_set_test_rec(record, 0);
        fw::dcb_set_subtest_rec(record, 0);
        got_test = fw::dcb_get_test_rec(0);
        got_sub = fw::dcb_get_subtest_rec(0);
        got_list = fw::get_subtest_list(0);
        fw::dcb_set_test_rec(0, 0);
        fw::dcb_set_subtest_rec(0, 0);
        empty_test = fw::dcb_get_test_rec(0);
        empty_sub = fw::dcb_get_subtest_rec(0);
    };
    start(0, sim::prom_base);
    run_to_end();
    ASSERT_NE(record, 0u);
    EXPECT_EQ(got_test, record | bootbus);
    EXPECT_EQ(got_sub, record | bootbus);
    EXPECT_EQ(got_list, subtests);  // the record's own field: an image address
    // A pointer of 0 is no address to relocate: it reads as the empty record's image address.
    ASSERT_NE(null_test, 0u);
    EXPECT_EQ(empty_test, null_test);
    EXPECT_EQ(empty_sub, null_sub);
}

TEST_F(DcbTest, SlaveSubtestRecordIsSetInTheCallersBlock) {
    use_board(0x18, 4);
    write(other_block, pattern(0x5c));
    uint64_t slave = 0;
    body = [&] {
        fw::dcb_p[0] = other_block;
        slave = fw::image_addr(&fw::slave_subrec);
        fw::set_slave_subtest_rec();
    };
    start(3);
    run_to_end();
    ASSERT_NE(slave, 0u);
    EXPECT_EQ(read_be(dcb_addr + 0x30, 8), slave);
    EXPECT_EQ(read(other_block, block_size), pattern(0x5c));
}

TEST_F(DcbTest, ProcessorWithoutAUsableBlockReadsZerosAndWritesNowhere) {
    // No block, and one whose 64-bit fields would be misaligned.
    for (uint64_t block : {uint64_t{0}, dcb_addr + 4}) {
        SCOPED_TRACE(testing::Message() << std::hex << block);
        use_board(0x14, 1);
        dcb_p = block;
        write(dcb_addr, pattern(0x11));
        std::vector<uint64_t> got;
        body = [&] {
            checkpoint(1);
            for (const field_case& f : fields()) {
                if (f.read) {
                    got.push_back(f.read(0));
                }
                if (f.write) {
                    f.write(0xf1e2d3c4b5a69788, 0);
                }
            }
            got.push_back(fw::dcb_get_diag_cmd(0));
            fw::dcb_set_test_list(0x123458, 0);
            fw::set_slave_subtest_rec();
            // Out-of-range indices are no processor's block either.
            got.push_back(fw::dcb_get_tp1(4));
            fw::dcb_set_tp1(1, 4);
            got.push_back(fw::dcb_get_tp1(~uint32_t{0}));
        };
        run_to_checkpoint(1);
        const std::vector<uint8_t> sram_before = read(sram, sim::sram_size);
        const std::vector<uint8_t> dram_before = read(0, dram_size);
        release(1);
        run_to_end();
        EXPECT_EQ(got, std::vector<uint64_t>(got.size(), 0));
        EXPECT_EQ(first_change(sram_before, read(sram, sim::sram_size), {{release_addr - sram, 1}}),
                  no_change);
        EXPECT_TRUE(dram_before == read(0, dram_size)) << "memory changed";
    }
}

}  // namespace
}  // namespace fwtest
