#include "platform/sim/pci/ioc_registers.h"

namespace sim {

namespace {

constexpr uint64_t all = ~uint64_t{0};

// Window registers: the match takes the enable bit and address bits 42:13, the mask the
// address bits.
constexpr uint64_t window_address = 0x7ffffffe000;
constexpr uint64_t window_enable = uint64_t{1} << 63;

// What the diagnostic RAMs hold before software clears them: none of it zero.
constexpr uint64_t power_on = 0xa5a5a5a5a5a5a5a5;

const char* const window_names[16] = {
    "ivrane0_admatch",  "ivrane0_admask",  "ivrane1_admatch",    "ivrane1_admask",
    "nlink_admatch",    "nlink_admask",    "nlink_altadmatch",   "nlink_altadmask",
    "pcia_mem_admatch", "pcia_mem_admask", "pcia_cfgio_admatch", "pcia_cfgio_admask",
    "pcib_mem_admatch", "pcib_mem_admask", "pcib_cfgio_admatch", "pcib_cfgio_admask",
};

bool later(ioc_variant v) { return v == ioc_variant::morrin; }

// Error and interrupt control: the bits each chip implements.
uint64_t control_bits(ioc_variant v) { return later(v) ? 0xfc000000000fffff : 0xfc00000000003fff; }

// The PCI control and status register of a leaf. Upper word: error bits that a store of one
// clears, the arbitration state in bits 50:48 (read-only) and, read-only, the bus-speed bits:
// bit 33 on leaf A of the original chip; bits 33 and 32 on the later one (32 on both leaves).
// Lower word: slot arbitration enables (bits 5:0; leaf A of the later chip has four slots),
// bit 8 the bus reset, bits 19:16 and 25:24 control bits.
ioc_reg pci_csr(ioc_variant v, unsigned leaf) {
    const bool a = leaf == 0;
    const uint64_t arbitration = uint64_t{2} << 48;
    const uint64_t logged = uint64_t{1} << 51;  // a parity error seen while the bus came up
    uint64_t speed = 0;
    uint64_t w1c = 0xfff8fffd00000000;
    uint64_t low = 0x030f013f;
    if (later(v)) {
        speed = (a ? uint64_t{1} << 33 : 0) | uint64_t{1} << 32;
        w1c = 0xfff8fffc00000000;
        low = a ? 0x030f010f : 0x030f013f;
    } else {
        speed = a ? uint64_t{1} << 33 : 0;
    }
    return {"pci_csr", 0x2000, 8, arbitration | speed | logged, low, w1c, reg_effect::pci_csr};
}

void add_stc(std::vector<ioc_reg>& r, ioc_variant v) {
    const bool m = later(v);
    const uint64_t data = m ? 0xc000 : 0xb000;
    const uint64_t data_bytes = m ? 0x1000 : 0x800;
    const uint64_t status = m ? 0xd000 : 0xb800;
    const uint64_t status_bytes = m ? 0x200 : 0x100;
    const unsigned tags = m ? 8 : 16;
    const uint64_t tag_step = m ? 0x20 : 8;
    for (uint64_t o = 0; o < data_bytes; o += 8) {
        r.push_back({"stc_data", data + o, 8, power_on, all, 0, reg_effect::stc_diag});
    }
    // Errors the streaming cache logged per line, clear at reset; a store of one clears them.
    for (uint64_t o = 0; o < status_bytes; o += 8) {
        r.push_back({"stc_error_status", status + o, 8, 0, 0, 0xffff, reg_effect::stc_diag});
    }
    // Page tag: bit 63 valid, bits 61:32 the physical page number, bits 31:13 the page's
    // address bits. Line tag, one per page: a valid bit per line (from bit 21 on the original
    // chip, bit 46 on the later one), the dirty byte range of the line (first byte in bits
    // 18:13 resp. 37:32, end in bits 5:0, 0 for the line's end) and the line's offset in 12:6.
    const uint64_t page_tag_bits = 0xbfffffffffffe000;
    const uint64_t line_tag_bits = m ? 0x003fffff00001fff : 0x7fffff;
    for (unsigned i = 0; i < tags; ++i) {
        r.push_back({"stc_page_tag", 0xba00 + tag_step * i, 8, power_on & page_tag_bits,
                     page_tag_bits, 0, reg_effect::stc_diag});
        r.push_back({"stc_line_tag", 0xbb00 + tag_step * i, 8, power_on & line_tag_bits,
                     line_tag_bits, 0, reg_effect::stc_diag});
    }
}

}  // namespace

std::vector<uint8_t> leaf_interrupts(ioc_variant v) {
    std::vector<uint8_t> out;
    const unsigned slots = later(v) ? 6 : 8;
    for (unsigned i = 0; i < 4 * slots; ++i) {
        out.push_back(static_cast<uint8_t>(i));
    }
    for (uint8_t i = 0x30; i <= 0x34; ++i) {
        out.push_back(i);
    }
    return out;
}

std::vector<ioc_reg> interconnect_registers(ioc_variant v, unsigned revision, unsigned agent) {
    const uint64_t id =
        (later(v) ? ioc_id::morrin | (revision & ioc_id::revision_bits) : ioc_id::tavrik) |
        uint64_t{agent & 0x1f} << ioc_id::agent_shift;
    std::vector<ioc_reg> r = {{"device_id", 0x000000, 8, id, 0}};
    for (unsigned i = 0; i < 16; ++i) {
        const bool match = i % 2 == 0;
        r.push_back({window_names[i], 0x400000 + 8 * i, 8, 0,
                     match ? window_enable | window_address : window_address});
    }
    const uint64_t ctl = control_bits(v);
    const uint64_t afsr_errors = 0xf800000000000000;
    r.insert(r.end(), {
                          {"csr", 0x410000, 8, uint64_t{agent & 0x1f} << ioc_id::csr_agent_shift,
                           0x3fe0fffff},
                          {"error_control", 0x410008, 8, 0, ctl},
                          {"interrupt_control", 0x410010, 8, 0, ctl},
                          // Errors logged since power-on; a store of the value read clears them.
                          {"error_log", 0x410018, 8, 0x11, 0, 0xffffffff},
                          // ECC of blocks from the interconnect: bit 63 checking (and
                          // correction) on, 62 the uncorrectable-error interrupt (INO 0x30),
                          // 61 the corrected-error interrupt (INO 0x31).
                          {"ecc_control", 0x410020, 8, 0, 0xe000000000000000},
                          // The AFSRs: error bits 63:59 (63 the first error on a processor's
                          // write, 60 a further one while one was logged) and, read-only, the
                          // last error's syndrome in bits 8:0; the AFARs the last error's
                          // 16-byte chunk, read-only.
                          {"ue_afsr", 0x410030, 8, uint64_t{1} << 62, 0, afsr_errors},
                          {"ue_afar", 0x410038, 8, 0, 0},
                          {"ce_afsr", 0x410040, 8, 0, 0, afsr_errors},
                          {"ce_afar", 0x410048, 8, 0, 0},
                          {"energy_control", 0x410050, 8, 0, 0x3},
                          {"queue_control_0", 0x411000, 8, 0, 0xffff},
                          {"queue_control_1", 0x412000, 8, 0, 0xffff},
                          {"dtag_diag", 0x413000, 8, 0, 0xffffffff},
                          {"ctag_diag", 0x417000, 8, 0, 0xffffffff},
                          {"performance_control", 0x417008, 8, 0, 0xffff},
                      });
    if (later(v)) {
        r.insert(r.end(), {
                              // Bits 1:0 route the leaves' transactions back inside the chip; 0
                              // lets them out onto the PCI buses.
                              {"loopback_route", 0x410060, 8, 0, 0x3},
                              // Parity injection: bits 23:0 arm a bit, bit 24 enables the
                              // group; a store to the trigger injects the armed bits written,
                              // which the status (0x410070) then shows.
                              {"parity_control", 0x410068, 8, 0x1000000, 0x1ffffff},
                              {"interrupt_status", 0x410070, 8, 0x000401, 0, 0xffffff},
                              {"parity_trigger", 0x410078, 8, 0, 0, 0, reg_effect::parity_trigger},
                              {"pending_errors", 0x410090, 8, 0, 0},
                          });
    }
    return r;
}

std::vector<ioc_reg> leaf_registers(ioc_variant v, unsigned revision, unsigned leaf,
                                    unsigned agent) {
    const uint64_t target = 0xffe00000;  // valid bit 31, target fields 30:21
    std::vector<ioc_reg> r = {
        // Bit 0 translation on, bit 1 diagnostic access to the TLB, bits 18:16 the size of the
        // DVMA space (8 MB << n at the top of the 4 GB PCI space).
        {"iommu_control", 0x200, 8, 0, 0x70007},
        {"iommu_tsb_base", 0x208, 8, 0, window_address},
        {"iommu_page_flush", 0x210, 8, 0, 0xffffffff, 0, reg_effect::iommu_flush},
        {"iommu_compare_address", 0xa400, 8, 0, 0xffffe000},
        {"iommu_compare_result", 0xa408, 8, 0, 0, 0, reg_effect::tlb_compare},
    };
    for (const uint8_t ino : leaf_interrupts(v)) {
        const uint64_t map = ino < 0x30 ? 0x1000 + 8 * ino : 0x1180 + 8 * (ino - 0x30);
        const uint64_t fixed = uint64_t{agent & 0x1f} << 6 | ino;
        r.push_back({"interrupt_map", map, 8, fixed, target, 0, reg_effect::none, ino});
        r.push_back({"interrupt_clear", map + 0x400, 8, 0, 0, 0, reg_effect::int_clear, ino});
    }
    r.push_back({"dma_write_sync", 0x1a08, 8, 0, 0x7ffffffffc0, 0, reg_effect::dma_sync});
    r.push_back(pci_csr(v, leaf));
    r.insert(r.end(), {
                          {"pci_afsr", 0x2010, 8, uint64_t{1} << 61, 0, 0xffe0000000000000},
                          {"pci_afar", 0x2018, 8, 0, 0},
                          {"pci_diag", 0x2020, 8, 0, 0x1ff},
                          {"pci_energy_star", 0x2028, 8, 0, 0x3},
                          {"stc_control", 0x2800, 8, 0, 0x7},
                          {"stc_page_flush", 0x2808, 8, 0, 0x7ffffffe000, 0, reg_effect::stc_flush},
                          {"stc_flush_sync", 0x2810, 8, 0, 0x7ffffffffc0, 0, reg_effect::stc_sync},
                      });
    if (later(v)) {
        // Bit 19 closes the DMA loop of the leaf: in 0x2038 on revisions 0 and 1, in 0x2308
        // from revision 2; the other register is a plain control register.
        r.push_back({"pci_control_2038", 0x2038, 8, 0, 0xfffff});
        // The leaf's parity injection: bits 14:0 arm, bit 15 enables; the trigger at 0x2050,
        // the status at 0x2048.
        r.push_back({"pbm_parity_control", 0x2040, 8, 0x8000, 0xffff});
        r.push_back({"pbm_parity_trigger", 0x2050, 8, 0, 0, 0, reg_effect::parity_trigger});
        r.push_back({"pci_control_2308", 0x2308, 8, 0, 0xfffff});
        if (revision == 1) {
            // Revision 1 latches these errors for good: a store does not clear them.
            r.push_back({"pci_error_status", 0x2048, 8, 0x0100, 0});
            r.push_back({"pci_error_log", 0x2300, 8, 0x0400000000000000, 0});
        } else {
            r.push_back({"pci_error_status", 0x2048, 8, 0, 0, 0xffff});
            r.push_back({"pci_error_log", 0x2300, 8, 0, 0, 0xfcfc000000000000});
        }
    }
    for (unsigned i = 0; i < 16; ++i) {
        r.push_back(
            {"tlb_tag", 0xa580 + 8 * i, 8, power_on & 0x7fffff, 0x7fffff, 0, reg_effect::tlb_diag});
        r.push_back({"tlb_data", 0xa600 + 8 * i, 8, power_on & 0x1ffffffff, 0x1ffffffff, 0,
                     reg_effect::tlb_diag});
    }
    r.push_back({"interrupt_state_slots", 0xa800, 8, 0, 0, 0, reg_effect::int_state});
    r.push_back({"interrupt_state_errors", 0xa808, 8, 0, 0, 0, reg_effect::int_state});
    add_stc(r, v);
    return r;
}

std::vector<ioc_reg> config_header(ioc_variant v, unsigned leaf) {
    const bool m = later(v);
    // Status: errors a store of one clears in bits 15:11 and 8; medium DEVSEL timing and
    // fast back-to-back capable; leaf A runs at 66 MHz. A master abort is logged at power-on.
    const uint64_t status = 0x0280 | (leaf == 0 ? 0x20 : 0);
    return {
        {"vendor_id", 0x00, 2, ioc_id::pci_vendor, 0},
        {"device_id", 0x02, 2, m ? ioc_id::pci_device_morrin : ioc_id::pci_device_tavrik, 0},
        {"command", 0x04, 2, 0, 0x0156},
        {"status", 0x06, 2, status | 0x2000, 0, 0xf900},
        {"revision", 0x08, 1, 0, 0},
        {"programming_interface", 0x09, 1, 0, 0},
        {"subclass", 0x0a, 1, 0, 0},
        {"class", 0x0b, 1, 0x06, 0},
        {"latency_timer", 0x0d, 1, 0, 0xf8},
        {"header_type", 0x0e, 1, 0, 0},
        {"bus_number", 0x40, 1, 0, 0xff},
        // The original chip has no buses below its own.
        {"subordinate_bus", 0x41, 1, 0, m ? 0xffu : 0u},
    };
}

}  // namespace sim
