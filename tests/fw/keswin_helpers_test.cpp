// The Ethernet tests' helpers on plain memory: the access-sequence routine with its flags and
// size codes, the register test's choice of checks, the stuck-bit passes, the DMA allocator's
// alignment, and the external loopback's judgement of its attempts and the status word it hands
// the SC. Expected values are worked out by hand from the routines' descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "io/keswin/keswin.h"
#include "platform/sim/cpu.h"

namespace fwtest {
namespace {

using KeswinHelpers = fw_test;

constexpr uint64_t buf = 0x10000;

uint64_t accesses() { return sim::processor::current()->state().accesses; }

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(KeswinHelpers, AccessSequenceWritesMaskedReadsAndCompares) {
    uint32_t ok = 0;
    uint32_t mismatch = 0;
    uint32_t bad_write = 0;
    uint32_t bad_read = 0;
    uint32_t wide = 0;
    body = [&] {
        // Written 0x1234 & 0xff0 = 0x230 little-endian, read back and compared under the mask.
        ok = fw::keswin_config_reg_rwv("Reg A", buf, fw::ksize::b32, 0x1234, 0xff0, 0x7);
        // A compare only: memory holds 0x230, the value 0x231 reduced by the mask 0xfff.
        mismatch = fw::keswin_config_reg_rwv("Reg B", buf, fw::ksize::b32, 0x231, 0xfff, 0x5);
        bad_write = fw::keswin_config_reg_rwv("Reg C", buf + 8, fw::ksize::b64, 1, 1, 0x2);
        bad_read = fw::keswin_config_reg_rwv("Reg D", buf + 8, 5, 1, 1, 0x1);
        wide = fw::keswin_config_reg_rwv("Reg E", buf + 0x10, fw::ksize::b64, 7, 0xff, 0x5);
    };
    write_be(buf + 0x10, 8, 0x0102030405060708);
    run_to_end();
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(read(buf, 4), (std::vector<uint8_t>{0x30, 0x02, 0x00, 0x00}));
    EXPECT_EQ(mismatch, 2u);
    EXPECT_EQ(bad_write, 2u);
    EXPECT_EQ(read_be(buf + 8, 8), 0u);  // nothing stored
    EXPECT_EQ(bad_read, 2u);
    EXPECT_EQ(wide, 2u);
    const std::string text = published();
    EXPECT_TRUE(has(text,
                    "keswin_config_reg_rwv: verify error read: 0x00000230 expected: "
                    "0x00000231, Reg B\n"))
        << text;
    EXPECT_TRUE(has(text, "keswin_config_reg_rwv bad_data_size_ptxt 7\n")) << text;
    EXPECT_TRUE(has(text, "keswin_config_reg_rwv bad_data_size_ptxt 5\n")) << text;
    // A 64-bit register read little-endian: bytes 01 ... 08 make 0x0807060504030201.
    EXPECT_TRUE(has(text,
                    "keswin_config_reg_rwv: verify error read: 0x08070605.04030201 "
                    "expected: 0x00000007, Reg E\n"))
        << text;
}

TEST_F(KeswinHelpers, RegisterTestChoosesItsChecksByTheFlags) {
    uint32_t skipped = 0;
    uint64_t skipped_accesses = 1;
    uint32_t write_only = 0;
    uint64_t write_only_accesses = 1;
    uint32_t read_compare = 0;
    uint32_t stuck32 = 0;
    uint32_t stuck8 = 0;
    uint32_t stuck16 = 0;
    body = [&] {
        uint64_t before = accesses();
        skipped = fw::keswin_reg_test("Skip", buf, fw::ksize::b32, 5, 0xff, 0x907);
        skipped_accesses = accesses() - before;
        before = accesses();
        // Writable and no stuck-bit test: the register test leaves it alone.
        write_only = fw::keswin_reg_test("WO", buf, fw::ksize::b32, 5, 0xff, 0x3);
        write_only_accesses = accesses() - before;
        // Read and compared, not writable: only read.
        read_compare = fw::keswin_reg_test("RC", buf + 4, fw::ksize::b32, 0x55, 0xff, 0x5);
        // Memory holds whatever is stored: the stuck-bit passes go through.
        stuck32 = fw::keswin_reg_test("S32", buf + 8, fw::ksize::b32, 0, 0xffffffff, 0x107);
        stuck8 = fw::keswin_reg_test("S8", buf + 12, fw::ksize::b8, 0, 0xff, 0x103);
        stuck16 = fw::keswin_reg_test("S16", buf + 14, fw::ksize::b16, 0, 0xffff, 0x103);
    };
    write_be(buf + 4, 4, 0x56000000);  // 0x56 little-endian
    run_to_end();
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(skipped_accesses, 0u);
    EXPECT_EQ(write_only, 1u);
    EXPECT_EQ(write_only_accesses, 0u);
    EXPECT_EQ(read_compare, 2u);
    EXPECT_EQ(stuck32, 1u);
    EXPECT_EQ(stuck8, 1u);
    EXPECT_EQ(stuck16, 2u);
    // The last pattern of each pass is 0: A = 0, so the passes leave 0 behind.
    EXPECT_EQ(read_be(buf + 8, 4), 0u);
    EXPECT_EQ(read_be(buf + 12, 1), 0u);
    const std::string text = published();
    EXPECT_TRUE(has(text,
                    "keswin_reg_test: verify error read: 0x00000056 expected: 0x00000055, "
                    "RC\n"))
        << text;
    EXPECT_TRUE(has(text, "keswin_reg_test: INTERNAL: Bad data size given: 10\n")) << text;
}

TEST_F(KeswinHelpers, AllocatorAlignsBothPointersOnlyWhenThePhysicalOneIsNotAligned) {
    uint64_t a = 0, b = 0, c = 0;
    uint64_t da = 0, db = 0, dc = 0;
    body = [&] {
        fw::cur_mem_ptr = 0x6000000;
        fw::virtual_cur_mem_ptr = 0xff800000;
        a = fw::keswin_allocate_mem(0x200, 0x800, &da);  // aligned: taken as it is
        b = fw::keswin_allocate_mem(0x400, 0x400, &db);  // 0x6000200 rounds up to 0x6000400
        c = fw::keswin_allocate_mem(0x8, 0x400, &dc);    // 0x6000800 is aligned
    };
    run_to_end();
    EXPECT_EQ(a, 0x6000000u);
    EXPECT_EQ(da, 0xff800000u);
    EXPECT_EQ(b, 0x6000400u);
    EXPECT_EQ(db, 0xff800400u);
    EXPECT_EQ(c, 0x6000800u);
    EXPECT_EQ(dc, 0xff800800u);
}

// Four attempts of 8 frames (3 retries): the first times out, the second has a frame cut
// short, the third receives 5 frames, the last receives all with 3 wrong bytes.
TEST_F(KeswinHelpers, ExternalAttemptsAreJudgedAndPackedIntoTheStatusWord) {
    std::vector<int32_t> results;
    body = [&] {
        fw::numb_pkts_to_send = 8;
        for (uint32_t k = 0; k < fw::keswin_max_attempts; ++k) {
            fw::keswin_statuses[k] = 0;
        }
        auto clear = [] {
            for (uint32_t i = 0; i < fw::keswin_max_attempts; ++i) {
                fw::keswin_packet_not_fully_received[i] = 0;
                fw::keswin_xfer_data_errors[i] = 0;
            }
        };
        clear();
        results.push_back(fw::keswin_ext_test_evaluate(3, 0, fw::keswin_timeout));
        clear();
        fw::keswin_packet_not_fully_received[6] = 1;
        results.push_back(fw::keswin_ext_test_evaluate(3, 1, 1));
        clear();
        fw::keswin_packets_received = 5;
        results.push_back(fw::keswin_ext_test_evaluate(3, 2, 1));
        clear();
        fw::keswin_packets_received = 8;
        fw::keswin_xfer_data_errors[1] = 2;
        fw::keswin_xfer_data_errors[4] = 1;
        results.push_back(fw::keswin_ext_test_evaluate(3, 3, 1));
        fw::keswin_pass_back_status(3);
        // A failure outright is not an attempt's status.
        results.push_back(fw::keswin_ext_test_evaluate(3, 3, 2));
    };
    run_to_end();
    EXPECT_EQ(results, (std::vector<int32_t>{-3, -3, -3, -4, 2}));
    // Bit 4: the last attempt failed; 11:8 attempt 3; 15:12 one timed-out attempt; 23:16 one cut
    // short; the short attempt (5 frames, no wrong bytes counted) is the best; the complete one
    // sets the frame count to its 8 but has more wrong bytes than 0, so bits 63:28 stay 0.
    EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::tp4, 8), 0x08011310u);
}

TEST_F(KeswinHelpers, AStatusWordOfAPassingAttempt) {
    int32_t result = 0;
    body = [&] {
        fw::numb_pkts_to_send = 4;
        for (uint32_t k = 0; k < fw::keswin_max_attempts; ++k) {
            fw::keswin_statuses[k] = 0;
            fw::keswin_packet_not_fully_received[k] = 0;
            fw::keswin_xfer_data_errors[k] = 0;
        }
        fw::keswin_packets_received = 4;
        result = fw::keswin_ext_test_evaluate(2, 0, 1);
        fw::keswin_pass_back_status(0);
    };
    run_to_end();
    EXPECT_EQ(result, 1);
    // Attempt 0 passed: 4 frames, 0 wrong bytes.
    EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::tp4, 8), 0x04000000u);
}

}  // namespace
}  // namespace fwtest
