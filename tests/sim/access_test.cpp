// Loads and stores by address space: byte order, zero extension, the bank transfers and the
// traps of accesses nothing answers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sim/harness.h"

namespace simtest {
namespace {

// The eight bytes all differ and all have the top bit set, so a wrong byte order or a sign
// extension changes the loaded value: a halfword must give 0x8182, not 0xffffffffffff8182.
constexpr std::array<uint8_t, 8> pattern = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};

// Maps a byte count to the load of that width. A size other than 1, 2 or 4 falls through to the
// 8-byte load, so a mistyped size in a case is not caught here.
uint64_t load(uint64_t addr, uint32_t asi, unsigned size) {
    switch (size) {
        case 1:
            return fw::lduba(addr, asi);
        case 2:
            return fw::lduha(addr, asi);
        case 4:
            return fw::lduwa(addr, asi);
        default:
            return fw::ldxa(addr, asi);
    }
}

// The value is passed on unmasked at each width, which lets a case check that a narrow store drops
// the upper bits. As in `load`, an unlisted size means 8 bytes.
void store(uint64_t addr, uint32_t asi, unsigned size, uint64_t v) {
    switch (size) {
        case 1:
            fw::stba(addr, asi, v);
            break;
        case 2:
            fw::stha(addr, asi, v);
            break;
        case 4:
            fw::stwa(addr, asi, v);
            break;
        default:
            fw::stxa(addr, asi, v);
            break;
    }
}

// Shared by the load and store tests. Load cases leave `bytes` empty; in store cases its length
// also sets how many bytes are read back, so it has to equal `size`.
struct width_case {
    uint32_t asi;
    unsigned size;
    uint64_t value;              // loaded from `pattern`, or stored
    std::vector<uint8_t> bytes;  // the stored bytes
};

using AccessTest = sim_test;

TEST_F(AccessTest, LoadsFollowTheSpaceByteOrderAndZeroExtend) {
    const std::vector<width_case> cases = {
        {fw::asi::phys_io, 1, 0x81, {}},
        {fw::asi::phys_io, 2, 0x8182, {}},
        {fw::asi::phys_io, 4, 0x81828384, {}},
        {fw::asi::phys_io, 8, 0x8182838485868788, {}},
        {fw::asi::phys_cached, 2, 0x8182, {}},
        {fw::asi::phys_io_le, 1, 0x81, {}},
        {fw::asi::phys_io_le, 2, 0x8281, {}},
        {fw::asi::phys_io_le, 4, 0x84838281, {}},
        {fw::asi::phys_io_le, 8, 0x8887868584838281, {}},
        {fw::asi::primary, 4, 0x81828384, {}},
    };
    // Sized before the run because the body stores by index; the comparisons wait until the run is
    // over.
    std::vector<uint64_t> got(cases.size());
    current().body = [&](unsigned) {
        for (size_t i = 0; i < cases.size(); ++i) {
            got[i] = load(sram, cases[i].asi, cases[i].size);
        }
    };
    sim::board b(config());
    b.write(sram, pattern.data(), pattern.size());
    run(b);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].value)
            << "asi " << std::hex << cases[i].asi << " size " << cases[i].size;
    }
}

TEST_F(AccessTest, StoresFollowTheSpaceByteOrder) {
    const std::vector<width_case> cases = {
        {fw::asi::phys_io, 2, 0x0102, {0x01, 0x02}},
        {fw::asi::phys_io_le, 2, 0x0102, {0x02, 0x01}},
        {fw::asi::phys_io, 4, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {fw::asi::phys_io_le, 4, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
        {fw::asi::phys_io_le, 8, 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
        {fw::asi::phys_io, 1, 0xabcd, {0xcd}},  // only the low byte
    };
    current().body = [&](unsigned) {
        for (size_t i = 0; i < cases.size(); ++i) {
            // Slots are 16 bytes apart, so the widest store, 8 bytes, cannot overlap the next
            // case: case 4 writes at 0x40 to 0x47.
            store(sram + 0x10 * i, cases[i].asi, cases[i].size, cases[i].value);
        }
    };
    sim::board b(config());
    run(b);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<uint8_t> bytes(cases[i].bytes.size());
        b.read(sram + 0x10 * i, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, cases[i].bytes) << "case " << i;
    }
}

TEST_F(AccessTest, PlainLoadsReachTheProgramsDataAndTheSimulatedSram) {
    // Its own host address is handed to the load, which must return the value in host order,
    // whatever the byte order of the simulated memory.
    static const uint64_t host_word = 0x1122334455667788;
    uint64_t word = 0;
    uint64_t byte = 0;
    current().body = [&](unsigned) {
        word = fw::ldx(reinterpret_cast<uint64_t>(&host_word));
        byte = fw::ldub(sram);  // the board answers: the simulated SRAM
    };
    sim::board b(config());
    // One byte is enough for the byte load; 0x81 again has its top bit set, so the result also
    // shows zero extension.
    b.write(sram, pattern.data(), 1);
    run(b);
    EXPECT_EQ(word, host_word);
    EXPECT_EQ(byte, 0x81u);
}

struct bank_case {
    const char* name;
    uint32_t asi;
    unsigned doubles;  // how many of f16 ... f30 the load fills
};

TEST_F(AccessTest, BankLoadFillsEightDoublesOnlyThroughABlockSpace) {
    const std::vector<bank_case> cases = {
        {"block", fw::asi::block, 8},
        {"block commit", fw::asi::block_commit, 8},
        {"physical", fw::asi::phys_io, 1},
    };
    std::array<uint8_t, 64> block{};
    for (size_t i = 0; i < block.size(); ++i) {
        // Bytes 1 to 64, none of them zero, so a double that was filled can't be mistaken for one
        // left at zero.
        block[i] = static_cast<uint8_t>(i + 1);
    }
    for (const bank_case& c : cases) {
        SCOPED_TRACE(c.name);
        current().body = [&](unsigned) {
            fw::set_asi(c.asi);
            fw::lddf16_asi(sram);
        };
        sim::board b(config());
        b.write(sram, block.data(), block.size());
        run(b);
        for (unsigned d = 0; d < 8; ++d) {
            uint64_t expect = 0;
            // The test on `d` sits in the loop condition, so a double beyond the count expects 0.
            // Double 0 expects 0x0102030405060708, the first byte in memory being the most
            // significant.
            for (unsigned k = 0; k < 8 && d < c.doubles; ++k) {
                expect = (expect << 8) | block[8 * d + k];
            }
            // The state holds one entry per double, so f16 is entry 8 and f30 is entry 15.
            EXPECT_EQ(b.state(0).fp[8 + d], expect) << "f" << 16 + 2 * d;
        }
    }
}

TEST_F(AccessTest, BankStoreWritesSixtyFourBytesOnlyThroughABlockSpace) {
    const std::vector<bank_case> cases = {
        {"block commit", fw::asi::block_commit, 8},
        {"physical", fw::asi::phys_io, 1},
    };
    for (const bank_case& c : cases) {
        SCOPED_TRACE(c.name);
        current().body = [&](unsigned) {
            // The source is loaded through the block space in both cases, which fills all eight
            // doubles. The store's space is then the one difference between the cases.
            fw::set_asi(fw::asi::block);
            fw::lddf0_asi(sram);  // f0 ... f14 from the source block
            fw::set_asi(c.asi);
            fw::stdf0_asi(sram + 0x100);
        };
        std::array<uint8_t, 64> src{};
        src.fill(0x5a);
        sim::board b(config());
        b.write(sram, src.data(), src.size());
        run(b);
        std::array<uint8_t, 64> dst{};
        b.read(sram + 0x100, dst.data(), dst.size());
        for (size_t i = 0; i < dst.size(); ++i) {
            // Through the physical space just f0 is written, so bytes 8 to 63 must still read 0
            // although f2 to f14 also hold 0x5a bytes.
            EXPECT_EQ(dst[i], i < 8 * c.doubles ? 0x5a : 0) << "byte " << i;
        }
    }
}

struct combine_case {
    const char* name;
    bool xnor;
    bool equal;
};

TEST_F(AccessTest, XorAndXnorOfBanksShowWhetherTheyWereEqual) {
    const std::vector<combine_case> cases = {
        {"xor equal", false, true},
        {"xnor equal", true, true},
        {"xor unequal", false, false},
        {"xnor unequal", true, false},
    };
    std::array<uint8_t, 128> blocks{};
    for (size_t i = 0; i < 64; ++i) {
        blocks[i] = static_cast<uint8_t>(3 * i);
        // Both halves get the same bytes; the largest, 3 * 63 = 189, still fits in a byte.
        blocks[64 + i] = static_cast<uint8_t>(3 * i);
    }
    blocks[64 + 13] ^= 0x40;  // the second block differs in bit 6 of byte 13
    for (const combine_case& c : cases) {
        SCOPED_TRACE(c.name);
        current().body = [&](unsigned) {
            fw::set_asi(fw::asi::block);
            fw::lddf0_asi(sram);
            // The equal cases load the first block into both banks, so the changed byte in the
            // second block plays no part.
            fw::lddf16_asi(sram + (c.equal ? 0 : 64));
            c.xnor ? fw::xnor_0_16() : fw::xor_0_16();
        };
        sim::board b(config());
        b.write(sram, blocks.data(), blocks.size());
        run(b);
        for (unsigned d = 0; d < 8; ++d) {
            // Byte 13 is byte 5 of double 1. In big-endian order two bytes follow it, hence the
            // shift by 16: the xor gives 0x400000 there and 0 elsewhere, and the xnor gives the
            // complement.
            const uint64_t diff = (!c.equal && d == 1) ? uint64_t{0x40} << 16 : 0;  // byte 13
            EXPECT_EQ(b.state(0).fp[8 + d], c.xnor ? ~diff : diff) << "f" << 16 + 2 * d;
        }
    }
}

// `access` runs on the simulated processor as the test body, and `tt` is the one trap type it must
// raise.
struct fault_case {
    const char* name;
    std::function<void()> access;
    uint32_t tt;
};

TEST_F(AccessTest, AccessesNothingAnswersTrap) {
    const std::vector<fault_case> cases = {
        {"unclaimed physical address", [] { fw::ldxa(unclaimed, fw::asi::phys_io); },
         fw::tt::data_access_error},
        {"unclaimed store", [] { fw::stba(unclaimed, fw::asi::phys_io_le, 1); },
         fw::tt::data_access_error},
        {"unknown address space", [] { fw::ldxa(0, 0x33); }, fw::tt::data_access_exception},
        {"unknown internal register", [] { fw::stxa(0x8, fw::asi::dcu_control, 0); },
         fw::tt::data_access_exception},
        {"block space outside a bank transfer", [] { fw::ldxa(sram, fw::asi::block); },
         fw::tt::data_access_exception},
        {"misaligned load", [] { fw::lduwa(sram + 2, fw::asi::phys_io); },
         fw::tt::mem_address_not_aligned},
        {"misaligned block",
         [] {
             // The block space has to be selected first: an offset of 8 is aligned for a single
             // double but not for a 64-byte block.
             fw::set_asi(fw::asi::block);
             fw::lddf16_asi(sram + 8);
         },
         fw::tt::mem_address_not_aligned},
        {"block over an unclaimed address",
         [] {
             fw::set_asi(fw::asi::block_commit);
             fw::stdf48_asi(unclaimed);
         },
         fw::tt::data_access_error},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> traps;
        uint64_t tl_in_trap = 0;
        uint64_t pstate_in_trap = 0;
        uint64_t tt_register = 0;
        current().trap = [&](uint32_t tt) {
            traps.push_back(tt);
            // The privileged registers are sampled inside the handler, since returning from the
            // trap restores the trap level and state.
            tl_in_trap = fw::rdpr(fw::pr::tl);
            pstate_in_trap = fw::rdpr(fw::pr::pstate);
            tt_register = fw::rdpr(fw::pr::tt);
            // Done resumes after the faulting instruction. A retry would repeat the access and
            // trap again, and the list of exactly one trap below would not hold.
            return fw::trap_return::done;
        };
        current().body = [&](unsigned) { c.access(); };
        sim::board b(config());
        run(b);
        EXPECT_EQ(traps, std::vector<uint32_t>{c.tt});
        EXPECT_EQ(tl_in_trap, 1u);
        EXPECT_EQ(tt_register, c.tt);
        // On entry the alternate globals are selected and floating point is disabled; the checks
        // after the run expect the reverse, with the trap level back at 0.
        EXPECT_EQ(pstate_in_trap, fw::pstate::priv | fw::pstate::ag);
        EXPECT_EQ(b.state(0).tl, 0u);
        EXPECT_EQ(b.state(0).pstate, fw::pstate::priv | fw::pstate::pef);
        EXPECT_EQ(b.stop_reason(0), "halted");
    }
}

TEST_F(AccessTest, LoadAnsweredDoneGivesZero) {
    // Starts nonzero so that a load that left the result untouched would fail the test.
    uint64_t got = 1;
    current().body = [&](unsigned) { got = fw::ldxa(unclaimed, fw::asi::phys_io); };
    sim::board b(config());
    run(b);
    EXPECT_EQ(got, 0u);
}

TEST_F(AccessTest, StopStickHoldsTheSystemTick) {
    std::array<uint64_t, 4> stick{};
    current().body = [&](unsigned) {
        constexpr uint64_t reset_control = sim::bootbus_controller::base + 0x60;
        fw::stwa(reset_control, fw::asi::phys_io, sim::bootbus_controller::stop_stick);
        stick[0] = fw::rd_asr(fw::asr::stick);
        // The barrier puts another operation between the two reads, which must still return the
        // same count while the tick is stopped.
        fw::membar_sync();
        stick[1] = fw::rd_asr(fw::asr::stick);
        fw::stwa(reset_control, fw::asi::phys_io, 0);
        stick[2] = fw::rd_asr(fw::asr::stick);
        stick[3] = fw::rd_asr(fw::asr::stick);
    };
    sim::board b(config());
    run(b);
    EXPECT_EQ(stick[0], stick[1]);
    EXPECT_EQ(stick[2], stick[1] + 1);  // it runs on from where it stopped
    // Successive reads differ by exactly one, so the count follows simulated execution rather than
    // host time and can be compared for equality.
    EXPECT_EQ(stick[3], stick[2] + 1);
}

}  // namespace
}  // namespace simtest
