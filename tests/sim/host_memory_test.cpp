// Which accesses reach the host program's own memory: plain loads and stores of the program's
// data, of the processor's stack and of registered ranges, and only where the simulated
// processor has no memory of its own there. Everything else traps as on the processor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sim/host_memory.h"
#include "platform/sim/tlb.h"
#include "sim/harness.h"

// A symbol the linker defines at the start of the loaded program. Only its address means anything,
// so it is declared as an array and not read by the host code.
extern "C" char __executable_start[];

namespace simtest {
namespace {

const uint64_t read_only_word = 0x1122334455667788;
uint64_t writable_word = 0;

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

// Kept out of line so that a real function body stands at the address which the code case loads
// from.
[[gnu::noinline]] uint64_t some_code(uint64_t x) { return x * 3 + 1; }

struct host_case {
    const char* name;
    std::function<uint64_t()> access;  // runs on the processor; its result is kept
    uint32_t tt;                       // the trap it raises, 0 for none
    uint64_t value;                    // what it gives (0 when it traps: done)
};

using HostMemoryTest = sim_test;

// Each case runs alone on a fresh board. The trap callback notes the trap type and answers done,
// so the body carries on after the failed access and a trapped load gives 0. Cases whose store
// must fail return the target word itself, which shows that it kept its old value.
TEST_F(HostMemoryTest, OnlyPlainAccessesToTheProgramsDataAndStackReachHostMemory) {
    const auto heap = std::make_unique<uint64_t[]>(2);
    heap[0] = 0xfeedfacecafebeef;
    const std::vector<host_case> cases = {
        {"plain load of read-only data", [] { return fw::ldx(addr(&read_only_word)); }, 0,
         0x1122334455667788},
        {"plain byte load of a string", [] { return fw::ldub(addr("xyz") + 1); }, 0, 'y'},
        {"plain store and load of data",
         [] {
             fw::stx(addr(&writable_word), 0x5a5a);
             return fw::ldx(addr(&writable_word));
         },
         0, 0x5a5a},
        {"plain store and load on the processor's stack",
         [] {
             // The store goes through an integer address that the compiler cannot tie to the
             // variable; volatile makes it read the variable again and not reuse the 1.
             volatile uint32_t local = 1;
             fw::stw(addr(const_cast<uint32_t*>(&local)), 0xabcd);
             return static_cast<uint64_t>(local);
         },
         0, 0xabcd},
        {"explicit primary space", [] { return fw::ldxa(addr(&read_only_word), fw::asi::primary); },
         fw::tt::data_access_error, 0},
        {"primary space through register asi",
         [] {
             fw::set_asi(fw::asi::primary);
             return fw::ldxa_asi(addr(&read_only_word));
         },
         fw::tt::data_access_error, 0},
        {"explicit primary store",
         [] {
             fw::stxa(addr(&writable_word), fw::asi::primary, 1);
             return writable_word;
         },
         fw::tt::data_access_error, 0},
        {"plain store to read-only data",
         [] {
             fw::stx(addr(&read_only_word), 0);
             return read_only_word;
         },
         fw::tt::data_access_error, 0x1122334455667788},
        {"the program's headers at its load address",
         [] { return fw::ldub(addr(__executable_start)); }, fw::tt::data_access_error, 0},
        {"the program's code",
         [] { return fw::ldub(addr(reinterpret_cast<const void*>(&some_code))); },
         fw::tt::data_access_error, 0},
        {"heap memory nobody registered", [&] { return fw::ldx(addr(heap.get())); },
         fw::tt::data_access_error, 0},
        {"heap memory registered for the call",
         [&] {
             // The registration lasts as long as this object, so it ends with the case. Of the 12
             // bytes, an eight-byte load at offset 0 uses 0 to 7 and fits; the next case loads at
             // offset 8, needs bytes 8 to 15 and passes the end.
             const sim::host_range r(heap.get(), 12, false);
             return fw::ldx(addr(heap.get()));
         },
         0, 0xfeedfacecafebeef},
        {"an access that runs past a registered range",
         [&] {
             const sim::host_range r(heap.get(), 12, false);
             return fw::ldx(addr(heap.get()) + 8);
         },
         fw::tt::data_access_error, 0},
        {"a store to a range registered read-only",
         [&] {
             const sim::host_range r(heap.get(), 16, false);
             fw::stx(addr(heap.get()), 0);
             return heap[0];
         },
         fw::tt::data_access_error, 0xfeedfacecafebeef},
        {"the top of the address space", [] { return fw::ldx(0xfffffffffffffff8); },
         fw::tt::data_access_error, 0},
        {"a large address with nothing there", [] { return fw::ldx(0x100000000000); },
         fw::tt::data_access_error, 0},
        {"misaligned host data", [] { return fw::lduw(addr(&read_only_word) + 2); },
         fw::tt::mem_address_not_aligned, 0},
    };
    for (const host_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> traps;
        // Starts with all bits set, a value no case expects, so a body that did not run cannot
        // pass the check.
        uint64_t value = ~uint64_t{0};
        // Earlier cases write this word, and the trapped primary store expects to find it 0.
        writable_word = 0;
        current().trap = [&](uint32_t tt) {
            traps.push_back(tt);
            return fw::trap_return::done;
        };
        current().body = [&](unsigned) { value = c.access(); };
        sim::board b(config());
        run(b);
        EXPECT_EQ(traps, c.tt != 0 ? std::vector<uint32_t>{c.tt} : std::vector<uint32_t>{});
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(b.stop_reason(0), "halted");
    }
    EXPECT_EQ(read_only_word, 0x1122334455667788u);
}

TEST_F(HostMemoryTest, AVirtualAddressTheDataTlbMapsIsSimulatedMemoryEvenOverHostData) {
    namespace A = fw::asi;
    const uint64_t va = addr(&writable_word);
    // Clears the low 13 bits to get the 8 KB page. An address ending in 0x3018 has its page at
    // 0x2000 and its offset, va - page, is 0x1018; the same offset into sram is where the mapped
    // word lies.
    const uint64_t page = va & ~uint64_t{0x1fff};
    writable_word = 0x1111;
    uint64_t through_tlb = 0;
    uint64_t stack_word = 0;
    uint64_t tag_before = 0;
    // Differs from tag_before at the start, so the final comparison fails if the body does not
    // reach both reads.
    uint64_t tag_after = 1;
    std::vector<uint32_t> traps;
    current().trap = [&](uint32_t tt) {
        traps.push_back(tt);
        return fw::trap_return::done;
    };
    current().body = [&](unsigned) {
        fw::stxa(0x30, A::dmmu, page);  // tag access: the page, context 0
        // The entry takes its virtual page from the tag access register, so the store above has to
        // come first.
        fw::stxa(0, A::dtlb_data_in, sim::tte::valid | sram | sim::tte::writable);
        // Replaces the page with another value, so that the later comparison would show a stack
        // access that went through the MMU's miss handling and overwrote the register.
        fw::stxa(0x30, A::dmmu, 0x2000);
        tag_before = fw::ldxa(0x30, A::dmmu);
        fw::stxa(0, A::dcu_control, 8);  // data MMU on
        through_tlb = fw::ldx(va);
        fw::stx(va, 0x2222);
        volatile uint64_t local = 0x3333;  // no entry maps the stack: host memory
        stack_word = fw::ldx(addr(const_cast<uint64_t*>(&local)));
        tag_after = fw::ldxa(0x30, A::dmmu);
        fw::stxa(0, A::dcu_control, 0);
    };
    sim::board b(config());
    const uint64_t in_sram = 0x0102030405060708;
    std::array<uint8_t, 8> bytes{};
    for (unsigned i = 0; i < 8; ++i) {
        // The processor is big-endian: i = 0 shifts by 56 and gives 0x01, i = 7 shifts by 0 and
        // gives 0x08.
        bytes[i] = static_cast<uint8_t>(in_sram >> (56 - 8 * i));
    }
    b.write(sram + (va - page), bytes.data(), bytes.size());
    run(b);
    EXPECT_TRUE(traps.empty());
    EXPECT_EQ(through_tlb, in_sram);
    EXPECT_EQ(writable_word, 0x1111u) << "the store went to host memory";
    b.read(sram + (va - page), bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0x22, 0x22}));
    EXPECT_EQ(stack_word, 0x3333u);
    EXPECT_EQ(tag_after, tag_before) << "a host access changed the tag access register";
}

}  // namespace
}  // namespace simtest
