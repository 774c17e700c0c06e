// The processor utilities every subsystem shares: the pseudo-random step, the busy wait, the byte
// copy out of physical memory, the string helpers, the floating-point enable and bank
// transfers, and the system-bus port addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/fpu.h"
#include "cpu/port_space.h"
#include "cpu/util.h"
#include "dcb/dcb.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/cpu.h"
#include "platform/sim/host_memory.h"

namespace fwtest {
namespace {

using CpuUtilTest = fw_test;

constexpr uint64_t dram_buffer = 0x10000;
constexpr uint64_t sram_buffer = sram + 0x8000;

// The accesses the calling processor has made so far.
uint64_t accesses() { return sim::processor::current()->state().accesses; }

TEST(RndTest, StepAndMask) {
    struct rnd_case {
        uint32_t seed;
        uint32_t range;
        int64_t expect;
    };
    const rnd_case cases[] = {
        {0, 1000, 1},                 // 1 AND 999
        {1, 1024, 0x00a},             // 0x112080A AND 0x3FF
        {1, 1000, 2},                 // 0x112080A AND 0x3E7: only the bits inside the mask
        {0x100, 0, 0x12080901},       // range 0: the mask is all ones, the product wraps at 32 bits
        {0xffffffff, 0, -0x1120808},  // bit 31 set: sign-extended
        {5, 1, 0},
    };
    for (const rnd_case& c : cases) {
        EXPECT_EQ(fw::rnd(c.seed, c.range), c.expect) << "seed " << c.seed << " range " << c.range;
    }
}

TEST(RndTest, BackOffSequenceOfTheCrossCalls) {
    // seed := rnd(seed, 1000) from 1, as a refused cross-call backs off.
    const std::vector<int64_t> expect = {2, 3, 4, 37, 326, 871};
    std::vector<int64_t> got;
    uint32_t seed = 1;
    for (size_t i = 0; i < expect.size(); ++i) {
        seed = static_cast<uint32_t>(fw::rnd(seed, 1000));
        got.push_back(seed);
    }
    EXPECT_EQ(got, expect);
}

TEST_F(CpuUtilTest, DelayLoopMakesNoHardwareAccess) {
    // A loop turn is no access and the loop has no barrier, so the access count stands still;
    // reading it is no access either.
    std::vector<uint64_t> spent;
    body = [&] {
        for (const int32_t n : {0, -5, 1, 0x1000}) {
            const uint64_t before = accesses();
            fw::delay_swloop(n);
            spent.push_back(accesses() - before);
        }
    };
    run_to_end();
    EXPECT_EQ(spent, (std::vector<uint64_t>{0, 0, 0, 0}));
}

TEST_F(CpuUtilTest, StringCompare) {
    struct compare_case {
        const char* what;
        std::string a;
        std::string b;
        int32_t expect;
    };
    const std::vector<compare_case> cases = {
        {"equal", "CPU0DCB", "CPU0DCB", 0},
        {"both empty", "", "", 0},
        {"prefix", "ab", "abc", -'c'},
        {"longer", "abc", "ab", 'c'},
        {"first byte differs", "b", "a", 1},
        {"high byte is negative", "\x80", "a", -128 - 'a'},
        {"0xff is -1", "a", "\xff", 'a' + 1},
        {"stops at the first NUL", std::string("ab\0x", 4), std::string("ab\0y", 4), 0},
    };
    for (const compare_case& c : cases) {
        SCOPED_TRACE(c.what);
        // One operand a firmware constant, the other in the simulated SRAM.
        write(sram_buffer, std::vector<uint8_t>(c.b.begin(), c.b.end()));
        write(sram_buffer + c.b.size(), {0});
        int32_t host = 99;
        int32_t mixed = 99;
        // The test's strings are host memory the firmware may read.
        const sim::host_range a(c.a.c_str(), c.a.size() + 1, false);
        const sim::host_range b(c.b.c_str(), c.b.size() + 1, false);
        body = [&] {
            host = fw::strcmp(c.a.c_str(), c.b.c_str());
            mixed = fw::strcmp(c.a.c_str(), reinterpret_cast<const char*>(sram_buffer));
        };
        run_to_end();
        EXPECT_EQ(host, c.expect);
        EXPECT_EQ(mixed, c.expect);
        use_board(0x14, 1);
    }
}

TEST_F(CpuUtilTest, StringCopyEndsWithTheTerminatingZero) {
    for (const std::string src : {"", "a", "CPU0XIR"}) {
        SCOPED_TRACE("\"" + src + "\"");
        write(dram_buffer, std::vector<uint8_t>(16, 0xee));
        char* returned = nullptr;
        const sim::host_range readable(src.c_str(), src.size() + 1, false);
        body = [&] { returned = fw::strcpy(reinterpret_cast<char*>(dram_buffer), src.c_str()); };
        run_to_end();
        EXPECT_EQ(reinterpret_cast<uint64_t>(returned), dram_buffer);
        std::vector<uint8_t> expect(src.begin(), src.end());
        expect.push_back(0);
        expect.resize(16, 0xee);  // nothing past the zero is written
        EXPECT_EQ(read(dram_buffer, 16), expect);
        use_board(0x14, 1);
    }
}

TEST_F(CpuUtilTest, CopyFromPhysicalMemory) {
    const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct copy_case {
        uint64_t src;
        uint32_t n;
    };
    for (const copy_case& c :
         {copy_case{sram_buffer, 0}, copy_case{sram_buffer + 1, 5}, copy_case{sram_buffer, 9}}) {
        SCOPED_TRACE(testing::Message() << "n " << c.n);
        write(sram_buffer, source);
        write(dram_buffer + 0x101, std::vector<uint8_t>(12, 0xee));
        body = [&] { fw::copy_2_mem(c.src, c.n, dram_buffer + 0x101); };
        run_to_end();
        std::vector<uint8_t> expect(12, 0xee);
        std::copy_n(source.begin() + static_cast<long>(c.src - sram_buffer), c.n, expect.begin());
        EXPECT_EQ(read(dram_buffer + 0x101, 12), expect);
        use_board(0x14, 1);
    }
}

TEST_F(CpuUtilTest, FpuEnableSetsOnlyItsTwoBits) {
    struct enable_case {
        uint64_t fprs;
        uint64_t pstate;
    };
    const enable_case cases[] = {
        {0, fw::pstate::priv},
        {3, fw::pstate::priv | fw::pstate::ag},
        {7, fw::pstate::priv | fw::pstate::pef},
    };
    for (const enable_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "fprs " << c.fprs << " pstate 0x" << std::hex << c.pstate);
        uint64_t fprs = 0;
        uint64_t pstate = 0;
        body = [&] {
            fw::wr_asr(fw::asr::fprs, c.fprs);
            fw::wrpr(fw::pr::pstate, c.pstate);
            fw::fpu_enable();
            fprs = fw::rd_asr(fw::asr::fprs);
            pstate = fw::rdpr(fw::pr::pstate);
        };
        run_to_end();
        EXPECT_EQ(fprs, c.fprs | 4);
        EXPECT_EQ(pstate, c.pstate | fw::pstate::pef);
        use_board(0x14, 1);
    }
}

TEST_F(CpuUtilTest, BlockFillLoadsOnePatternIntoTheLowBank) {
    write_be(dram_buffer, 8, 0x0123456789abcdef);
    body = [&] { fw::block_fill_fregs_same_addr(dram_buffer); };
    run_to_end();
    const auto& fp = board().state(0).fp;
    for (unsigned d = 0; d < 8; ++d) {
        EXPECT_EQ(fp[d], 0x0123456789abcdef) << "f" << 2 * d;
    }
    for (unsigned d = 8; d < 32; ++d) {
        EXPECT_EQ(fp[d], 0u) << "f" << 2 * d;
    }
}

TEST_F(CpuUtilTest, FillBlockStoresTheHighBankInOrder) {
    // f16 ... f30 loaded with distinct words from a source block, then stored elsewhere.
    for (unsigned i = 0; i < 8; ++i) {
        write_be(dram_buffer + 8 * i, 8, uint64_t{0x1111111111111111} * (i + 1));
    }
    write(dram_buffer + 0x100, std::vector<uint8_t>(0x48, 0xee));
    body = [&] {
        fw::lddfa_f16(dram_buffer);
        fw::lddfa_f18(dram_buffer + 0x08);
        fw::lddfa_f20(dram_buffer + 0x10);
        fw::lddfa_f22(dram_buffer + 0x18);
        fw::lddfa_f24(dram_buffer + 0x20);
        fw::lddfa_f26(dram_buffer + 0x28);
        fw::lddfa_f28(dram_buffer + 0x30);
        fw::lddfa_f30(dram_buffer + 0x38);
        fw::fregs_fill_block(dram_buffer + 0x100);
    };
    run_to_end();
    EXPECT_EQ(read(dram_buffer + 0x100, 0x40), read(dram_buffer, 0x40));
    EXPECT_EQ(read(dram_buffer + 0x140, 8), std::vector<uint8_t>(8, 0xee));
}

TEST_F(CpuUtilTest, PortRegisterSpaces) {
    struct port_case {
        uint16_t dcb_aid;
        uint32_t port;
        uint64_t expect;
    };
    const port_case cases[] = {
        {0x000, 0x000, 0x40000000000},
        {0x0a9, 0x0a9, 0x40054800000},
        {0x3ff, 0x3ff, 0x401ff800000},
        {0xfc21, 0x021, 0x40010800000},  // only the low 10 bits of the control block's id
    };
    for (const port_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "aid 0x" << std::hex << c.dcb_aid);
        write_be(dcb_addr + fw::dcb_off::aid, 2, c.dcb_aid);
        uint64_t port = 0;
        uint64_t own = 0;
        body = [&] {
            port = fw::get_scorvel_port_addr(c.port);
            own = fw::get_scorvel_addr();
        };
        run_to_end();
        EXPECT_EQ(port, c.expect);
        EXPECT_EQ(own, c.expect);
        use_board(0x14, 1);
    }
}

}  // namespace
}  // namespace fwtest
