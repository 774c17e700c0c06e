// The access fast path changes nothing a board shows: the same scenarios with it on and off give
// the same memory, registers, ticks, traps and stop reasons, including a stuck bit set after a
// processor took its page view and a mapping change that the very next access must see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/host_memory.h"
#include "sim/harness.h"

namespace simtest {
namespace {

namespace A = fw::asi;
namespace tte = sim::tte;

constexpr uint64_t size_4m = uint64_t{3} << tte::size_shift;
uint64_t big_page(uint64_t pa) {
    return tte::valid | size_4m | pa | tte::cacheable_physical | tte::writable;
}

constexpr uint64_t data_regs[8] = {0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x80, 0x88};
constexpr uint64_t work = 0x100000;  // each processor's DRAM at work + 0x40000 * pid
constexpr uint64_t prom_word = sim::prom_base + 0x100;

// Everything a run shows.
struct outcome {
    std::vector<uint8_t> dram = std::vector<uint8_t>(0x200000);
    std::vector<uint8_t> sram_bytes = std::vector<uint8_t>(0x4000);
    std::vector<sim::processor_state> regs;
    std::vector<std::string> stops;
    std::vector<std::string> log;  // what the processors read and the traps they took
    uint64_t prom = 0;
    bool operator==(const outcome&) const = default;
};

std::vector<std::string>* log_of = nullptr;

void note(const char* what, uint64_t a, uint64_t b = 0) {
    char line[96];
    std::snprintf(line, sizeof line, "cpu%u %s %llx %llx tick %llx", processor_index(), what,
                  static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                  static_cast<unsigned long long>(fw::rdpr(fw::pr::tick)));
    log_of->push_back(line);
}

fw::trap_return note_trap(uint32_t tt) {
    note("trap", tt, fw::rdpr(fw::pr::tl));
    if (tt == fw::tt::interrupt_vector) {
        note("interrupt word", fw::ldxa(data_regs[0], A::intr_receive));
        fw::stxa(0, A::intr_receive_status, 0);
    }
    return fw::trap_return::done;
}

// Loads and stores of every size through the physical spaces, both byte orders, misaligned and
// unclaimed addresses, the PROM, and block transfers.
void mixed_accesses(unsigned pid) {
    const uint64_t base = work + 0x40000 * pid;
    for (uint64_t i = 0; i < 3000; ++i) {
        const uint64_t a = base + 8 * (i % 512);
        fw::stxa(a, i % 2 ? A::phys_cached : A::phys_io, i * 0x0101010101010101ull);
        fw::stwa(a + 0x2000, A::phys_io_le, i * 3);
        fw::stha(a + 0x4000, A::phys_io, i);
        fw::stba(a + 0x6001, A::phys_cached, i);
        if (i % 97 == 0) {
            note("x", fw::ldxa(a, A::phys_io), fw::lduwa(a + 0x2000, A::phys_io));
            note("le", fw::lduwa(a + 0x2000, A::phys_io_le), fw::lduha(a + 0x4000, A::phys_io_le));
            note("b", fw::lduba(a + 0x6001, A::phys_cached), fw::ldxa(a + 0x10000, A::phys_io));
        }
    }
    // Code around the processor reads its registers between two accesses: as of the last one.
    note("accesses", sim::processor::current()->state().accesses);
    fw::stxa(base + 3, A::phys_io, 1);                    // 0x34
    note("misaligned", fw::lduha(base + 1, A::phys_io));  // 0x34, a load gives 0
    note("unclaimed", fw::ldxa(unclaimed, A::phys_io));   // 0x32
    fw::stxa(unclaimed + 8, A::phys_cached, 5);           // 0x32
    fw::stxa(prom_word, A::phys_io, 0x1234);              // dropped
    note("prom", fw::ldxa(prom_word, A::phys_io));
    // Blocks: the SRAM's first 64 bytes into bank 0, out to memory, back into bank 16.
    fw::set_asi(A::block);
    fw::lddf0_asi(sram);
    fw::set_asi(A::block_commit);
    fw::stdf0_asi(base + 0x8000);
    fw::stdf0_asi(base + 0x8021);  // 0x34
    fw::set_asi(A::block);
    fw::lddf16_asi(base + 0x8000);
    fw::set_asi(A::primary);
    fw::lddfa_f2(base + 0x8008);
    fw::stdfa_f2(base + 0x9000);
    note("fp", fw::ldxa(base + 0x9000, A::phys_io));
}

outcome run_scenario(bool fast, unsigned cpus, void (*body)(unsigned),
                     const std::function<void(sim::board&, int pass)>& between = {},
                     fw::trap_return (*trap)(uint32_t) = note_trap) {
    outcome o;
    log_of = &o.log;
    current().body = body;
    current().trap = trap;
    sim::board_config cfg = config(0x18, cpus);
    cfg.quantum = 50;
    cfg.seed = 7;
    cfg.fast_path = fast;
    sim::board b(cfg);
    b.place(built(test_image()), 0);
    std::vector<uint8_t> sram_fill(o.sram_bytes.size());
    for (size_t i = 0; i < sram_fill.size(); ++i) {
        sram_fill[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    b.write(sram, sram_fill.data(), sram_fill.size());
    for (unsigned c = 0; c < cpus; ++c) {
        b.start(c, fw::layout::start_slot);
    }
    for (int pass = 0; pass < 2000; ++pass) {
        bool any = false;
        for (unsigned c = 0; c < cpus; ++c) {
            any = any || b.running(c);
        }
        if (!any) {
            break;
        }
        if (between) {
            between(b, pass);
        }
        b.pass(300);
    }
    b.read(work, o.dram.data(), o.dram.size());
    b.read(sram, o.sram_bytes.data(), o.sram_bytes.size());
    b.read(prom_word, &o.prom, sizeof o.prom);
    for (unsigned c = 0; c < cpus; ++c) {
        o.regs.push_back(b.state(c));
        o.stops.push_back(b.stop_reason(c));
    }
    log_of = nullptr;
    return o;
}

// The differences, for the failure message.
std::string first_difference(const outcome& on, const outcome& off) {
    if (on.log != off.log) {
        for (size_t i = 0; i < std::min(on.log.size(), off.log.size()); ++i) {
            if (on.log[i] != off.log[i]) {
                return "log line " + std::to_string(i) + ": " + on.log[i] + " / " + off.log[i];
            }
        }
        return "log lengths " + std::to_string(on.log.size()) + " / " +
               std::to_string(off.log.size());
    }
    for (size_t c = 0; c < on.regs.size(); ++c) {
        if (!(on.regs[c] == off.regs[c])) {
            return "registers of cpu " + std::to_string(c) + ": tick " +
                   std::to_string(on.regs[c].tick) + " / " + std::to_string(off.regs[c].tick) +
                   ", accesses " + std::to_string(on.regs[c].accesses) + " / " +
                   std::to_string(off.regs[c].accesses);
        }
    }
    if (on.dram != off.dram) {
        return "memory";
    }
    if (on.sram_bytes != off.sram_bytes) {
        return "SRAM";
    }
    return on.stops == off.stops ? "PROM" : "stop reasons";
}

void expect_same(const outcome& on, const outcome& off) {
    EXPECT_TRUE(on == off) << first_difference(on, off);
}

using FastPathTest = sim_test;

TEST_F(FastPathTest, MixedAccessesOfFourProcessorsGiveTheSameBoard) {
    const outcome on = run_scenario(true, 4, mixed_accesses);
    const outcome off = run_scenario(false, 4, mixed_accesses);
    expect_same(on, off);
    // The run did what it says, by hand: traps 0x34, 0x34, 0x32, 0x32, 0x34 on each processor,
    // the PROM kept its byte, the block moved the SRAM's bytes.
    int traps = 0;
    for (const std::string& line : on.log) {
        traps += line.find(" trap ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(traps, 4 * 5);
    EXPECT_EQ(on.prom, 0u);
    for (unsigned c = 0; c < 4; ++c) {
        EXPECT_EQ(on.stops[c], "halted");
        EXPECT_EQ(on.regs[c].fp[8], 0x01080f161d242b32u) << c;  // f16: SRAM bytes 0 ... 7
        EXPECT_EQ(on.regs[c].fp[1], 0x3940474e555c636au) << c;  // f2: SRAM bytes 8 ... 15
        EXPECT_EQ(on.dram[0x40000 * c + 0x8000], 1) << c;       // SRAM byte 0: 0 * 7 + 1
        EXPECT_EQ(on.dram[0x40000 * c + 0x8001], 8) << c;
        EXPECT_NE(on.regs[c].accesses, 0u);
    }
}

// Processor 1 sends processor 0 interrupts while processor 0 stores in a loop: each is taken at
// the first access after it arrives, in either mode.
void interrupted_loop(unsigned pid) {
    if (pid == 1) {
        for (uint64_t n = 1; n <= 5; ++n) {
            for (unsigned i = 0; i < 8; ++i) {
                fw::stxa(data_regs[i], A::intr_dispatch, n * 0x100 + i);
            }
            fw::stxa(uint64_t{0} << 14 | 0x70, A::intr_dispatch, 0);
            for (unsigned k = 0; k < 400; ++k) {
                fw::stxa(work + 0x40000 + 8 * (k % 64), A::phys_cached, k);
            }
        }
        return;
    }
    fw::enable_interrupts();
    for (uint64_t i = 0; i < 20000; ++i) {
        fw::stxa(work + 8 * (i % 1024), A::phys_cached, i);
    }
}

TEST_F(FastPathTest, InterruptsAreTakenAtTheSameAccessEitherWay) {
    const outcome on = run_scenario(true, 2, interrupted_loop);
    const outcome off = run_scenario(false, 2, interrupted_loop);
    expect_same(on, off);
    int interrupts = 0;
    for (const std::string& line : on.log) {
        interrupts += line.find("interrupt word") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(interrupts, 5);
}

// Processor 0 polls a memory word it keeps clearing; between two SC turns a bit of that word
// gets stuck at 1, long after the processor took its page's view.
constexpr uint64_t polled = work + 0x1230;
void poll_word(unsigned) {
    uint64_t last = 0;
    for (int i = 0; i < 4000; ++i) {
        const uint64_t v = fw::ldxa(polled, A::phys_cached);
        if (v != last) {
            note("polled", static_cast<uint64_t>(i), v);
            last = v;
        }
        fw::stxa(polled, A::phys_cached, 0);
        fw::stxa(polled + 8, A::phys_cached, v);
    }
    note("done", last);
}

TEST_F(FastPathTest, AStuckBitSetMidRunShowsAtTheNextLoad) {
    const auto stick = [](sim::board& b, int pass) {
        if (pass == 5) {
            b.dram().stick_bit(polled + 7, 2, true);  // bit 2 of the word's last byte
        }
    };
    const outcome on = run_scenario(true, 1, poll_word, stick);
    const outcome off = run_scenario(false, 1, poll_word, stick);
    expect_same(on, off);
    // Once stuck, the bit reads 1 at every load whatever is stored: one change, from 0 to 4,
    // after the five SC turns of about 300 accesses (three per round of the loop).
    ASSERT_EQ(on.log.size(), 2u);
    EXPECT_EQ(on.log[1].substr(0, 12), "cpu0 done 4 ");
    unsigned long long round = 0;
    unsigned long long value = 0;
    ASSERT_EQ(std::sscanf(on.log[0].c_str(), "cpu0 polled %llx %llx", &round, &value), 2);
    EXPECT_EQ(value, 4u);
    EXPECT_GT(round, 0x100u);
    EXPECT_LT(round, 0x400u);
}

// With the data MMU on, block transfers through a virtual page, then the page is mapped
// elsewhere: the very next block load reads the new page.
constexpr uint64_t va = 0x40000000;
constexpr uint64_t pa_first = 0x400000;
constexpr uint64_t pa_second = 0x800000;
uint64_t f0_value() {
    fw::stdfa_f0(work + 0x3f000);
    return fw::ldxa(work + 0x3f000, A::phys_io);
}
void remap(unsigned) {
    fw::stxa(pa_first, A::phys_io, 0x1111);
    fw::stxa(pa_second, A::phys_io, 0x2222);
    fw::stxa(0x30, A::dmmu, va);
    fw::stxa(0, A::dtlb_data_in, big_page(pa_first));
    fw::stxa(0, A::dcu_control, fw::ldxa(0, A::dcu_control) | 8);  // data MMU on
    fw::set_asi(A::block);
    for (int i = 0; i < 16 * 13; ++i) {
        fw::lddf0_asi(va + 0x40 * (15 - i % 16));  // the last one at va
    }
    note("first", f0_value());
    fw::lddf0_asi(va);
    fw::stxa(va, A::dtlb_demap, 0);  // demap the page in the primary context
    fw::stxa(0x30, A::dmmu, va);
    fw::stxa(0, A::dtlb_data_in, big_page(pa_second));
    fw::lddf0_asi(va);  // the very next access after the mapping change
    note("second", f0_value());
    fw::set_asi(A::primary);
}

TEST_F(FastPathTest, AMappingChangeIsSeenByTheVeryNextAccess) {
    const outcome on = run_scenario(true, 1, remap);
    const outcome off = run_scenario(false, 1, remap);
    expect_same(on, off);
    ASSERT_EQ(on.log.size(), 2u);
    EXPECT_EQ(on.log[0].substr(0, 16), "cpu0 first 1111 ");
    EXPECT_EQ(on.log[1].substr(0, 17), "cpu0 second 2222 ");
}

// Plain loads and stores of the program's data, of the processor's stack and of a registered
// buffer, and of simulated memory, with the data MMU off.
const uint64_t constants[64] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
uint64_t scratch[64];
uint64_t* buffer = nullptr;  // in a registered heap buffer; the SC side forgets it mid-run
int buffer_loads = 0;        // how far the processor got with it

uint64_t addr_of(const void* p) { return reinterpret_cast<uint64_t>(p); }

void plain_accesses(unsigned) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < 3000; ++i) {
        sum += fw::ldx(addr_of(&constants[i % 64]));
        fw::stx(addr_of(&scratch[i % 64]), sum);
        volatile uint32_t local = 0;
        fw::stw(addr_of(const_cast<uint32_t*>(&local)), static_cast<uint32_t>(i));
        sum += local + fw::ldub(addr_of("plain") + i % 5);
        fw::stx(work + 8 * (i % 256), sum);  // simulated memory at a plain address
        sum += fw::lduh(work + 8 * ((i + 7) % 256) + 6);
        if (i % 101 == 0) {
            note("sum", sum, fw::ldx(addr_of(&scratch[(i + 1) % 64])));
        }
    }
    // The buffer until the SC side forgets it: from then on its plain loads trap (0x32) and
    // give 0.
    uint64_t zeros = 0;
    for (int i = 0; i < 6000; ++i) {
        buffer_loads = i;
        const uint64_t v = fw::ldx(addr_of(&buffer[i % 16]));
        fw::stx(work + 0x800 + 8 * (i % 16), v);
        if (v == 0 && zeros++ == 0) {
            note("buffer gone", static_cast<uint64_t>(i));
        }
    }
    note("zeros", zeros);
}

TEST_F(FastPathTest, PlainAccessesOfHostAndSimulatedMemoryGiveTheSameBoard) {
    const auto run = [](bool fast) {
        std::fill(std::begin(scratch), std::end(scratch), 0);
        // 256 KB registered, so that whole 64 KB pages of it are host memory.
        std::vector<uint64_t> heap(0x8000, 0x77);
        const uint64_t page = 0x10000;
        buffer = reinterpret_cast<uint64_t*>((addr_of(heap.data()) + page - 1) & ~(page - 1));
        auto registered = std::make_unique<sim::host_range>(heap.data(), heap.size() * 8, true);
        buffer_loads = 0;
        const outcome o = run_scenario(fast, 1, plain_accesses, [&](sim::board&, int) {
            if (buffer_loads > 1000) {
                registered.reset();
            }
        });
        return std::make_pair(o, std::vector<uint64_t>(scratch, scratch + 64));
    };
    const auto on = run(true);
    const auto off = run(false);
    expect_same(on.first, off.first);
    EXPECT_EQ(on.second, off.second);
    // Every load after the buffer went trapped (0x32): as many traps as zeros read.
    int traps = 0;
    bool gone = false;
    for (const std::string& line : on.first.log) {
        traps += line.find(" trap 32 ") != std::string::npos ? 1 : 0;
        gone = gone || line.find("buffer gone") != std::string::npos;
    }
    EXPECT_TRUE(gone);
    unsigned long long zeros = 0;
    ASSERT_EQ(std::sscanf(on.first.log.back().c_str(), "cpu0 zeros %llx", &zeros), 1);
    EXPECT_GT(zeros, 0u);
    EXPECT_LT(zeros, 5000u);
    EXPECT_EQ(static_cast<unsigned long long>(traps), zeros);
}

// With the data MMU on, a plain load of a host address no entry maps reads the host's bytes; once
// an entry maps that page the very next plain load reads simulated memory.
uint64_t host_word = 0x4444;
void map_over_host(unsigned) {
    const uint64_t at = addr_of(&host_word);
    constexpr uint64_t four_mb = 0x400000;
    fw::stxa(pa_first + (at & (four_mb - 1)), A::phys_io, 0x3333);
    fw::stxa(0, A::dcu_control, fw::ldxa(0, A::dcu_control) | 8);  // data MMU on
    uint64_t v = 0;
    for (int i = 0; i < 500; ++i) {
        v = fw::ldx(at);
    }
    note("host", v);
    fw::stxa(0x30, A::dmmu, at & ~(four_mb - 1));
    fw::stxa(0, A::dtlb_data_in, big_page(pa_first));
    note("mapped", fw::ldx(at));  // the very next plain load after the mapping
    fw::stxa(0, A::dcu_control, fw::ldxa(0, A::dcu_control) & ~uint64_t{8});
}

TEST_F(FastPathTest, AMappingOverHostMemoryIsSeenByTheVeryNextPlainLoad) {
    const outcome on = run_scenario(true, 1, map_over_host);
    const outcome off = run_scenario(false, 1, map_over_host);
    expect_same(on, off);
    ASSERT_EQ(on.log.size(), 2u);
    EXPECT_EQ(on.log[0].substr(0, 15), "cpu0 host 4444 ");
    EXPECT_EQ(on.log[1].substr(0, 17), "cpu0 mapped 3333 ");
}

// The trap entry runs with the data MMU off (the common entry switches it off and back on): a
// plain load there reads the physical address, before and after it the virtual one.
constexpr uint64_t aliased = pa_second;  // virtual: pa_first; physical: itself
fw::trap_return load_in_trap(uint32_t tt) {
    note("in trap", tt, fw::ldx(aliased));
    return fw::trap_return::done;
}

void trap_with_mmu_on(unsigned) {
    fw::stxa(pa_first, A::phys_io, 0x1111);
    fw::stxa(pa_second, A::phys_io, 0x2222);
    fw::stxa(0x30, A::dmmu, aliased);
    fw::stxa(0, A::dtlb_data_in, big_page(pa_first));
    fw::stxa(0, A::dcu_control, fw::ldxa(0, A::dcu_control) | 8);  // data MMU on
    uint64_t v = 0;
    for (int i = 0; i < 300; ++i) {
        v = fw::ldx(aliased + 8 * (i % 8));
    }
    note("before", v, fw::ldx(aliased));
    fw::ldx(aliased + 4);  // misaligned: 0x34
    note("after", fw::ldx(aliased));
    fw::stxa(0, A::dcu_control, fw::ldxa(0, A::dcu_control) & ~uint64_t{8});
}

TEST_F(FastPathTest, TheTrapEntrysDataMmuStateIsSeenByItsAccesses) {
    const outcome on = run_scenario(true, 1, trap_with_mmu_on, {}, load_in_trap);
    const outcome off = run_scenario(false, 1, trap_with_mmu_on, {}, load_in_trap);
    expect_same(on, off);
    ASSERT_EQ(on.log.size(), 3u);
    EXPECT_EQ(on.log[0].substr(0, 19), "cpu0 before 0 1111 ");
    EXPECT_EQ(on.log[1].substr(0, 21), "cpu0 in trap 34 2222 ");
    EXPECT_EQ(on.log[2].substr(0, 16), "cpu0 after 1111 ");
}

}  // namespace
}  // namespace simtest
