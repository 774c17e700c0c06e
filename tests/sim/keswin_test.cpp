// The Ethernet function of the Keswin chip on its own: the register file's reset values, masks,
// read-to-clear status and self-clearing resets, the FIFO diagnostic ports, the transmit and
// receive DMA over rings in a small memory, the internal loopback and the echo partner, and the
// named faults. Expected values are worked out by hand from what the chip does: a register
// holds its value little-endian, so a 32-bit access sees its bytes least significant first.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board_config.h"
#include "platform/sim/pci/keswin.h"

namespace {

uint32_t swap32(uint64_t v) {
    return static_cast<uint32_t>(((v & 0xff) << 24) | ((v & 0xff00) << 8) | ((v >> 8) & 0xff00) |
                                 ((v >> 24) & 0xff));
}

// A memory the chip masters DMA to: PCI addresses 0x10000 ... 0x1ffff.
struct dma_memory {
    static constexpr uint64_t base = 0x10000;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000, 0);
    uint64_t refused = 0;

    bool inside(uint64_t pci, unsigned size) const {
        return pci >= base && pci + size <= base + bytes.size();
    }
    void put64le(uint64_t pci, uint64_t v) {
        for (int k = 0; k < 8; ++k) {
            bytes[pci - base + k] = static_cast<uint8_t>(v >> 8 * k);
        }
    }
    uint64_t get64le(uint64_t pci) const {
        uint64_t v = 0;
        for (int k = 7; k >= 0; --k) {
            v = v << 8 | bytes[pci - base + k];
        }
        return v;
    }
    uint8_t at(uint64_t pci) const { return bytes[pci - base]; }
};

class Keswin : public testing::Test {
protected:
    Keswin() : k(sim::keswin_config{}) {
        k.connect(
            [this](uint64_t pci, unsigned size) -> std::optional<uint64_t> {
                if (!mem.inside(pci, size)) {
                    ++mem.refused;
                    return std::nullopt;
                }
                uint64_t v = 0;
                for (unsigned i = 0; i < size; ++i) {
                    v = v << 8 | mem.at(pci + i);
                }
                return v;
            },
            [this](uint64_t pci, unsigned size, uint64_t v) {
                if (!mem.inside(pci, size)) {
                    ++mem.refused;
                    return false;
                }
                for (unsigned i = 0; i < size; ++i) {
                    mem.bytes[pci - dma_memory::base + i] =
                        static_cast<uint8_t>(v >> 8 * (size - 1 - i));
                }
                return true;
            });
    }

    uint32_t rd(uint32_t off) { return swap32(k.space_read(off, 4)); }
    void wr(uint32_t off, uint32_t v) { k.space_write(off, 4, swap32(v)); }
    void command(uint16_t v) {
        k.config_write(1, 0x04, 2, static_cast<uint64_t>(v & 0xff) << 8 | v >> 8);
    }

    // Rings and buffers: TX ring at 0x10000, RX ring at 0x10800, TX buffers from 0x11000, RX
    // buffers from 0x19000, 0x400 bytes each.
    static constexpr uint64_t tx_ring = 0x10000;
    static constexpr uint64_t rx_ring = 0x10800;
    static uint64_t tx_buf(unsigned i) { return 0x11000 + 0x400 * i; }
    static uint64_t rx_buf(unsigned i) { return 0x19000 + 0x400 * i; }

    // A frame of `length` bytes to `to` from 2: its bytes 15 the sequence number, the rest
    // counting from it.
    void queue(unsigned i, uint64_t to, unsigned length) {
        for (unsigned b = 0; b < length; ++b) {
            uint8_t v = static_cast<uint8_t>(b + 3 * i);
            if (b < 6) {
                v = static_cast<uint8_t>(to >> 8 * (5 - b));
            } else if (b < 12) {
                v = b == 11 ? 2 : 0;
            } else if (b == 15) {
                v = static_cast<uint8_t>(i);
            }
            mem.bytes[tx_buf(i) - dma_memory::base + b] = v;
        }
        mem.put64le(tx_ring + 16 * i, 0x1c0000000 | length);
        mem.put64le(tx_ring + 16 * i + 8, tx_buf(i));
    }

    // Both DMA engines and MACs on, 32-entry rings, 32 receive buffers armed, station address 2.
    void bring_up(uint32_t xif) {
        command(0x6);
        for (unsigned i = 0; i < 32; ++i) {
            mem.put64le(rx_ring + 16 * i, 0x84000000);
            mem.put64le(rx_ring + 16 * i + 8, rx_buf(i));
        }
        wr(0x2008, static_cast<uint32_t>(tx_ring));
        wr(0x4004, static_cast<uint32_t>(rx_ring));
        wr(0x2004, 0x1ffc01);
        wr(0x4000, 0x21);
        wr(0x4100, 0x20);
        wr(0x6080, 2);
        wr(0x603c, xif);
        wr(0x6034, 1);
    }

    dma_memory mem;
    sim::keswin k;
};

// ---- Registers.

TEST_F(Keswin, RegistersComeOutOfResetWithTheirValuesAndKeepOnlyTheirWritableBits) {
    struct reg_case {
        uint32_t offset;
        uint32_t reset;
        uint32_t written;
        uint32_t kept;
    };
    const std::vector<reg_case> cases = {
        {0x0004, 0x0, 0xffffffff, 0x7ff},            // global configuration
        {0x0010, 0x7e077, 0xffffffff, 0x7e077},      // interrupt mask
        {0x2004, 0x118c10, 0xffffffff, 0x3ffc3f},    // TX configuration
        {0x2008, 0x0, 0xffffffff, 0xfffff800},       // TX ring base: 2 KB aligned
        {0x4000, 0x1000010, 0xffffffff, 0x7ffffff},  // RX configuration
        {0x4020, 0xf8, 0xffffffff, 0x1ff1ff},        // pause thresholds
        {0x6044, 0x8, 0xffffffff, 0xff},             // inter-packet gap 1
        {0x6054, 0x5ee, 0x200005ee, 0x5ee},          // maximum frame size
        {0x6064, 0x8808, 0xffffffff, 0xffff},        // MAC control type
        {0x6214, 0xffff, 0x0, 0x0},                  // MIF mask
        {0x2118, 0x100, 0x0, 0x100},                 // TX FIFO size: read-only
        {0x6134, 0x0, 0xffffffff, 0x0},              // MAC state machine: read-only
    };
    for (const reg_case& c : cases) {
        EXPECT_EQ(rd(c.offset), c.reset) << std::hex << c.offset;
        wr(c.offset, c.written);
        EXPECT_EQ(rd(c.offset), c.kept) << std::hex << c.offset;
    }
}

TEST_F(Keswin, SixteenAndEightBitAccessesSeeTheLittleEndianBytes) {
    wr(0x2004, 0x00123456 & 0x3ffc3f);
    // 0x123416 & mask: bytes 0x16 0x34 0x12 0x00 from the lowest address.
    EXPECT_EQ(k.space_read(0x2004, 1), 0x16u);
    EXPECT_EQ(k.space_read(0x2005, 1), 0x34u);
    EXPECT_EQ(k.space_read(0x2004, 2), 0x1634u);
    k.space_write(0x2006, 1, 0x3f);
    EXPECT_EQ(rd(0x2004), 0x3f3416u);
}

TEST_F(Keswin, StatusClearsWhenReadAndItsAliasLeavesIt) {
    bring_up(0x62);
    queue(0, 2, 0x90);
    wr(0x6030, 1);
    wr(0x2000, 1);
    // One frame sent and received: TX all and done, RX done; TX completion 1 in bits 31:19.
    const uint32_t expected = 0x2 | 0x4 | 0x10 | 1u << 19;
    EXPECT_EQ(rd(0x1c), expected);
    EXPECT_EQ(rd(0x1c), expected);
    EXPECT_EQ(rd(0x0c), expected);
    EXPECT_EQ(rd(0x0c), 1u << 19);  // the events went; the completion index stays
    EXPECT_EQ(rd(0x1c), 1u << 19);
}

TEST_F(Keswin, AStoreOfOneToTheAcknowledgeClearsThoseStatusBits) {
    bring_up(0x62);
    queue(0, 2, 0x90);
    wr(0x6030, 1);
    wr(0x2000, 1);
    wr(0x14, 0x10);
    EXPECT_EQ(rd(0x1c), 0x6u | 1u << 19);
    EXPECT_EQ(rd(0x14), 0u);
}

TEST_F(Keswin, ResetBitsReadSetWhileTheResetRunsThenClear) {
    struct reset_case {
        uint32_t offset;
        uint32_t written;
        uint32_t running;
        uint32_t after;
    };
    // The global reset's bit 9 is no bit of the register; bit 2 is a plain one.
    for (const reset_case& c :
         {reset_case{0x1010, 0x203, 0x3, 0x0}, reset_case{0x1010, 0x7, 0x7, 0x4},
          reset_case{0x6000, 0x1, 0x1, 0x0}, reset_case{0x6004, 0x1, 0x1, 0x0}}) {
        sim::keswin fresh{sim::keswin_config{}};
        fresh.space_write(c.offset, 4, swap32(c.written));
        EXPECT_EQ(swap32(fresh.space_read(c.offset, 4)), c.running) << std::hex << c.offset;
        EXPECT_EQ(swap32(fresh.space_read(c.offset, 4)), c.after) << std::hex << c.offset;
        EXPECT_EQ(swap32(fresh.space_read(c.offset, 4)), c.after) << std::hex << c.offset;
    }
}

TEST_F(Keswin, AStoreOfZeroDoesNotEndAResetAndAStuckResetNeverEnds) {
    k.faults.reset_stuck_global = 0x1;
    k.faults.reset_stuck_tx_mac = true;
    wr(0x1010, 0x203);
    wr(0x6000, 1);
    EXPECT_EQ(rd(0x1010) & 3, 0x3u);  // both resets still running
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rd(0x1010) & 3, 0x1u);
        EXPECT_EQ(rd(0x6000), 0x1u);
    }
    wr(0x1010, 0);
    EXPECT_EQ(rd(0x1010) & 3, 0x1u);
    EXPECT_EQ(rd(0x6004), 0x0u);
}

TEST_F(Keswin, TheGlobalResetClearsTheDmaIndexesAndPointers) {
    bring_up(0x62);
    queue(0, 2, 0x90);
    wr(0x6030, 1);
    wr(0x2000, 1);
    wr(0x2014, 0x123);
    wr(0x4014, 0x45);
    ASSERT_EQ(rd(0x2100), 1u);
    ASSERT_EQ(rd(0x4104), 1u);
    wr(0x1010, 0x3);
    EXPECT_EQ(rd(0x2000), 0u);
    EXPECT_EQ(rd(0x2100), 0u);
    EXPECT_EQ(rd(0x4100), 0u);
    EXPECT_EQ(rd(0x4104), 0u);
    EXPECT_EQ(rd(0x2014), 0u);
    EXPECT_EQ(rd(0x4014), 0u);
    EXPECT_EQ(rd(0x2004), 0x1ffc01u);  // configuration stays
}

TEST_F(Keswin, ConfigurationHeaderNamesTheEthernetFunction) {
    EXPECT_EQ(k.config_read(1, 0x00, 2), 0x571au);  // vendor 0x1a57, little-endian
    EXPECT_EQ(k.config_read(1, 0x02, 2), 0x0111u);  // device 0x1101
    EXPECT_EQ(k.config_read(1, 0x0b, 1), 0x02u);    // network controller
    EXPECT_EQ(k.config_read(1, 0x0a, 1), 0x00u);    // Ethernet
    EXPECT_EQ(k.config_read(1, 0x0e, 1), 0x80u);    // more functions
    EXPECT_EQ(k.config_read(0, 0x02, 2), 0x0011u);  // function 0: device 0x1100
    // 32 KB of memory space: the low 15 bits of the base address do not take a store.
    k.config_write(1, 0x10, 4, 0xffffffff);
    EXPECT_EQ(k.config_read(1, 0x10, 4), 0x0080ffffu);
    k.config_write(1, 0x10, 4, swap32(0x00200000));
    EXPECT_FALSE(k.decodes(0x200000, 4));  // memory decode still off
    command(0x2);
    EXPECT_TRUE(k.decodes(0x200000, 4));
    EXPECT_TRUE(k.decodes(0x207ffc, 4));
    EXPECT_FALSE(k.decodes(0x208000, 4));
    EXPECT_FALSE(k.decodes(0x1ffffc, 4));
    k.missing = true;
    EXPECT_FALSE(k.decodes(0x200000, 4));
}

// ---- FIFOs.

TEST_F(Keswin, FifoPortsStoreEntriesWithTheirTagAndStepTheAddress) {
    wr(0x2104, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        wr(0x210c, 0x100 + i);
        wr((i & 1) != 0 ? 0x2110 : 0x2114, 0x200 + i);
    }
    EXPECT_EQ(rd(0x2104), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        wr(0x2104, i);
        EXPECT_EQ(rd(0x210c), 0x100 + i);
        EXPECT_EQ(rd(0x2114), 0x200 + i);
        EXPECT_EQ(rd(0x2110), 0x200 + i);
        EXPECT_EQ(rd(0x2108), i & 1);
        EXPECT_EQ(rd(0x2104), i);  // reads leave the address alone
    }
    // The receive FIFO: tag 0 through 0x4118, tag 1 through 0x411c; its address has 12 bits.
    wr(0x410c, 0xfff);
    wr(0x4114, 0xaaaa5555);
    wr(0x411c, 0x5555aaaa);
    EXPECT_EQ(rd(0x410c), 0u);  // wrapped
    wr(0x410c, 0xfff);
    EXPECT_EQ(rd(0x4114), 0xaaaa5555u);
    EXPECT_EQ(rd(0x4118), 0x5555aaaau);
    EXPECT_EQ(rd(0x4110), 1u);
    EXPECT_EQ(k.rx_fifo(0xfff).tag, 1u);
}

TEST_F(Keswin, AFifoThatDropsTheTagOrIgnoresAnAddressBit) {
    k.faults.tag_dropped[0] = true;
    wr(0x2104, 1);
    wr(0x210c, 1);
    wr(0x2110, 2);
    wr(0x2104, 1);
    EXPECT_EQ(rd(0x2108), 0u);
    EXPECT_EQ(k.tx_fifo(1).tag, 1u);  // stored, but reads 0

    k.faults.address_ignored[0] = 3;
    wr(0x2104, 0);
    for (uint32_t i = 0; i < 16; ++i) {
        wr(0x210c, i);
        wr(0x2114, i);
    }
    wr(0x2104, 0);
    EXPECT_EQ(rd(0x210c), 8u);  // entry 8 landed on entry 0
    wr(0x2104, 7);
    EXPECT_EQ(rd(0x210c), 15u);
}

// ---- Frames.

TEST_F(Keswin, InternalLoopbackReceivesEveryFrameWithItsCheckSequence) {
    bring_up(0x62);
    for (unsigned i = 0; i < 3; ++i) {
        queue(i, 2, 0x90);
    }
    wr(0x2000, 3);  // kicked with the TX MAC off: nothing goes yet
    EXPECT_EQ(rd(0x2100), 0u);
    wr(0x6030, 0x11);
    EXPECT_EQ(rd(0x2100), 3u);
    EXPECT_EQ(rd(0x4104), 3u);
    EXPECT_EQ(rd(0x6118), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        // Not owned any more, no error, 0x90 + 4 bytes.
        EXPECT_EQ(mem.get64le(rx_ring + 16 * i), uint64_t{0x94} << 16) << i;
        for (unsigned b = 0; b < 0x90; ++b) {
            ASSERT_EQ(mem.at(rx_buf(i) + b), mem.at(tx_buf(i) + b)) << i << " " << b;
        }
    }
    // The check sequence of frame 0, computed by hand over its 0x90 bytes.
    uint32_t crc = 0xffffffff;
    for (unsigned b = 0; b < 0x90; ++b) {
        crc ^= mem.at(tx_buf(0) + b);
        for (int s = 0; s < 8; ++s) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xedb88320 : 0);
        }
    }
    crc = ~crc;
    for (unsigned b = 0; b < 4; ++b) {
        EXPECT_EQ(mem.at(rx_buf(0) + 0x90 + b), static_cast<uint8_t>(crc >> 8 * b));
    }
    EXPECT_EQ(k.frame_counts().transmitted, 3u);
    EXPECT_EQ(k.frame_counts().received, 3u);
}

TEST_F(Keswin, ThePartnerEchoesFramesForItsAddressBehindAHeaderOfItsOwn) {
    bring_up(0x61);  // the port driven, no loopback
    const uint64_t partner = 0x080020000001;
    queue(0, partner, 0x90);
    queue(1, 0x123456789abc, 0x90);  // for nobody on the wire
    wr(0x6030, 1);
    wr(0x2000, 2);
    EXPECT_EQ(rd(0x2100), 2u);
    EXPECT_EQ(rd(0x4104), 1u);
    EXPECT_EQ(mem.get64le(rx_ring), uint64_t{0x90 + 0x12} << 16);
    const uint8_t header[14] = {0, 0, 0, 0, 0, 2, 0x08, 0x00, 0x20, 0, 0, 1, 12, 13};
    for (unsigned b = 0; b < 14; ++b) {
        EXPECT_EQ(mem.at(rx_buf(0) + b), header[b]) << b;
    }
    for (unsigned b = 0; b < 0x90; ++b) {
        ASSERT_EQ(mem.at(rx_buf(0) + 14 + b), mem.at(tx_buf(0) + b)) << b;
    }
    EXPECT_EQ(k.frame_counts().echoed, 1u);
    EXPECT_EQ(k.frame_counts().lost, 1u);
}

TEST_F(Keswin, FramesForAnotherStationOrWithoutAFreeBufferAreNotReceived) {
    bring_up(0x62);
    queue(0, 7, 0x90);  // station address is 2
    wr(0x6030, 1);
    wr(0x2000, 1);
    EXPECT_EQ(rd(0x4104), 0u);
    wr(0x6034, 0x9);  // promiscuous
    queue(1, 7, 0x90);
    wr(0x2000, 2);
    EXPECT_EQ(rd(0x4104), 1u);
    // No receive descriptor handed over beyond the completion index: status says so.
    wr(0x4100, 1);
    queue(2, 2, 0x90);
    wr(0x2000, 3);
    EXPECT_EQ(rd(0x4104), 1u);
    EXPECT_NE(rd(0x1c) & 0x20, 0u);
}

TEST_F(Keswin, AFrameLongerThanItsBufferIsCutAndFlagged) {
    bring_up(0x62);
    mem.put64le(rx_ring, 0x80000000 | uint64_t{0x40} << 16);  // a 0x40-byte buffer
    queue(0, 2, 0x90);
    wr(0x6030, 1);
    wr(0x2000, 1);
    EXPECT_EQ(mem.get64le(rx_ring), uint64_t{1} << 62 | uint64_t{0x94} << 16);
    EXPECT_EQ(mem.at(rx_buf(0) + 0x40), 0u);  // nothing past the buffer
    EXPECT_NE(rd(0x1c) & 0x40, 0u);
}

TEST_F(Keswin, WithoutBusMasteringNothingMoves) {
    bring_up(0x62);
    command(0x2);
    queue(0, 2, 0x90);
    wr(0x6030, 1);
    wr(0x2000, 1);
    EXPECT_EQ(rd(0x2100), 0u);
    command(0x6);  // bus mastering on: the queued frame goes
    EXPECT_EQ(rd(0x2100), 1u);
    EXPECT_EQ(rd(0x4104), 1u);
}

TEST_F(Keswin, ADescriptorOutsideMemoryStopsTheTransmitter) {
    bring_up(0x62);
    wr(0x2008, 0x800000);
    wr(0x6030, 1);
    wr(0x2000, 1);
    EXPECT_EQ(rd(0x2100), 0u);
    EXPECT_GT(k.frame_counts().dma_failed, 0u);
}

struct frame_fault {
    const char* name;
    void (*apply)(sim::keswin::fault_set&);
    uint32_t tx_done;
    uint32_t rx_done;
};

TEST_F(Keswin, FrameFaults) {
    const std::vector<frame_fault> cases = {
        {"dropped frame 1", [](sim::keswin::fault_set& f) { f.dropped_frame = 1; }, 3, 2},
        {"tx stalled", [](sim::keswin::fault_set& f) { f.tx_stalled = true; }, 0, 0},
        {"loopback ignored", [](sim::keswin::fault_set& f) { f.loopback_ignored = true; }, 3, 0},
    };
    for (const frame_fault& c : cases) {
        dma_memory fresh;
        mem = fresh;
        sim::keswin::fault_set none;
        k.faults = none;
        wr(0x1010, 3);
        rd(0x1010);
        rd(0x1010);
        c.apply(k.faults);
        bring_up(0x62);
        for (unsigned i = 0; i < 3; ++i) {
            queue(i, 2, 0x90);
        }
        wr(0x6030, 1);
        wr(0x2000, 3);
        EXPECT_EQ(rd(0x2100), c.tx_done) << c.name;
        EXPECT_EQ(rd(0x4104), c.rx_done) << c.name;
        wr(0x6030, 0);
    }
}

TEST_F(Keswin, ACorruptedByteChangesWhatArrivesAndARxCountFaultWhatTheRegisterShows) {
    bring_up(0x62);
    k.faults.corrupt_byte = 0x20;
    k.faults.rx_completion_shows = 0x1fff;
    queue(0, 2, 0x90);
    wr(0x6030, 1);
    wr(0x2000, 1);
    EXPECT_EQ(mem.at(rx_buf(0) + 0x20), static_cast<uint8_t>(~mem.at(tx_buf(0) + 0x20)));
    EXPECT_EQ(mem.at(rx_buf(0) + 0x21), mem.at(tx_buf(0) + 0x21));
    EXPECT_EQ(rd(0x4104), 0x1fffu);
    EXPECT_EQ(k.frame_counts().received, 1u);
}

TEST_F(Keswin, StuckBits) {
    k.stick_bit(0x6080, 3, true);
    k.stick_bit(0x4, 0, false);
    wr(0x6080, 0);
    wr(0x4, 0x7ff);
    EXPECT_EQ(rd(0x6080), 0x8u);
    EXPECT_EQ(rd(0x4), 0x7feu);
    k.stick_config_bit(0x04, 1, false);
    command(0x6);
    EXPECT_EQ(k.config_read(1, 0x04, 2), 0x0400u);
    EXPECT_THROW(k.stick_bit(0x8, 0, true), std::invalid_argument);   // no register
    EXPECT_THROW(k.stick_bit(0x4, 32, true), std::invalid_argument);  // no such bit
    EXPECT_THROW(k.stick_config_bit(0x05, 0, true), std::invalid_argument);
}

// ---- Board files.

TEST(KeswinChips, BoardFilesTheSimRefuses) {
    sim::board_config cfg;
    cfg.chips = {{"tavrik", {{"ioc", "0"}}}};
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{{"ioc", "1"}}, "keswin on ioc 1: the board has no PCI I/O controller 1 for it to sit on"},
        {{{"slot", "1"}}, "keswin: unknown setting 'slot' (expected \"ioc\" or \"partner\")"},
        {{{"partner", "0x1000000000000"}},
         "keswin on ioc 0: partner: expected a number from 0 to 281474976710655, got "
         "'0x1000000000000' (a 48-bit Ethernet address or \"none\")"},
    };
    for (const auto& [settings, message] : cases) {
        sim::board_config c = cfg;
        c.chips.push_back({"keswin", settings});
        try {
            sim::keswins_of(c);
            ADD_FAILURE() << message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    sim::board_config twice = cfg;
    twice.chips.push_back({"keswin", {}});
    twice.chips.push_back({"keswin", {{"partner", "none"}}});
    EXPECT_THROW(sim::keswins_of(twice), std::invalid_argument);
    twice.chips.pop_back();
    const std::vector<sim::keswin_config> one = sim::keswins_of(twice);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].ioc, 0u);
    EXPECT_EQ(one[0].partner, std::optional<uint64_t>{0x080020000001});
}

}  // namespace
