// Code and data the firmware reaches at a virtual address above the host floor: the data TLB's
// translation decides for addresses no host program has, and a copy of an image's copied code
// block in memory runs where the instruction TLB maps it, as long as every byte of it is there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "handoff/relvin.h"
#include "hw/hw.h"
#include "platform/sim/board.h"
#include "sim/harness.h"

namespace simtest {
namespace {

constexpr uint64_t high_va = 0xbeadbabe00000000;
constexpr uint64_t page_pa = 0x400000;
constexpr uint64_t tte_4m = 0xe000000000000033;  // valid, 4 MB, cacheable, writable, global
constexpr uint64_t dcu_mmus = 0xc;

void map(uint64_t va, uint64_t pa) {
    fw::stxa(0x30, fw::asi::dmmu, va);
    fw::stxa(0, fw::asi::dtlb_data_in, tte_4m | pa);
    fw::stxa(0x30, fw::asi::immu, va);
    fw::stxa(0, fw::asi::itlb_data_in, (tte_4m & ~uint64_t{2}) | pa);
}

using CopiedCode = sim_test;

TEST_F(CopiedCode, AHighAddressTheDataTlbMapsReachesTheBoard) {
    sim::board b(config());
    // Host memory the firmware may reach: the program's own data.
    static uint64_t host_value;
    host_value = 0x1122334455667788;
    uint64_t seen_host = 0;
    current().body = [&](unsigned) {
        fw::stxa(0, fw::asi::dcu_control, dcu_mmus);
        map(high_va, page_pa);
        fw::stx(high_va + 0x100, 0xabcdef);
        // The host's own memory is still the host's.
        seen_host = fw::ldx(fw::addr_of(&host_value));
        fw::stx(fw::addr_of(&host_value), 5);
    };
    run(b);
    std::vector<uint8_t> bytes(8);
    b.read(page_pa + 0x100, bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0xab, 0xcd, 0xef}));
    EXPECT_EQ(seen_host, 0x1122334455667788u);
    EXPECT_EQ(host_value, 5u);
}

TEST_F(CopiedCode, ACopyOfTheDecoderBlockRunsWhereTheInstructionTlbMapsIt) {
    sim::board b(config());
    const std::shared_ptr<const sim::built_image> image = built(test_image());
    ASSERT_EQ(image->copied_blocks.size(), 1u);
    const auto [block, size] = image->copied_blocks.front();
    EXPECT_EQ(size, fw::window::code_size);
    EXPECT_EQ(block % 64, 0u);
    // The block's first entry zeroes memory physically: bzero_phys(pa, len).
    const uint64_t target = 0x900000;
    std::vector<uint8_t> ones(16, 0xff);
    b.write(target, ones.data(), ones.size());
    uint64_t whole = 0;
    uint64_t broken = 0;
    current().trap = [](uint32_t tt) {
        return tt == fw::tt::inst_access_exception ? fw::trap_return::unwind
                                                   : fw::trap_return::done;
    };
    current().body = [&](unsigned) {
        fw::stxa(0, fw::asi::dcu_control, dcu_mmus);
        map(high_va, page_pa);
        for (uint64_t o = 0; o < size; o += 8) {
            fw::stxa(page_pa + o, fw::asi::phys_cached, fw::ldxa(block + o, fw::asi::phys_cached));
        }
        whole = fw::recovery_call_image(high_va, 0);
        fw::call_image(high_va, target, 8, 0, 0, 0);
        // One byte of the copy changed: it is no copy of the block any more.
        fw::stba(page_pa + size - 1, fw::asi::phys_cached, 0x5a);
        broken = fw::recovery_call_image(high_va, 0);
    };
    run(b);
    std::vector<uint8_t> after(16);
    b.read(target, after.data(), after.size());
    std::vector<uint8_t> expect(16, 0xff);
    std::fill(expect.begin(), expect.begin() + 8, 0);
    EXPECT_EQ(after, expect);
    EXPECT_EQ(whole, 0u);   // bzero_phys(0, 0): nothing to do, returns 0
    EXPECT_EQ(broken, 2u);  // the call found no code: the instruction access exception unwound
}

}  // namespace
}  // namespace simtest
