// The controller tests' shared helpers on plain memory: the write-and-verify engine and its
// report, sized accesses with a bad transfer code, buffer fills that wrap, the silent comparison
// with its retries, and routines given a bad leaf, which touch nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "io/tavrik/tavrik.h"
#include "platform/sim/cpu.h"

namespace fwtest {
namespace {

using TavrikHelpers = fw_test;

// Each test uses plain memory from this address as its register block, so register offset 8 in a
// table means 0x10008 here.
constexpr uint64_t buf = 0x10000;
constexpr uint16_t aid = 0x7c;

// Reads the running simulated processor's access count. The tests call it inside the body, before
// and after the work, and keep the difference.
uint64_t accesses() { return sim::processor::current()->state().accesses; }

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(TavrikHelpers, TableEngineWritesChecksAndReports) {
    write_be(dcb_addr + fw::dcb_off::error_level, 1, 0x40);
    // The zero in the second field ends the table even though the other fields are nonzero. The
    // result is 1 with no access at all.
    static const fw::tavrik_reg8 empty[] = {{0x10, 0, 1, 2, 3}};
    // Offset 0 is a valid entry, so it cannot mark the end. The last field masks both sides before
    // they are compared: 0x1234 & 0xff is 0x34, 0x1235 & 0xff is 0x35, and the report shows their
    // xor, 1.
    static const fw::tavrik_reg8 two[] = {
        {0x00, 0x15, 0x1234, 0x1234, ~uint64_t{0}},
        {0x08, 0x15, 0x1234, 0x1235, 0xff},  // reads 0x34 under the mask, expects 0x35
        {0, 0, 0, 0, 0},
    };
    static const fw::tavrik_reg2 le[] = {{0x20, 0x1d, 0x146, 0x146, 0xffff}, {0, 0, 0, 0, 0}};
    uint32_t empty_rc = 0;
    // Starts at 1 so that the check for 0 fails if the body never ran.
    uint64_t empty_accesses = 1;
    uint32_t two_rc = 0;
    uint32_t le_rc = 0;
    body = [&] {
        const uint64_t before = accesses();
        empty_rc = fw::tavrik_gen_base8_init(buf, empty);
        empty_accesses = accesses() - before;
        two_rc = fw::tavrik_gen_base8_init(buf, two);
        le_rc = fw::tavrik_gen_base2_init(buf, le);
    };
    run_to_end();
    EXPECT_EQ(empty_rc, 1u);
    EXPECT_EQ(empty_accesses, 0u);
    // One failing entry makes the whole table return 2, although the first entry passed.
    EXPECT_EQ(two_rc, 2u);
    EXPECT_EQ(le_rc, 1u);
    EXPECT_EQ(read_be(buf + 8, 8), 0x1234u);  // the failing entry was written all the same
    EXPECT_EQ(read(buf + 0x20, 2), (std::vector<uint8_t>{0x46, 0x01}));  // little-endian
    const std::string text = published();
    EXPECT_TRUE(has(text,
                    "\tIO Controller 64bit Cntl Register Error, \n\taddress  00000000.00010008\n"
                    "\texpected 00000000.00000035\n\tobserved 00000000.00000034\n"
                    "\txor      00000000.00000001\n"))
        << text;
}

TEST_F(TavrikHelpers, BadTransferCodesMoveNoDataAndSaySo) {
    uint64_t value = 0;
    uint64_t spent = 1;
    body = [&] {
        const uint64_t before = accesses();
        // 5 and 8 are the bad transfer codes. The read must still return something, and the test
        // expects the fixed value 0xabadc0de.
        value = fw::tavrik_gen_read(5, 0x15, buf);
        fw::tavrik_gen_write(8, 0x15, buf, 0x77);
        spent = accesses() - before;
    };
    // The body runs only in run_to_end, so this pattern is in memory before the refused write.
    // Finding it unchanged afterwards shows that 0x77 was not stored.
    write_be(buf, 8, 0x1122334455667788);
    run_to_end();
    EXPECT_EQ(value, 0xabadc0deu);
    EXPECT_EQ(read_be(buf, 8), 0x1122334455667788u);
    const std::string text = published();
    EXPECT_TRUE(has(text, "\tERROR: Bad Parameter 'xfer' to 'gen_read'\n")) << text;
    EXPECT_TRUE(has(text, "\tERROR: Bad Parameter 'xferstore' to 'gen_write'\n")) << text;
    EXPECT_GT(spent, 0u);  // the messages themselves go to the console
}

TEST_F(TavrikHelpers, FillsWrapAndTheSilentComparisonRetries17Times) {
    uint32_t equal = 0;
    uint32_t unequal = 0;
    uint64_t equal_accesses = 0;
    uint64_t unequal_accesses = 0;
    uint64_t nothing = 1;
    body = [&] {
        // Arguments are address, first value, increment and length in bytes. Twelve bytes hold
        // three words: 0xfffffffe, 0xffffffff, then 0 after the 32-bit wrap.
        fw::tavrik_buf_32bfil(buf, 0xfffffffe, 1, 12);
        fw::tavrik_buf_64bfil(buf + 0x100, 7, 0, 0x40);
        fw::tavrik_buf_64bfil(buf + 0x200, 7, 0, 0x40);
        // This buffer holds 8 where the other two hold 7, so a comparison with it already differs
        // in the first doubleword.
        fw::tavrik_buf_64bfil(buf + 0x300, 8, 0, 0x40);
        uint64_t before = accesses();
        fw::tavrik_buf_64bfil(buf + 0x400, 1, 1, 0);
        // A length of zero or below writes nothing. Were -4 taken as unsigned, the fill would run
        // over most of memory.
        fw::tavrik_buf_32bfil(buf + 0x400, 1, 1, -4);
        nothing = accesses() - before;
        before = accesses();
        equal = fw::tavrik_buf_64bcmp_and_wait(buf + 0x100, buf + 0x200, 0x40);
        equal_accesses = accesses() - before;
        before = accesses();
        // The buffers stay unequal, so all retries are used up: 18 comparisons of two loads each
        // give 36 accesses and the result 2.
        unequal = fw::tavrik_buf_64bcmp_and_wait(buf + 0x100, buf + 0x300, 0x40);
        unequal_accesses = accesses() - before;
    };
    run_to_end();
    EXPECT_EQ(read(buf, 12),
              (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
    EXPECT_EQ(nothing, 0u);
    EXPECT_EQ(equal, 1u);
    EXPECT_EQ(equal_accesses, 16u);  // one pass over eight pairs of doublewords
    EXPECT_EQ(unequal, 2u);
    EXPECT_EQ(unequal_accesses, 18u * 2);  // 1 + 17 comparisons, each stopping at the first pair
    EXPECT_EQ(published(), "");            // silent
}

TEST_F(TavrikHelpers, ABadLeafTouchesNothing) {
    std::vector<uint32_t> rcs;
    uint64_t spent = 1;
    body = [&] {
        const uint64_t before = accesses();
        // The refused leaves include lower-case letters and 0, so the check has to come before any
        // address is computed or touched.
        rcs.push_back(fw::tavrik_dmalp_32wr(aid, 'C', 0));
        rcs.push_back(fw::tavrik_dmalp_blkrd(aid, 'a', 1));
        rcs.push_back(fw::tavrik_merg_wr(aid, 0, fw::xfer_8, 0));
        rcs.push_back(fw::tavrik_pbm_enable(aid, 'Z', 0x200, 1));
        rcs.push_back(fw::tavrik_add_iommu_en(aid, 'b', 1, 2, 0));
        rcs.push_back(fw::tavrik_pci_reset(aid, 'C'));
        rcs.push_back(fw::tavrik_verify_consistentDMA_flush_sync(aid, 'C', buf));
        spent = accesses() - before;
    };
    run_to_end();
    // Compares length and contents together: seven calls, each answering 2.
    EXPECT_EQ(rcs, std::vector<uint32_t>(7, 2));
    EXPECT_EQ(spent, 0u);
}

}  // namespace
}  // namespace fwtest
