// The processor's own translations (locked entries for the boot-bus space and SRAM, the
// download window at virtual 0) and the TLB dumps; then the I/O configuration space: the
// controller's windows, the boot-bus controller behind it and the I/O SRAM addresses.
#include "board/mapping.h"

#include "board/memory.h"
#include "cpu/mmu.h"
#include "cpu/model.h"
#include "dcb/dcb.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// Register offsets within the asi::dmmu and asi::immu spaces.
constexpr uint64_t mmu_primary_context = 0x08;
constexpr uint64_t mmu_secondary_context = 0x10;
constexpr uint64_t mmu_tsb_base = 0x28;
constexpr uint64_t mmu_tag_access = 0x30;
constexpr uint64_t mmu_tsb_ext_0 = 0x48;
constexpr uint64_t mmu_tsb_ext_1 = 0x50;
constexpr uint64_t mmu_tsb_ext_2 = 0x58;
constexpr uint64_t mmu_reg_60 = 0x60;
// The registers map_torvel clears before it loads the locked entries.
constexpr uint64_t dmmu_cleared[] = {mmu_primary_context, mmu_secondary_context, mmu_tsb_base,
                                     mmu_tag_access,      mmu_tsb_ext_0,         mmu_tsb_ext_1,
                                     mmu_tsb_ext_2};
// Shorter than the data-side list: the two context registers and mmu_tsb_ext_1 are cleared on the
// data side only.
constexpr uint64_t immu_cleared[] = {mmu_tsb_base, mmu_tag_access, mmu_tsb_ext_0, mmu_tsb_ext_2};
// Enable bits of the two MMUs in the DCU control register.
constexpr uint64_t dcu_dmmu = 1u << 3;
constexpr uint64_t dcu_immu = 1u << 2;
// Data access addresses are the entry number times 8: 14 * 8 is 0x70 and 15 * 8 is 0x78.
constexpr uint64_t bootbus_entry = 0x70;  // data access address of entry 14
constexpr uint64_t sram_entry = 0x78;     // entry 15
// Entries 0 to 13 may be reused by map_iopost. This must stay in step with bootbus_entry, the
// lower of the two locked ones.
constexpr uint32_t unlocked_full_entries = 14;
constexpr uint32_t full_entries = 16;

// A data-MMU register write, then the barrier.
void dmmu_write(uint64_t reg, uint64_t value, uint32_t space = asi::dmmu) {
    stxa(reg, space, value);
    membar_sync();
}

// An instruction-MMU write: the instruction stream is flushed as well.
void immu_write(uint64_t reg, uint64_t value, uint32_t space = asi::immu) {
    stxa(reg, space, value);
    flush(0);
    membar_sync();
}

// Register 0x60 exists on every model but the first.
void clear_reg_60() {
    if (cpu_impl() != impl::ostrel) {
        dmmu_write(mmu_reg_60, 0);
        immu_write(mmu_reg_60, 0);
    }
}

// A locked entry mapping `va` to itself in both TLBs.
void lock_entry(uint64_t va, uint64_t entry, uint64_t data) {
    // The tag goes in first each time, because the data access store writes the entry with the tag
    // that the tag access register then holds.
    immu_write(mmu_tag_access, va);
    immu_write(entry, data, asi::itlb_data_access);
    dmmu_write(mmu_tag_access, va);
    dmmu_write(entry, data, asi::dtlb_data_access);
}

// title is itself the format string and must hold one %L for the DCU control value. Only the 16
// fully-associative entries are listed, so mappings in the set-associative parts do not show.
void dump_tlb(const char* title, uint32_t data_space, uint32_t tag_space) {
    tprintf(title, ldxa(0, asi::dcu_control));
    for (uint32_t e = 0; e < full_entries; ++e) {
        tprintf("entry: %2d, data: %L, tag: %L\n", e, ldxa(e * 8, data_space),
                ldxa(e * 8, tag_space));
    }
}

}  // namespace

// Resets both MMUs, loads the two locked entries and switches translation on. The entries must be
// in place before the enable bits are set, as accesses from then on need a translation. Since each
// entry maps an address to itself, code and data in those ranges keep their addresses across the
// switch.
uint32_t map_torvel() {
    immu_init();
    dmmu_init();
    for (const uint64_t reg : dmmu_cleared) {
        dmmu_write(reg, 0);
    }
    for (const uint64_t reg : immu_cleared) {
        immu_write(reg, 0);
    }
    clear_reg_60();
    lock_entry(bootbus_va, bootbus_entry, bootbus_tte);
    lock_entry(local_sram_va, sram_entry, local_sram_tte);
    // Reading the register first keeps its other control bits. The data MMU goes on and is settled
    // by the barrier before the instruction MMU follows.
    stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) | dcu_dmmu);
    membar_sync();
    stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) | dcu_immu);
    membar_sync();
    // Callers test this flag and skip the whole set-up once it is 1, so entries they have loaded
    // since are not disturbed.
    my_bss().mapped = 1;
    return 1;
}

// Replaces one translation in both TLBs. The address to demap is separate from the one to map, and
// the data-in stores leave the choice of entry to the hardware, unlike lock_entry.
void map_idtlb(uint64_t demap_va, uint64_t va, uint64_t data) {
    clear_reg_60();
    dmmu_write(demap_va, 0, asi::dtlb_demap);
    dmmu_write(mmu_tag_access, va);
    dmmu_write(0, data, asi::dtlb_data_in);
    immu_write(demap_va, 0, asi::itlb_demap);
    immu_write(mmu_tag_access, va);
    // The instruction TLB gets the same mapping without the write bit.
    immu_write(0, data & ~tte_writable, asi::itlb_data_in);
}

// Puts the download window at virtual address 0, backed by memory from get_mem. Returns 2, with
// the TLBs untouched, when there is none.
uint32_t map_iopost() {
    const uint64_t pa = get_mem(download_window_size, 2);
    if (pa == no_memory) {
        vprintf(mem_err_txt[0]);
        return 2;
    }
    immu_enable();
    dmmu_enable();
    // Free the unlocked fully-associative entries; the two locked ones stay.
    dmmu_write(mmu_tag_access, 0);
    // A data word of 0 has its valid bit clear, so each store empties an entry. The loop stops
    // short of entries 14 and 15, which hold the boot-bus and SRAM translations.
    for (uint32_t e = 0; e < unlocked_full_entries; ++e) {
        dmmu_write(e * 8, 0, asi::dtlb_data_access);
    }
    dmmu_write(pa, 0, asi::dtlb_demap);
    // Both the demapped and the mapped address are 0, so an older translation of virtual 0 goes
    // before the new one is loaded.
    map_idtlb(0, 0, download_tte | (pa & tte_pa_mask));
    return 1;
}

void dump_dtlb_entry() {
    dump_tlb("Dump 4M DTLB : DCU = %L\n", asi::dtlb_data_access, asi::dtlb_tag_read);
}

void dump_itlb_entry() {
    dump_tlb("Dump ITLB : DCU = %L\n", asi::itlb_data_access, asi::itlb_tag_read);
}

// ---- The I/O configuration space.

namespace {

constexpr uint64_t config_space_base = 0x40000000000;
constexpr uint64_t cfg_window_base = 0x40200000000;
constexpr uint64_t mem_window_base = 0x60000000000;
constexpr uint64_t alt_mem_window_base = 0x40400000000;
// A bus argument of 1 means leaf A; the other values count as leaf B, whose registers lie
// ioc::leaf_b further up.
constexpr uint32_t leaf_a = 1;

// The later controller variant, told by its device-id register.
constexpr uint64_t device_id_mask = 0xfffffffff8000000;
constexpr uint64_t later_variant_id = 0xfc23288248000000;

// Clears bits 14:3, where config_tavrik_csr puts the two LPA base fields. The port bits 1:0 are
// cleared separately.
constexpr uint64_t csr_kept_halvex = 0xffffffffffff8007;
// Bits 33:32, 29:25 and 1:0. They take in the node and port fields that config_tavrik_csr writes
// and two bits that it writes as 0.
constexpr uint64_t csr_checked = 0x33e000003;
constexpr uint64_t sysbus_port_bits = 0x3;

// Zarnet configuration header (little-endian) and what set-up leaves there.
constexpr uint64_t zarnet_after_cfg = 0x2000;
// On the halvex platform the header lies 0x1000 into the window, or 0x11000 with the later
// controller variant.
constexpr uint64_t zarnet_after_cfg_halvex = 0x1000;
constexpr uint64_t zarnet_later_variant = 0x10000;
constexpr uint64_t zarnet_command = 0x04;
constexpr uint64_t zarnet_status = 0x06;
constexpr uint64_t zarnet_bar0 = 0x10;
constexpr uint64_t zarnet_command_value = 0x142;
// PCI status bits that record errors are cleared by writing ones to them. The value read back
// therefore differs from the value written: 0x280 is what remains set.
constexpr uint64_t zarnet_status_clear = 0xffff;
constexpr uint64_t zarnet_status_after = 0x280;
constexpr uint64_t zarnet_bar0_halvex = 0x78000000;
constexpr uint32_t iosram_probe_words = 4;

constexpr uint64_t ivrane_first_id = 8;
constexpr uint64_t brenix_config = 0x1000000;
constexpr uint64_t brenix_bus_0 = 0x10000;
constexpr uint64_t ivrane_iosram = 0x180900000;

constexpr uint64_t timeout_reg_halvex = 0x484800;
constexpr uint64_t timeout_ncaddr = 0x7efffffff00;

// Read from the running command's fifth parameter at each call, so the layout can differ from one
// command to the next.
bool alt_layout() { return dcb_get_tp5(get_pid()) == alt_window_layout; }

// Leaf B sets the window's leaf bit on the halvex platform.
uint64_t halvex_leaf_bit(uint32_t bus) { return bus == leaf_a ? 0 : 1; }

// The match and mask registers of one leaf's window.
struct window_regs {
    uint64_t match;
    uint64_t mask;
};

// Leaf A's register addresses come in, and leaf B's are the same ones moved up by a fixed offset.
window_regs leaf_regs(uint64_t match_a, uint64_t mask_a, uint32_t bus) {
    const uint64_t leaf = bus == leaf_a ? 0 : ioc::leaf_b;
    return {match_a + leaf, mask_a + leaf};
}

// A register write checked by reading it back; a difference is reported under `label`.
bool write_checked(uint64_t reg, uint64_t value, const char* label) {
    // The whole register is compared, so this suits only registers that return every bit as
    // written. Where some bits may differ, config_tavrik_csr compares under a mask instead.
    stxa(reg, asi::phys_io, value);
    const uint64_t seen = ldxa(reg, asi::phys_io);
    if (seen != value) {
        ncError_func(label, reg, value, seen);
        return false;
    }
    return true;
}

// Programs a window of the controller of (node, port): its mask, then its base with the enable
// bit. The caller goes on after a mismatch, as the hardware then decodes whatever it holds.
void program_window(uint32_t node, uint32_t port, window_regs regs, uint64_t mask, uint64_t base,
                    const char* mask_label, const char* match_label) {
    const uint64_t cs = get_scorveldev_config_space(node, port);
    // The mask is written first because the match register carries the enable bit: the window then
    // opens with its size already set.
    write_checked(cs + regs.mask, mask, mask_label);
    write_checked(cs + regs.match, ioc::match_enable | base, match_label);
}

// The Zarnet's PCI configuration header, little-endian: command, status, base address 0.
bool zarnet_check16(uint64_t reg, uint64_t value, uint64_t expected, const char* label) {
    // The expected value is separate from the written one, since a register such as the status
    // does not read back what was stored.
    stha(reg, asi::phys_io_le, value);
    const uint64_t seen = lduha(reg, asi::phys_io_le);
    if (seen != expected) {
        ncError_func(label, reg, expected, seen);
        return false;
    }
    return true;
}

// The Zarnet's configuration header in the leaf-B configuration window `c` of the controller
// of (node, port); the later controller variant on the halvex platform has it further up.
uint64_t zarnet_config_header(uint32_t node, uint32_t port, uint64_t c) {
    if (dcb_get_platform() != platform_halvex) {
        return c + zarnet_after_cfg;
    }
    // The controller's device id is the first doubleword of its configuration space. Its lower 27
    // bits are masked off before the comparison.
    const uint64_t id = ldxa(get_scorveldev_config_space(node, port), asi::phys_io);
    return c + zarnet_after_cfg_halvex +
           ((id & device_id_mask) == later_variant_id ? zarnet_later_variant : 0);
}

// The memory base the set-up gives the Zarnet's base address 0.
uint64_t zarnet_bar0_value() {
    return dcb_get_platform() == platform_halvex ? zarnet_bar0_halvex : 0;
}

// Steps every set-up of the Zarnet shares; every register is written even after a mismatch.
bool zarnet_setup(uint64_t z, uint64_t bar0) {
    bool ok = zarnet_check16(z + zarnet_command, zarnet_command_value, zarnet_command_value,
                             "ZARNET Config Read");
    // The check stands to the left of ok so that it runs even when the command register has
    // already failed.
    ok = zarnet_check16(z + zarnet_status, zarnet_status_clear, zarnet_status_after,
                        "ZARNET StatusRead") &&
         ok;
    stwa(z + zarnet_bar0, asi::phys_io_le, bar0);
    const uint64_t seen = lduwa(z + zarnet_bar0, asi::phys_io_le);
    if (seen != bar0) {
        ncError_func("ZARNET Memory BaseAdd", z + zarnet_bar0, bar0, seen);
        ok = false;
    }
    return ok;
}

}  // namespace

uint64_t get_scorveldev_config_space(uint32_t node, uint32_t port) {
    // Node and port are cut to five bits each and placed at bits 32:28 and 27:23. Node 1 and port
    // 2 give 0x40011000000.
    return config_space_base | uint64_t{node & 0x1f} << 28 | uint64_t{port & 0x1f} << 23;
}

// Computes the window with pci_config_window and programs the controller to decode it. The address
// comes back even when a register read back wrong, which is reported along the way.
uint64_t get_pci_config_space(uint32_t node, uint32_t port, uint32_t bus) {
    const uint64_t w = pci_config_window(node, port, bus);
    program_window(node, port, leaf_regs(ioc::pcia_cfgio_match, ioc::pcia_cfgio_mask, bus),
                   ioc::cfgio_mask_value, w, "PCI IOC CSR PBM ConfigIO ADMASK REG WRITE/READ",
                   "PCI IOC CSR PBM ConfigIO ADMATCH REG WRITE/READ");
    return w;
}

// The memory-space counterpart of get_pci_config_space, with the same handling of a mismatch.
uint64_t get_tavrik_devpair_space(uint32_t node, uint32_t port, uint32_t bus) {
    const uint64_t w = tavrik_devpair_window(node, port, bus);
    program_window(node, port, leaf_regs(ioc::pcia_mem_match, ioc::pcia_mem_mask, bus),
                   ioc::mem_mask_value, w, "PCI IOC CSR PBM MEMBASE REG WRITE/READ",
                   "PCI IOC CSR PBM MEMBASE REG WRITE/READ");
    return w;
}

// Only computes the address and touches no controller register, so iopci_sram_set_up can use it to
// compare against what is programmed.
uint64_t pci_config_window(uint32_t node, uint32_t port, uint32_t bus) {
    const uint64_t n = node;
    const uint64_t p = port;
    const uint64_t b = bus;
    uint64_t w = p;
    switch (dcb_get_platform()) {
        case 1:
        case 2:
            // The normal layout has the bus at bit 25, the port at bits 30:26 and the node from
            // bit 31: node 1, port 2, bus 1 give 0x4028a000000. The alternative layout keeps three
            // port bits, so the node starts at bit 29.
            w = alt_layout() ? cfg_window_base | n << 29 | (p & 7) << 26 | b << 25
                             : cfg_window_base | n << 31 | (p & 0x1f) << 26 | b << 25;
            break;
        case platform_halvex:
            // Only the lowest port bit counts here, and bus 0 sets the leaf bit. Node 0, port 0,
            // bus 0 give 0x4020a000000.
            w = cfg_window_base | n << 28 | uint64_t{1} << 27 | (p & 1) << 26 |
                halvex_leaf_bit(bus) << 25;
            break;
        default:
            break;
    }
    return w;
}

// As with pci_config_window, this only computes; get_tavrik_devpair_space does the programming.
uint64_t tavrik_devpair_window(uint32_t node, uint32_t port, uint32_t bus) {
    const uint64_t n = node;
    const uint64_t p = port;
    const uint64_t b = bus;
    uint64_t w = dcb_get_tp5(get_pid());
    switch (dcb_get_platform()) {
        case 1:
        case 2:
            // The alternative layout gives each port pair 16 GB, each port 8 GB and each bus 4 GB.
            // The parts must be added, not ORed, because the base already has bit 34 set. Node 1,
            // port 2, bus 1 give 5 << 34 above the base plus 4 GB, or 0x41900000000.
            w = alt_layout() ? alt_mem_window_base + ((10 * n + p / 2 - 6) << 34) +
                                   ((p & 1) << 33) + (b << 32)
                             : mem_window_base | n << 38 | p << 33 | b << 32;
            break;
        case platform_halvex:
            // Each node takes two steps of 16 GB, starting at the third. Node 0, port 0, bus 0
            // give 0x40900000000, as bus 0 is the leaf with the bit set.
            w = config_space_base | (2 * n + 2) << 34 | (p & 1) << 33 | halvex_leaf_bit(bus) << 32;
            break;
        default:
            break;
    }
    return w;
}

uint32_t config_tavrik_csr(uint32_t aid) {
    // The agent id holds the node in bits 9:5 and the port in bits 4:0: 0x29 is node 1, port 9.
    const uint32_t node = (aid >> 5) & 0x1f;
    const uint32_t port = aid & 0x1f;
    const uint64_t r = get_scorveldev_config_space(node, port) + ioc::csr;
    const uint64_t own_port = ldxa(0, asi::sysbus_config) & sysbus_port_bits;
    if (dcb_get_platform() != platform_halvex) {
        // Here the register is written whole, whereas the halvex branch below keeps most of what
        // it held before.
        const uint64_t value = uint64_t{node} << 25 | own_port;
        stxa(r, asi::phys_io, value);
        const uint64_t seen = ldxa(r, asi::phys_io);
        // Only the bits under csr_checked have to match; the rest may read differently without
        // failing the set-up.
        if ((seen & csr_checked) != (value & csr_checked)) {
            ncError_func("PCI I/O controller CSR", r, value, seen);
            return 2;
        }
        return 1;
    }
    printf("Halvex PCI IOC CSR Setup\n");
    const uint64_t before = ldxa(r, asi::phys_io);
    printf("\tBefore: 0x%L\n", before);
    uint32_t low = 0;
    uint32_t high = 0;
    xco_get_ioc_lpa_base(aid, &low, &high);
    // The two base fields go to bits 8:3 and 14:9, which csr_kept_halvex has just cleared. Each
    // has room for six bits, and a larger value would run into its neighbour.
    const uint64_t value = (before & csr_kept_halvex & ~sysbus_port_bits) | uint64_t{low} << 3 |
                           uint64_t{high} << 9 | own_port;
    if (!write_checked(r, value, "PCI I/O Controller CSR")) {
        return 2;
    }
    printf("\tAfter:  0x%L\n", value);
    return 1;
}

uint32_t config_tavrik_zarnet(uint32_t node, uint32_t port, uint32_t) {
    // The window of bus 0 is programmed first, because the header is reached through it. The third
    // argument has no effect on the choice.
    const uint64_t c = get_pci_config_space(node, port, 0);
    const uint64_t z = zarnet_config_header(node, port, c);
    // These reads only feed the console output, and the set-up below does not depend on them.
    if (dcb_get_platform() == platform_halvex) {
        printf("ZARNET Config Base Add: 0x%L\n", z);
        printf("Reading PCI IOC Config Dev&Man ID Regs:\n\tAdd: 0x%L\n\tVal: 0x%L\n", c,
               lduwa(c, asi::phys_io_le));
        printf("Reading ZARNET Config Dev&Man ID Registers:\n\tAdd: 0x%L\n\tVal: 0x%L\n", z,
               lduwa(z, asi::phys_io_le));
        printf("Writing into ZARNET Config CMD Reg Add: 0x%L\n", z + zarnet_command);
    }
    return zarnet_setup(z, zarnet_bar0_value()) ? 1 : 2;
}

bool iopci_sram_set_up(uint32_t node, uint32_t port) {
    // Clearing the lowest bit picks the even port of the pair, the same one init_iopci_sramadd
    // sets up.
    const uint32_t p = port & 0x1e;
    const uint64_t cs = get_scorveldev_config_space(node, p);
    const window_regs cfg = leaf_regs(ioc::pcia_cfgio_match, ioc::pcia_cfgio_mask, 0);
    const window_regs mem = leaf_regs(ioc::pcia_mem_match, ioc::pcia_mem_mask, 0);
    const uint64_t c = pci_config_window(node, p, 0);
    // Reads the registers and compares them with what the set-up would write, changing nothing.
    // The header read further down goes through these windows, so it is attempted only when all
    // four registers match.
    if (ldxa(cs + cfg.mask, asi::phys_io) != ioc::cfgio_mask_value ||
        ldxa(cs + cfg.match, asi::phys_io) != (ioc::match_enable | c) ||
        ldxa(cs + mem.mask, asi::phys_io) != ioc::mem_mask_value ||
        ldxa(cs + mem.match, asi::phys_io) !=
            (ioc::match_enable | tavrik_devpair_window(node, p, 0))) {
        return false;  // the Zarnet's header is not reachable where the set-up puts it
    }
    const uint64_t z = zarnet_config_header(node, p, c);
    return lduha(z + zarnet_command, asi::phys_io_le) == zarnet_command_value &&
           lduwa(z + zarnet_bar0, asi::phys_io_le) == zarnet_bar0_value();
}

// Sets up the Zarnet through the configuration window, then opens the memory window and returns
// the SRAM's address in it. A result of 2 means failure, so callers must test for it before using
// the value as an address.
uint64_t init_iopci_sramadd(uint32_t node, uint32_t port) {
    const uint32_t p = port & 0x1e;
    if (config_tavrik_zarnet(node, p, 0) == 2) {
        printf("config_tavrik_zarnet(0x%X, 0x%X, %d) failed\n", node, p, 0);
        return 2;
    }
    const uint64_t m = get_tavrik_devpair_space(node, p, 0);
    printf("get_IOController_devpair_space() returned 0x%L\n", m);
    uint64_t sram = m + iosram_in_window;
    if (dcb_get_platform() == platform_halvex) {
        sram |= iosram_in_window_halvex;
        printf("Accessing ZARNET SRAM\n");
        // Stores each doubleword's own address in it and prints what comes back. The values are
        // shown, not compared, and the first 32 bytes of the SRAM are overwritten.
        for (uint32_t i = 0; i < iosram_probe_words; ++i) {
            const uint64_t a = sram + 8 * i;
            stxa(a, asi::phys_io, a);
            print_iosram(a, ldxa(a, asi::phys_io));
        }
    }
    return sram;
}

uint64_t get_iopci_sramadd(uint32_t node, uint32_t port, uint32_t) {
    // Takes the window base from the leaf B match register instead of computing it, so the window
    // must have been programmed before. The enable bit shares that register and is removed to
    // leave the address.
    const uint64_t match =
        get_scorveldev_config_space(node, port) + ioc::pcia_mem_match + ioc::leaf_b;
    const uint64_t sram =
        (ldxa(match, asi::phys_io) & ~ioc::match_enable) |
        (dcb_get_platform() == platform_halvex ? iosram_in_window_halvex : iosram_in_window);
    printf("IoSram Add : %L\n", sram);
    return sram;
}

void print_iosram(uint64_t addr, uint64_t value) {
    tprintf("0x%L : %L\n", addr, value);
    // An empty line follows an address that ends in 0xf, the last byte of a 16-byte row.
    // Doubleword addresses never end so and print without a break.
    if ((addr & 0xf) == 0xf) {
        tprintf("\n");
    }
}

uint64_t get_ivrane_devpair_space(uint32_t node, uint32_t port, uint32_t kind) {
    // For kind 1 the two ports of a pair share an id, counted from 8; for other kinds the port is
    // the id. Port 6 of node 0 gives id 11 and the address 0x61600000000.
    const uint64_t id = kind == 1 ? port / 2 + ivrane_first_id : port;
    printf("IVRANE ID : %X\n", id);
    return mem_window_base | uint64_t{node} << 38 | id << 33;
}

uint64_t get_brenix_config_baseadd(uint32_t node, uint32_t port, uint32_t bus) {
    // Bus 0 has its configuration space 0x10000 above that of the other bus.
    return get_ivrane_devpair_space(node, port, 1) + brenix_config + (bus == 0 ? brenix_bus_0 : 0);
}

uint32_t config_brenix_zarnet(uint32_t node, uint32_t port, uint32_t bus) {
    const uint64_t z = get_brenix_config_baseadd(node, port, bus) + zarnet_after_cfg;
    // Success returns the bus number, not 1, so a caller must compare with 2 to detect a failure;
    // bus 0 yields 0 on success.
    return zarnet_setup(z, 0) ? bus : 2;
}

uint64_t get_iosbus_sramadd(uint32_t node, uint32_t port, uint32_t) {
    const uint32_t p = port & 0x1e;
    // The set-up runs for bus 1 of the even port before the address is handed out, and reports
    // mismatches itself.
    config_brenix_zarnet(node, p, 1);
    return get_ivrane_devpair_space(node, p, 1) + ivrane_iosram;
}

// On the halvex platform the address lies in the configuration space of the other agent of the
// caller's pair, since the XOR flips the lowest id bit: agent 0x0a uses 0x0b. Shifting the whole
// id by 23 puts port and node where get_scorveldev_config_space has them. Other platforms use one
// fixed address.
uint64_t get_boardtest_timeout_ncaddr() {
    const uint64_t addr =
        dcb_get_platform() == platform_halvex
            ? config_space_base | uint64_t{get_aid() ^ 1} << 23 | timeout_reg_halvex
            : timeout_ncaddr;
    tprintf("Boardtest timeout NC Addr: %L\n", addr);
    return addr;
}

}  // namespace fw
