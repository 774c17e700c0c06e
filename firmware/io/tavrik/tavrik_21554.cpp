// The 21554 PCI-to-PCI bridge on leaf A and the Vornet card behind it: finding the bridge,
// resetting it, opening its downstream configuration registers, probing and printing the devices
// behind it, and the configuration and memory-write exercises of the card debug list. Nothing
// here judges: the helpers report a reset or ownership bit that never clears, and go on.
#include "board/mapping.h"
#include "cpu/dump.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "io/tavrik/pci_buses.h"
#include "start/expect.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint32_t cfg = tavrik_reg::asi_config;
// Both values are address space identifiers for the alternate-space loads and stores: cfg goes
// with PCI configuration addresses, regs with the controller's own registers. The same address
// under the other one is a different access.
constexpr uint32_t regs = tavrik_reg::asi_regs;
constexpr uint32_t devices = 32;
// The downstream probe covers device numbers 0 to 9 and functions 0 and 1, so it makes 20 probe
// reads behind each bridge it finds.
constexpr uint32_t downstream_devices = 10;
constexpr uint32_t downstream_functions = 2;
constexpr uint32_t settle_iterations = 20;
constexpr uint64_t status_master_abort = 0x2000;
constexpr uint64_t status_target_abort = 0x1000;
// PCI status error bits are cleared by writing a one to them, so storing all ones clears whatever
// errors are latched, without a read first.
constexpr uint64_t status_clear = 0xffff;
constexpr uint64_t cfg_bus_number = 0x40;
constexpr uint64_t cfg_subordinate = 0x41;
constexpr uint64_t cfg_latency = 0x0d;
constexpr uint64_t bridge_status = 0x06;
constexpr uint64_t reset_bit = 0x2;
// Counts the reads made after the first one, so a reset bit that stays set costs 10002 reads
// before isChipReset gives up.
constexpr uint32_t reset_polls = 10001;
constexpr uint64_t own_busy = 0x1;
constexpr uint64_t own_enable = 0x2;
constexpr uint32_t own_polls = 0x4000;
constexpr uint64_t master_abort_mode = 0x1;
// This one is hexadecimal and the next is decimal: a byte read settles for 512 iterations, a word
// read for 200.
constexpr uint32_t byte_settle = 0x200;
constexpr uint32_t word_settle = 200;
constexpr uint32_t dump_verbosity = 0x40;
const char test_case_prefix[] = "    test case ";
const char reset_fmt[] = "Reset CNTL Reg Add: %L Val %L\n";
const char own_fmt[] = "ConfigOwn Reg Add %L Val %L\n";
// The card: vendor and device of function 0 of downstream device 1.
constexpr uint64_t vornet_device_mask = 0xfff0;
// Compared after the low four bits of the device ID are masked off, so 0x1000 to 0x100f all match.
constexpr uint64_t vornet_device = 0x1000;
// Windows the card probe opens, and the card's expansion ROM.
constexpr uint64_t window_setup = 0xc000000;
constexpr uint64_t window_setup_b4 = 0xfc000000;
constexpr uint64_t rom_pci = 0xd000000;
// The same address as rom_pci with bit 0 set, which is the enable bit of a PCI expansion ROM
// register. The two constants must change together, because the ROM is enabled with this one and
// read through the other.
constexpr uint32_t rom_enabled = 0xd000001;
constexpr uint32_t rom_dump_end = 0xff;
constexpr uint64_t command_serr_perr = 0x146;
// For a 32-bit store to the command and status pair: the low half sets command 0x146 and the ones
// in the high half clear the latched status errors in the same access.
constexpr uint64_t command_status_clear = 0xffff0146;
constexpr uint64_t pbm_a_csr = 0x602000;
constexpr uint64_t pbm_a_afsr = 0x602010;
constexpr uint64_t pbm_a_afar = 0x602018;
constexpr uint64_t pbm_a_diag = 0x602020;
constexpr uint64_t pci_csr_value = 0xffffffff020f003f;
constexpr uint64_t pci_interrupt_state = 0xa800;
constexpr uint32_t config_write_repeats = 30;
constexpr uint64_t memory_write_pattern = 0xaaaaaaaa;
// Fixed bridge addresses by agent number.
constexpr uint64_t bridge_low_odd = 0x40266000800;
// Each of the four addresses ends in 0x800, the place the bus scan gives device 1 (1 << 11).
constexpr uint64_t bridge_low_even = 0x40262000800;
constexpr uint64_t bridge_mid_odd = 0x4026e000800;
constexpr uint64_t bridge_mid_even = 0x4026a000800;

// Decides printing alone. The dump helpers do their register reads whatever it returns, so a
// change of verbosity does not change the accesses made on the bus.
bool show() { return dcb_get_verbosity_level(get_pid()) >= dump_verbosity; }
uint64_t downstream_address(uint32_t device, uint32_t function, uint32_t reg) {
    // One bit selects the device, from bit 10 upwards, the function goes in at bit 8 and the
    // register in the low byte. Device 1, function 1, register 4 gives 0x800 | 0x100 | 4 = 0x904.
    // The result is stored as 32 bits, so device numbers above 21 would lose their select bit.
    return uint64_t{1} << (device + 10) | uint64_t{function} << 8 | reg;
}

// Without a known bridge address the exercises would store into physical memory from address 0
// (where the SC places the image); they say so and leave it alone.
bool bridge_known(uint64_t b21) {
    // getdevConfigBase returns 0 for agents 0x1c to 0x1f, and this catches that. A caller must
    // test the result before its first store relative to the bridge address.
    if (b21 == 0) {
        vprintf("No 21554 bridge address for this agent: nothing written\n");
        return false;
    }
    return true;
}

// Sets the primary and secondary command registers and prints the bridge as it is left.
uint32_t config_test(uint16_t aid, uint64_t command) {
    reset_trap();
    // Any trap is expected from here on, and the handler is in place before the first access that
    // could reach a bridge that does not answer.
    setup_trap(expect_any_trap, reinterpret_cast<uint64_t>(&tavrik_probe_error_handler), 0);
    const uint64_t b21 = getdevConfigBase(aid);
    if (!bridge_known(b21)) {
        return 1;
    }
    // The reset goes first and the settings follow it: downstream enable, master-abort mode, then
    // the two command registers. The dump at the end therefore shows the values written here and
    // not those from before the reset.
    isChipReset(b21);
    vprintf("devConfigBase %L\n", b21);
    enableDownStreamConfigTransactions(b21);
    b21554SetMasterAbort(b21);
    stha(b21 + b21554::primary_command, cfg, command);
    stha(b21 + b21554::secondary_command, cfg, command);
    vprintf(own_fmt, b21 | b21554::config_own, lduha(b21 + b21554::config_own, cfg));
    tavrik_print_21554_config_space(b21);
    vprintf(own_fmt, b21 | b21554::config_own, lduha(b21 + b21554::config_own, cfg));
    return 1;
}

// The controller's and leaf A's registers after an exercise.
void print_leaf_a(uint64_t cb, uint64_t r) {
    // The 32-bit word at offset 4 holds the command and status registers together, so one load
    // shows both. The pbm_a offsets that follow count from the controller's register base and
    // belong to leaf A, so r must come from tavrik_regbase and not from a leaf's own base.
    vprintf("Tavrik PCI Config Status Reg Add %L Val %L\n", cb | 4, lduwa(cb + 4, cfg));
    vprintf("Tavrik PCI CSReg Add %L Val %L\n", r + pbm_a_csr, ldxa(r + pbm_a_csr, regs));
    vprintf("Tavrik PCI AFSR Reg Add %L Val %L\n", r + pbm_a_afsr, ldxa(r + pbm_a_afsr, regs));
    vprintf("Tavrik PCI AFAR Reg Add %L Val %L\n", r + pbm_a_afar, ldxa(r + pbm_a_afar, regs));
    vprintf("Tavrik PCI Diag Reg Add %L Val %L\n", r + pbm_a_diag, ldxa(r + pbm_a_diag, regs));
    dump_afsr();
    dump_afar();
}

}  // namespace

uint32_t isDevice21554(uint64_t a) {
    // The class test comes first and rejects quietly; a bridge with another device ID still prints
    // the first line. Offsets are joined with OR, so the address passed in must have its low
    // register bits clear.
    if (lduba(a | b21554::subclass, cfg) != b21554::subclass_pci_bridge) {
        return 0;
    }
    vprintf("Device is PCI-PCI Bridge\n");
    if (lduha(a | b21554::device_id, cfg) != b21554::device_21554) {
        return 0;
    }
    vprintf("Device is 21554\n");
    return 1;
}

uint32_t isChipReset(uint64_t b21) {
    const uint64_t r = b21 + b21554::reset_control;
    const uint64_t v = lduwa(r, cfg);
    vprintf(reset_fmt, r, v);
    // Despite its name this starts a reset: it sets the reset bit, keeping the other bits as read,
    // and then waits for the chip to drop the bit. Anything programmed into the bridge earlier
    // should be taken as lost, so callers configure it afterwards.
    stwa(r, cfg, v | reset_bit);
    uint64_t seen = lduwa(r, cfg);
    vprintf(reset_fmt, r, seen);
    // The loop ends at the first read that shows the bit clear. The test below looks at the last
    // value read, so a bit that clears on the final poll still counts as success.
    for (uint32_t i = 0; i < reset_polls && (seen & reset_bit) != 0; ++i) {
        seen = lduwa(r, cfg);
    }
    if ((seen & reset_bit) != 0) {
        vprintf("******?????ERROR******??????\n");
        vprintf(reset_fmt, r, seen);
        return 0;
    }
    return 1;
}

uint32_t b21554SetMasterAbort(uint64_t b21) {
    const uint64_t r = b21 + b21554::chip_control;
    vprintf("Setting MasterAbort....\n");
    // Read, change, write, so the other chip control bits survive. The downstream probe depends on
    // this mode: with it on, a read no device answers comes back to the controller as a target
    // abort, which is the bit the probe tests.
    stha(r, cfg, lduha(r, cfg) | master_abort_mode);
    vprintf("BridgeChipCntlReg Add: %L Val: %L\n", r, lduha(r, cfg));
    return 1;
}

uint32_t isDownStreamConfigRegsOwned(uint64_t b21) {
    const uint64_t r = b21 + b21554::config_own;
    uint64_t v = lduha(r, cfg);
    // Waits for bit 0 to clear, with up to 0x4000 further reads. The three downstream accessors
    // call this before touching the address register, because address and data are two separate
    // accesses that nobody else may split.
    for (uint32_t i = 0; i < own_polls && (v & own_busy) != 0; ++i) {
        v = lduha(r, cfg);
    }
    if ((v & own_busy) != 0) {
        vprintf("\nERROR: BridgeConfig OwnReg Add: %L Val: %L\n", r, v);
        return 0;
    }
    return 1;
}

uint32_t enableDownStreamConfigTransactions(uint64_t b21) {
    const uint64_t r = b21 + b21554::config_own;
    // Keeps the other bits of the register, unlike the disable below, which stores zero over the
    // whole register.
    stha(r, cfg, lduha(r, cfg) | own_enable);
    return 1;
}

uint32_t disableDownStreamConfigTransactions(uint64_t b21) {
    stha(b21 + b21554::config_own, cfg, 0);
    return 1;
}

uint8_t bridge21554_pci_config_read_byte(uint64_t b21, uint32_t device, uint32_t function,
                                         uint32_t reg) {
    // The order is fixed: wait for ownership, latch the target address, let it settle, then read
    // the data register, since it is the data access that runs the downstream cycle. The byte is
    // taken at the data register's own offset whatever reg is.
    isDownStreamConfigRegsOwned(b21);
    stwa(b21 + b21554::downstream_address, cfg, downstream_address(device, function, reg));
    tavrik_settle(byte_settle);
    return static_cast<uint8_t>(lduba(b21 + b21554::downstream_data, cfg));
}

uint32_t bridge21554_pci_config_read_word(uint64_t b21, uint32_t device, uint32_t function,
                                          uint32_t reg) {
    isDownStreamConfigRegsOwned(b21);
    stwa(b21 + b21554::downstream_address, cfg, downstream_address(device, function, reg));
    tavrik_settle(word_settle);
    return static_cast<uint32_t>(lduwa(b21 + b21554::downstream_data, cfg));
}

void bridge21554_pci_config_write_word(uint64_t b21, uint32_t device, uint32_t function,
                                       uint32_t reg, uint32_t value) {
    isDownStreamConfigRegsOwned(b21);
    // A write needs the same latched address first, but no settling delay stands between the two
    // stores. The store covers all 32 bits, so writing register 4 writes command and status
    // together.
    stwa(b21 + b21554::downstream_address, cfg, downstream_address(device, function, reg));
    stwa(b21 + b21554::downstream_data, cfg, value);
}

uint64_t getdevConfigBase(uint32_t aid) {
    vprintf("targ %L\n", aid);
    // The low five bits alone pick the address, split by range and then by parity. Agent 0x19 is
    // below 0x1a and odd, giving bridge_low_odd; agent 0x1a gives bridge_mid_even. From 0x1c
    // upwards the result stays 0, which means unknown.
    const uint32_t agent = aid & 0x1f;
    const bool odd = (agent & 1) != 0;
    uint64_t base = 0;
    if (agent < 0x1a) {
        base = odd ? bridge_low_odd : bridge_low_even;
    } else if (agent < 0x1c) {
        base = odd ? bridge_mid_odd : bridge_mid_even;
    } else {
        vprintf("Yet to Add code for finding devConfigBase Address\n");
    }
    vprintf("devConfigBase %L\n", base);
    return base;
}

void tavrik_print_cfg_reg(uint64_t address, uint32_t size) {
    const bool shown = show();
    // Works in rows of four single-byte loads, so a size that is not a multiple of 4 is rounded
    // up: a size of 5 reads 8 bytes.
    for (uint32_t row = 0; row < size; row += 4) {
        if (shown) {
            vprintf("%s \t0x%L:\t0x", addr_of(test_case_prefix), address + row);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            // The load stands outside the verbosity test on purpose of order: every byte is read
            // even when nothing is printed.
            const uint64_t byte = lduba(address + row + k, regs);
            if (shown) {
                vprintf("%2X ", byte);
            }
        }
        if (shown) {
            vprintf("\r\n");
        }
    }
}

void tavrik_print_21554_primary_cfgspace(uint64_t b21) { tavrik_print_cfg_reg(b21, 0x40); }

void tavrik_print_21554_config_space(uint64_t b21) { tavrik_print_21554_primary_cfgspace(b21); }

void tavrik_print_21554_sec_cfgspace(uint64_t b21) { tavrik_print_cfg_reg(b21 + 0x40, 0x40); }

void tavrik_print_21554_dev_cfgspace(uint64_t b21) {
    // Downstream transactions are off while the upper 0x80 bytes are walked. They go back on
    // afterwards because callers carry on with device accesses through the same bridge.
    disableDownStreamConfigTransactions(b21);
    tavrik_print_cfg_reg(b21 + 0x80, 0x80);
    enableDownStreamConfigTransactions(b21);
}

void tavrik21554PciDevConfigRegPrint(uint64_t b21, uint32_t device, uint32_t function,
                                     uint32_t size) {
    for (uint32_t reg = 0; reg < size; reg += 4) {
        const uint64_t word = bridge21554_pci_config_read_word(b21, device, function, reg);
        if (show()) {
            // The row label is the downstream address itself and not an offset: register 4 of
            // device 1, function 1 prints as 0x904.
            vprintf("%s \t0x%L:\t0x", addr_of(test_case_prefix),
                    downstream_address(device, function, 0) + reg);
            vprintf("%8X ", word);
            vprintf("\r\n");
        }
    }
}

void tavrik_probe_21554_pci_devices(uint64_t b21, uint64_t cb) {
    tavrik_arm_probe();
    for (uint32_t d = 0; d < downstream_devices; ++d) {
        for (uint32_t f = 0; f < downstream_functions; ++f) {
            tavrik_arm_probe();
            // The value is dropped; the read is made for the mark it leaves in the status
            // registers. Both are sampled straight afterwards, before any other downstream access
            // can change them.
            bridge21554_pci_config_read_byte(b21, d, f, 0);
            const uint64_t bstatus = lduha(b21 | bridge_status, cfg);
            const uint64_t status = lduha(cb + tavrik_reg::cfg_status, cfg);
            vprintf("Dev Num %L TAVRIK Status %L\n", d, status);
            vprintf("Dev Num %L Bridge Status %L\n", d, bstatus);
            tavrik_settle(settle_iterations);
            // No target abort at the controller means the function answered, so its 0x40-byte
            // header is printed. The bridge's own status is printed but does not take part in the
            // choice.
            if ((status & status_target_abort) == 0) {
                tavrik21554PciDevConfigRegPrint(b21, d, f, 0x40);
            }
            // Both status registers latch errors, so they are cleared after each function.
            // Otherwise one empty slot would make every later function look absent.
            stha(b21 | bridge_status, cfg, status_clear);
            stha(cb + tavrik_reg::cfg_status, cfg, status_clear);
        }
    }
}

uint32_t isCardVornet(uint64_t b21) {
    // Tested first, so that the downstream address register offset is never written on a device
    // that is not a 21554.
    if (isDevice21554(b21) == 0) {
        return 0;
    }
    // Register 0 holds the vendor ID in its low half and the device ID in its high half. It is
    // read twice, once for each half, and each read runs the full address and data sequence.
    const uint64_t first = bridge21554_pci_config_read_word(b21, 1, 0, 0) & 0xffff;
    const uint64_t second = bridge21554_pci_config_read_word(b21, 1, 0, 0) >> 16;
    vprintf(" Vornet VendID %L DevID %L\n", first, second);
    if (first == BOARD_PCI_VENDOR_ID && (second & vornet_device_mask) == vornet_device) {
        return 1;
    }
    vprintf(" Returning False\n");
    return 0;
}

void tavrik_probe_vornet(uint32_t aid, uint32_t leaf, uint64_t b21, uint64_t cb) {
    stha(b21 + b21554::primary_command, cfg, command_serr_perr);
    stha(b21 + b21554::secondary_command, cfg, command_serr_perr);
    // These offsets are joined with OR where the neighbouring ones are added, so the low byte of
    // b21 must be zero.
    stwa(b21 | 0x1c, cfg, window_setup);
    stwa(b21 | 0xb4, cfg, window_setup_b4);
    stwa(b21 | 0x9c, cfg, window_setup);
    const uint64_t w = tavrik_leaf_devpair_base(aid, leaf);
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    tavrik_print_21554_primary_cfgspace(b21);
    vprintf("Tavrik Reg Values Before Config Reg Write...\n");
    vprintf("PCI CSR ADD %L VAL %L\n", pbm + tavrik_reg::pci_csr,
            ldxa(pbm + tavrik_reg::pci_csr, regs));
    vprintf("Writing into DownStream Config Add Reg Value: 0x904\n");
    // 0x904 is device 1, function 1, register 4. The two stores are made directly instead of
    // through bridge21554_pci_config_write_word, with the controller's status printed before and
    // after them.
    stwa(b21 + b21554::downstream_address, cfg, 0x904);
    vprintf("Writing into DownStream Config Data Reg Value: 0x146\n");
    stwa(b21 + b21554::downstream_data, cfg, command_serr_perr);
    vprintf("Tavrik Reg Values After Config Reg Write...\n");
    vprintf("Tavrik PCI Config Status Reg Add %L Val %L\n", cb | 4, lduwa(cb + 4, cfg));
    vprintf("PCI CSR ADD %L VAL %L\n", pbm + tavrik_reg::pci_csr,
            ldxa(pbm + tavrik_reg::pci_csr, regs));
    vprintf("PCI Intr ADD %L VAL %L\n", pbm + pci_interrupt_state,
            ldxa(pbm + pci_interrupt_state, regs));
    tavrik21554PciDevConfigRegPrint(b21, 1, 1, 0x40);
    tavrik_print_21554_primary_cfgspace(b21);
    tavrik_print_21554_sec_cfgspace(b21);
    tavrik_print_21554_dev_cfgspace(b21);
    vprintf("pciCsrBaseAdd = %L\n", w);
    vprintf("\r\n\t Writing into PCI Config Command Reg of Dev#0 Fun#0...\n");
    // Register 4 of device 1, function 0: the zero turns off its I/O, memory and bus-master
    // enables. Zeros in the status half leave latched errors alone, since those clear on a one.
    bridge21554_pci_config_write_word(b21, 1, 0, 4, 0);
    vprintf("Dev#1 Fun#0 Sts|CMD %L\n", bridge21554_pci_config_read_word(b21, 1, 0, 4) & 0xffff);
    vprintf("\r\n\t Writing into PCI Config Command Reg of Dev#1 Fun#1...\n");
    // Memory decoding has to be on in function 1 as well as the ROM enable bit set below, or the
    // ROM would not answer the loads at the end.
    bridge21554_pci_config_write_word(b21, 1, 1, 4, static_cast<uint32_t>(command_serr_perr));
    vprintf("Dev#1 Fun#1 Sts|CMD %L\n", bridge21554_pci_config_read_word(b21, 1, 1, 4) & 0xffff);
    bridge21554_pci_config_write_word(b21, 1, 1, 0x10, 0);
    bridge21554_pci_config_write_word(b21, 1, 1, 0x30, rom_enabled);
    // The mask keeps the low 16 bits, so a ROM register that took 0xd000001 prints as 1: the
    // enable bit shows and the address does not.
    vprintf("Dev#1 Fun#1 Add0x30 : %L\n",
            bridge21554_pci_config_read_word(b21, 1, 1, 0x30) & 0xffff);
    tavrik_print_21554_primary_cfgspace(b21);
    tavrik_print_21554_sec_cfgspace(b21);
    tavrik_print_21554_dev_cfgspace(b21);
    tavrik_settle(byte_settle);
    tavrik21554PciDevConfigRegPrint(b21, 1, 0, 0x40);
    tavrik21554PciDevConfigRegPrint(b21, 1, 1, 0x40);
    // The bound is exclusive and the step is 4, so the last offset is 0xfc: 64 words in 16 rows of
    // four, each row headed by its address. The OR below needs the window base to have the ROM
    // address bits clear.
    for (uint32_t off = 0; off < rom_dump_end; off += 4) {
        const uint64_t a = w | rom_pci | off;
        if (off % 16 == 0) {
            vprintf("\r\n %L : ", a);
        }
        vprintf(" %8X ", lduwa(a, cfg));
    }
}

uint32_t tavrik_probe_pbm_21554(uint32_t aid, uint32_t leaf) {
    const uint64_t cb = tavrik_leaf_config_base(aid, leaf);
    // The leaf is numbered bus 0 with one bus below it before the scan starts, so that the
    // configuration addresses built below reach devices on bus 0.
    stba(cb + cfg_bus_number, cfg, 0);
    stba(cb + cfg_subordinate, cfg, 1);
    tavrik_arm_probe();
    tprintf("Probing PCI-21554 devices\n");
    for (uint32_t d = 0; d < devices; ++d) {
        tavrik_arm_probe();
        // The device number sits at bit 11, so device 1 is at cb + 0x800 and device 31 at cb +
        // 0xf800.
        const uint64_t a = cb | uint64_t{d} << 11;
        const uint64_t vendor = lduha(a, cfg);
        // Must follow the vendor read directly, because it is that read's outcome that is wanted.
        const uint64_t status = lduha(cb + tavrik_reg::cfg_status, cfg);
        tavrik_settle(settle_iterations);
        // An empty slot shows as a master abort, or as all ones for the vendor ID, which no real
        // device carries. The status is cleared before moving on, so the abort is not charged to
        // the next device.
        if ((status & status_master_abort) != 0 || vendor == 0xffff) {
            stha(cb + tavrik_reg::cfg_status, cfg, status_clear);
            continue;
        }
        if (isDevice21554(a) != 0) {
            // Reset comes before the enable and the master-abort mode, and both of those come
            // before the downstream probe, which needs the first to reach the devices and the
            // second to recognise empty slots.
            isChipReset(a);
            tavrik_print_21554_config_space(a);
            enableDownStreamConfigTransactions(a);
            b21554SetMasterAbort(a);
            tavrik_probe_21554_pci_devices(a, cb);
            vprintf("***** Probing for Vornet Card *********\n");
            if (isCardVornet(a) != 0) {
                tavrik_probe_vornet(aid, leaf, a, cb);
            }
        }
    }
    tavrik_clear_probe_faults();
    reset_trap();
    return 1;
}

uint32_t tavrik_probe_21554(uint16_t aid) {
    tprintf("PROBING PBM-A  21554 Devices\n");
    tavrik_probe_pbm_21554(aid, 'A');
    tprintf("PROBING PBM-B Devices\n");
    tavrik_probe_pbm_21554(aid, 'B');
    return 1;
}

// The variants differ in two command bits: 0x40 for parity error response and 0x100 for SERR.
// 0x146 has both, 0x46 and 0x106 one each. The disable form writes 0, which drops the memory and
// bus-master bits (0x6) too.
uint32_t test21554ConfigSPErrEnable(uint16_t aid) { return config_test(aid, 0x146); }
uint32_t test21554ConfigSPErrDisable(uint16_t aid) { return config_test(aid, 0); }
uint32_t test21554ConfigPErrEnable(uint16_t aid) { return config_test(aid, 0x46); }
uint32_t test21554ConfigSErrEnable(uint16_t aid) { return config_test(aid, 0x106); }

uint32_t test21554ConfigWrite(uint16_t aid) {
    const uint64_t cb = tavrik_leaf_config_base(aid, 'A');
    const uint64_t r = tavrik_regbase(aid);
    stba(cb + cfg_latency, cfg, 0xf0);
    vprintf("Latency Timer Reg %L\n", lduba(cb + cfg_latency, cfg));
    // Old errors are cleared here and in the two stores below, so that what print_leaf_a shows at
    // the end comes from the writes of this exercise.
    stwa(cb + 4, cfg, command_status_clear);
    stxa(r + pbm_a_afsr, regs, ~uint64_t{0});
    stxa(r + pbm_a_csr, regs, pci_csr_value);
    tavrik_arm_probe();
    const uint64_t b21 = getdevConfigBase(aid);
    if (!bridge_known(b21)) {
        // Probing was armed above, so the early return has to take the trap set-up down as well.
        reset_trap();
        return 1;
    }
    for (uint32_t i = 0; i < config_write_repeats; ++i) {
        // The same pair of stores runs 30 times back to back, with no ownership wait and no
        // settling. 0x804 is device 1, function 0, register 4, and 0x147 is command 0x146 with I/O
        // decoding added.
        stwa(b21 + b21554::downstream_address, cfg, 0x804);
        stwa(b21 + b21554::downstream_data, cfg, 0x147);
    }
    vprintf(own_fmt, b21 | b21554::config_own, lduha(b21 + b21554::config_own, cfg));
    tavrik_print_21554_primary_cfgspace(b21);
    vprintf(own_fmt, b21 | b21554::config_own, lduha(b21 + b21554::config_own, cfg));
    print_leaf_a(cb, r);
    reset_trap();
    return 1;
}

uint32_t test21554MemoryWrite(uint16_t aid) {
    const uint64_t w = tavrik_leaf_devpair_base(aid, 'A');
    const uint64_t r = tavrik_regbase(aid);
    const uint64_t cb = tavrik_leaf_config_base(aid, 'A');
    const uint64_t b21 = getdevConfigBase(aid);
    if (!bridge_known(b21)) {
        return 1;
    }
    vprintf("pciCsrBase %L\n", w | rom_pci);
    stwa(cb + 4, cfg, command_status_clear);
    stxa(r + pbm_a_afsr, regs, ~uint64_t{0});
    stxa(r + pbm_a_csr, regs, pci_csr_value);
    stwa(b21 + b21554::primary_command, cfg, command_status_clear);
    stwa(b21 + b21554::secondary_command, cfg, command_status_clear);
    // The exercise itself: one 32-bit store through the leaf's window to PCI address rom_pci.
    // Everything before it clears errors and opens the path, and everything after it prints what
    // the store left behind.
    stwa(w | rom_pci, cfg, memory_write_pattern);
    vprintf(own_fmt, b21 | b21554::config_own, lduha(b21 + b21554::config_own, cfg));
    tavrik_print_21554_primary_cfgspace(b21);
    vprintf(own_fmt, b21 | b21554::config_own, lduha(b21 + b21554::config_own, cfg));
    print_leaf_a(cb, r);
    return 1;
}

}  // namespace fw
