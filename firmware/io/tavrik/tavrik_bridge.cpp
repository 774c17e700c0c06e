// The set-up of leaf B and of the PCI-to-PCI bridge that sits on it as device 1 on the later
// controller variant, behind which the boot-bus controller and the Ethernet function answer.
#include "board/mapping.h"
#include "hw/hw.h"
#include "io/tavrik/pci_buses.h"
#include "testfw/errors.h"

namespace fw {

namespace {

constexpr uint64_t cfg = tavrik_reg::asi_config;
constexpr uint64_t bridge_config = 0x800;  // device 1 on the leaf's bus 0
// get_pci_config_space takes leaf B as number 0, while tavrik_pbmbase takes the letter 'B'. The
// two forms are not interchangeable.
constexpr uint32_t leaf_b_number = 0;

// Leaf B's PCI control and status: slot enables and error bits cleared by a one; the
// arbitration state (50:48) and bus-speed bits (33:32) are the chip's own.
constexpr uint64_t pci_csr_value = 0xffffffff020f003f;
// Comes to 0x0007000300000000. These bits are dropped before the comparison because they vary with
// the state of the bus and not with what was written.
constexpr uint64_t pci_csr_ignored = uint64_t{7} << 48 | uint64_t{3} << 32;
// Just the low part of the written value is expected back: the ones in the upper half clear error
// bits, which then read as zero. An error bit that stays set therefore fails the set-up.
constexpr uint64_t pci_csr_expected = 0x20f003f;
// Leaf B's configuration header.
constexpr uint64_t cfg_latency = 0x0d;
constexpr uint64_t cfg_subordinate = 0x41;
constexpr uint16_t leaf_command = 0x146;
constexpr uint8_t leaf_latency = 0x40;
constexpr uint8_t leaf_subordinate = 0xff;
// I/O, memory, bus master, parity and SERR reporting, fast back-to-back.
constexpr uint16_t bridge_command = 0x347;

// The formats take address, expected, observed and written value, in that order, which is the
// order bridge_reg passes them. The three differ in the digits printed for the register width.
const char bridge32_err_fmt[] =
    "\tPCI Bridge 32bit Register Error, \n\taddress  %L\n\texpected %X\n\tobserved %X\n\twrote    "
    "%X\n";
const char bridge16_err_fmt[] =
    "\tPCI Bridge 16bit Register Error, \n\taddress  %L\n\texpected %4X\n\tobserved %4X\n\twrote "
    "   %4X\n";
const char bridge8_err_fmt[] =
    "\tPCI Bridge  8bit Register Error, \n\taddress  %L\n\texpected %2X\n\tobserved %2X\n\twrote "
    "   %2X\n";

// Writes, reads back with the same width and compares under the mask.
uint32_t bridge_reg(uint32_t xfer, const char* fmt, uint64_t base, uint64_t offset, uint64_t space,
                    uint64_t write, uint64_t expected, uint64_t mask) {
    const uint64_t addr = base + offset;
    const uint32_t a = static_cast<uint32_t>(space);
    tavrik_gen_write(xfer, a, addr, write);
    // The store has to complete before the read-back, or the load could be made before the
    // register has changed.
    membar_sync();
    // Both sides go through the mask, so the bits left out of it can neither fail the check nor
    // appear in the message. Register 0x06 with mask 0xffcf, for example, ignores bits 4 and 5.
    const uint64_t seen = tavrik_gen_read(xfer, a, addr) & mask;
    const uint64_t want = expected & mask;
    if (seen != want) {
        Error_func(fmt, addr, want, seen, write);
        return 2;
    }
    return 1;
}

// One leaf-B header register written, read back and compared in full.
template <class Store, class Load>
bool leaf_reg(uint64_t addr, uint64_t value, const char* fmt, Store store, Load load) {
    // The access width lies in the store and load passed in, and they must match. The comparison
    // has no mask, so every bit of the register has to read back as written, and the value must
    // fit the width.
    store(addr, cfg, value);
    membar_sync();
    const uint64_t seen = load(addr, cfg);
    if (seen != value) {
        Error_func(fmt, addr, seen);
        return false;
    }
    return true;
}

}  // namespace

// Columns are offset, address space, value written, value expected and mask. Written and expected
// differ where bits are read-only or clear on a one: 0x24 takes 0xfff0 and reads 0xfff1. The first
// row stores 0 over the vendor ID and expects the ID unchanged. Row 0x04 turns the bridge's
// command register off while the rest is programmed. The last row ends the table by its zero
// address space, since offset 0 is a real register.
const tavrik_reg2 morrin_tandrel_bridge2_init[] = {
    {0x00, cfg, 0, 0x1011, 0},
    {0x02, cfg, 0, 0x0026, 0},
    {0x04, cfg, 0, 0, 0xffff},
    {0x06, cfg, 0xfb80, 0x280, 0xffcf},
    {0x1e, cfg, 0xfb80, 0x280, 0xffdf},
    {0x20, cfg, 0x10, 0x10, 0xffff},
    {0x22, cfg, 0x7ff0, 0x7ff0, 0xffff},
    {0x24, cfg, 0xfff0, 0xfff1, 0xffff},
    {0x26, cfg, 0, 0x1, 0xffff},
    {0x30, cfg, 0, 0, 0xffff},
    {0x32, cfg, 0, 0, 0xffff},
    {0x3e, cfg, 0xc23, 0x823, 0xffff},
    {0x42, cfg, 0x200, 0x200, 0xffff},
    {0x68, cfg, 0, 0, 0x3fff},
    {0, 0, 0, 0, 0},
};

const tavrik_reg4 morrin_tandrel_bridge4_init[] = {
    {0x28, cfg, 0, 0, 0xffffffff},
    {0x2c, cfg, 0, 0, 0xffffffff},
    {0, 0, 0, 0, 0},
};

// Rows that write 0xff and expect something else check read-only bytes: 0x0b must still read 0x06.
// The bytes at 0x18, 0x19 and 0x1a are the bridge's primary, secondary and subordinate bus
// numbers, set to 0, 1 and 0xff, so that every bus from 1 upwards is passed on through it.
const tavrik_reg1 morrin_tandrel_bridge1_init[] = {
    {0x09, cfg, 0xff, 0x00, 0xff}, {0x0a, cfg, 0xff, 0x04, 0xff}, {0x0b, cfg, 0xff, 0x06, 0xff},
    {0x0c, cfg, 0x10, 0x10, 0xff}, {0x0d, cfg, 0x40, 0x40, 0xff}, {0x0e, cfg, 0xff, 0x01, 0xff},
    {0x18, cfg, 0x00, 0x00, 0xff}, {0x19, cfg, 0x01, 0x01, 0xff}, {0x1a, cfg, 0xff, 0xff, 0xff},
    {0x1b, cfg, 0x40, 0x40, 0xff}, {0x1c, cfg, 0x10, 0x11, 0xff}, {0x1d, cfg, 0xf0, 0xf1, 0xff},
    {0x3d, cfg, 0x00, 0x00, 0xff}, {0x40, cfg, 0x00, 0x00, 0xff}, {0x41, cfg, 0x00, 0x00, 0xff},
    {0x64, cfg, 0x00, 0x00, 0xfe}, {0x6a, cfg, 0xff, 0x00, 0xff}, {0, 0, 0, 0, 0},
};

uint64_t tandrel_morrin_bridge_get_pci_config_addr(uint32_t aid, uint32_t leaf_number) {
    // The aid splits into two five-bit fields: 0x3e gives 1 for the upper and 0x1e for the lower.
    // The OR needs bit 11 clear in the leaf's configuration base.
    return get_pci_config_space((aid >> 5) & 0x1f, aid & 0x1f, leaf_number) | bridge_config;
}

uint32_t tandrel_morrin_bridge_reg1_init(uint64_t base, uint64_t offset, uint64_t space,
                                         uint8_t write, uint8_t expected, uint8_t mask) {
    // The narrow parameter types cut the values to the register's width before they are widened
    // again for the shared routine. The transfer code and the format must name that same width.
    return bridge_reg(xfer_8, bridge8_err_fmt, base, offset, space, write, expected, mask);
}

uint32_t tandrel_morrin_bridge_reg2_init(uint64_t base, uint64_t offset, uint64_t space,
                                         uint16_t write, uint16_t expected, uint16_t mask) {
    return bridge_reg(xfer_16, bridge16_err_fmt, base, offset, space, write, expected, mask);
}

uint32_t tandrel_morrin_bridge_reg4_init(uint64_t base, uint64_t offset, uint64_t space,
                                         uint32_t write, uint32_t expected, uint32_t mask) {
    return bridge_reg(xfer_32, bridge32_err_fmt, base, offset, space, write, expected, mask);
}

// Each table is applied in full; it fails when any of its registers does.
uint32_t tandrel_morrin_bridge1_init(uint64_t base, const tavrik_reg1* t) {
    uint32_t rc = 1;
    // The end is recognised by the address space field, so a new row must carry a non-zero one. A
    // failure sets rc to 2 and nothing sets it back, which lets one pass report every bad
    // register.
    for (; t->asi != 0; ++t) {
        if (tandrel_morrin_bridge_reg1_init(base, t->offset, t->asi, t->write, t->expected,
                                            t->mask) != 1) {
            rc = 2;
        }
    }
    return rc;
}

uint32_t tandrel_morrin_bridge2_init(uint64_t base, const tavrik_reg2* t) {
    uint32_t rc = 1;
    for (; t->asi != 0; ++t) {
        if (tandrel_morrin_bridge_reg2_init(base, t->offset, t->asi, t->write, t->expected,
                                            t->mask) != 1) {
            rc = 2;
        }
    }
    return rc;
}

uint32_t tandrel_morrin_bridge4_init(uint64_t base, const tavrik_reg4* t) {
    uint32_t rc = 1;
    for (; t->asi != 0; ++t) {
        if (tandrel_morrin_bridge_reg4_init(base, t->offset, t->asi, t->write, t->expected,
                                            t->mask) != 1) {
            rc = 2;
        }
    }
    return rc;
}

uint32_t init_tandrel_morrin_bridge(uint16_t aid) {
    // The chip is identified first, because the set-up does no identification of its own and goes
    // by ioc_is_an_morrin as it stands.
    if (tavrik_test_for_morrin(aid) != 1) {
        return 2;
    }
    return tandrel_morrin_bridge_setup(aid);
}

uint32_t tandrel_morrin_bridge_setup(uint16_t aid) {
    if (ioc_is_an_morrin == 0) {
        return 1;  // the original chip has no bridge on leaf B
    }
    const uint64_t csr = tavrik_pbmbase(aid, 'B') + tavrik_reg::pci_csr;
    // The leaf's control register comes before any configuration access. A wrong read-back ends
    // the set-up here, with nothing yet written to the leaf's header or to the bridge.
    stxa(csr, asi::phys_io, pci_csr_value);
    membar_sync();
    const uint64_t seen = ldxa(csr, asi::phys_io) & ~pci_csr_ignored;
    if (seen != pci_csr_expected) {
        Error_func("PCI_CSR_Reg (addr %L) = %L\n", csr, seen);
        return 2;
    }
    const uint64_t leaf = get_pci_config_space((aid >> 5) & 0x1f, aid & 0x1f, leaf_b_number);
    // These wrappers fit the alternate-space accessors to leaf_reg, which hands the address space
    // over as 64 bits where the accessors take 32. They also fix the access width for each
    // register.
    const auto st16 = [](uint64_t a, uint64_t s, uint64_t v) {
        stha(a, static_cast<uint32_t>(s), v);
    };
    const auto ld16 = [](uint64_t a, uint64_t s) { return lduha(a, static_cast<uint32_t>(s)); };
    const auto st8 = [](uint64_t a, uint64_t s, uint64_t v) {
        stba(a, static_cast<uint32_t>(s), v);
    };
    const auto ld8 = [](uint64_t a, uint64_t s) { return lduba(a, static_cast<uint32_t>(s)); };
    // The leaf's own header is set before the bridge's, so that memory access, bus mastering and
    // the range of bus numbers are in place on the near side first. The first register that fails
    // stops the rest.
    if (!leaf_reg(leaf + tavrik_reg::cfg_command, leaf_command, "PCI_COMMAND (addr %L) = %X\n",
                  st16, ld16) ||
        !leaf_reg(leaf + cfg_latency, leaf_latency, "PCI_LATTIMER (addr %L) = %X\n", st8, ld8) ||
        !leaf_reg(leaf + cfg_subordinate, leaf_subordinate, "PCI_SUBBUSNUM (addr %L) = %X\n", st8,
                  ld8)) {
        return 2;
    }
    const uint64_t bridge = tandrel_morrin_bridge_get_pci_config_addr(aid, leaf_b_number);
    // A table that fails keeps the later tables from being applied, though its own rows have all
    // been tried by then. The 16-bit table has to stay first, because it holds the row that turns
    // the bridge's command register off.
    if (tandrel_morrin_bridge2_init(bridge, morrin_tandrel_bridge2_init) != 1 ||
        tandrel_morrin_bridge4_init(bridge, morrin_tandrel_bridge4_init) != 1 ||
        tandrel_morrin_bridge1_init(bridge, morrin_tandrel_bridge1_init) != 1) {
        return 2;
    }
    // The bridge is switched on last, once its windows and bus numbers have been verified. This
    // read-back, compared in full, gives the result of the whole set-up.
    return tandrel_morrin_bridge_reg2_init(bridge, tavrik_reg::cfg_command, cfg, bridge_command,
                                           bridge_command, 0xffff);
}

}  // namespace fw
