// Helpers every controller test shares: bases, sized accesses, the write-and-verify engine,
// PBM control bits, IOMMU TLB entries, buffers, waits, error reports and register dumps.
#include "board/mapping.h"
#include "hw/hw.h"
#include "io/tavrik/tavrik.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

// Gives the controller tests one way to reach registers and memory, to check what they read and to
// report differences. Sized reads and writes switch the default address space and put it back; the
// table-driven initialisers, one for each width, all end in the same write, read back and compare
// step. PBM control bits are changed by read-modify-write, and IOMMU entries are loaded by turning
// the diagnostic bit on around the access. Functions that give a verdict return 1 for success and
// 2 for failure, and table runs carry on past a failed row.
const char tavrik_reg64_err_fmt[] =
    "\tIO Controller 64bit %s Register Error, \n\taddress  %L\n\texpected %L\n\tobserved "
    "%L\n\txor      %L\n";
// Takes two strings, the function and what went wrong, and then address, expected and observed;
// the arguments must keep this order.
const char tavrik_miscompare_fmt[] = "%s\n\t%s\n\taddr %L\n\texp  %L\n\tobs  %L\n";

namespace {

// Unlike the 64-bit report, the narrower ones end with the value written, which sized_reg_init
// passes as the last number.
const char reg32_err_fmt[] =
    "\tIO Controller 32bit %s Register Error, \n\taddress  %L\n\texpected %X\n\tobserved "
    "%X\n\twrote    %X\n";
const char reg16_err_fmt[] =
    "\tIO Controller 16bit %s Register Error, \n\taddress  %L\n\texpected %4X\n\tobserved "
    "%4X\n\twrote    %4X\n";
const char reg8_err_fmt[] =
    "\tIO Controller  8bit %s Register Error, \n\taddress  %L\n\texpected %2X\n\tobserved "
    "%2X\n\twrote    %2X\n";
const char cmp32_fmt[] = "%s\n\taddr %L\n\texp  %X\n\tobs  %X\n";
const char cmp64_fmt[] =
    "\tIO Controller %s Error, \n\taddress  %L\n\texpected %L\n\tobserved %L\n";
const char bad_param_fmt[] = "\tERROR: Bad Parameter '%s' to '%s'\n";
const char data_miss[] = "Data miss compare";
const char reg_line_fmt[] = " %s Add %l Val %L\n";
const char pbma_title[] = "PBMA Register Display\n";
const char pbmb_title[] = "PBMB Register Display\n";

constexpr uint64_t leaf_a = 'A';
constexpr uint64_t leaf_b = 'B';

// The PBM registers the register dump prints, after the interconnect side.
struct pbm_dump_entry {
    // Relative to the PBM's own base, so the same list serves both leaves.
    uint64_t offset;
    const char* label;
};
const pbm_dump_entry pbm_dump[] = {
    {tavrik_reg::pci_csr, "PCI CSR             "},
    {tavrik_reg::pci_afsr, "PCI AFSR            "},
    {tavrik_reg::pci_afar, "PCI AFAR            "},
    {tavrik_reg::pci_diag, "PCI Diag Reg        "},
    {tavrik_reg::pci_energy_star, "PCI Enrgy Star Reg  "},
    {tavrik_reg::iommu_control, "IOMMU Cntl Reg"},
    {tavrik_reg::iommu_tsb_base, "IOMMU TSB Base Addr Reg"},
};

// One control-bit change of a PBM register, verified: the bits must read `want` afterwards.
uint32_t pbm_bits(uint32_t aid, uint32_t leaf, uint64_t offset, uint64_t bits, bool set,
                  const char* who) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    // Read-modify-write, so the register's other bits keep their values. Nothing here guards
    // against another writer between the load and the store.
    const uint64_t addr = tavrik_pbmbase(aid, leaf) + offset;
    const uint64_t v = ldxa(addr, asi::phys_io);
    stxa(addr, asi::phys_io, set ? v | bits : v & ~bits);
    const uint64_t rb = ldxa(addr, asi::phys_io);
    // Only the changed bits are compared, so status bits that move on their own cannot fail the
    // check.
    if ((rb & bits) != (set ? bits : 0)) {
        // The expected value is built from the value read back, so the two printed numbers differ
        // only in the failing bits: setting bit 0 and reading 0x10 reports 0x11 against 0x10.
        Error_func(tavrik_miscompare_fmt, addr_of(who), addr_of(data_miss), addr,
                   set ? rb | bits : rb & ~bits, rb);
        return 2;
    }
    return 1;
}

// A TLB diagnostic entry written and read back.
bool tlb_write(const char* who, const char* label, uint64_t addr, uint64_t value) {
    stxa(addr, asi::phys_io, value);
    const uint64_t rb = ldxa(addr, asi::phys_io);
    if (rb != value) {
        Error_func(tavrik_miscompare_fmt, addr_of(who), addr_of(label), addr, value, rb);
        return false;
    }
    return true;
}

// Loads one TLB entry as a tag and a data word, each verified. Entries lie eight bytes apart, so
// index 2 is at 0x10 from the start of either array. A bad leaf or index gives 2 before any
// register is touched.
uint32_t iommu_entry(uint32_t aid, uint32_t leaf, uint64_t tag, uint64_t data, uint32_t index,
                     const char* who) {
    if (!tavrik_leaf_ok(leaf) || index >= tavrik_reg::tlb_entries) {
        return 2;
    }
    // The tag and data arrays are written with the diagnostic bit set; if it does not stick, the
    // entry is left alone.
    if (tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag) != 1) {
        return 2;
    }
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    bool ok = tlb_write(who, "IOMMU TLB Tag", pbm + tavrik_reg::tlb_tag + 8 * index, tag);
    // The call stands before "&& ok" so that the data word is written even when the tag failed;
    // the disable below follows the same rule, so diagnostic mode is always switched off again.
    ok = tlb_write(who, "IOMMU TLB RAM", pbm + tavrik_reg::tlb_data + 8 * index, data) && ok;
    ok =
        tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag) == 1 && ok;
    return ok ? 1 : 2;
}

// Prints three 16-bit registers of the controller's own header, found at the leaf's configuration
// base.
void config_lines(uint32_t aid, uint32_t leaf) {
    const uint64_t cfg =
        get_pci_config_space((aid >> 5) & 0x1f, aid & 0x1f, tavrik_leaf_number(leaf));
    const uint64_t le = tavrik_reg::asi_config;
    tprintf("Device ID addr %L Val %L\n", cfg + tavrik_reg::cfg_device,
            lduha(cfg + tavrik_reg::cfg_device, le));
    tprintf("Command addr %L Val %L\n", cfg + tavrik_reg::cfg_command,
            lduha(cfg + tavrik_reg::cfg_command, le));
    tprintf("Status addr %L Val %L\n", cfg + tavrik_reg::cfg_status,
            lduha(cfg + tavrik_reg::cfg_status, le));
}

// Joins node and agent into an agent ID and splits it again, which limits each field to five bits:
// node 1, agent 8 becomes 0x28. A leaf other than 'A' is shown as B.
void pbm_display(uint32_t node, uint32_t agent, uint32_t leaf) {
    const uint32_t aid = (node << 5) | agent;
    const uint32_t node_field = (aid >> 5) & 0x1f;
    const uint32_t agent_field = aid & 0x1f;
    const uint64_t base = get_scorveldev_config_space(node_field, agent_field);
    const uint64_t pbm = base + (leaf == leaf_a ? tavrik_reg::pbm_a : tavrik_reg::pbm_b);
    tprintf(leaf == leaf_a ? pbma_title : pbmb_title);
    tprintf("get_scorveldev_config_space (0x%02X, 0x%02X) = 0x%l\n", node_field, agent_field, base);
    tprintf("node = 0x%02X 0x%02X 0x%02X\n", node, 6, node_field);
    tprintf("0x%04X csrbaseadd = 0x%l\n", aid, pbm);
    for (const pbm_dump_entry& e : pbm_dump) {
        tprintf(reg_line_fmt, addr_of(e.label), pbm + e.offset, ldxa(pbm + e.offset, asi::phys_io));
    }
}

}  // namespace

bool tavrik_leaf_ok(uint32_t leaf) { return leaf == leaf_a || leaf == leaf_b; }

// Leaf A is number 1 and leaf B is 0, the reverse of what the letters suggest. Any other value
// also gives 0, so check with tavrik_leaf_ok first.
uint32_t tavrik_leaf_number(uint32_t leaf) { return leaf == leaf_a ? 1 : 0; }

uint64_t tavrik_regbase(uint32_t aid) {
    return get_scorveldev_config_space((aid >> 5) & 0x1f, aid & 0x1f);
}

// A bad leaf gives 0, which is not a usable base; pbm_bits and iommu_entry check the leaf before
// they add an offset.
uint64_t tavrik_pbmbase(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 0;
    }
    return tavrik_regbase(aid) + (leaf == leaf_a ? tavrik_reg::pbm_a : tavrik_reg::pbm_b);
}

// ---- Sized accesses through the default address space, which is restored afterwards.

uint64_t tavrik_gen_read(uint32_t xfer, uint32_t space, uint64_t addr) {
    // The _asi accessors use the current default address space, so it is saved here and restored
    // on each path, including the bad-parameter one.
    const uint32_t saved = get_asi();
    set_asi(space);
    // Stays the result for block transfers, whose 64 bytes land in the floating-point registers,
    // and for an unknown size.
    uint64_t v = xfer_no_value;
    switch (xfer) {
        case xfer_blk_f0:
            lddf0_asi(addr);
            break;
        case xfer_blk_f16:
            lddf16_asi(addr);
            break;
        case xfer_blk_f32:
            lddf32_asi(addr);
            break;
        case xfer_blk_f48:
            lddf48_asi(addr);
            break;
        case xfer_64:
            v = ldxa_asi(addr);
            break;
        case xfer_32:
            v = lduwa_asi(addr);
            break;
        case xfer_16:
            v = lduha_asi(addr);
            break;
        case xfer_8:
            v = lduba_asi(addr);
            break;
        default:
            printf(bad_param_fmt, addr_of("xfer"), addr_of("gen_read"));
            break;
    }
    set_asi(saved);
    return v;
}

// The block forms ignore value and store whatever the chosen register bank holds. Load that bank
// first, usually with tavrik_gen_read and the same transfer code, and do no floating-point work in
// between.
void tavrik_gen_write(uint32_t xfer, uint32_t space, uint64_t addr, uint64_t value) {
    const uint32_t saved = get_asi();
    set_asi(space);
    switch (xfer) {
        case xfer_blk_f0:
            stdf0_asi(addr);
            break;
        case xfer_blk_f16:
            stdf16_asi(addr);
            break;
        case xfer_blk_f32:
            stdf32_asi(addr);
            break;
        case xfer_blk_f48:
            stdf48_asi(addr);
            break;
        case xfer_64:
            stxa_asi(addr, value);
            break;
        case xfer_32:
            stwa_asi(addr, value);
            break;
        case xfer_16:
            stha_asi(addr, value);
            break;
        case xfer_8:
            stba_asi(addr, value);
            break;
        default:
            printf(bad_param_fmt, addr_of("xferstore"), addr_of("gen_write"));
            break;
    }
    set_asi(saved);
}

// ---- The write-and-verify engine.

namespace {

// Writes `write` at base + offset with a transfer of one size, reads it back and compares the
// bits under `mask`; a difference is reported with `fmt` and gives 2. The 64-bit report shows
// the differing bits as its last number, the narrower reports the value written.
uint32_t sized_reg_init(unsigned xfer, const char* fmt, uint64_t base, uint64_t offset,
                        uint64_t space, uint64_t write, uint64_t expected, uint64_t mask) {
    const uint64_t addr = base + offset;
    const uint32_t asi_value = static_cast<uint32_t>(space);
    tavrik_gen_write(xfer, asi_value, addr, write);
    // Both sides are masked before the comparison, so the report shows masked values and a mask of
    // 0 always passes.
    const uint64_t seen = tavrik_gen_read(xfer, asi_value, addr) & mask;
    const uint64_t want = expected & mask;
    if (seen != want) {
        // With expected 0x6 and observed 0x4 the 64-bit report ends in 0x2, the bit that differs.
        const uint64_t last = xfer == xfer_64 ? (want ^ seen) : write;
        tavrik_Error_func_2s4n(fmt, "Cntl", addr, want, seen, last);
        return 2;
    }
    return 1;
}

}  // namespace

// The four sized entry points differ only in the transfer code and in the report format that suits
// the width.
uint32_t tavrik_gen_reg8_init(uint64_t base, uint64_t offset, uint64_t space, uint64_t write,
                              uint64_t expected, uint64_t mask) {
    return sized_reg_init(xfer_64, tavrik_reg64_err_fmt, base, offset, space, write, expected,
                          mask);
}

uint32_t tavrik_gen_reg4_init(uint64_t base, uint64_t offset, uint64_t space, uint32_t write,
                              uint32_t expected, uint32_t mask) {
    return sized_reg_init(xfer_32, reg32_err_fmt, base, offset, space, write, expected, mask);
}

uint32_t tavrik_gen_reg2_init(uint64_t base, uint64_t offset, uint64_t space, uint16_t write,
                              uint16_t expected, uint16_t mask) {
    return sized_reg_init(xfer_16, reg16_err_fmt, base, offset, space, write, expected, mask);
}

uint32_t tavrik_gen_reg1_init(uint64_t base, uint64_t offset, uint64_t space, uint8_t write,
                              uint8_t expected, uint8_t mask) {
    return sized_reg_init(xfer_8, reg8_err_fmt, base, offset, space, write, expected, mask);
}

// Stops at the first row whose address space is 0, so a table without that row would be read past
// its end. Every row is applied even after a failure, and rc stays 2 once it is set.
uint32_t tavrik_gen_base8_init(uint64_t base, const tavrik_reg8* t) {
    uint32_t rc = 1;
    for (; t->asi != 0; ++t) {
        rc = tavrik_gen_reg8_init(base, t->offset, t->asi, t->write, t->expected, t->mask) == 1 ? rc
                                                                                                : 2;
    }
    return rc;
}

// Follows the same end-row and result rules as the 64-bit walk, with 32-bit transfers.
uint32_t tavrik_gen_base4_init(uint64_t base, const tavrik_reg4* t) {
    uint32_t rc = 1;
    for (; t->asi != 0; ++t) {
        rc = tavrik_gen_reg4_init(base, t->offset, t->asi, t->write, t->expected, t->mask) == 1 ? rc
                                                                                                : 2;
    }
    return rc;
}

uint32_t tavrik_gen_base2_init(uint64_t base, const tavrik_reg2* t) {
    uint32_t rc = 1;
    for (; t->asi != 0; ++t) {
        rc = tavrik_gen_reg2_init(base, t->offset, t->asi, t->write, t->expected, t->mask) == 1 ? rc
                                                                                                : 2;
    }
    return rc;
}

// Byte transfers let a row test one configuration byte without writing its neighbours.
uint32_t tavrik_gen_base1_init(uint64_t base, const tavrik_reg1* t) {
    uint32_t rc = 1;
    for (; t->asi != 0; ++t) {
        rc = tavrik_gen_reg1_init(base, t->offset, t->asi, t->write, t->expected, t->mask) == 1 ? rc
                                                                                                : 2;
    }
    return rc;
}

// ---- PBM control bits and IOMMU entries.

uint64_t tavrik_fenced_read(uint64_t addr) {
    // The first barrier completes earlier stores before the register is read; the second keeps
    // later accesses from starting until the read is done.
    membar_sync();
    const uint64_t v = ldxa(addr, asi::phys_io);
    membar_sync();
    return v;
}

// The barrier after the store means that the write has completed when the function returns, so a
// caller may rely on its effect.
void tavrik_fenced_write(uint64_t addr, uint64_t value) {
    membar_sync();
    stxa(addr, asi::phys_io, value);
    membar_sync();
}

uint32_t tavrik_pbm_enable(uint32_t aid, uint32_t leaf, uint64_t offset, uint64_t bits) {
    return pbm_bits(aid, leaf, offset, bits, true, "tavrik_pbm_enable");
}

// Clears the bits given as ones in bits; it does not write bits as a value.
uint32_t tavrik_pbm_disable(uint32_t aid, uint32_t leaf, uint64_t offset, uint64_t bits) {
    return pbm_bits(aid, leaf, offset, bits, false, "tavrik_pbm_disable");
}

uint32_t tavrik_add_iommu_en(uint32_t aid, uint32_t leaf, uint64_t tag, uint64_t data,
                             uint32_t index) {
    return iommu_entry(aid, leaf, tag, data, index, "tavrik_add_iommu_en");
}

// Writes zero to both halves of the entry and verifies them, so 1 means that the entry reads back
// as zero.
uint32_t tavrik_clr_iommu_en(uint32_t aid, uint32_t leaf, uint32_t index) {
    return iommu_entry(aid, leaf, 0, 0, index, "tavrik_clr_iommu_en");
}

// ---- Buffers.

void tavrik_buf_32bfil(uint64_t buf, uint32_t value, uint32_t inc, int64_t size) {
    // The size is in bytes: value 1, inc 2 and size 16 store 1, 3, 5, 7. A size that is not a
    // multiple of four is rounded up to a whole word, and zero or less stores nothing.
    for (int64_t off = 0; off < size; off += 4) {
        stw(buf + static_cast<uint64_t>(off), value);
        value += inc;
    }
}

// An inc of 0 gives a constant fill, as the data-line walk uses it; the sum wraps at 64 bits.
void tavrik_buf_64bfil(uint64_t buf, uint64_t value, uint64_t inc, int64_t size) {
    for (int64_t off = 0; off < size; off += 8) {
        stx(buf + static_cast<uint64_t>(off), value);
        value += inc;
    }
}

void tavrik_buf_32bdump(uint64_t buf, int64_t size) {
    for (int64_t off = 0; off < size; off += 4) {
        const uint64_t a = buf + static_cast<uint64_t>(off);
        vprintf("\t %L=%X \n", a, lduw(a));
    }
}

// Uses vprintf, so the loads take place even if the lines are not shown.
void tavrik_buf_64bdump(uint64_t buf, int64_t size) {
    for (int64_t off = 0; off < size; off += 8) {
        const uint64_t a = buf + static_cast<uint64_t>(off);
        vprintf("\t %L=%L \n", a, ldx(a));
    }
}

namespace {

// One loop serves four comparisons: Wide selects eight-byte or four-byte steps, and Report selects
// between reporting every difference and returning silently at the first. An empty range compares
// equal.
template <bool Wide, bool Report>
uint32_t compare(uint64_t expected, uint64_t observed, int64_t size) {
    uint32_t rc = 1;
    const int64_t step = Wide ? 8 : 4;
    for (int64_t off = 0; off < size; off += step) {
        const uint64_t e = Wide ? ldx(expected + static_cast<uint64_t>(off))
                                : lduw(expected + static_cast<uint64_t>(off));
        const uint64_t a = observed + static_cast<uint64_t>(off);
        const uint64_t o = Wide ? ldx(a) : lduw(a);
        if (e != o) {
            rc = 2;
            if (!Report) {
                return rc;
            }
            tavrik_Error_func_2s3n(Wide ? cmp64_fmt : cmp32_fmt, data_miss, a, e, o);
        }
    }
    return rc;
}

}  // namespace

uint32_t tavrik_buf_32bcmp(uint64_t expected, uint64_t observed, int64_t size) {
    return compare<false, true>(expected, observed, size);
}

uint32_t tavrik_buf_64bcmp(uint64_t expected, uint64_t observed, int64_t size) {
    return compare<true, true>(expected, observed, size);
}

// The silent form, for polling: a difference may only mean that the data has not arrived yet.
uint32_t tavrik_buf_32bcmp_for_wait(uint64_t expected, uint64_t observed, int64_t size) {
    return compare<false, false>(expected, observed, size);
}

uint32_t tavrik_buf_64bcmp_for_wait(uint64_t expected, uint64_t observed, int64_t size) {
    return compare<true, false>(expected, observed, size);
}

// Compares once at the start, then waits and compares up to tavrik_cmp_retries more times,
// stopping at the first match. Each wait grows with the buffer size. A final mismatch returns 2
// without a report, so the caller has to print one.
uint32_t tavrik_buf_32bcmp_and_wait(uint64_t expected, uint64_t observed, int64_t size) {
    uint32_t rc = tavrik_buf_32bcmp_for_wait(expected, observed, size);
    for (uint32_t i = 0; rc != 1 && i < tavrik_cmp_retries; ++i) {
        tavrik_wait(size);
        rc = tavrik_buf_32bcmp_for_wait(expected, observed, size);
    }
    return rc;
}

uint32_t tavrik_buf_64bcmp_and_wait(uint64_t expected, uint64_t observed, int64_t size) {
    uint32_t rc = tavrik_buf_64bcmp_for_wait(expected, observed, size);
    for (uint32_t i = 0; rc != 1 && i < tavrik_cmp_retries; ++i) {
        tavrik_wait(size);
        rc = tavrik_buf_64bcmp_for_wait(expected, observed, size);
    }
    return rc;
}

// Counts loop turns, not time, so the delay depends on processor speed; zero or a negative count
// returns at once.
void tavrik_wait(int64_t n) {
    // The counter lives in memory so that the compiler keeps every turn of the loop.
    volatile int64_t turns = 0;
    while (turns < n) {
        turns = turns + 1;
    }
}

// ---- Error reports and dumps.

void TavrikError_func(const char* label, uint64_t address, uint64_t expected, uint64_t observed) {
    // The failure is both printed here and passed to Error_func, whose format also takes the
    // exclusive-or of the two values.
    tprintf("ERROR : %s \n Add %L exp %L obs %L\n", addr_of(label), address, expected, observed);
    Error_func(tavrik_reg64_err_fmt, addr_of(label), address, expected, observed,
               expected ^ observed);
}

void tavrik_Error_func_2s3n(const char* format, const char* label, uint64_t address,
                            uint64_t expected, uint64_t observed) {
    Error_func(format, addr_of(label), address, expected, observed);
}

// The format must take one string and then four numbers in this order; the meaning of the last one
// depends on the format.
void tavrik_Error_func_2s4n(const char* format, const char* label, uint64_t address,
                            uint64_t expected, uint64_t observed, uint64_t fourth) {
    Error_func(format, addr_of(label), address, expected, observed, fourth);
}

void print_tavrik_registers(uint32_t node, uint32_t agent) {
    const uint64_t base = get_scorveldev_config_space(node, agent);
    tprintf("\n");
    tprintf("Register Display :\n");
    tprintf("csrbaseadd = %L\n", base);
    // The loop ends at the marker offset, tested before any load, so the marker is not read as a
    // register.
    for (const tavrik_dump_entry* e = tavrik_scorvel_regs; e->offset != 0xffffffff; ++e) {
        tprintf(reg_line_fmt, addr_of(e->label), base + e->offset,
                ldxa(base + e->offset, asi::phys_io));
    }
    pbm_display(node, agent, leaf_a);
    pbm_display(node, agent, leaf_b);
}

// The second parameter is ignored. Both leaves' configuration lines come first, followed by the
// full register display.
void tavrikreg_fail_dump(uint32_t aid, uint32_t) {
    config_lines(aid, leaf_a);
    config_lines(aid, leaf_b);
    print_tavrik_registers((aid >> 5) & 0x1f, aid & 0x1f);
}

// The shorter dump: configuration registers only, without the interconnect and PBM registers. The
// data-line walk calls it before the first pattern and again on a miscompare, so the two can be
// set side by side.
void tavrikpcireg_fail_dump(uint32_t aid) {
    tprintf(pbma_title);
    config_lines(aid, leaf_a);
    tprintf(pbmb_title);
    config_lines(aid, leaf_b);
}

}  // namespace fw
