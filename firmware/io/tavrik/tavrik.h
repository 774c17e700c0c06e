// The PCI I/O controller (Tavrik, or its later variant Morrin) and its two PCI bus modules
// (PBM, leaf A and leaf B): identification, the bring-up subtest, the helpers every controller
// test shares (sized accesses, the table-driven write-and-verify engine, PBM control bits,
// IOMMU TLB entries, buffers, bounded waits, error reports, register dumps) and the DMA
// loopback and merge-buffer subtests.
//
// Subtests take the testee agent id (bits 9:5 node, 4:0 the controller's agent number) and
// return 1 (pass) or 2 (fail). Routines that take a leaf take 'A' or 'B' and return 2 at once,
// touching nothing, for any other character.
#pragma once

#include <cstdint>

namespace fw {

// ---- Chip identity, one value for the whole image, rewritten by every identification.
extern int32_t ioc_is_an_morrin;  // 1: a Morrin; 0: a Tavrik
extern int32_t ioc_morrin_rev;    // Morrin: bits 3:0 of the device-id register
void reset_ioc_identity();

// The vendor id the controller's PCI configuration header reports.
inline constexpr uint16_t BOARD_PCI_VENDOR_ID = 0x1a57;

namespace tavrik_reg {
// Address spaces.
inline constexpr uint64_t asi_regs = 0x15;
inline constexpr uint64_t asi_config = 0x1d;
// Interconnect side, from the controller register base.
inline constexpr uint64_t device_id = 0x000000;
inline constexpr uint64_t csr = 0x410000;
inline constexpr uint64_t error_control = 0x410008;
inline constexpr uint64_t interrupt_control = 0x410010;
inline constexpr uint64_t error_log = 0x410018;
inline constexpr uint64_t ecc_control = 0x410020;
inline constexpr uint64_t ue_afsr = 0x410030;
inline constexpr uint64_t ce_afsr = 0x410040;
inline constexpr uint64_t morrin_loopback_route = 0x410060;
inline constexpr uint64_t morrin_interrupt_status = 0x410070;
inline constexpr uint64_t morrin_pending_errors = 0x410090;
inline constexpr uint64_t pbm_a = 0x600000;
inline constexpr uint64_t pbm_b = 0x700000;
// PBM registers, from a PBM base.
inline constexpr uint64_t iommu_control = 0x200;
inline constexpr uint64_t iommu_tsb_base = 0x208;
inline constexpr uint64_t dma_write_sync = 0x1a08;
inline constexpr uint64_t pci_csr = 0x2000;
inline constexpr uint64_t pci_afsr = 0x2010;
inline constexpr uint64_t pci_afar = 0x2018;
inline constexpr uint64_t pci_diag = 0x2020;
inline constexpr uint64_t pci_energy_star = 0x2028;
inline constexpr uint64_t loopback_rev01 = 0x2038;
inline constexpr uint64_t loopback_rev2 = 0x2308;
inline constexpr uint64_t stc_control = 0x2800;
inline constexpr uint64_t tlb_tag = 0xa580;
inline constexpr uint64_t tlb_data = 0xa600;
inline constexpr uint32_t tlb_entries = 16;
// Bits of the PBM control registers the tests set and clear.
inline constexpr uint64_t iommu_enable = 1;
inline constexpr uint64_t iommu_diag = 2;
inline constexpr uint64_t stc_diag = 2;
// Configuration header.
inline constexpr uint64_t cfg_vendor = 0x00;
inline constexpr uint64_t cfg_device = 0x02;
inline constexpr uint64_t cfg_command = 0x04;
inline constexpr uint64_t cfg_status = 0x06;
}  // namespace tavrik_reg

// ---- Register-initialisation tables: one entry per register, ended by an entry whose
// address space is 0.
struct tavrik_reg8 {
    uint64_t offset;
    uint64_t asi;
    uint64_t write;
    uint64_t expected;
    uint64_t mask;
};
struct tavrik_reg4 {
    uint64_t offset;
    uint64_t asi;
    uint32_t write;
    uint32_t expected;
    uint32_t mask;
};
struct tavrik_reg2 {
    uint64_t offset;
    uint64_t asi;
    uint16_t write;
    uint16_t expected;
    uint16_t mask;
};
struct tavrik_reg1 {
    uint64_t offset;
    uint64_t asi;
    uint8_t write;
    uint8_t expected;
    uint8_t mask;
};

extern const tavrik_reg8 tavrik_pbmcsrbase_init[];
extern const tavrik_reg8 tavrik_morrin_pbmcsrbase_init[];
extern const tavrik_reg8 tavrik_morrin_pbmcsrbase_init_rev1[];
extern const tavrik_reg2 tavrik_pcicfgbase2_init[];
extern const tavrik_reg2 tavrik_morrin_pcicfgbase2_init[];
extern const tavrik_reg1 tavrik_pcicfgbase1_init[];
extern const tavrik_reg1 tavrik_morrin_pcicfgbase1_init[];
extern const tavrik_reg8 tavrik_iommubase_init[];
extern const tavrik_reg8 tavrik_stcbase_init[];

// Interrupt map and clear tables, ended by an entry whose register offset is 0.
struct tavrik_int_entry {
    uint16_t offset;
    const char* label;
    uint8_t ino;
    uint16_t state_offset;  // clear tables: 0xa800 or 0xa808; 0 in map tables
    uint8_t state_shift;
};
extern const tavrik_int_entry int_map[];
extern const tavrik_int_entry int_clr[];
extern const tavrik_int_entry morrin_int_map[];
extern const tavrik_int_entry morrin_int_clr[];

// Interconnect-side registers in the order the register dump prints them, ended by offset
// 0xffffffff.
struct tavrik_dump_entry {
    uint64_t offset;
    const char* label;
};
extern const tavrik_dump_entry tavrik_scorvel_regs[];

// ---- Bring-up.
uint32_t tavrik_test_for_morrin(uint32_t aid);
uint32_t probe_tavrik_registers(uint64_t base);
uint32_t verify_tavrik_agentid(uint32_t aid);
uint32_t tavrik_scorvel_init(uint32_t aid);
uint32_t tavrik_pbm_init(uint32_t aid, uint32_t leaf);
uint32_t tavrik_pci_reset(uint32_t aid, uint32_t leaf);
uint32_t tavrik_iommu_init(uint32_t aid, uint32_t leaf);
uint32_t tavrik_stc_init(uint32_t aid, uint32_t leaf);
uint32_t tavrik_mondo_init(uint32_t aid, uint32_t leaf);
uint32_t tavrik_ram_init(uint32_t aid, uint32_t leaf);
// "PCI IOC Register Initialization".
uint32_t tavrik_init(uint16_t aid);

// ---- Shared helpers.
// The controller register base and a leaf's PBM base (0 for a leaf other than 'A'/'B').
uint64_t tavrik_regbase(uint32_t aid);
uint64_t tavrik_pbmbase(uint32_t aid, uint32_t leaf);
// The leaf number the address-space services take: 1 for leaf A, 0 for leaf B.
uint32_t tavrik_leaf_number(uint32_t leaf);
bool tavrik_leaf_ok(uint32_t leaf);

// Transfer codes of the sized accesses.
inline constexpr uint32_t xfer_blk_f0 = 1;
inline constexpr uint32_t xfer_blk_f16 = 2;
inline constexpr uint32_t xfer_blk_f32 = 3;
inline constexpr uint32_t xfer_blk_f48 = 4;
inline constexpr uint32_t xfer_64 = 7;
inline constexpr uint32_t xfer_32 = 9;
inline constexpr uint32_t xfer_16 = 10;
inline constexpr uint32_t xfer_8 = 11;
inline constexpr uint64_t xfer_no_value = 0xabadc0de;
uint64_t tavrik_gen_read(uint32_t xfer, uint32_t asi, uint64_t addr);
void tavrik_gen_write(uint32_t xfer, uint32_t asi, uint64_t addr, uint64_t value);

uint32_t tavrik_gen_reg8_init(uint64_t base, uint64_t offset, uint64_t asi, uint64_t write,
                              uint64_t expected, uint64_t mask);
uint32_t tavrik_gen_reg4_init(uint64_t base, uint64_t offset, uint64_t asi, uint32_t write,
                              uint32_t expected, uint32_t mask);
uint32_t tavrik_gen_reg2_init(uint64_t base, uint64_t offset, uint64_t asi, uint16_t write,
                              uint16_t expected, uint16_t mask);
uint32_t tavrik_gen_reg1_init(uint64_t base, uint64_t offset, uint64_t asi, uint8_t write,
                              uint8_t expected, uint8_t mask);
uint32_t tavrik_gen_base8_init(uint64_t base, const tavrik_reg8* table);
uint32_t tavrik_gen_base4_init(uint64_t base, const tavrik_reg4* table);
uint32_t tavrik_gen_base2_init(uint64_t base, const tavrik_reg2* table);
uint32_t tavrik_gen_base1_init(uint64_t base, const tavrik_reg1* table);

// A controller register in address space 0x15, with membar_sync before and after.
uint64_t tavrik_fenced_read(uint64_t addr);
void tavrik_fenced_write(uint64_t addr, uint64_t value);

uint32_t tavrik_pbm_enable(uint32_t aid, uint32_t leaf, uint64_t offset, uint64_t bits);
uint32_t tavrik_pbm_disable(uint32_t aid, uint32_t leaf, uint64_t offset, uint64_t bits);

// TLB entries for the DVMA page of `dvma` mapped to the physical page of `pa`.
constexpr uint64_t tavrik_iommu_tag(uint64_t dvma) { return 0x200000 | ((dvma >> 13) & 0x7ffff); }
constexpr uint64_t tavrik_iommu_data(uint64_t pa) {
    return 0x140000000 | ((pa >> 13) & 0x3fffffff);
}
uint32_t tavrik_add_iommu_en(uint32_t aid, uint32_t leaf, uint64_t tag, uint64_t data,
                             uint32_t index);
uint32_t tavrik_clr_iommu_en(uint32_t aid, uint32_t leaf, uint32_t index);

void tavrik_buf_32bfil(uint64_t buf, uint32_t value, uint32_t inc, int64_t size);
void tavrik_buf_64bfil(uint64_t buf, uint64_t value, uint64_t inc, int64_t size);
void tavrik_buf_32bdump(uint64_t buf, int64_t size);
void tavrik_buf_64bdump(uint64_t buf, int64_t size);
uint32_t tavrik_buf_32bcmp(uint64_t expected, uint64_t observed, int64_t size);
uint32_t tavrik_buf_64bcmp(uint64_t expected, uint64_t observed, int64_t size);
uint32_t tavrik_buf_32bcmp_for_wait(uint64_t expected, uint64_t observed, int64_t size);
uint32_t tavrik_buf_64bcmp_for_wait(uint64_t expected, uint64_t observed, int64_t size);
// Silent comparison, repeated after tavrik_wait(size) up to 17 more times while it fails.
inline constexpr uint32_t tavrik_cmp_retries = 17;
uint32_t tavrik_buf_32bcmp_and_wait(uint64_t expected, uint64_t observed, int64_t size);
uint32_t tavrik_buf_64bcmp_and_wait(uint64_t expected, uint64_t observed, int64_t size);
// A busy loop of n iterations.
void tavrik_wait(int64_t n);

void TavrikError_func(const char* label, uint64_t address, uint64_t expected, uint64_t observed);
void tavrik_Error_func_2s3n(const char* format, const char* label, uint64_t address,
                            uint64_t expected, uint64_t observed);
void tavrik_Error_func_2s4n(const char* format, const char* label, uint64_t address,
                            uint64_t expected, uint64_t observed, uint64_t fourth);

void print_tavrik_registers(uint32_t node, uint32_t agent);
void tavrikreg_fail_dump(uint32_t aid, uint32_t leaf);
void tavrikpcireg_fail_dump(uint32_t aid);

// Report formats the controller tests share.
extern const char tavrik_reg64_err_fmt[];
extern const char tavrik_miscompare_fmt[];

// ---- DMA loopback and merge buffer. `form` 1: the loop closes inside the chip (internal),
// 0: the transaction goes out on the PCI bus (external).

// What the transfer tests (DMA loopback, merge buffer, IOMMU, ECC) share: the test memory they
// take from get_mem (size and share), the leaf's DVMA window their PIO and DVMA addresses fall
// in, the 64-byte block alignment, the fill a destination holds before the transfer, and the
// Morrin's loopback controls (bit 19 of a leaf's loopback register closes the loop inside the
// chip; the route register holds 3 after the bring-up).
namespace tavrik_xfer {
inline constexpr uint64_t test_memory = 0x1000000;
inline constexpr uint32_t test_memory_share = 4;
inline constexpr uint64_t dvma_window = 0xff800000;
inline constexpr uint64_t low_word = 0xffffffff;
inline constexpr uint64_t block_align = ~uint64_t{0x3f};
inline constexpr uint64_t dst64 = 0xdeaddeaddeaddead;
inline constexpr uint64_t loopback_close = 0x80000;
inline constexpr uint64_t route_internal = 3;
}  // namespace tavrik_xfer

// The Morrin's loopback control register of leaf `leaf`: its offset depends on the revision
// (ioc_morrin_rev).
uint64_t tavrik_loopback_reg(uint32_t aid, uint32_t leaf);

uint32_t tavrik_dmalp_32wr(uint32_t aid, uint32_t leaf, uint32_t form);
uint32_t tavrik_dmalp_32rd(uint32_t aid, uint32_t leaf, uint32_t form);
uint32_t tavrik_dmalp_64wr(uint32_t aid, uint32_t leaf, uint32_t form);
uint32_t tavrik_dmalp_64rd(uint32_t aid, uint32_t leaf, uint32_t form);
uint32_t tavrik_dmalp_blkwr(uint32_t aid, uint32_t leaf, uint32_t form);
uint32_t tavrik_dmalp_blkrd(uint32_t aid, uint32_t leaf, uint32_t form);
uint32_t tavrik_merg_wr(uint32_t aid, uint32_t leaf, uint32_t xfer, uint32_t form);
uint32_t tavrik_merg_blkwr(uint32_t aid, uint32_t leaf, uint32_t form);
// Waits until the leaf has written every earlier DMA write to memory (at most 0x2000 polls of
// the first word of the 64-byte sync buffer `sync`).
inline constexpr uint32_t tavrik_sync_polls = 0x2000;
uint32_t tavrik_verify_consistentDMA_flush_sync(uint32_t aid, uint32_t leaf, uint64_t sync);

// The processor's own data-TLB mapping of PIO address `p` for the block transfers (valid,
// locked, writable, non-cacheable, side effect; virtual = physical), and its removal.
void tavrik_map_pio(uint64_t p);
void tavrik_unmap_pio(uint64_t p);

uint32_t tavrik_dmalptst_external(uint16_t aid);
uint32_t tavrik_dmalptst_internal(uint16_t aid);
uint32_t tavrik_blkdmalptst_external(uint16_t aid);
uint32_t tavrik_blkdmalptst_internal(uint16_t aid);
uint32_t tavrik_mergtst_external(uint16_t aid);
uint32_t tavrik_mergtst_internal(uint16_t aid);

// ---- IOMMU TLB compare and flush, streaming cache. Leaves are 'A' and 'B'; `description`
// points at the tests' mapping record (physical base, page size, context, flags).
uint32_t init_iommu(uint32_t aid, uint32_t leaf, const void* description, uint32_t op, uint32_t r,
                    uint32_t synthetic);
uint64_t tavrik_tlb_probe(uint32_t aid, uint32_t leaf, uint64_t va);
uint32_t tavrik_verif_iommu(uint32_t aid, uint32_t leaf, const void* description, uint32_t type,
                            uint32_t r, uint32_t target, uint32_t synthetic);
uint32_t iommu_cmp_test(uint32_t aid, uint32_t leaf);
uint32_t iommu_flsh_test(uint32_t aid, uint32_t leaf);
uint32_t tavrik_scache_init(uint32_t aid, uint32_t leaf);
uint32_t tavrik_sbuffer_flush(uint32_t aid, uint32_t leaf);
uint32_t tavrik_entry_flushing(uint32_t aid, uint32_t leaf);
uint32_t tavrik_verify_stcache_flush_sync(uint32_t aid, uint32_t leaf, uint64_t block);
uint32_t tavrik_iommu_compare_test(uint16_t aid);
uint32_t tavrik_iommu_flush_test(uint16_t aid);
uint32_t test_tavrik_stcache(uint16_t aid);

// ---- Interrupts: every interrupt of each leaf raised through its clear register and taken as
// a mondo by the running processor; on a Morrin the parity errors injected in its registers.
uint64_t tavrik_mondo_handler(uint64_t word, uint64_t map);
uint32_t init_int(uint64_t map, uint64_t state, uint32_t shift);
uint32_t enable_int(uint64_t map);
uint32_t disable_int(uint64_t map);
uint32_t verif_int(const char* label, uint64_t map, uint64_t clear, uint32_t shift, uint32_t ino);
uint32_t mondo_gen_int(const char* label, uint64_t map, uint64_t clear, uint64_t state,
                       uint32_t ino, uint32_t shift);
uint32_t mondo_gen_int_tst(uint32_t aid, uint32_t leaf);
uint32_t morrin_inject_parity_err_gen_int(uint64_t bit, uint64_t trg, uint64_t base, uint64_t sts,
                                          uint64_t pbm, uint64_t* status);
uint32_t morrin_inject_parity_err(uint64_t ctl, uint64_t sts, uint64_t mask, uint64_t enable,
                                  uint64_t trg, uint64_t base, uint64_t pbm);
uint32_t morrin_gen_int_parity(uint32_t aid);
uint32_t test_tavrik_interrupts(uint16_t aid);

// ---- ECC correction of blocks from the interconnect: for each of the 128 data bits of an ECC
// word a block sent with check bits that miss that one set bit must come back into memory
// corrected, with the bit's syndrome logged and the corrected-error interrupt (INO 0x31) taken.
// `kind` 2 is the corrected-error test; `chip` is ioc_is_an_morrin.
inline constexpr uint32_t ecc_kind_corrected = 2;
uint32_t init_ecc(uint32_t aid, uint64_t ecc_control);
uint32_t tavrik_eccerr_init(uint64_t base);
uint64_t tavrik_ce_ecc_handler(uint64_t word, uint64_t map);
uint32_t tavrikecc_dmalp_blkwr(uint32_t aid, uint32_t leaf, uint64_t pattern, uint32_t pass,
                               uint32_t form, uint64_t m);
uint32_t test_tavrik_leaf_ecc(uint32_t aid, uint32_t leaf, uint32_t kind, uint32_t chip);
uint32_t test_tavrik_ecc(uint16_t aid);

}  // namespace fw
