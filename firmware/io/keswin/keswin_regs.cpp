// Reaching the Ethernet function, its configuration and register tests, its reset, the MAC
// enable helpers and the FIFO tests.
#include "board/mapping.h"
#include "hw/hw.h"
#include "io/keswin/keswin.h"
#include "io/tavrik/pci_buses.h"
#include "io/tavrik/tavrik.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// The function's place on leaf B's bus (device 3, function 1), and its registers' place in the
// leaf's memory space.
constexpr uint64_t function_in_config = 0x1900;
// Bits above the device and function fields carry the bus number. 0x1900 is 3 << 11 plus 1 << 8,
// so on bus 1 the function's offset becomes 0x11900.
constexpr unsigned bus_shift = 16;
constexpr uint64_t registers_in_window = 0x200000;
constexpr uint64_t low_word = 0xffffffff;

// Entries of the configuration table the routines use.
constexpr uint32_t cfg_vendor = 0;
// These are positions in keswin_ether_config_regs, not byte offsets in configuration space, so
// they must move with the table if its entries are reordered.
constexpr uint32_t cfg_device = 1;
constexpr uint32_t cfg_command = 2;
constexpr uint32_t cfg_subclass = 6;
constexpr uint32_t cfg_class = 7;
constexpr uint32_t cfg_base = 12;

constexpr uint32_t command_on = 0x6;  // memory space and bus master

// Reset values the reset writes back, and the reset bits.
constexpr uint32_t tx_config_reset = 0x118c10;
constexpr uint32_t rx_config_reset = 0x1000010;
constexpr uint32_t global_reset = 0x203;
// Only the low two of the bits written by global_reset are polled; 0x200 is written with them but
// not waited on.
constexpr uint32_t global_reset_busy = 0x3;
constexpr uint32_t mac_enable = 0x1;

// FIFO tests.
constexpr uint32_t fifo_entries = 256;
constexpr uint32_t tx_fifo_setup0 = 0x13fc10;
constexpr uint32_t tx_fifo_setup1 = 0x13fc30;

// Without the big-endian flag an access goes through the little-endian space, the same one
// reg_read and reg_write always use.
uint32_t asi_of(uint32_t flags) {
    return (flags & kflag::big_endian) != 0 ? asi::phys_io : asi::phys_io_le;
}

// Strings are handed to the print routines as 64-bit integers holding their address, which is how
// the %s arguments below are passed.
uint64_t str(const char* s) { return addr_of(s); }

const char bad_size_fmt[] = "%s bad_data_size_ptxt %d\n";
const char verify_fmt[] = "%s: verify error read: 0x%X expected: 0x%X, %s\n";
const char verify64_fmt[] = "%s: verify error read: 0x%L expected: 0x%X, %s\n";

// An unknown size performs no access and leaves `value` untouched; callers turn the false into a
// bad-size message and a result of 2.
bool load(uint32_t size, uint64_t address, uint32_t asi, uint64_t& value) {
    switch (size) {
        case ksize::b64:
            value = ldxa(address, asi);
            return true;
        case ksize::b32:
            value = lduwa(address, asi);
            return true;
        case ksize::b16:
            value = lduha(address, asi);
            return true;
        case ksize::b8:
            value = lduba(address, asi);
            return true;
        default:
            return false;
    }
}

// Unlike load, this takes no 64-bit size, so a 64-bit entry carrying the write flag ends in the
// bad-size path of keswin_config_reg_rwv.
bool store(uint32_t size, uint64_t address, uint32_t asi, uint64_t value) {
    switch (size) {
        case ksize::b32:
            stwa(address, asi, value);
            return true;
        case ksize::b16:
            stha(address, asi, value);
            return true;
        case ksize::b8:
            stba(address, asi, value);
            return true;
        default:
            return false;
    }
}

uint32_t reg_read(uint64_t address) {
    return static_cast<uint32_t>(lduwa(address, asi::phys_io_le));
}
void reg_write(uint64_t address, uint64_t value) { stwa(address, asi::phys_io_le, value); }

// The stuck-bit passes of one pattern over `mask`; `read`/`write` are the register's accesses.
// The failing pass's number (1 ... 3), 0 when all three compare, and what was expected and read.
struct bss_result {
    uint32_t pass;
    uint64_t expected;
    uint64_t got;
};

// Writes the masked pattern, its complement, then the pattern again, reading after each write, so
// each masked bit is seen at both levels and changing in both directions. With p = 0xa5 and mask =
// 0x0f the values are 0x05, 0x0a, 0x05. Bits outside the mask are written as zero and ignored on
// reading. The old contents are not restored.
template <class Read, class Write>
bss_result bss_pattern(uint64_t p, uint64_t mask, Read read, Write write) {
    const uint64_t a = p & mask;
    // ~p is taken at 64 bits and so has its upper bits set; the mask must clear those the register
    // cannot return, or pass 2 would never compare.
    const uint64_t b = mask & ~p;
    write(a);
    const uint64_t r1 = read();
    write(b);
    // The complement is already written when the first reading is judged, so a pass 1 failure
    // leaves the register holding b, not a.
    if ((r1 & mask) != a) {
        return {1, a, r1};
    }
    const uint64_t r2 = read();
    write(a);
    if ((r2 & mask) != b) {
        return {2, b, r2};
    }
    const uint64_t r3 = read();
    if ((r3 & mask) != a) {
        return {3, a, r3};
    }
    return {0, 0, 0};
}

// Indexed by the failing pass minus one, so the order must follow the pass numbers in bss_result.
const char* const pass_fmts[] = {
    "%s: Pass 1 Data Compare Failed\n",
    "%s: Pass 2 Data Compare Failed\n",
    "%s: Pass 3 Data Compare Failed\n",
};

// Changes `bits` in a MAC configuration register only while the MAC is stopped: it drops the
// enable bit, waits for it to read back clear, then writes the new value and checks it. False
// means a timeout or a failed read-back, with the message already printed.
bool mac_bits(uint64_t base, uint64_t reg, uint32_t bits, uint32_t on, const char* name,
              const char* clear_msg, const char* set_fmt) {
    const uint64_t a = base | reg;
    const uint32_t old = reg_read(a);
    reg_write(a, old & ~mac_enable);
    if (!keswin_wait_clear(a, mac_enable, keswin_reset_ticks)) {
        printf(clear_msg);
        return false;
    }
    // The new value is built from the contents before the stop, so a running MAC is started again
    // unless `bits` itself turns the enable off. With old = 0x1, bits = 0x4 and `on` set, the
    // writes are 0x0 and then 0x5.
    const uint32_t v = on != 0 ? old | bits : old & ~bits;
    reg_write(a, v);
    const uint32_t seen = reg_read(a);
    // The whole register is compared, not only `bits`, so a bit that does not read back as written
    // counts as a failure.
    if (seen != v) {
        printf(set_fmt, str(name), seen);
        return false;
    }
    return true;
}

uint64_t config_entry_address(uint64_t cfg, uint32_t i) {
    return cfg + keswin_ether_config_regs[i].offset;
}

// Label, offset, size and mask come from the table entry, while value and flags come from the
// caller; the entry's own flags play no part here.
uint32_t config_rwv(uint64_t cfg, uint32_t i, uint32_t value, uint32_t flags) {
    const keswin_reg_entry& e = keswin_ether_config_regs[i];
    return keswin_config_reg_rwv(e.label, config_entry_address(cfg, i), e.size, value, e.mask,
                                 flags);
}

// One FIFO pattern pass (`tag` 0 or 1): all entries written with `p` through the high-word
// register of that tag, then each read back. The failing index, or -1.
int32_t fifo_pass(uint64_t base, uint64_t addr, uint64_t tagreg, uint64_t low, uint64_t high,
                  uint32_t p, uint32_t tag, uint32_t& got_tag, uint32_t& got_high,
                  uint32_t& got_low) {
    // The address is set once for the whole fill, which relies on the FIFO moving to the next
    // entry by itself after each low and high pair. The reading loop sets the address for each
    // entry instead.
    reg_write(base | addr, 0);
    for (uint32_t i = 0; i < fifo_entries; ++i) {
        reg_write(base | low, p);
        reg_write(base | high, p);
    }
    for (uint32_t i = 0; i < fifo_entries; ++i) {
        reg_write(base | addr, i);
        got_high = reg_read(base | high);
        got_low = reg_read(base | low);
        got_tag = reg_read(base | tagreg);
        // On a mismatch the three references still hold this entry's readings, which fifo_patterns
        // prints.
        if (got_high != p || got_low != p || got_tag != tag) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Offsets and messages of one FIFO, which let the same pattern code serve TX and RX. The high word
// has two registers, and the one used for writing decides whether the entry's tag is 0 or 1.
struct fifo_regs {
    uint64_t addr, tag, low, high_t0, high_t1;
    const char* pass1;
    const char* pass2;
    const char* failed;
};

// Runs each pattern twice, once per tag value, and stops at the first bad entry. `pass` doubles as
// the expected tag, which is why it is printed as the first word of the expected value. Returns 1
// when all entries compare and 2 otherwise.
uint32_t fifo_patterns(uint64_t base, const fifo_regs& f) {
    for (const uint32_t p : keswin_bss32_patterns) {
        for (uint32_t pass = 0; pass < 2; ++pass) {
            uint32_t tag = 0;
            uint32_t high = 0;
            uint32_t low = 0;
            const int32_t at =
                fifo_pass(base, f.addr, f.tag, f.low, pass == 0 ? f.high_t0 : f.high_t1, p, pass,
                          tag, high, low);
            if (at >= 0) {
                printf(pass == 0 ? f.pass1 : f.pass2);
                printf("Index: 0x%X\n", static_cast<uint64_t>(at));
                printf("Exp: 0x%8X.%8X.%8X\n", pass, p, p);
                printf("Got: 0x%8X.%8X.%8X\n", tag, high, low);
                printf("XOR: 0x%8X.%8X.%8X\n", tag, p ^ high, p ^ low);
                Error_func(f.failed);
                return 2;
            }
        }
    }
    return 1;
}

}  // namespace

// ---- Access.

uint64_t keswin_get_pci_config_addr(uint32_t aid, uint32_t leaf_number) {
    // The bus is 1 when ioc_is_an_morrin is nonzero and 0 otherwise. The aid is split into two
    // five-bit fields: 0x43 gives 2 and 3.
    const uint64_t bus = ioc_is_an_morrin != 0 ? 1 : 0;
    return get_pci_config_space((aid >> 5) & 0x1f, aid & 0x1f, leaf_number) | bus << bus_shift |
           function_in_config;
}

uint64_t keswin_get_pci_mem_addr(uint32_t aid, uint32_t leaf_number) {
    // Register offsets are later joined to this address with |, which equals addition only while
    // the offset's bits are zero in the base.
    return get_tavrik_devpair_space((aid >> 5) & 0x1f, aid & 0x1f, leaf_number) |
           registers_in_window;
}

void keswin_disable(uint32_t aid) {
    // Zero clears the memory space and bus master bits, so register accesses through the memory
    // window need keswin_config_space_config to run again first. The barrier makes the store
    // complete before returning.
    stha(config_entry_address(keswin_get_pci_config_addr(aid, 0), cfg_command), asi::phys_io_le, 0);
    membar_sync();
}

// The register is read before the clock is checked, so even a limit of 0 ticks gets one reading,
// and true always means that a reading showed all of `bits` clear.
bool keswin_wait_clear(uint64_t address, uint32_t bits, uint64_t ticks) {
    const uint64_t start = rdpr(pr::tick);
    for (;;) {
        if ((reg_read(address) & bits) == 0) {
            return true;
        }
        if (rdpr(pr::tick) - start >= ticks) {
            return false;
        }
    }
}

// Write, read and compare are each chosen by a flag, and the result is 1 for success or 2 for
// failure. Compare needs the read flag too, since `seen` otherwise stays 0.
uint32_t keswin_config_reg_rwv(const char* label, uint64_t address, uint32_t size, uint32_t value,
                               uint32_t mask, uint32_t flags) {
    const char* name = "keswin_config_reg_rwv";
    const uint32_t asi = asi_of(flags);
    // Masking happens before the write, so bits outside the mask are written as zero rather than
    // preserved: value 0x1234 with mask 0x00ff stores 0x0034.
    value &= mask;
    if ((flags & kflag::write) != 0 && !store(size, address, asi, value)) {
        printf(bad_size_fmt, str(name), size);
        return 2;
    }
    // Completes the store before the read-back is issued.
    membar_sync();
    uint64_t seen = 0;
    if ((flags & kflag::read) != 0 && !load(size, address, asi, seen)) {
        printf(bad_size_fmt, str(name), size);
        return 2;
    }
    if ((flags & kflag::compare) != 0 && (seen & mask) != value) {
        printf(size == ksize::b64 ? verify64_fmt : verify_fmt, str(name), seen, value, str(label));
        return 2;
    }
    return 1;
}

// Entries flagged skip pass at once. The table value is checked only for entries that are read but
// not written, and this comes before the stuck-bit test because that test overwrites the register.
uint32_t keswin_reg_test(const char* label, uint64_t address, uint32_t size, uint32_t value,
                         uint32_t mask, uint32_t flags) {
    const char* name = "keswin_reg_test";
    if ((flags & kflag::skip) != 0) {
        return 1;
    }
    if ((flags & kflag::write) == 0 && (flags & kflag::read) != 0) {
        uint64_t seen = 0;
        if (!load(size, address, asi_of(flags), seen)) {
            printf(bad_size_fmt, str(name), size);
            return 2;
        }
        if ((flags & kflag::compare) != 0 && (seen & mask) != (value & mask)) {
            printf(verify_fmt, str(name), seen, value, str(label));
            return 2;
        }
    }
    if ((flags & kflag::stuck_bits) != 0) {
        if (size == ksize::b32) {
            if (keswin_bss32(address, mask, flags) != 1) {
                printf("%s: bss32(0x%L, 0x%x, 0x%X) FAILED\n", str(name), address, mask, flags);
                return 2;
            }
        } else if (size == ksize::b8) {
            if (keswin_bss8(address, mask, flags) != 1) {
                printf("%s: bss8(0x%L, 0x%x, 0x%X) FAILED\n", str(name), address, mask, flags);
                return 2;
            }
        } else {
            printf("%s: INTERNAL: Bad data size given: %d\n", str(name), size);
            return 2;
        }
    }
    return 1;
}

// Stops at the first failing pattern. After success the register holds the last pattern under the
// mask, so whoever needs a working value must write it again.
uint32_t keswin_bss32(uint64_t address, uint32_t mask, uint32_t flags) {
    const uint32_t asi = asi_of(flags);
    for (const uint32_t p : keswin_bss32_patterns) {
        const bss_result r = bss_pattern(
            p, mask, [&] { return lduwa(address, asi); },
            [&](uint64_t v) { stwa(address, asi, v); });
        if (r.pass != 0) {
            printf(pass_fmts[r.pass - 1], str("keswin_bss32"));
            printf("Data Compare Failed:\n\tAddr: 0x%L\n\tExp: 0x%X\n\tGot: 0x%X\n\tXOR: 0x%X\n",
                   address, r.expected, r.got, r.expected ^ r.got);
            return 2;
        }
    }
    return 1;
}

uint32_t keswin_bss8(uint64_t address, uint32_t mask, uint32_t flags) {
    const uint32_t asi = asi_of(flags);
    for (const uint8_t p : keswin_bss8_patterns) {
        // The mask is cut to a byte because a byte read can never return higher bits. With p =
        // 0x55 and mask 0x1ff, the complement would be 0x1aa while the read could give at most
        // 0xaa.
        const bss_result r = bss_pattern(
            p, mask & 0xff, [&] { return lduba(address, asi); },
            [&](uint64_t v) { stba(address, asi, v); });
        if (r.pass != 0) {
            printf(pass_fmts[r.pass - 1], str("keswin_bss8"));
            printf("Data Compare Failed:\n\tAddr: 0x%L\n\tExp: 0x%2X\n\tGot: 0x%2X\n\tXOR: 0x%2X\n",
                   address, r.expected, r.got, r.expected ^ r.got);
            return 2;
        }
    }
    return 1;
}

// ---- Configuration and register tests.

uint32_t keswin_config_space_test(uint32_t aid) {
    const uint64_t cfg = keswin_get_pci_config_addr(aid, 0);
    // The expected identity comes from the table's values, and the first mismatch ends the test.
    // keswin_init then goes no further, so the command and base registers are not programmed.
    constexpr uint32_t order[] = {cfg_vendor, cfg_device, cfg_class, cfg_subclass};
    for (const uint32_t i : order) {
        if (config_rwv(cfg, i, keswin_ether_config_regs[i].value, 0x5) != 1) {
            Error_func("%s: FAILED\n", str("keswin_config_space_test"));
            return 2;
        }
    }
    return 1;
}

// Turns on memory decoding and bus mastering, then places the registers at `base`. The base entry
// takes only the low 32 bits of the 64-bit address. If the command write fails to verify, the base
// is not written.
uint32_t keswin_config_space_config(uint32_t aid, uint64_t base) {
    const uint64_t cfg = keswin_get_pci_config_addr(aid, 0);
    if (config_rwv(cfg, cfg_command, command_on, 0x7) != 1 ||
        config_rwv(cfg, cfg_base, static_cast<uint32_t>(base & low_word), 0x7) != 1) {
        Error_func("%s: FAILED\n", str("keswin_config_space_config"));
        return 2;
    }
    return 1;
}

uint32_t keswin_reg_space_config(uint64_t base) {
    // The walk ends at the entry with a null label, so the table must keep that terminator.
    for (const keswin_reg_entry* e = &ether_regs[ether_regs_walk_from]; e->label != nullptr; ++e) {
        // Entries without the compare flag are passed over entirely, so their values are not
        // written even if they carry the write flag.
        if ((e->flags & kflag::compare) == 0) {
            continue;
        }
        if (keswin_config_reg_rwv(e->label, base | e->offset, e->size, e->value, e->mask,
                                  e->flags) != 1) {
            Error_func("%s: Test of %s Failed\n", str("keswin_reg_space_config"), str(e->label));
            return 2;
        }
    }
    return 1;
}

uint32_t keswin_reg_space_test(uint64_t base) {
    // Resetting first puts the registers in a known state before their values are checked.
    // keswin_reset returns nothing, so a timeout inside it is reported there and is not visible to
    // this walk.
    keswin_reset(base);
    for (const keswin_reg_entry* e = &ether_regs[ether_regs_walk_from]; e->label != nullptr; ++e) {
        if (keswin_reg_test(e->label, base | e->offset, e->size, e->value, e->mask, e->flags) !=
            1) {
            Error_func("%s: Test of %s Failed\n", str("keswin_reg_space_test"), str(e->label));
            return 2;
        }
    }
    return 1;
}

// ---- Reset and the MAC enables.

uint32_t keswin_rxmac_bits_on_off(uint64_t base, uint32_t bits, uint32_t on) {
    return mac_bits(base, kreg::rx_mac_config, bits, on, "keswin_rxmac_bits_on_off",
                    "Unable to clear RX MAC ENABLE\n",
                    "%s: unable to set KESWIN RX_MAC Config Reg 0x%X\n")
               ? 1
               : 2;
}

uint32_t keswin_txmac_bits_on_off(uint64_t base, uint32_t bits, uint32_t on) {
    return mac_bits(base, kreg::tx_mac_config, bits, on, "keswin_txmac_bits_on_off",
                    "Unable to clear TX MAC ENABLE\n",
                    "%s: unable to set KESWIN TX_MAC Config Reg 0x%X\n")
               ? 1
               : 2;
}

// Stops both MACs, writes the configuration reset values, resets each MAC separately and finally
// resets the whole function. Each reset bit is expected to clear itself, which is what the waits
// look for.
void keswin_reset(uint64_t base) {
    // The TX MAC is not touched when stopping the RX MAC has already failed.
    if (keswin_rxmac_bits_on_off(base, mac_enable, 0) != 1 ||
        keswin_txmac_bits_on_off(base, mac_enable, 0) != 1) {
        Error_func("Unable to reset KESWIN\n");
    }
    reg_write(base | kreg::tx_config, tx_config_reset);
    reg_write(base | kreg::rx_config, rx_config_reset);
    constexpr uint64_t mac_resets[] = {kreg::tx_mac_reset, kreg::rx_mac_reset};
    for (const uint64_t r : mac_resets) {
        reg_write(base | r, 1);
        if (!keswin_wait_clear(base | r, 1, keswin_reset_ticks)) {
            Error_func("Unable to reset KESWIN\n");
        }
    }
    reg_write(base | kreg::sw_reset, global_reset);
    if (!keswin_wait_clear(base | kreg::sw_reset, global_reset_busy, keswin_reset_ticks)) {
        Error_func("Unable to reset KESWIN\n");
    }
}

// ---- FIFOs.

uint32_t keswin_tx_fifo_test(uint64_t base) {
    using namespace kreg;
    reg_write(base | tx_mac_config, 0);
    // The two setup values differ only in bit 5 (0x20), so the second write raises that bit with
    // the rest of the setup already in place.
    reg_write(base | tx_config, tx_fifo_setup0);
    reg_write(base | tx_config, tx_fifo_setup1);
    // Counting fill: the tag alternates from entry to entry.
    reg_write(base | tx_fifo_addr, 0);
    // Each entry gets its own contents, so addressing faults show up that a uniform pattern would
    // hide. Entry 0 holds low 1, high 2, tag 0; entry 5 holds low 11, high 12, tag 1.
    for (uint32_t i = 0; i < fifo_entries; ++i) {
        reg_write(base | tx_fifo_low, 2 * i + 1);
        reg_write(base | ((i & 1) == 0 ? tx_fifo_high_t0 : tx_fifo_high_t1), 2 * i + 2);
    }
    for (uint32_t i = 0; i < fifo_entries; ++i) {
        reg_write(base | tx_fifo_addr, i);
        const uint32_t low = reg_read(base | tx_fifo_low);
        // Read through the tag 0 register for odd entries as well; the entry's tag is checked
        // separately through the tag register.
        const uint32_t high = reg_read(base | tx_fifo_high_t0);
        const uint32_t tag = reg_read(base | tx_fifo_tag);
        const char* heading = nullptr;
        uint32_t expected = 0;
        uint32_t got = 0;
        // Only the first difference is reported, in the order low word, high word, tag.
        if (low != 2 * i + 1) {
            heading = "TX FIFO low word Compare Failure\n";
            expected = 2 * i + 1;
            got = low;
        } else if (high != 2 * i + 2) {
            heading = "TX FIFO high word Compare Failure\n";
            expected = 2 * i + 2;
            got = high;
        } else if (tag != (i & 1)) {
            heading = "TX FIFO tag word Compare Failure\n";
            expected = i & 1;
            got = tag;
        }
        if (heading != nullptr) {
            printf(heading);
            printf("Index: 0x%X\n", i);
            printf("Exp: 0x%8X\n", expected);
            printf("Got: 0x%8X\n", got);
            Error_func("KESWIN TX fifo test failed\n");
            return 2;
        }
    }
    return fifo_patterns(base,
                         {tx_fifo_addr, tx_fifo_tag, tx_fifo_low, tx_fifo_high_t0, tx_fifo_high_t1,
                          "TX FIFO Pass 1 Compare Failure\n", "TX FIFO Pass 2 Compare Failure\n",
                          "KESWIN TX fifo test failed\n"});
}

// Has no counting fill, so RX entries are checked only with the uniform patterns, each under both
// tags.
uint32_t keswin_rx_fifo_test(uint64_t base) {
    using namespace kreg;
    reg_write(base | rx_mac_config, 0);
    reg_write(base | rx_config, rx_config_reset);
    return fifo_patterns(base,
                         {rx_fifo_addr, rx_fifo_tag, rx_fifo_low, rx_fifo_high_t0, rx_fifo_high_t1,
                          "RX FIFO Pass 1 Compare Failure\n", "RX FIFO Pass 2 Compare Failure\n",
                          "KESWIN RX fifo test failed\n"});
}

// ---- The subtests.

uint32_t keswin_init(uint16_t aid) {
    // Results are 1 for success and 2 for failure. Once the bridge is up, each later step runs
    // only if the previous one returned 1, and all paths reach keswin_disable, so the function is
    // left switched off.
    if (tavrik_test_for_morrin(aid) != 1) {
        keswin_disable(aid);
        return 2;
    }
    if (tandrel_morrin_bridge_setup(aid) != 1) {
        return 2;  // the function behind a bridge that is not up cannot be reached
    }
    const uint64_t base = keswin_get_pci_mem_addr(aid, 0);
    uint32_t rc = keswin_config_space_test(aid);
    if (rc == 1) {
        rc = keswin_config_space_config(aid, base);
    }
    if (rc == 1) {
        rc = keswin_reg_space_test(base);
    }
    if (rc == 1) {
        // Must follow the register test, whose reset and stuck-bit patterns leave registers
        // without their configured values.
        rc = keswin_reg_space_config(base);
    }
    keswin_disable(aid);
    return rc;
}

// Does not repeat the identity and register tests of keswin_init, but sets up the command, base
// and device registers itself, because each subtest leaves the function disabled. The RX FIFO is
// tested only if the TX FIFO passes.
uint32_t keswin_fifo_test(uint16_t aid) {
    if (tavrik_test_for_morrin(aid) != 1) {
        keswin_disable(aid);
        return 2;
    }
    if (tandrel_morrin_bridge_setup(aid) != 1) {
        return 2;  // the function behind a bridge that is not up cannot be reached
    }
    const uint64_t base = keswin_get_pci_mem_addr(aid, 0);
    uint32_t rc = keswin_config_space_config(aid, base);
    if (rc == 1) {
        rc = keswin_reg_space_config(base);
    }
    if (rc == 1) {
        rc = keswin_tx_fifo_test(base);
    }
    if (rc == 1) {
        rc = keswin_rx_fifo_test(base);
    }
    keswin_disable(aid);
    return rc;
}

}  // namespace fw
