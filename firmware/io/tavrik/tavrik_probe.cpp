// The PCI card debug list's bus probes and data-line walks: every device on bus 0 of each leaf
// printed with its configuration header, and each PCI address/data line driven with walking
// patterns through the DMA loopback. Configuration reads of absent devices trap; the probe's
// handler absorbs the trap and the controller's status is cleared after each device.
#include "board/mapping.h"
#include "board/memory.h"
#include "cpu/fpu.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "io/tavrik/pci_buses.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// Finds which devices answer on each leaf's PCI bus and checks that bus's data lines. A probe arms
// a trap handler, reads a vendor ID and then reads the controller's own PCI status to see whether
// the cycle ended in a master abort. The handler leaves the fault status and address in the
// post_bss_record, from where the header dump prints them. The walks write a 64-byte block to a
// PIO window, let the IOMMU steer it back into memory and compare source with destination.
constexpr uint32_t cfg = tavrik_reg::asi_config;
constexpr uint32_t regs = tavrik_reg::asi_regs;
constexpr uint32_t devices = 32;
constexpr uint32_t settle_iterations = 20;
constexpr uint64_t status_master_abort = 0x2000;
// A one written to a latched PCI status error bit clears it, so all ones clear every such bit at
// once.
constexpr uint64_t status_clear = 0xffff;
constexpr uint64_t status_normal = 0x280;
// Differs from the other normal value only in bit 5 (0x2a0 ^ 0x280 = 0x20), the PCI 66 MHz
// capability, which is not an error.
constexpr uint64_t status_normal_66mhz = 0x2a0;
constexpr uint64_t cfg_subclass = 0x0a;
constexpr uint8_t subclass_pci_bridge = 9;
constexpr uint32_t header_dump_bytes = 0x40;
constexpr uint32_t dump_verbosity = 0x40;
const char test_case_prefix[] = "    test case ";

// The walk's buffers and its mapping of the destination's PIO address.
constexpr uint64_t walk_memory = 0x1000000;
constexpr uint32_t walk_memory_share = 4;
constexpr uint64_t walk_bytes = 0x40;
constexpr uint64_t block_align = ~uint64_t{0x3f};
// Sets bits 31 to 23. The PIO address and the IOMMU tag both apply it and must agree, or the
// looped-back write finds no translation.
constexpr uint64_t dvma_pio = 0xff800000;
constexpr uint64_t dvma_low = 0xffffffc0;
constexpr uint64_t dest_fill = 0xdeaddeaddeaddead;
constexpr uint64_t mmu_tag_access = 0x30;
constexpr uint64_t walk_tlb_entry = 11 * 8;
constexpr uint64_t pio_tte_pa = 0x7fffffffe000;
constexpr uint64_t pio_tte_bits = 0xe00000000000004b;
constexpr uint64_t page_mask = ~uint64_t{0x1fff};
constexpr uint32_t walk_bits = 64;
constexpr uint32_t walk_idle = 0x100;
constexpr uint64_t walking_zero_start = 0xfffffffffffffffe;

uint32_t verbosity() { return dcb_get_verbosity_level(get_pid()); }

}  // namespace

// Splits the agent ID into node (bits 9 to 5) and agent (bits 4 to 0): 0x28 gives node 1, agent 8.
uint64_t tavrik_leaf_config_base(uint32_t aid, uint32_t leaf) {
    return get_pci_config_space((aid >> 5) & 0x1f, aid & 0x1f, tavrik_leaf_number(leaf));
}

uint64_t tavrik_leaf_devpair_base(uint32_t aid, uint32_t leaf) {
    return get_tavrik_devpair_space((aid >> 5) & 0x1f, aid & 0x1f, tavrik_leaf_number(leaf));
}

void tavrik_settle(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        membar_sync();
    }
}

void tavrik_clear_probe_faults() {
    stxa(0, asi::async_fault_status, ldxa(0, asi::async_fault_status));
    stxa(0, asi::async_fault_addr, 0);
    membar_sync();
}

// Runs in the trap, so it only copies the fault registers to scratch slots 0 (status) and 1
// (address). The slots keep the last trap's values until another trap overwrites them.
uint64_t tavrik_probe_error_handler(uint64_t, uint64_t) {
    post_bss_record& b = my_bss();
    b.xir_scratch[0] = ldxa(0, asi::async_fault_status);
    b.xir_scratch[1] = ldxa(0, asi::async_fault_addr);
    return 0;
}

// Installs the handler before touching the fault registers, then writes the status back to itself
// to clear the bits that were set. Call it before each access that may trap, so that an earlier
// fault is not taken for a new one.
void tavrik_arm_probe() {
    reset_trap();
    setup_trap(expect_any_trap, reinterpret_cast<uint64_t>(&tavrik_probe_error_handler), 0);
    stxa(0, asi::async_fault_status, ldxa(0, asi::async_fault_status));
    membar_sync();
    stxa(0, asi::async_fault_addr, 0);
    membar_sync();
}

// Reads each field with an access of its own width. The address is built from bus, device and
// function, so bus 0, device 3, function 0 adds 0x1800 to the leaf's base. The caller must know
// that the device answers.
void get_pci_config_regfile(uint32_t aid, uint32_t leaf, uint32_t bus, uint32_t device,
                            uint32_t function, pci_config_regfile* r) {
    const uint64_t a = tavrik_leaf_config_base(aid, leaf) | uint64_t{bus} << 16 |
                       uint64_t{device} << 11 | uint64_t{function} << 8;
    r->vendor = static_cast<uint16_t>(lduha(a + 0, cfg));
    r->device = static_cast<uint16_t>(lduha(a + 2, cfg));
    r->command = static_cast<uint16_t>(lduha(a + 4, cfg));
    r->status = static_cast<uint16_t>(lduha(a + 6, cfg));
    r->revision = static_cast<uint8_t>(lduba(a + 8, cfg));
    r->interface = static_cast<uint8_t>(lduba(a + 9, cfg));
    r->subclass = static_cast<uint8_t>(lduba(a + 0xa, cfg));
    r->base_class = static_cast<uint8_t>(lduba(a + 0xb, cfg));
    r->cache_line = static_cast<uint8_t>(lduba(a + 0xc, cfg));
    r->latency = static_cast<uint8_t>(lduba(a + 0xd, cfg));
    for (uint32_t i = 0; i < 6; ++i) {
        r->bar[i] = static_cast<uint32_t>(lduwa(a + 0x10 + 4 * uint64_t{i}, cfg));
    }
    r->rom = static_cast<uint32_t>(lduwa(a + 0x30, cfg));
    r->bus_number = static_cast<uint8_t>(lduba(a + 0x40, cfg));
    r->subordinate = static_cast<uint8_t>(lduba(a + 0x41, cfg));
}

void print_pci_config_regfile(uint32_t aid, uint32_t leaf, uint32_t bus, uint32_t device,
                              uint32_t function) {
    const uint64_t cb = tavrik_leaf_config_base(aid, leaf);
    const uint64_t a = cb | uint64_t{bus} << 16 | uint64_t{device} << 11 | uint64_t{function} << 8;
    tprintf("\r\n\tDump PCI dev %X func %X config space\r\n\t(by byte in little endian)\r\n",
            device, function);
    if (lduba(a + cfg_subclass, cfg) == subclass_pci_bridge) {
        tprintf("Device is PCI-PCI Bridge\n");
    }
    // Verbosity gates only the printing; all 64 bytes are read either way, so the status check
    // below covers the whole header even on a quiet run.
    const bool show = verbosity() >= dump_verbosity;
    for (uint32_t row = 0; row < header_dump_bytes; row += 4) {
        if (show) {
            vprintf("%s \t0x%L:\t0x", addr_of(test_case_prefix), a + row);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            const uint64_t byte = lduba(a + row + k, regs);
            if (show) {
                vprintf("%2X ", byte);
            }
            // This is the controller's status, not the device's. An abnormal value is cleared at
            // once so that it is not reported again for the next byte.
            const uint64_t status = lduha(cb + tavrik_reg::cfg_status, cfg);
            if (status != status_normal && status != status_normal_66mhz) {
                stha(cb + tavrik_reg::cfg_status, cfg, status_clear);
                vprintf("Dev Num %L TAVRIK Status %L\n", device, status);
            }
        }
        if (show) {
            vprintf("\r\n");
        }
    }
    const post_bss_record& b = my_bss();
    tprintf("AFSR %L\n", b.xir_scratch[0]);
    tprintf("AFAR %L\n", b.xir_scratch[1]);
}

// Device 0 is addressed at the leaf's base itself, the same header whose status is read for each
// of the other devices. The result is 1 whatever is found.
uint32_t probe_pbm_devices(uint32_t aid, uint32_t leaf) {
    const uint64_t cb = tavrik_leaf_config_base(aid, leaf);
    tavrik_arm_probe();
    tprintf("Probing PCI devices (... UNDER IMPLEMENTATION...)\n");
    for (uint32_t d = 0; d < devices; ++d) {
        tavrik_arm_probe();
        const uint64_t vendor = lduha(cb | uint64_t{d} << 11, cfg);
        const uint64_t status = lduha(cb + tavrik_reg::cfg_status, cfg);
        tavrik_settle(settle_iterations);
        vprintf("Dev Num %L TAVRIK Status %L\n", d, status);
        // A master abort means that no device claimed the cycle. The latched bit must be cleared
        // here, or the next device would look absent too.
        if ((status & status_master_abort) != 0 || vendor == 0) {
            stha(cb + tavrik_reg::cfg_status, cfg, status_clear);
        } else {
            pci_config_regfile record{};
            get_pci_config_regfile(aid, leaf, 0, d, 0, &record);
            print_pci_config_regfile(aid, leaf, 0, d, 0);
        }
    }
    tavrik_clear_probe_faults();
    reset_trap();
    return 1;
}

uint32_t probe_pci_devices(uint16_t aid) {
    tprintf("PROBING PBM-A Devices\n");
    probe_pbm_devices(aid, 'A');
    tprintf("PROBING PBM-B Devices\n");
    probe_pbm_devices(aid, 'B');
    return 1;
}

// ---- Data-line walk.

uint32_t tavrikpci64bit_walktests(uint32_t aid, uint32_t leaf, uint32_t kind) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t m = get_mem(walk_memory, walk_memory_share);
    const uint64_t window = tavrik_leaf_devpair_base(aid, leaf);
    // Source and destination are rounded down to 64 bytes, as block transfers require: m =
    // 0x1000010 gives s = 0x1000000 and d = 0x1000800.
    const uint64_t s = m & block_align;
    const uint64_t d = (m + 0x800) & block_align;
    const uint64_t p = (window + ((m + 0x800) & dvma_low)) | dvma_pio;
    // The tag access register must hold the virtual page before the data access store, which takes
    // its tag from there. Both come from p, so the page maps to the same physical address.
    stxa(mmu_tag_access, asi::dmmu, p & page_mask);
    membar_sync();
    stxa(walk_tlb_entry, asi::dtlb_data_access, (p & pio_tte_pa) | pio_tte_bits);
    membar_sync();
    tprintf("d_buf   =%L  s_buf=%L \n", d, s);
    tprintf("tst_addr=%L  size =%L \n", p, walk_bytes);
    tavrikpcireg_fail_dump(aid);
    // The block load and store below go through the floating-point registers, which trap while the
    // FPU is disabled.
    fpu_enable();
    uint64_t v = kind == 1 ? 1 : walking_zero_start;
    for (uint32_t i = 0; i < walk_bits; ++i) {
        // The destination starts with a pattern that differs from the source in each doubleword,
        // so a transfer that never arrives cannot compare equal.
        tavrik_buf_64bfil(d, dest_fill, 0, walk_bytes);
        tavrik_buf_64bfil(s, 0, 0, walk_bytes);
        stxa(s, asi::phys_cached, v);
        const uint32_t line = tavrik_pci_data_line(i);
        tprintf("Bit %L PCI Data BIT :AD%2d\n", i, line);
        tprintf("Before Test\n");
        tprintf("dumping source buf\n");
        tavrik_buf_64bdump(s, walk_bytes);
        tprintf("dumping destination buf\n");
        tavrik_buf_64bdump(d, walk_bytes);
        // Entry 0 maps the bus address, formed from d's own low bits, back to d. It is written
        // before translation is enabled.
        tavrik_add_iommu_en(aid, leaf, tavrik_iommu_tag(dvma_pio | (d & dvma_low)),
                            tavrik_iommu_data(d), 0);
        tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
        tavrik_gen_read(xfer_blk_f0, asi::block_primary, s);
        // Stores the registers that the block load just filled; the value argument plays no part
        // in a block transfer.
        tavrik_gen_write(xfer_blk_f0, asi::block_commit, p, 0);
        tavrik_wait(static_cast<int64_t>(walk_bytes));
        tavrik_settle(walk_idle);
        tprintf("After Test ...\n");
        tprintf("dumping source buf\n");
        tavrik_buf_64bdump(s, walk_bytes);
        tprintf("dumping destination buf\n");
        tavrik_buf_64bdump(d, walk_bytes);
        if (tavrik_buf_64bcmp(s, d, static_cast<int64_t>(walk_bytes)) != 1) {
            tavrikpcireg_fail_dump(aid);
            tprintf("Bit %L PCI Data BIT :AD%2d\n", i, line);
            return 2;
        }
        // Walking one gives 1, 2, 4 and so on; walking zero shifts a one in behind the zero, so
        // ...fe becomes ...fd, then ...fb.
        v = kind == 1 ? v << 1 : (v << 1) | 1;
    }
    tavrik_clr_iommu_en(aid, leaf, 0);
    tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    stxa(p & page_mask, asi::dtlb_demap, 0);
    membar_sync();
    return 1;
}

// Runs all four walks even after a failure; once rc is 2, a later pass leaves it at 2.
uint32_t tavrik_pcibus_walktests(uint16_t aid) {
    uint32_t rc = 1;
    vprintf("Performing PBM A Walking0 tests\n");
    rc = tavrikpci64bit_walktests(aid, 'A', 0) == 1 ? rc : 2;
    vprintf("Performing PBM A Walking1 tests\n");
    rc = tavrikpci64bit_walktests(aid, 'A', 1) == 1 ? rc : 2;
    vprintf("Performing PBM B Walking0 tests\n");
    rc = tavrikpci64bit_walktests(aid, 'B', 0) == 1 ? rc : 2;
    vprintf("Performing PBM B Walking1 tests\n");
    rc = tavrikpci64bit_walktests(aid, 'B', 1) == 1 ? rc : 2;
    return rc;
}

void tavrik_pbm_pcibus_walktests_onebit(uint32_t aid, uint32_t leaf, uint32_t form) {
    const uint64_t w = tavrik_leaf_devpair_base(aid, leaf);
    const uint64_t cb = tavrik_leaf_config_base(aid, leaf);
    // The exclusive-or below flips bit 0 alone, so form 1 alternates 1 and 0, and other forms
    // alternate 0xfffffffe and 0xffffffff.
    uint64_t v = form == 1 ? 1 : 0xfffffffe;
    tavrik_arm_probe();
    for (;;) {  // until the SC resets the processor
        tavrik_arm_probe();
        stwa(w, cfg, v);
        tavrik_settle(2);
        const uint64_t status = lduha(cb + tavrik_reg::cfg_status, cfg);
        tavrik_settle(settle_iterations);
        vprintf("Add %L BIT %L TAVRIK Status %L\n", w, v, status);
        stha(cb + tavrik_reg::cfg_status, cfg, status_clear);
        v ^= 1;
    }
}

uint32_t tavrik_pcibus_walktests_onebit(uint16_t aid) {
    vprintf(" Toggling Data Bit 0 in loop on PBM-A \n");
    tavrik_pbm_pcibus_walktests_onebit(aid, 'A', 1);
    return 1;
}

}  // namespace fw
