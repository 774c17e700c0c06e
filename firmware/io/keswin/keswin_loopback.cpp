// The Ethernet loopback subtests: frames built in memory, sent by the chip's transmit DMA,
// looped inside the media interface (internal) or echoed by the link partner at the port's other
// end (external), received by the receive DMA and compared with what was sent. The chip reaches
// memory through 16 pages the leaf's IOMMU maps.
#include "board/memory.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "io/keswin/keswin.h"
#include "io/tavrik/pci_buses.h"
#include "io/tavrik/tavrik.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

// ---- Settings, bookkeeping and memory, as each subtest leaves them.
uint32_t external_test = 0;
// Goes into byte 14 of each frame's header; both subtests take it from bits 5 to 9 of the agent
// id.
uint64_t expander = 0;
// Destination address of the frames sent. The next variable is their source address and also the
// station address loaded into the chip.
uint64_t keswin_sc_ether_addr = 0;
uint64_t keswin_my_ether_addr = 0;
// Set to 8 by the internal test and to 1 to 15 by the external one. It has to stay within 16,
// because the per-frame arrays below have keswin_max_attempts entries.
uint8_t numb_pkts_to_send = 0;
uint16_t len_of_each_packet = 0;
uint32_t mii_int_loopback = 0;
uint32_t tx_mii_oe = 0;
uint32_t linkled = 0;
uint32_t fdplxled = 0;
uint32_t disable_echo = 0;
uint32_t tx_ignore_carrier_sense = 0;
uint32_t tx_ignore_collisions = 0;

uint32_t keswin_packets_received = 0;
// This array and the next are indexed by frame number within one attempt, although their size is
// named after attempts. The three status arrays after them are indexed by attempt.
uint32_t keswin_packet_not_fully_received[keswin_max_attempts] = {};
uint64_t keswin_xfer_data_errors[keswin_max_attempts] = {};
uint32_t keswin_statuses[keswin_max_attempts] = {};
uint32_t keswin_status_num_pkts_xfered[keswin_max_attempts] = {};
uint32_t keswin_status_num_bad_bytes[keswin_max_attempts] = {};

// Physical address of the next free byte. Its partner below is the same byte as the chip sees it
// through the IOMMU, and the two have to advance together.
uint64_t cur_mem_ptr = 0;
uint64_t virtual_cur_mem_ptr = 0;
uint64_t init_mem_ptr = 0;
uint64_t ether_io_rx_base_ptr = 0;
uint64_t virtual_ether_io_rx_base_ptr = 0;
uint64_t ether_io_tx_base_ptr = 0;
uint64_t virtual_ether_io_tx_base_ptr = 0;
uint64_t ether_rx_desc_addrs[keswin_ring_entries] = {};
uint64_t ether_tx_desc_addrs[keswin_ring_entries] = {};
uint64_t ether_io_txether_packet_data = 0;
uint64_t keswin_buffer_addrs[keswin_ring_entries] = {};
uint32_t keswin_buffer_lengths[keswin_ring_entries] = {};

namespace {

constexpr uint64_t dma_memory = 0x1000000;
constexpr uint32_t dma_memory_share = 4;
// These bits are forced on in each address given to the chip, so only the low 23 bits of the
// physical address remain in it.
constexpr uint64_t dvma_window = 0xff800000;
constexpr uint64_t low_word = 0xffffffff;
constexpr uint64_t page_size = 0x2000;
constexpr uint64_t address48 = 0xffffffffffff;

// 32 descriptors of 16 bytes: a control word, then the buffer's address as the chip sees it.
constexpr uint64_t ring_bytes = 0x200;
constexpr uint64_t ring_align = 0x800;
constexpr uint64_t buffer_bytes = 0x400;
// One step of 0x400 for each of the 32 ring entries.
constexpr uint64_t frame_area_bytes = 0x8000;
constexpr uint64_t frame_step = 0x400;
// Has to cover the longest frame received: 0x80 of payload, 0x10 of header and the external test's
// 0x12 make 0xa2 bytes.
constexpr uint64_t cleared_bytes = 0x100;

// Descriptor words.
constexpr uint64_t rx_armed = 0x84000000;
constexpr uint64_t tx_idle = 0x100000400;
constexpr uint64_t tx_queued = 0x1c0000000;
constexpr uint64_t rx_error_bit = uint64_t{1} << 62;
// Set in rx_armed when a descriptor is given to the chip; a received frame must show it clear.
constexpr uint64_t rx_owned_bit = uint64_t{1} << 31;
constexpr unsigned rx_length_shift = 16;
constexpr uint64_t rx_length_mask = 0x7fff;

// Frames.
constexpr uint32_t header_bytes = 0x10;
constexpr uint32_t sequence_byte = 15;
constexpr uint32_t internal_extra = 4;     // the frame check sequence
constexpr uint32_t external_extra = 0x12;  // the partner's header and the check sequence
constexpr uint64_t external_offset = 0xe;  // where the echoed frame begins in the buffer
constexpr uint32_t internal_frames = 8;
constexpr uint16_t frame_payload = 0x80;

// Register values.
constexpr uint32_t command_on = 0x6;
constexpr uint64_t command_reg = 0x4;
constexpr uint32_t global_reset = 0x203;
// The reset bits that are polled until the chip has cleared them. The remaining bit of the value
// written is not waited for.
constexpr uint32_t global_reset_busy = 0x3;
constexpr uint32_t config_value = 0x42;
constexpr uint32_t int_mask_all = 0xffffffff;
constexpr uint32_t tx_config_value = 0x1ffc01;
constexpr uint32_t rx_config_value = 0x21;
constexpr uint32_t rx_kick_value = 0x20;
constexpr uint32_t max_frame_value = 0x200005ee;
constexpr uint32_t mac_enable = 0x1;
constexpr uint32_t rx_hash_enable = 0x20;
constexpr uint32_t rx_filter_enable = 0x40;
constexpr uint32_t txmac_on = 0x11;
constexpr uint32_t seed_mask = 0x3fff;
// Bits 1 and 2 have to be set while bits 3, 5 and 6 are clear.
constexpr uint32_t tx_done_mask = 0x6e;
constexpr uint32_t tx_done_state = 0x6;
// Bit 4 has to be set while bits 5 and 6 are clear.
constexpr uint32_t rx_done_mask = 0x70;
constexpr uint32_t rx_done_state = 0x10;

// Attempt statuses.
constexpr uint32_t st_error = 0x4;
constexpr uint32_t st_partial = 0x8;
constexpr uint32_t st_short = 0x100;
constexpr uint32_t st_data = 0x200;
// Starting value for the search for the smallest count in keswin_pass_back_status, higher than a
// real attempt reaches. It is replaced by zero when no attempt was usable.
constexpr uint64_t no_bad_bytes = 0xffffff;

uint64_t str(const char* s) { return addr_of(s); }

// Registers and descriptors go through the little-endian address space, whereas frame bytes use
// the plain one. Mixing them up would swap the bytes.
uint32_t reg_read(uint64_t a) { return static_cast<uint32_t>(lduwa(a, asi::phys_io_le)); }
void reg_write(uint64_t a, uint64_t v) { stwa(a, asi::phys_io_le, v); }

// Descriptor words are little-endian in memory.
void desc_write(uint64_t a, uint64_t v) { stxa(a, asi::phys_io_le, v); }
uint64_t desc_read(uint64_t a) { return ldxa(a, asi::phys_io_le); }

bool external() { return external_test != 0; }

// Polls `reg` until (value & mask) == want, at most `ticks` processor ticks; the last value read.
bool poll_for(uint64_t reg, uint32_t mask, uint32_t want, uint64_t ticks, uint32_t& last) {
    // The time is measured as a difference from this start value, so the limit does not depend on
    // what the tick register holds.
    const uint64_t start = rdpr(pr::tick);
    for (;;) {
        last = reg_read(reg);
        if ((last & mask) == want) {
            return true;
        }
        // The clock is looked at only after the register has been read and compared, so there is
        // at least one read even with a limit of zero. On a time-out `last` keeps the value that
        // failed, for the caller's message.
        if (rdpr(pr::tick) - start >= ticks) {
            return false;
        }
    }
}

// Writes `value`, reads it back; a difference prints `fmt` with `who` and the value read.
bool set_checked(uint64_t reg, uint32_t value, const char* fmt, const char* who) {
    // The comparison is exact, so this suits only registers that return just what was written to
    // them.
    reg_write(reg, value);
    const uint32_t seen = reg_read(reg);
    if (seen != value) {
        printf(fmt, str(who), seen);
        return false;
    }
    return true;
}

// Clears the RX MAC enable and waits for it; the old configuration, or false on a time-out.
bool rxmac_off(uint64_t base, uint32_t& old) {
    // The address and filter registers are rewritten with the receiver stopped. The caller gets
    // the earlier configuration to put back afterwards; after a time-out the callers give up and
    // leave the enable bit cleared.
    old = reg_read(base | kreg::rx_mac_config);
    reg_write(base | kreg::rx_mac_config, old & ~mac_enable);
    if (!keswin_wait_clear(base | kreg::rx_mac_config, mac_enable, keswin_reset_ticks)) {
        printf("Unable to clear RX MAC ENABLE\n");
        return false;
    }
    return true;
}

// The internal and external modes differ in two bits that are always opposite: the loop inside the
// media interface, and the output drivers towards the port. The remaining settings are the same
// for both.
void settings(bool ext) {
    external_test = ext ? 1 : 0;
    len_of_each_packet = frame_payload;
    mii_int_loopback = ext ? 0 : 1;
    tx_mii_oe = ext ? 1 : 0;
    linkled = 1;
    fdplxled = 1;
    disable_echo = 0;
    tx_ignore_carrier_sense = 0;
    tx_ignore_collisions = 0;
}

// ---- Device initialisation steps.

uint32_t keswin_rst_glob(uint64_t base) {
    reg_write(base | kreg::sw_reset, global_reset);
    if (!keswin_wait_clear(base | kreg::sw_reset, global_reset_busy, keswin_reset_ticks)) {
        printf("%s: Cannot SW reset KESWIN Ethernet channel\n", str("keswin_rst_glob"));
        // The request is withdrawn after a time-out, so the register is not left with the reset
        // bits still asked for.
        reg_write(base | kreg::sw_reset, 0);
        return 2;
    }
    return 1;
}

uint32_t mac_reset(uint64_t base, uint64_t reg, const char* fmt, const char* who) {
    // Bit 0 starts the reset and the chip clears it when done. On a time-out the register is read
    // once more for the message.
    reg_write(base | reg, 1);
    if (!keswin_wait_clear(base | reg, 1, keswin_reset_ticks)) {
        printf(fmt, str(who), reg_read(base | reg));
        return 2;
    }
    return 1;
}

uint32_t keswin_rst_txmac(uint64_t base) {
    return mac_reset(base, kreg::tx_mac_reset,
                     "%s: unable to reset KESWIN TX_MAC_SW_RESET Reg 0x%X\n", "keswin_rst_txmac");
}

uint32_t keswin_rst_rxmac(uint64_t base) {
    return mac_reset(base, kreg::rx_mac_reset,
                     "%s: unable to reset KESWIN RX_MAC_SW_RESET Reg 0x%X\n", "keswin_rst_rxmac");
}

uint32_t keswin_rst_mac(uint64_t base) {
    if (keswin_rst_txmac(base) != 1) {
        return 2;
    }
    return keswin_rst_rxmac(base);
}

uint32_t keswin_init_glob(uint64_t base) {
    const bool ok = set_checked(base | kreg::config, config_value,
                                "%s: unable to set KESWIN Config Reg 0x%X\n", "keswin_init_glob");
    // Written even when the configuration register did not read back, and the failure is reported
    // afterwards. The tests follow progress by polling the status alias.
    reg_write(base | kreg::int_mask, int_mask_all);
    return ok ? 1 : 2;
}

uint32_t keswin_init_txconfig(uint64_t base) {
    const char* who = "keswin_init_txconfig";
    // The chip needs the ring address as seen through the IOMMU; the physical address would not be
    // translated. keswin_map_iommu cuts it to 32 bits, so the high register gets zero.
    const uint64_t ring = virtual_ether_io_tx_base_ptr;
    bool ok = set_checked(base | kreg::tx_config, tx_config_value,
                          "%s: unable to set KESWIN TX Config Reg 0x%X\n", who);
    // The call stands before `&& ok` on purpose: each register is then written and any mismatch
    // reported even if an earlier one failed. With the operands swapped, the first failure would
    // skip the rest.
    ok = set_checked(base | kreg::tx_base_high, static_cast<uint32_t>(ring >> 32),
                     "%s: unable to set KESWIN TX Base High Reg 0x%X\n", who) &&
         ok;
    ok = set_checked(base | kreg::tx_base_low, static_cast<uint32_t>(ring & low_word),
                     "%s: unable to set KESWIN TX Base Low Reg 0x%X\n", who) &&
         ok;
    return ok ? 1 : 2;
}

uint32_t keswin_init_rxconfig(uint64_t base) {
    const char* who = "keswin_init_rxconfig";
    const uint64_t ring = virtual_ether_io_rx_base_ptr;
    bool ok = set_checked(base | kreg::rx_config, rx_config_value,
                          "%s: unable to set KESWIN RX Config Reg 0x%X\n", who);
    ok = set_checked(base | kreg::rx_base_high, static_cast<uint32_t>(ring >> 32),
                     "%s: unable to set KESWIN RX Base High Reg 0x%X\n", who) &&
         ok;
    ok = set_checked(base | kreg::rx_base_low, static_cast<uint32_t>(ring & low_word),
                     "%s: unable to set KESWIN RX Base Low Reg 0x%X\n", who) &&
         ok;
    // The kick follows the base registers, so the ring's address is in place before the chip is
    // told about descriptors.
    ok = set_checked(base | kreg::rx_kick, rx_kick_value,
                     "%s: unable to set KESWIN RX Kick Reg 0x%X\n", who) &&
         ok;
    return ok ? 1 : 2;
}

// The nine address words: the station address low half first, then the filter words.
void keswin_get_maddr(uint16_t words[9]) {
    // For the address 0x080020abcdef the first three words are 0xcdef, 0x20ab and 0x0800. For the
    // internal test's address 2 they are 2, 0 and 0.
    words[0] = static_cast<uint16_t>(keswin_my_ether_addr);
    words[1] = static_cast<uint16_t>(keswin_my_ether_addr >> 16);
    words[2] = static_cast<uint16_t>(keswin_my_ether_addr >> 32);
    words[3] = 0;
    words[4] = 0;
    words[5] = 0;
    words[6] = 0x0001;
    words[7] = 0xc200;
    words[8] = 0x0180;
}

uint32_t keswin_set_maddr(uint64_t base, const uint16_t words[9]) {
    uint32_t old = 0;
    if (!rxmac_off(base, old)) {
        return 2;
    }
    for (uint32_t i = 0; i < 9; ++i) {
        reg_write(base | (kreg::mac_address + 4 * i), words[i]);
    }
    // The seed is the low 14 bits of the lowest address word; for the address ending in 0xcdef
    // that is 0xdef.
    reg_write(base | kreg::random_seed, words[0] & seed_mask);
    // When the receiver was already off, clearing its enable changed nothing and there is nothing
    // to put back. That is the case during keswin_init_mac, so the receiver stays off until
    // keswin_enable_rxmac.
    if ((old & mac_enable) != 0) {
        reg_write(base | kreg::rx_mac_config, old);
    }
    return 1;
}

uint32_t keswin_clear_hash_filter(uint64_t base) {
    uint32_t old = 0;
    if (!rxmac_off(base, old)) {
        return 2;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        reg_write(base | (kreg::hash_table + 4 * i), 0);
    }
    // The whole old configuration goes back, including the hash enable if it was set; the table
    // behind it is now empty.
    if ((old & (mac_enable | rx_hash_enable)) != 0) {
        reg_write(base | kreg::rx_mac_config, old);
    }
    return 1;
}

uint32_t keswin_clear_addr_filter(uint64_t base) {
    uint32_t old = 0;
    if (!rxmac_off(base, old)) {
        return 2;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        reg_write(base | (kreg::addr_filter + 4 * i), 0);
    }
    if ((old & (mac_enable | rx_filter_enable)) != 0) {
        reg_write(base | kreg::rx_mac_config, old);
    }
    return 1;
}

uint32_t keswin_init_mac(uint64_t base) {
    // No enable bit here: the transmitter is started later by keswin_enable_txmac, once the frames
    // are queued.
    reg_write(base | kreg::tx_mac_config, tx_ignore_carrier_sense << 1 | tx_ignore_collisions << 2);
    reg_write(base | kreg::rx_mac_config, 0);
    if (!keswin_wait_clear(base | kreg::rx_mac_config, mac_enable, keswin_reset_ticks)) {
        printf("Unable to clear RX MAC ENABLE\n");
        return 2;
    }
    if ((reg_read(base | kreg::rx_mac_config) & mac_enable) != 0) {
        // Bounded like the other MAC waits.
        keswin_wait_clear(base | kreg::tx_mac_config, mac_enable, keswin_reset_ticks);
    }
    reg_write(base | kreg::ipg0, 0);
    reg_write(base | kreg::ipg1, 8);
    reg_write(base | kreg::ipg2, 4);
    // 64 bytes, the Ethernet minimum. The test frames are 0x90 bytes before the check sequence, so
    // they are not padded.
    reg_write(base | kreg::min_frame, 0x40);
    reg_write(base | kreg::max_frame, max_frame_value);
    reg_write(base | kreg::preamble, 7);
    reg_write(base | kreg::jam, 4);
    reg_write(base | kreg::attempts, 0x10);
    reg_write(base | kreg::control_type, 0x8808);
    uint16_t words[9];
    keswin_get_maddr(words);
    // The steps stop at the first failure, and each one waits for the receiver to be off before it
    // touches its registers.
    if (keswin_set_maddr(base, words) != 1 || keswin_clear_hash_filter(base) != 1 ||
        keswin_clear_addr_filter(base) != 1) {
        return 2;
    }
    return 1;
}

uint32_t keswin_config_xif_normal_mode(uint64_t base) {
    // The register is cleared first, then set. The internal test writes 0x62 (media loopback and
    // both LED bits), the external test 0x61 (output enable and both LED bits).
    reg_write(base | kreg::xif_config, 0);
    const uint32_t v =
        tx_mii_oe | mii_int_loopback << 1 | disable_echo << 2 | linkled << 5 | fdplxled << 6;
    return set_checked(base | kreg::xif_config, v, "%s: unable to set KESWIN XIF Config Reg 0x%X\n",
                       "keswin_config_xif_normal_mode")
               ? 1
               : 2;
}

// The value is dropped because the read is made for its effect on the register. The later polls
// read status_alias instead.
void keswin_clear_int_status_reg(uint64_t base) { (void)reg_read(base | kreg::status); }

// ---- Frames.

void put_address(uint64_t at, uint64_t a) {
    // Most significant byte first, as it goes on the wire: 0x080020abcdef is stored as 08 00 20 ab
    // cd ef.
    for (uint32_t k = 0; k < 6; ++k) {
        stba(at + k, asi::phys_io, (a >> 8 * (5 - k)) & 0xff);
    }
}

// Sixteen bytes: destination, source, two type bytes, the expander number and the sequence number.
// The receive check uses the sequence number to find the sent frame that a received one has to
// match.
void keswin_setup_ethernet_hdr(uint64_t frame, uint32_t sequence) {
    put_address(frame, keswin_sc_ether_addr);
    put_address(frame + 6, keswin_my_ether_addr);
    stba(frame + 12, asi::phys_io, 0x08);
    stba(frame + 13, asi::phys_io, 0x05);
    stba(frame + 14, asi::phys_io, expander & 0xff);
    stba(frame + sequence_byte, asi::phys_io, sequence & 0xff);
}

void keswin_setup_loopback_packet_data(uint64_t frame, uint32_t length, uint16_t& q) {
    const uint64_t p = frame + header_bytes;
    if (!external()) {
        // `q` runs on from frame to frame. A payload of 0x80 bytes is 16 doublewords, so eight
        // frames use q from 0 to 127: frames 0 to 3 walk a one across 64 bits and frames 4 to 7
        // walk a zero. Fewer frames or a shorter payload would leave bit positions untested.
        for (uint32_t k = 0; k < length >> 3; ++k) {
            uint64_t w = uint64_t{1} << (q & 0x3f);
            if ((q & 0x40) != 0) {
                w = ~w;
            }
            stxa(p + 8 * k, asi::phys_io, w);
            ++q;
        }
        return;
    }
    // Here 0x80 bytes are 64 halfwords, a full cycle, so each frame carries the same payload: 16
    // halfwords with a walking one, 16 with a walking zero, then 32 alternating between 0x3333 and
    // 0xaaaa. At q = 0x13, for instance, bit 3 is inverted and the halfword is 0xfff7.
    for (uint32_t k = 0; k < length >> 1; ++k) {
        uint32_t h = 0;
        if ((q & 0x20) != 0) {
            h = (k & 1) == 0 ? 0x3333 : 0xaaaa;
        } else {
            h = 1u << (q & 0xf);
            if ((q & 0x10) != 0) {
                h = ~h & 0xffff;
            }
        }
        stha(p + 2 * k, asi::phys_io, h);
        ++q;
    }
}

// Copies `length` bytes of the frame to transmit buffer i in doublewords and queues it.
void keswin_setup_packet(uint64_t frame, uint32_t length, uint32_t i) {
    // The descriptor may be marked before its data is copied because the chip is told of it only
    // by the kick, after the last frame is in place.
    desc_write(ether_io_tx_base_ptr + 16 * i, tx_queued | length);
    // Rounded up to whole doublewords: 0x90 bytes take 18. A length that is no multiple of 8 also
    // copies the bytes up to the next boundary.
    const uint32_t words = length / 8 + (length % 8 != 0 ? 1 : 0);
    for (uint32_t k = 0; k < words; ++k) {
        stxa(ether_tx_desc_addrs[i] + 8 * k, asi::phys_io, ldxa(frame + 8 * k, asi::phys_io));
    }
}

// After a reset the ring starts at entry 0, so the frame count is also the index just past the
// last queued descriptor. keswin_confirm_packets_sent waits for the completion register to reach
// it.
void keswin_dma_txcmd(uint64_t base, uint32_t count) { reg_write(base | kreg::tx_kick, count); }

void dump32(uint64_t buf, uint64_t size) {
    for (uint64_t off = 0; off < size; off += 4) {
        printf("\t %L=%X \n", buf + off, lduwa(buf + off, asi::phys_io));
    }
}

// The common preparation of both subtests: 1, or the failing step's result after the clean-up.
uint32_t prepare(uint32_t aid, uint64_t cfg, uint64_t base) {
    // Each failure path in here has already cleaned up, so callers return the result directly and
    // must not clean up again.
    uint32_t rc = keswin_config_space_config(aid, base);
    if (rc == 1) {
        rc = keswin_reg_space_config(base);
    }
    if (rc != 1) {
        keswin_clean_up(aid, base);
        return rc;
    }
    // The chip is reset before memory is mapped for it, so nothing left running from earlier can
    // use the new mapping.
    keswin_reset(base);
    if (keswin_setup_iommu_and_memory(aid) != 1) {
        keswin_clean_up(aid, base);
        return 2;
    }
    // With the block aligned to 0x800, the receive ring and buffers end at offset 0x8400, the
    // transmit ring starts at 0x8800 and its buffers end at 0x10c00, and the frame area ends at
    // 0x18c00. The 16 mapped pages hold 0x20000 bytes, so larger buffers or rings need this sum
    // checked again.
    keswin_allocate_rx_descs();
    keswin_allocate_tx_descs();
    uint64_t dvma = 0;
    // The chip-side address is not kept: the processor builds frames in this area and copies them
    // to the transmit buffers, which are what the chip reads.
    ether_io_txether_packet_data = keswin_allocate_mem(frame_area_bytes, buffer_bytes, &dvma);
    keswin_init_desc_ring();
    clear_rx_bufs();
    // The PCI command register is set last, when the rings and buffers are ready for the chip to
    // use.
    if (keswin_lpbk_config_keswin(cfg) != 1) {
        keswin_clean_up(aid, base);
        return 2;
    }
    return 1;
}

}  // namespace

// ---- DMA memory.

uint64_t keswin_map_iommu(uint32_t aid, uint64_t pa, uint32_t leaf) {
    // Entry i maps the i-th 8 KB page. A block at 0x41000000 appears to the chip at 0xff800000,
    // and its page 3 at 0xff806000. Offsets inside the block are therefore the same on both sides,
    // which keswin_allocate_mem relies on.
    for (uint32_t i = 0; i < keswin_iommu_pages; ++i) {
        const uint64_t page = pa + i * page_size;
        tavrik_add_iommu_en(aid, leaf, tavrik_iommu_tag(dvma_window | page),
                            tavrik_iommu_data(page), i);
    }
    // Translation is switched on only after the 16 entries have been written.
    tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    return (pa | dvma_window) & low_word;
}

void keswin_unmap_iommu(uint32_t aid, uint32_t leaf) {
    for (uint32_t i = 0; i < keswin_iommu_pages; ++i) {
        tavrik_clr_iommu_en(aid, leaf, i);
    }
    tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
}

uint32_t keswin_setup_iommu_and_memory(uint32_t aid) {
    // The block is fetched again for each preparation, and allocation then starts from its
    // beginning. Without memory the subtest fails before any IOMMU entry is written.
    const uint64_t p0 = get_mem(dma_memory, dma_memory_share);
    if (p0 == no_memory) {
        vprintf(mem_err_txt[0]);
        return 2;
    }
    init_mem_ptr = p0;
    cur_mem_ptr = p0;
    virtual_cur_mem_ptr = keswin_map_iommu(aid, p0, 'B');
    return 1;
}

uint64_t keswin_allocate_mem(uint64_t size, uint64_t alignment, uint64_t* dvma) {
    // Allocation only moves forward, and nothing is given back singly. Testing the physical
    // pointer is enough, since both pointers have the same low bits: 0x8400 aligned to 0x800 moves
    // both up by 0x400. The alignment must not be zero, and callers must keep the total within the
    // mapped pages.
    if (cur_mem_ptr % alignment != 0) {
        cur_mem_ptr = (cur_mem_ptr / alignment + 1) * alignment;
        virtual_cur_mem_ptr = (virtual_cur_mem_ptr / alignment + 1) * alignment;
    }
    const uint64_t pa = cur_mem_ptr;
    *dvma = virtual_cur_mem_ptr;
    cur_mem_ptr += size;
    virtual_cur_mem_ptr += size;
    return pa;
}

void keswin_allocate_rx_descs() {
    ether_io_rx_base_ptr =
        keswin_allocate_mem(ring_bytes, ring_align, &virtual_ether_io_rx_base_ptr);
    for (uint32_t i = 0; i < keswin_ring_entries; ++i) {
        uint64_t dvma = 0;
        ether_rx_desc_addrs[i] = keswin_allocate_mem(buffer_bytes, buffer_bytes, &dvma);
        // The descriptor gets the address the chip uses, while the array keeps the physical one
        // for the processor. The control word is left to keswin_init_desc_ring.
        desc_write(ether_io_rx_base_ptr + 16 * i + 8, dvma);
    }
}

void keswin_allocate_tx_descs() {
    ether_io_tx_base_ptr =
        keswin_allocate_mem(ring_bytes, ring_align, &virtual_ether_io_tx_base_ptr);
    for (uint32_t i = 0; i < keswin_ring_entries; ++i) {
        uint64_t dvma = 0;
        ether_tx_desc_addrs[i] = keswin_allocate_mem(buffer_bytes, buffer_bytes, &dvma);
        desc_write(ether_io_tx_base_ptr + 16 * i + 8, dvma);
    }
}

void keswin_init_desc_ring() {
    // Only the control words are rewritten, so the buffer addresses stored at allocation stay
    // valid. This lets keswin_init_dev arm the rings again after the global reset. An armed
    // receive descriptor has the ownership bit set and 0x400, the buffer size, in its length
    // field.
    for (uint32_t i = 0; i < keswin_ring_entries; ++i) {
        desc_write(ether_io_tx_base_ptr + 16 * i, tx_idle);
        desc_write(ether_io_rx_base_ptr + 16 * i, rx_armed);
    }
}

void clear_rx_bufs() {
    for (uint32_t i = 0; i < keswin_ring_entries; ++i) {
        // Each attempt sends the same patterns, so bytes left from an earlier one could pass for a
        // frame that never arrived. Clearing the buffers first prevents that.
        for (uint64_t off = 0; off < cleared_bytes; off += 8) {
            stxa(ether_rx_desc_addrs[i] + off, asi::phys_io, 0);
        }
    }
}

uint32_t keswin_lpbk_config_keswin(uint64_t config_address) {
    stha(config_address + command_reg, asi::phys_io_le, command_on);
    // The barrier makes the store complete before the register is read back for the comparison.
    membar_sync();
    const uint64_t seen = lduha(config_address + command_reg, asi::phys_io_le);
    if (seen != command_on) {
        Error_func("%s: KESWIN failed data = 0x%X, obs = 0x%X\n", str("keswin_lpbk_config_keswin"),
                   command_on, seen);
        return 2;
    }
    return 1;
}

void keswin_clean_up(uint32_t aid, uint64_t base) {
    // The order matters: the reset stops the chip's DMA before its pages are unmapped, and the
    // function is disabled last because the reset still has to reach its registers.
    keswin_reset(base);
    keswin_unmap_iommu(aid, 'B');
    keswin_disable(aid);
}

// ---- The device.

int32_t keswin_init_dev(uint64_t base) {
    // The global reset comes first, since a later one would undo the settings made below. Each
    // step reports its own failure, and the first one ends the sequence with both MACs still off.
    if (keswin_rst_glob(base) != 1) {
        printf("ERROR STATUS RETURNED FROM KESWIN_RST_GLOB\n");
        return 2;
    }
    keswin_init_desc_ring();
    if (keswin_rst_mac(base) != 1) {
        printf("ERROR STATUS RETURNED FROM KESWIN_RST_MAC\n");
        return 2;
    }
    if (keswin_init_glob(base) != 1) {
        printf("ERROR STATUS RETURNED FROM KESWIN_INIT_GLOB\n");
        return 2;
    }
    if (keswin_init_txconfig(base) != 1) {
        printf("ERROR STATUS RETURNED FROM KESWIN_INIT_TXCONFIG\n");
        return 2;
    }
    if (keswin_init_rxconfig(base) != 1) {
        printf("ERROR STATUS RETURNED FROM KESWIN_INIT_RXCONFIG\n");
        return 2;
    }
    if (keswin_init_mac(base) != 1) {
        printf("ERROR STATUS RETURNED FROM KESWIN_INIT_MAC\n");
        return 2;
    }
    if (keswin_config_xif_normal_mode(base) != 1) {
        printf("ERROR STATUS RETURNED FROM KESWIN_CONFIG_XIF_NORMAL_MODE\n");
        return 2;
    }
    // Done last, so events raised by the resets and the set-up are not left in the status when the
    // transfer starts.
    keswin_clear_int_status_reg(base);
    return 1;
}

void keswin_setup_packets(uint64_t base, uint32_t count, uint32_t length) {
    // Restarted on each call, so a retry sends the same data as the attempt before it.
    uint16_t q = 0;
    // The rings, the buffers and the frame area hold 32 frames.
    if (count > keswin_ring_entries) {
        count = keswin_ring_entries;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t f = ether_io_txether_packet_data + i * frame_step;
        keswin_buffer_addrs[i] = f;
        keswin_setup_ethernet_hdr(f, i);
        keswin_setup_loopback_packet_data(f, length, q);
        // Header included, check sequence not included. The receive check adds the extra bytes of
        // its mode to this length.
        keswin_buffer_lengths[i] = length + header_bytes;
        keswin_setup_packet(f, length + header_bytes, i);
    }
    // One kick for the whole batch. The transmitter is still off at this point, so the frames wait
    // until keswin_enable_txmac.
    keswin_dma_txcmd(base, count);
}

uint32_t keswin_enable_rxmac(uint64_t base) { return keswin_rxmac_bits_on_off(base, 1, 1); }

uint32_t keswin_enable_txmac(uint64_t base) {
    const uint64_t reg = base | kreg::tx_mac_config;
    // Bits already set in the register are kept, and the poll then waits for the whole register to
    // equal the value written, not only its enable bit.
    const uint32_t v =
        reg_read(reg) | tx_ignore_carrier_sense << 1 | tx_ignore_collisions << 2 | txmac_on;
    reg_write(reg, v);
    uint32_t seen = 0;
    if (!poll_for(reg, ~uint32_t{0}, v, keswin_reset_ticks, seen)) {
        printf("%s: unable to set KESWIN TX_MAC Config Reg 0x%X 0x%X\n", str("keswin_enable_txmac"),
               seen, v);
        return 2;
    }
    return 1;
}

int32_t keswin_confirm_packets_sent(uint64_t base) {
    uint32_t seen = 0;
    // The result of the wait is ignored on purpose: whether the frames went out is decided below,
    // by comparing the two ring indexes. A time-out here only means that the comparison is made
    // late.
    poll_for(base | kreg::status_alias, tx_done_mask, tx_done_state, keswin_xfer_ticks, seen);
    const uint32_t kick = reg_read(base | kreg::tx_kick);
    const uint32_t done = reg_read(base | kreg::tx_completion);
    if (kick != done) {
        // The external test returns a code without printing, because the attempt may be repeated
        // and the outcome is reported to the SC in a status word.
        if (external()) {
            return keswin_timeout;
        }
        printf("%s: KESWIN All Packets Not Transmitted 0x%X 0x%X\n",
               str("keswin_confirm_packets_sent"), kick, done);
        return 2;
    }
    return 1;
}

int32_t keswin_poll_receive_packets(uint64_t base) {
    const char* name = "keswin_poll_receive_packets";
    const bool ext = external();
    uint32_t seen = 0;
    // Two waits: first for the status to show reception without its error bits, then for the
    // completion register to reach the number of frames sent. Each has its own full time limit.
    if (!poll_for(base | kreg::status_alias, rx_done_mask, rx_done_state, keswin_xfer_ticks,
                  seen)) {
        if (ext) {
            return keswin_timeout;
        }
        printf("%s: KESWIN INCORRECT STATUS %X\n", str(name), seen);
        return 2;
    }
    uint32_t r = 0;
    // A time-out is not an error yet: `r` holds the number of frames that did arrive, and the
    // checks below judge a short count.
    poll_for(base | kreg::rx_completion, ~uint32_t{0}, numb_pkts_to_send, keswin_xfer_ticks, r);
    keswin_packets_received = r;
    // More frames than were sent is a count the chip cannot mean: the descriptors, buffers and
    // bookkeeping past the frames sent are never looked at.
    if (r > numb_pkts_to_send) {
        if (ext) {
            return keswin_rx_error;
        }
        printf("%s: WARNING: NOT ALL KESWIN PACKETS RECEIVED %X %X\n", str(name),
               static_cast<uint64_t>(numb_pkts_to_send), r);
        return 2;
    }
    // The descriptors are all checked before any data is compared, so the comparison works only on
    // frames the chip has finished and not marked as bad.
    for (uint32_t i = 0; i < r; ++i) {
        const uint64_t w = desc_read(ether_io_rx_base_ptr + 16 * i);
        if ((w & rx_error_bit) != 0) {
            if (ext) {
                return keswin_rx_error;
            }
            printf("%s: KESWIN PACKET %d RECEIVED IN ERROR %L\n", str(name), i, w);
            return 2;
        }
        if ((w & rx_owned_bit) != 0) {
            if (ext) {
                return keswin_rx_error;
            }
            printf("%s: OWNED BIT not zero for KESWIN PACKET %d %L\n", str(name), i, w);
            return 2;
        }
        // With the 0x80-byte payload a frame sent is 0x90 bytes long. The internal loop must
        // report 0x94 and the external one 0xa2.
        const uint64_t length = (w >> rx_length_shift) & rx_length_mask;
        if (length != keswin_buffer_lengths[i] + (ext ? external_extra : internal_extra)) {
            if (!ext) {
                printf("%s: KESWIN PACKET %d NOT COMPLETELY RECEIVED %L\n", str(name), i, length);
                return 2;
            }
            // A wrong length does not stop the external test: it is noted per frame and makes
            // keswin_ext_test_evaluate classify the attempt as partial.
            keswin_packet_not_fully_received[i] = 1;
        }
    }
    // Only the internal test fails here. The external test goes on to compare the frames it got
    // and leaves the missing ones to the evaluation.
    if (!ext && r != numb_pkts_to_send) {
        printf("%s: WARNING: NOT ALL KESWIN PACKETS RECEIVED %X %X\n", str(name),
               static_cast<uint64_t>(numb_pkts_to_send), r);
        return 2;
    }
    for (uint32_t i = 0; i < r; ++i) {
        const uint32_t l = keswin_buffer_lengths[i];
        // In the echoed frame the original header starts 14 bytes into the buffer, so the indexes
        // used below are the same in both modes.
        const uint64_t in = ether_rx_desc_addrs[i] + (ext ? external_offset : 0);
        const uint64_t s = lduba(in + sequence_byte, asi::phys_io);
        // A sequence number that names no frame sent is a wrong byte of its own: the frame it
        // would name is not there to compare with.
        const bool known = s < numb_pkts_to_send;
        // The frame is compared with the one its sequence number names, not with the one in the
        // same ring position, so frames may arrive in another order.
        const uint64_t out = known ? ether_tx_desc_addrs[s] : 0;
        // For a known frame the comparison starts behind the header, at byte 16, and stops before
        // the check sequence. For an unknown one it starts at the sequence byte itself, which then
        // counts as the single wrong byte.
        for (uint32_t k = known ? header_bytes : sequence_byte; k < l; ++k) {
            const bool same = known && lduba(in + k, asi::phys_io) == lduba(out + k, asi::phys_io);
            if (same) {
                continue;
            }
            if (ext) {
                // The external test counts wrong bytes and continues, so that attempts can be
                // ranked by quality; the internal test stops at the first wrong byte.
                keswin_xfer_data_errors[i] += 1;
                if (!known) {
                    break;
                }
                continue;
            }
            printf("%s: KESWIN PACKET %d byte 0x%X IN ERROR\n", str(name), i, k);
            printf("incomming ii = %d size %d\n", i, l - header_bytes);
            // The dump starts behind the header and runs 8 bytes past the payload, which takes in
            // the 4 bytes of the received check sequence.
            dump32(ether_rx_desc_addrs[i] + header_bytes, l - 8);
            printf("outgoing ii = %d size %d\n", i, l - header_bytes);
            dump32(ether_tx_desc_addrs[i] + header_bytes, l - 8);
            return 2;
        }
    }
    return 1;
}

int32_t keswin_lpbk_test(uint64_t base) {
    const char* name = "keswin_lpbk_test";
    const uint64_t mode = str(external() ? "External" : "Internal");
    const int32_t init = keswin_init_dev(base);
    if (init != 1) {
        Error_func("%s: unable to initialize Keswin for %s loopback\n", str(name), mode);
        return init;
    }
    // The frames are queued before either MAC is enabled, and the receiver is enabled before the
    // transmitter. In the opposite order the first looped frames could arrive while the receiver
    // is still off.
    keswin_setup_packets(base, numb_pkts_to_send, len_of_each_packet);
    if (keswin_enable_rxmac(base) != 1) {
        Error_func("%s: RX unable to initialize Keswin for %s loopback\n", str(name), mode);
        return 2;
    }
    if (keswin_enable_txmac(base) != 1) {
        Error_func("%s: TX unable to initialize Keswin for %s loopback\n", str(name), mode);
        return 2;
    }
    const int32_t sent = keswin_confirm_packets_sent(base);
    if (sent != 1) {
        // External failures stay quiet here, since keswin_ext_test_evaluate decides whether they
        // lead to a retry.
        if (!external()) {
            Error_func("%s: Internal KESWIN loopback packets not transfered\n", str(name));
        }
        return sent;
    }
    const int32_t got = keswin_poll_receive_packets(base);
    if (got != 1 && !external()) {
        Error_func("%s: Internal KESWIN loopback packets received in error\n", str(name));
    }
    return got;
}

// ---- The external test's judgement.

int32_t keswin_ext_test_evaluate(uint32_t retries, uint32_t attempt, int32_t result) {
    // A 2 means the chip could not be set up, not that the line was bad. It fails the subtest at
    // once, without a retry or a recorded status.
    if (result == 2) {
        return 2;
    }
    const uint32_t k = attempt % keswin_max_attempts;
    keswin_statuses[k] = 0;
    keswin_status_num_pkts_xfered[k] = 0;
    keswin_status_num_bad_bytes[k] = 0;
    bool partial = false;
    uint64_t bad = 0;
    // The loop sums over frames, not attempts. The caller clears both arrays before each attempt,
    // so the totals belong to this attempt alone.
    for (uint32_t i = 0; i < keswin_max_attempts; ++i) {
        partial = partial || keswin_packet_not_fully_received[i] != 0;
        bad += keswin_xfer_data_errors[i];
    }
    // The classes are ranked: a time-out or receive error hides a partial frame, and a partial
    // frame hides the counts. Only in the last case are the frame and byte counts recorded, and
    // there a short count and wrong data may both be set, giving 0x300.
    if (result == keswin_timeout || result == keswin_rx_error) {
        keswin_statuses[k] = st_error;
    } else if (partial) {
        keswin_statuses[k] = st_partial;
    } else {
        keswin_status_num_pkts_xfered[k] = keswin_packets_received;
        if (keswin_packets_received != numb_pkts_to_send) {
            keswin_statuses[k] = st_short;
        }
        if (bad != 0) {
            keswin_statuses[k] |= st_data;
            keswin_status_num_bad_bytes[k] = static_cast<uint32_t>(bad);
        }
    }
    if (keswin_statuses[k] == 0) {
        return 1;
    }
    // With retries = 3, attempts 0 to 2 ask for another try and attempt 3 gives up, which makes
    // four attempts in total.
    return attempt < retries ? keswin_retry : keswin_give_up;
}

void keswin_pass_back_status(uint32_t attempt) {
    const uint32_t k = attempt % keswin_max_attempts;
    uint64_t errors = 0;
    uint64_t partials = 0;
    bool found = false;
    uint64_t frames = 0;
    uint64_t bad = no_bad_bytes;
    // Looks at each attempt made so far, counting the failed ones and searching the others for the
    // best result to report.
    for (uint32_t j = 0; j <= k; ++j) {
        const uint32_t st = keswin_statuses[j];
        if (st == st_error) {
            ++errors;
        }
        if ((st & st_partial) != 0) {
            ++partials;
        }
        if (st == st_error || st == st_partial) {
            continue;
        }
        const uint64_t n = keswin_status_num_pkts_xfered[j];
        if ((st & st_short) != 0) {
            const uint64_t b = (st & st_data) != 0 ? keswin_status_num_bad_bytes[j] : 0;
            // Among short attempts more frames win, and with equal frames the one with fewer wrong
            // bytes: 5 frames with 9 bad bytes beat 4 clean ones. The first such attempt is
            // accepted because its count is below the starting value.
            if (n > frames || (n == frames && b < bad)) {
                found = true;
                frames = n;
                bad = b;
            }
        } else {
            frames = n;
            const uint64_t b = keswin_status_num_bad_bytes[j];
            if (b == 0 || b < bad) {
                found = true;
                bad = b;
            }
        }
    }
    // When each attempt ended in an error or a partial frame, zeros are reported in place of the
    // search's starting value.
    if (!found) {
        frames = 0;
        bad = 0;
    }
    // Bit 4 says that the last attempt failed, bits 8 to 11 give its index, then follow the error,
    // partial and frame counts, with the wrong bytes from bit 28 up. A time-out followed by a good
    // attempt with 5 frames gives 0x5001100.
    const uint64_t word = (keswin_statuses[k] != 0 ? uint64_t{0x10} : 0) | uint64_t{k & 0xf} << 8 |
                          (errors & 0xf) << 12 | (partials & 0xff) << 16 | (frames & 0xf) << 24 |
                          bad << 28;
    dcb_set_tp4(word, get_pid());
}

// ---- The subtests.

uint32_t keswin_int_loopback_test(uint16_t aid) {
    if (init_tandrel_morrin_bridge(aid) != 1) {
        return 2;
    }
    settings(false);
    // Bits 5 to 9 of the agent id; an id of 0x47 gives 2.
    expander = (aid >> 5) & 0x1f;
    // Destination and station address are the same, so the chip accepts its own looped frames.
    keswin_sc_ether_addr = 2;
    keswin_my_ether_addr = 2;
    // Eight frames are what the payload pattern needs to walk both a one and a zero through 64
    // bits.
    numb_pkts_to_send = internal_frames;
    const uint64_t cfg = keswin_get_pci_config_addr(aid, 0);
    const uint64_t base = keswin_get_pci_mem_addr(aid, 0);
    const uint32_t prep = prepare(aid, cfg, base);
    if (prep != 1) {
        return prep;
    }
    const int32_t rc = keswin_lpbk_test(base);
    keswin_clean_up(aid, base);
    return rc == 1 ? 1 : 2;
}

uint32_t keswin_ext_loopback_test(uint16_t aid) {
    const uint32_t pid = get_pid();
    const uint64_t w = dcb_get_tp4(pid);
    const uint64_t sc = dcb_get_tp5(pid) & address48;
    const uint64_t mine = dcb_get_tp6(pid) & address48;
    // The word is both request and reply, so the request is cleared once it has been read. If the
    // subtest returns without calling keswin_pass_back_status, the SC finds zero and not its own
    // request.
    dcb_set_tp4(0, pid);
    // A word of 0x35 asks for 5 frames and 3 retries. Four bits limit the count to 15, which fits
    // the 16-entry arrays.
    const uint32_t frames = w & 0xf;
    const uint32_t retries = (w >> 4) & 0xf;
    // Without both addresses, a frame count and a retry count there is nothing to run, and the
    // subtest passes without touching the chip.
    if (sc == 0 || mine == 0 || frames == 0 || retries == 0) {
        return 1;
    }
    // The bridge in front of the function on the later controller variant is brought up here as
    // in every subtest that reaches the function (the original chip has none): the test may run
    // without the basic test before it, and an access behind a bridge still as the reset left it
    // ends in a bus error. A bridge that does not take its set-up fails the subtest with the
    // bridge's register reports.
    if (init_tandrel_morrin_bridge(aid) != 1) {
        return 2;
    }
    settings(true);
    expander = (aid >> 5) & 0x1f;
    keswin_sc_ether_addr = sc;
    keswin_my_ether_addr = mine;
    numb_pkts_to_send = static_cast<uint8_t>(frames);
    for (uint32_t k = 0; k < keswin_max_attempts; ++k) {
        keswin_statuses[k] = 0;
        keswin_status_num_pkts_xfered[k] = 0;
        keswin_status_num_bad_bytes[k] = 0;
    }
    const uint64_t cfg = keswin_get_pci_config_addr(aid, 0);
    const uint64_t base = keswin_get_pci_mem_addr(aid, 0);
    // One attempt more than the number of retries; the limit of 15 keeps the index inside the
    // status arrays.
    for (uint32_t k = 0; k <= retries; ++k) {
        keswin_packets_received = 0;
        for (uint32_t i = 0; i < keswin_max_attempts; ++i) {
            keswin_packet_not_fully_received[i] = 0;
            keswin_xfer_data_errors[i] = 0;
        }
        // Each attempt starts from the beginning, with mapping, rings and buffers set up anew,
        // because the clean-up after the previous one has taken them down.
        const uint32_t prep = prepare(aid, cfg, base);
        if (prep != 1) {
            return prep;
        }
        const int32_t r = keswin_lpbk_test(base);
        const int32_t e = keswin_ext_test_evaluate(retries, k, r);
        // Giving up still returns a pass: a bad external link is reported through the status word,
        // whose bit 4 is then set. The subtest itself fails only when the bridge, the preparation
        // or the chip's set-up fails.
        if (e == 1 || e == keswin_give_up) {
            keswin_pass_back_status(k);
            keswin_clean_up(aid, base);
            return 1;
        }
        // Runs before a retry as well as before a failure, so the chip is idle and unmapped in
        // both cases.
        keswin_clean_up(aid, base);
        if (e == 2) {
            return 2;
        }
    }
    return 1;
}

}  // namespace fw
