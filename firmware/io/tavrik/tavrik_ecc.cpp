// The controller's ECC correction test. For every data bit of a 128-bit ECC word the processor
// block-stores, with error-enable bit 13 set (check bits sent as 0), a block that holds just that
// bit through the leaf's PIO window; the leaf takes it back into memory by DMA. The controller
// must correct the bit (memory receives zeros), log that bit's syndrome in its CE AFSR and raise
// its corrected-error interrupt (INO 0x31), which the test takes with its own handler.
//
// A 64-byte block carries four ECC words; the set bit goes into the first one: doubleword 0 holds
// data bits 127:64, doubleword 1 bits 63:0.
#include "board/mapping.h"
#include "board/memory.h"
#include "cpu/features.h"
#include "cpu/fpu.h"
#include "errors/syndrome.h"
#include "hw/hw.h"
#include "io/tavrik/tavrik.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

using tavrik_xfer::block_align;
using tavrik_xfer::dst64;
using tavrik_xfer::dvma_window;
using tavrik_xfer::loopback_close;
using tavrik_xfer::low_word;
using tavrik_xfer::test_memory;
using tavrik_xfer::test_memory_share;

// ECC control: checking, the uncorrectable- and the corrected-error interrupt; without the
// last when corrected errors are ignored.
constexpr uint64_t ecc_armed = 0xe000000000000000;
constexpr uint64_t ecc_ce_ignored = 0xc000000000000000;
// The error and interrupt controls as each chip is armed.
constexpr uint64_t morrin_errors_armed = 0x78000000000fc3f7;
constexpr uint64_t tavrik_errors_armed = 0x7c00000000003ff7;
constexpr uint64_t ue_afsr = tavrik_reg::ue_afsr;
constexpr uint64_t ce_afsr = tavrik_reg::ce_afsr;
constexpr uint64_t ce_afar = 0x410048;
constexpr uint64_t afsr_errors = 0xf800000000000000;
constexpr uint64_t afsr_syndrome = 0x1ff;
// The register base of a controller from one of its leaves' register addresses.
constexpr uint64_t regbase_of = 0xfffff800000;

// The corrected-error interrupt of a leaf.
constexpr uint64_t ce_map = 0x1188;
constexpr uint64_t ce_clear = 0x1588;
constexpr uint64_t ce_state = 0xa808;
constexpr uint32_t ce_shift = 34;
constexpr uint32_t ce_ino = 0x31;
constexpr uint64_t map_valid = uint64_t{1} << 31;
constexpr unsigned map_iid_shift = 26;
constexpr unsigned map_node_shift = 21;
constexpr uint64_t clear_offset = 0x400;

// Error-enable bit 13: block stores send check bits 0.
constexpr uint64_t force_check_bits = 0x2000;

constexpr uint32_t idle_turns = 100;
constexpr int64_t block = 0x40;

uint64_t rd(uint64_t a) { return tavrik_fenced_read(a); }
void wr(uint64_t a, uint64_t v) { tavrik_fenced_write(a, v); }

uint64_t errors_armed() {
    return ioc_is_an_morrin != 0 ? morrin_errors_armed : tavrik_errors_armed;
}

void idle(uint32_t turns) {
    for (uint32_t i = 0; i < turns; ++i) {
        membar_sync();
    }
}

void interrupts_on(bool on) {
    const uint64_t ps = rdpr(pr::pstate);
    wrpr(pr::pstate, on ? ps | pstate::ie : ps & ~pstate::ie);
}

uint64_t error_enable() {
    membar_sync();
    const uint64_t v = ldxa(0, asi::error_enable);
    membar_sync();
    return v;
}

void set_error_enable(uint64_t v) {
    membar_sync();
    stxa(0, asi::error_enable, v);
    membar_sync();
}

void force_check(bool on) {
    const uint64_t v = error_enable();
    set_error_enable(on ? v | force_check_bits : v & ~force_check_bits);
}

// A register written and read back: 2 after the report when it does not hold the value.
uint32_t written(uint64_t addr, uint64_t value, const char* label) {
    wr(addr, value);
    const uint64_t back = rd(addr);
    if (back != value) {
        TavrikError_func(label, addr, value, back);
        return 2;
    }
    return 1;
}

// An AFSR's error bits cleared by writing ones; they must read 0.
uint32_t afsr_cleared(uint64_t addr, const char* label) {
    wr(addr, afsr_errors);
    const uint64_t back = rd(addr);
    if ((back & afsr_errors) != 0) {
        TavrikError_func(label, addr, back & ~afsr_errors, back);
        return 2;
    }
    return 1;
}

uint32_t worst(uint32_t rc, uint32_t step) { return step == 1 ? rc : 2; }

}  // namespace

uint32_t init_ecc(uint32_t aid, uint64_t ecc_control) {
    const uint64_t b = tavrik_regbase(aid);
    if (written(b + tavrik_reg::ecc_control, ecc_control, "TAVRIK ECC Control") != 1) {
        return 2;
    }
    uint32_t rc = afsr_cleared(b + ue_afsr, "TAVRIK UE AFSR");
    rc = worst(rc, afsr_cleared(b + ce_afsr, "TAVRIK CE AFSR"));
    rc = worst(rc, written(b + tavrik_reg::error_control, errors_armed(), "TAVRIK Error Cntl"));
    rc = worst(rc, written(b + tavrik_reg::interrupt_control, errors_armed(), "TAVRIK IntrCntl"));
    set_error_enable(error_enable() & ~force_check_bits);
    const uint64_t back = error_enable();
    if ((back & force_check_bits) != 0) {
        TavrikError_func("Ostrel ECache Error Enable", 0, back & ~force_check_bits, back);
        rc = 2;
    }
    return rc;
}

uint32_t tavrik_eccerr_init(uint64_t base) {
    uint32_t rc = written(base + tavrik_reg::error_control, 0, "TAVRIK Error Cntl");
    rc = worst(rc, written(base + tavrik_reg::interrupt_control, 0, "TAVRIK IntrCntl"));
    const uint64_t log = base + tavrik_reg::error_log;
    wr(log, rd(log));
    const uint64_t left = rd(log);
    if (left != 0) {
        TavrikError_func("TAVRIK Error Log", log, 0, left);
        rc = 2;
    }
    rc = worst(rc, written(base + tavrik_reg::ecc_control, 0, "TAVRIK ECC Cntl"));
    rc = worst(rc, afsr_cleared(base + ue_afsr, "TAVRIK UE AFSR"));
    rc = worst(rc, afsr_cleared(base + ce_afsr, "TAVRIK CE AFSR"));
    rc = worst(rc, written(base + tavrik_reg::ecc_control, ecc_armed, "TAVRIK ECC Cntl"));
    rc = worst(rc, written(base + tavrik_reg::error_control, errors_armed(), "TAVRIK Error Cntl"));
    rc =
        worst(rc, written(base + tavrik_reg::interrupt_control, errors_armed(), "TAVRIK IntrCntl"));
    return rc;
}

// Runs at trap level 1 when the corrected-error interrupt arrives: keeps the CE AFSR and AFAR in
// the processor's scratch words 0 and 1, clears the error, and leaves the interrupt idle with
// its map register invalid (which tells verif_int it arrived).
uint64_t tavrik_ce_ecc_handler(uint64_t, uint64_t map) {
    force_check(false);
    const uint64_t base = map & regbase_of;
    my_bss().xir_scratch[1] = rd(base + ce_afar);
    my_bss().xir_scratch[0] = rd(base + ce_afsr);
    wr(base + ce_afsr, afsr_errors);
    wr(map, rd(map) & ~map_valid);
    wr(map + clear_offset, 0);
    membar_sync();
    return 1;
}

uint32_t tavrikecc_dmalp_blkwr(uint32_t aid, uint32_t leaf, uint64_t pattern, uint32_t pass,
                               uint32_t form, uint64_t m) {
    if (!tavrik_leaf_ok(leaf) || pass > 1) {
        return 2;
    }
    fpu_enable();
    tavrik_wait(128);
    const uint64_t s = m & block_align;
    const uint64_t d = (m + 0x800) & block_align;
    const uint64_t window =
        get_tavrik_devpair_space((aid >> 5) & 0x1f, aid & 0x1f, tavrik_leaf_number(leaf));
    const uint64_t p = (window + (d & low_word)) | dvma_window;
    tavrik_map_pio(p);
    tavrik_buf_64bfil(d, dst64, 0, block);
    tavrik_buf_64bfil(s, 0, 0, block);
    stxa(s + 8 * pass, asi::phys_cached, pattern);
    tavrik_add_iommu_en(aid, leaf, tavrik_iommu_tag(d | dvma_window), tavrik_iommu_data(d), 0);
    tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);

    // A Morrin closes the loop inside the chip; the external form would open the route first.
    const uint64_t base = tavrik_regbase(aid);
    uint64_t loopback = 0;
    uint64_t loopback_kept = 0;
    if (ioc_is_an_morrin != 0) {
        if (form == 0) {
            wr(base + tavrik_reg::morrin_loopback_route, 0);
        }
        loopback = tavrik_loopback_reg(aid, leaf);
        loopback_kept = rd(loopback);
        wr(loopback, loopback_kept | loopback_close);
    }

    for (uint32_t b = 0; b < 4; ++b) {
        tavrik_gen_read(xfer_blk_f0 + b, asi::block_primary, s + 0x40 * b);
    }
    force_check(true);
    tavrik_gen_write(xfer_blk_f0, asi::block_commit, p, 0);
    force_check(false);
    tavrik_wait(block);
    tavrik_wait(0x100);
    membar_sync();
    membar_sync();

    // The controller corrected the bit: the destination holds the source's zeros.
    tavrik_buf_64bfil(s, 0, 0, block);
    uint32_t rc = tavrik_buf_64bcmp_and_wait(s, d, block);
    if (rc == 2) {
        rc = tavrik_buf_64bcmp(s, d, block);
    }
    tavrik_clr_iommu_en(aid, leaf, 0);
    tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    tavrik_unmap_pio(p);
    if (ioc_is_an_morrin != 0) {
        wr(base + tavrik_reg::morrin_loopback_route, form);
        wr(loopback, loopback_kept);
    }
    return rc;
}

uint32_t test_tavrik_leaf_ecc(uint32_t aid, uint32_t leaf, uint32_t kind, uint32_t chip) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    if (kind != ecc_kind_corrected) {
        printf("\tERROR: Bad Parameter '%s' to '%s'\n", addr_of("kind"),
               addr_of("test_tavrik_leaf_ecc"));
        return 2;
    }
    const uint64_t m = get_mem(test_memory, test_memory_share);
    if (m == no_memory) {
        vprintf(mem_err_txt[0]);
        return 2;
    }
    const uint64_t b = tavrik_regbase(aid);
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    const uint64_t map = pbm + ce_map;
    const uint64_t clear = pbm + ce_clear;
    const uint64_t state = pbm + ce_state;
    uint32_t rc = 1;
    rc = worst(rc, tavrik_pbm_enable(aid, leaf, tavrik_reg::stc_control, tavrik_reg::stc_diag));
    // The interrupt goes to the processor running the test: the map register still names the
    // processor that last set the leaf's interrupts up, which may be another one.
    wr(map, uint64_t{get_iid() & 0x1f} << map_iid_shift | uint64_t{(get_aid() >> 5) & 0x1f}
                                                              << map_node_shift);
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t n = 0; n < 64; ++n) {
            rc = worst(rc, init_ecc(aid, ecc_armed));
            interrupts_on(false);
            reset_interrupt();
            setup_interrupt(expect_any_device_intr,
                            reinterpret_cast<uint64_t>(&tavrik_ce_ecc_handler), map);
            rc = worst(rc, init_int(map, state, ce_shift));
            // The interrupt is taken during the idle loops around the transfer.
            interrupts_on(true);
            wrpr(pr::pil, 0);
            idle(idle_turns);
            rc = worst(rc, tavrikecc_dmalp_blkwr(aid, leaf, uint64_t{1} << n, pass, chip, m));
            idle(idle_turns);
            force_check(false);

            const uint32_t index = pass == 0 ? n + 64 : n;
            const uint64_t observed = rd(b + ce_afsr) & afsr_syndrome;
            const uint64_t expected = lookup_syndrome(index);
            if (observed != expected) {
                Error_func("InCorrect Syndrome Value for bit  %L EXP %L OBS %L\n", uint64_t{index},
                           expected, observed);
                tprintf("Intr. Diag Reg Add %L Val %L\n", state, rd(state));
                rc = 2;
            }
            force_check(false);
            rc = worst(rc, tavrik_eccerr_init(b));
            if (rc == 2) {
                tprintf("verif_ecc:rc == FAIL\n");
            }
            rc = worst(rc, verif_int("ECC Err Int", map, clear, ce_shift, ce_ino));
            if (rc == 2) {
                tprintf("verif_int(CE):rc == FAIL\n");
            }
            idle(idle_turns);
        }
    }
    rc = worst(rc, init_ecc(aid, ignore_corrected_errors() != 0 ? ecc_ce_ignored : ecc_armed));
    rc = worst(rc, disable_int(map));
    rc = worst(rc, tavrik_pbm_disable(aid, leaf, tavrik_reg::stc_control, tavrik_reg::stc_diag));
    interrupts_on(true);
    return rc;
}

uint32_t test_tavrik_ecc(uint16_t aid) {
    if (tavrik_test_for_morrin(aid) != 1) {
        return 2;
    }
    tprintf("'PBM-A' ECC CE test \n");
    uint32_t rc =
        test_tavrik_leaf_ecc(aid, 'A', ecc_kind_corrected, static_cast<uint32_t>(ioc_is_an_morrin));
    tprintf("'PBM-B' ECC CE test \n");
    rc = worst(rc, test_tavrik_leaf_ecc(aid, 'B', ecc_kind_corrected,
                                        static_cast<uint32_t>(ioc_is_an_morrin)));
    return rc;
}

}  // namespace fw
