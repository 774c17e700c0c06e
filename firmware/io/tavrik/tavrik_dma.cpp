// DMA loopback and merge-buffer tests: the processor stores to (or loads from) the leaf's own
// DVMA window in PCI memory space; the leaf claims the transaction, translates it through TLB
// entry 0 of its IOMMU and moves the data to (or from) memory, where the buffers are compared.
#include <cstddef>

#include "board/mapping.h"
#include "board/memory.h"
#include "cpu/fpu.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "io/tavrik/tavrik.h"
#include "testfw/catalogue.h"
#include "testfw/printf.h"

namespace fw {

namespace {

using tavrik_xfer::block_align;
using tavrik_xfer::dst64;
using tavrik_xfer::dvma_window;
using tavrik_xfer::loopback_close;
using tavrik_xfer::low_word;
using tavrik_xfer::route_internal;
using tavrik_xfer::test_memory;
using tavrik_xfer::test_memory_share;

// One 64-byte block, which makes 16 transfers in the 32-bit routines and 8 in the 64-bit ones.
constexpr int64_t xfer_bytes = 0x40;
constexpr int64_t block_bytes = 0x100;
constexpr int64_t merge_bytes = 0x400;
constexpr uint32_t settle_loops = 256;

// Patterns.
constexpr uint32_t src32 = 0x00010203;
// Added for each word, so every source byte holds its own offset: 0x00010203, 0x04050607 and so
// on. Over block_bytes the last word is 0xfcfdfeff, so no sum carries into a neighbouring byte and
// a misplaced word can be read off the dump.
constexpr uint32_t src32_inc = 0x04040404;
constexpr uint64_t src64 = 0x0001020304050607;
constexpr uint64_t src64_write_inc = 0x0404040404040404;
constexpr uint64_t src64_read_inc = 0x0808080808080808;
// Filled with an increment of 0, so the destination starts out different from the source and a
// transfer that never arrives fails the comparison.
constexpr uint32_t dst32 = 0xdeaddead;
constexpr uint64_t merge_background = 0x0000000007060504;
constexpr uint64_t merge_background_inc = 0x0808080808080808;
constexpr uint64_t merge_value = 0x6969696969696969;
constexpr uint64_t merge_block = 0x0011223344556677;
constexpr uint64_t merge_block_inc = 0x8888888888888888;

// The processor's temporary data-TLB mapping of the PIO window for the block transfers: valid,
// locked, writable, global, non-cacheable, side effect.
constexpr uint64_t mmu_tag_access = 0x30;
constexpr uint64_t pio_tte_bits = 0xe00000000000004b;
constexpr uint64_t pio_tte_pa = 0x7fffffffe000;
// Drops the low 13 bits, the offset within an 8 KB page.
constexpr uint64_t page_mask = ~uint64_t{0x1fff};

constexpr uint32_t platform_caged = 3;

// The bus address the leaf sees for memory address x. It keeps the same low_word bits as pio_of,
// so a processor access at pio_of(x) arrives as dvma_of(x), and the entry made by map_page turns
// that back into x.
uint64_t dvma_of(uint64_t x) { return dvma_window | (x & low_word); }

// What one transfer routine works with: test memory, the leaf's PIO window, and the Morrin
// loopback control value it restores.
struct loop {
    uint32_t aid;
    uint32_t leaf;
    uint32_t form;
    uint64_t m = no_memory;
    uint64_t window = 0;
    uint64_t loopback_reg = 0;
    uint64_t loopback_kept = 0;

    // Has to succeed before anything else is used, since pio_of needs window and the routines take
    // their buffers from m. When it returns false nothing has been changed in the hardware.
    bool begin() {
        m = get_mem(test_memory, test_memory_share);
        if (m == no_memory) {
            vprintf(mem_err_txt[0]);
            return false;
        }
        window = get_tavrik_devpair_space((aid >> 5) & 0x1f, aid & 0x1f, tavrik_leaf_number(leaf));
        return true;
    }
    uint64_t pio_of(uint64_t x) const { return (window + (x & low_word)) | dvma_window; }

    // Closes the loop on a Morrin: the external form lets the transaction out onto the bus.
    void setup() {
        if (ioc_is_an_morrin == 0) {
            return;
        }
        const uint64_t base = tavrik_regbase(aid);
        // Form 0 clears the route register. Form 1 leaves it alone and so counts on it still
        // holding route_internal, the value restore always writes back.
        if (form == 0) {
            stxa(base + tavrik_reg::morrin_loopback_route, asi::phys_io, 0);
        }
        loopback_reg = tavrik_loopback_reg(aid, leaf);
        // The old control value is kept before the close bit is added, so restore can put back
        // exactly what was there. For that reason restore must not run without setup before it.
        loopback_kept = ldxa(loopback_reg, asi::phys_io);
        membar_sync();
        stxa(loopback_reg, asi::phys_io, loopback_kept | loopback_close);
        membar_sync();
    }
    void restore() const {
        if (ioc_is_an_morrin == 0) {
            return;
        }
        // The route goes back before the loop is opened, the same order in which setup changed
        // them, with a barrier after each store.
        stxa(tavrik_regbase(aid) + tavrik_reg::morrin_loopback_route, asi::phys_io, route_internal);
        membar_sync();
        stxa(loopback_reg, asi::phys_io, loopback_kept);
        membar_sync();
    }
    uint32_t map_page(uint64_t x) const {
        // Always uses IOMMU entry 0, so one page is mapped at a time and a second call replaces
        // the first mapping. unmap clears the same entry.
        return tavrik_add_iommu_en(aid, leaf, tavrik_iommu_tag(dvma_of(x)), tavrik_iommu_data(x),
                                   0);
    }
    void unmap() const {
        tavrik_clr_iommu_en(aid, leaf, 0);
        tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    }
};

void settle() { tavrik_wait(settle_loops); }

uint32_t compare32(uint64_t s, uint64_t d, int64_t n) {
    const uint32_t rc = tavrik_buf_32bcmp_and_wait(s, d, n);
    // A first mismatch is not final. A result of 2 leads to one more plain comparison, and if that
    // agrees the transfer passes; data that was merely late is not reported as an error.
    return rc == 2 ? tavrik_buf_32bcmp(s, d, n) : rc;
}

uint32_t compare64(uint64_t s, uint64_t d, int64_t n) {
    const uint32_t rc = tavrik_buf_64bcmp_and_wait(s, d, n);
    return rc == 2 ? tavrik_buf_64bcmp(s, d, n) : rc;
}

// The 32- and 64-bit routines share one body.
struct word_loop {
    bool wide;
    bool read;
    const char* fail;
    const char* pass;
};

uint32_t word_transfer(uint32_t aid, uint32_t leaf, uint32_t form, const word_loop& w) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    loop l{aid, leaf, form};
    if (!l.begin()) {
        return 2;
    }
    const uint64_t s = l.m;
    // The offsets keep the 64-byte buffers well apart and still close to each other, which matters
    // for the single mapping made below.
    const uint64_t d = l.m + (w.wide ? 0x800 : 0x400);
    if (w.wide && w.read) {
        tprintf("d_buf   =%L  s_buf=%L \n", d, s);
    }
    if (w.wide) {
        tavrik_buf_64bfil(s, src64, w.read ? src64_read_inc : src64_write_inc, xfer_bytes);
        tavrik_buf_64bfil(d, dst64, 0, xfer_bytes);
    } else {
        tavrik_buf_32bfil(s, src32, src32_inc, xfer_bytes);
        tavrik_buf_32bfil(d, dst32, 0, xfer_bytes);
    }
    // A write sends the leaf to d, a read sends it to s, yet d is mapped for both. This relies on
    // s, 0x400 or 0x800 bytes lower, falling in the same IOMMU page as d.
    const uint32_t mapped = l.map_page(d);
    if (!w.wide && w.read && mapped != 1) {
        tprintf("ERROR: Unable to configure IOMMU\n");
        tavrik_clr_iommu_en(aid, leaf, 0);
        return 2;
    }
    // The translation entry is in place before translation is enabled, and the loop is closed
    // after both, so no transfer can meet a half-configured leaf.
    tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    l.setup();
    const uint32_t xfer = w.wide ? xfer_64 : xfer_32;
    const int64_t step = w.wide ? 8 : 4;
    if (!w.read) {
        tprintf("xfer\n");
    }
    for (int64_t off = 0; off < xfer_bytes; off += step) {
        const uint64_t o = static_cast<uint64_t>(off);
        if (w.read) {
            // For a read the load from the window makes the leaf fetch s from memory, and an
            // ordinary store then puts the value in d. For a write the value is loaded normally
            // and the store to the window makes the leaf write d. In both cases one half of the
            // copy passes through the leaf.
            const uint64_t v = tavrik_gen_read(xfer, asi::phys_io, l.pio_of(s) + o);
            if (w.wide) {
                stx(d + o, v);
            } else {
                stw(d + o, v);
            }
        } else {
            tavrik_gen_write(xfer, asi::phys_io, l.pio_of(d) + o,
                             w.wide ? ldx(s + o) : lduw(s + o));
        }
    }
    if (w.wide) {
        // The sync block must lie clear of both buffers, because the call overwrites 64 bytes
        // there with a pattern of its own.
        tavrik_verify_consistentDMA_flush_sync(aid, leaf, l.m + 0x10000);
        tavrik_wait(xfer_bytes);
        settle();
    } else {
        tavrik_wait(xfer_bytes);
        settle();
        tavrik_verify_consistentDMA_flush_sync(aid, leaf, l.m + 0x8000);
    }
    const uint32_t rc = w.wide ? compare64(s, d, xfer_bytes) : compare32(s, d, xfer_bytes);
    // The comparison is finished by now, so the mapping can go. The failure dump below runs before
    // restore and so still sees the loopback control as the transfer used it.
    l.unmap();
    if (rc != 1) {
        printf(w.fail);
        if (w.wide) {
            tavrik_buf_64bdump(s, xfer_bytes);
        } else {
            tavrik_buf_32bdump(s, xfer_bytes);
        }
        printf("\n");
        if (w.wide) {
            tavrik_buf_64bdump(d, xfer_bytes);
        } else {
            tavrik_buf_32bdump(d, xfer_bytes);
        }
        tavrikreg_fail_dump(aid, leaf);
    } else {
        tprintf(w.pass);
    }
    l.restore();
    return rc;
}

// The four banks f0, f16, f32, f48 block-loaded from (stored to) four consecutive blocks.
void banks_load(uint32_t space, uint64_t at) {
    for (uint32_t b = 0; b < 4; ++b) {
        // Adding b to the transfer code selects the bank, so the four block codes must be
        // consecutive. Bank b belongs to the 64 bytes at offset 0x40 * b, and banks_store keeps
        // the same pairing.
        tavrik_gen_read(xfer_blk_f0 + b, space, at + 0x40 * b);
    }
}

void banks_store(uint32_t space, uint64_t at) {
    for (uint32_t b = 0; b < 4; ++b) {
        // The data argument is 0 because a block store takes its data from the floating-point bank
        // that the code names.
        tavrik_gen_write(xfer_blk_f0 + b, space, at + 0x40 * b, 0);
    }
}

uint32_t block_transfer(uint32_t aid, uint32_t leaf, uint32_t form, bool read) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    loop l{aid, leaf, form};
    if (!l.begin()) {
        return 2;
    }
    // Block loads and stores move data through the floating-point registers, so the unit has to be
    // on before the first of them.
    fpu_enable();
    // Block transfers need 64-byte aligned addresses, so both buffers are rounded down to the
    // alignment given by block_align.
    const uint64_t s = l.m & block_align;
    const uint64_t d = (l.m + (read ? 0x1000 : 0x800)) & block_align;
    if (!read) {
        tavrik_wait(128);
    }
    const uint64_t p = l.pio_of(read ? s : d);
    // The block address spaces go through the processor's MMU, whereas the word routines use
    // physical accesses, so the window needs a TLB mapping here. tavrik_unmap_pio removes it after
    // the comparison.
    tavrik_map_pio(p);
    tavrik_buf_32bfil(d, dst32, 0, block_bytes);
    tavrik_buf_32bfil(s, src32, src32_inc, block_bytes);
    // Maps the buffer the leaf itself will touch: the source for a read, the destination for a
    // write.
    l.map_page(read ? s : d);
    tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    l.setup();
    if (read) {
        banks_load(asi::block_primary, p);
        banks_store(asi::block_commit, d);
    } else {
        banks_load(asi::block_primary, s);
        // Ordinary memory gets a second copy of the banks. If the test fails, the dump of this
        // copy tells a bad load from the source apart from a bad transfer through the leaf.
        banks_store(asi::block_commit, s + 0x2000);
        banks_store(asi::block_commit, p);
    }
    tavrik_wait(block_bytes);
    settle();
    if (read) {
        tavrik_verify_consistentDMA_flush_sync(aid, leaf, s + 0x8000);
    }
    const uint32_t rc = compare32(s, d, block_bytes);
    l.unmap();
    tavrik_unmap_pio(p);
    if (rc != 1 && !read) {
        printf("(DMA BlkWrite)rc == FAIL\n");
        printf("Source Buffer\n");
        tavrik_buf_64bdump(s, block_bytes);
        printf("\n");
        printf("Dest. Buffer\n");
        tavrik_buf_64bdump(d, block_bytes);
        printf("\n");
        printf("2nd Buffer\n");
        tavrik_buf_64bdump(s + 0x2000, block_bytes);
        tavrikreg_fail_dump(aid, leaf);
    } else if (rc != 1) {
        printf("(DMA BLKRD) :rc == FAIL\n");
        tavrik_buf_64bdump(s, block_bytes);
        printf("\n");
        tavrik_buf_64bdump(d, block_bytes);
        tavrikreg_fail_dump(aid, leaf);
    } else {
        tprintf(read ? "(DMA BLKRD) : rc == PASS\n" : " (DMA BlockWrite)rc == PASS\n");
    }
    l.restore();
    return rc;
}

}  // namespace

uint64_t tavrik_loopback_reg(uint32_t aid, uint32_t leaf) {
    // The register moved between chip revisions: 0 and 1 have it at one offset, later ones at
    // another. ioc_morrin_rev must therefore be known before the loop is closed.
    return tavrik_pbmbase(aid, leaf) +
           (ioc_morrin_rev <= 1 ? tavrik_reg::loopback_rev01 : tavrik_reg::loopback_rev2);
}

void tavrik_map_pio(uint64_t p) {
    // Any existing translation for the page goes first, so that two entries can never match the
    // same address. The tag access register is loaded before the data, because the store to the
    // data-in register is what creates the entry from both.
    stxa(p & page_mask, asi::dtlb_demap, 0);
    membar_sync();
    stxa(mmu_tag_access, asi::dmmu, p & page_mask);
    membar_sync();
    // The physical address is taken from p itself, so the window is mapped at an address equal to
    // its physical one and the same number serves for both kinds of access.
    stxa(0, asi::dtlb_data_in, (p & pio_tte_pa) | pio_tte_bits);
    membar_sync();
}

void tavrik_unmap_pio(uint64_t p) {
    stxa(p & page_mask, asi::dtlb_demap, 0);
    membar_sync();
}

uint32_t tavrik_verify_consistentDMA_flush_sync(uint32_t aid, uint32_t leaf, uint64_t sync) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    // The pattern leaves the first doubleword different from 1, the value that signals completion.
    // Without the fill, a 1 left from an earlier sync would end the wait at once.
    tavrik_buf_64bfil(sync, src64, src64_write_inc, xfer_bytes);
    const uint64_t reg = tavrik_pbmbase(aid, leaf) + tavrik_reg::dma_write_sync;
    // The mask clears the low six bits, so the register gets the address of a 64-byte block. sync
    // should be aligned to 64 bytes, or the doubleword polled below would not be the first of that
    // block.
    stxa(reg, asi::phys_io, sync & 0x7ffffffffc0);
    uint64_t word = ldx(sync);
    // The load above counts as the first poll, so at most tavrik_sync_polls loads are made. A
    // time-out is reported with the register, the expected 1 and the word seen.
    for (uint32_t polls = 1; word != 1 && polls < tavrik_sync_polls; ++polls) {
        word = ldx(sync);
    }
    if (word != 1) {
        TavrikError_func("Flush Sync", reg, 1, word);
        tprintf("dumping buf after flush\n");
        tavrik_buf_64bdump(sync, xfer_bytes);
        return 2;
    }
    return 1;
}

uint32_t tavrik_dmalp_32wr(uint32_t aid, uint32_t leaf, uint32_t form) {
    return word_transfer(aid, leaf, form,
                         {false, false, "(DMA 32WR) :rc == FAIL\n", "(DMA 32WR) : rc == PASS\n"});
}

uint32_t tavrik_dmalp_32rd(uint32_t aid, uint32_t leaf, uint32_t form) {
    return word_transfer(aid, leaf, form,
                         {false, true, "(DMA 32RD) :rc == FAIL\n", "(DMA 32RD) : rc == PASS\n"});
}

uint32_t tavrik_dmalp_64wr(uint32_t aid, uint32_t leaf, uint32_t form) {
    return word_transfer(aid, leaf, form,
                         {true, false, "(DMA 64WR) :rc == FAIL\n", "(DMA 64WR) : rc == PASS\n"});
}

uint32_t tavrik_dmalp_64rd(uint32_t aid, uint32_t leaf, uint32_t form) {
    return word_transfer(aid, leaf, form,
                         {true, true, "(DMA 64RD) :rc == FAIL\n", "(DMA 64RD) : rc == PASS\n"});
}

uint32_t tavrik_dmalp_blkwr(uint32_t aid, uint32_t leaf, uint32_t form) {
    return block_transfer(aid, leaf, form, false);
}

uint32_t tavrik_dmalp_blkrd(uint32_t aid, uint32_t leaf, uint32_t form) {
    return block_transfer(aid, leaf, form, true);
}

uint32_t tavrik_merg_wr(uint32_t aid, uint32_t leaf, uint32_t xfer, uint32_t form) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    // Bytes per store, which is also the step of the loop: 128, 256, 512 or 1024 steps for 8, 4, 2
    // or 1 bytes. An unknown code is refused before memory is taken or a register is changed.
    uint64_t element = 0;
    switch (xfer) {
        case xfer_64:
            element = 8;
            break;
        case xfer_32:
            element = 4;
            break;
        case xfer_16:
            element = 2;
            break;
        case xfer_8:
            element = 1;
            break;
        default:
            printf("invalid transfer size \n");
            return 2;
    }
    loop l{aid, leaf, form};
    if (!l.begin()) {
        return 2;
    }
    const uint64_t d = l.m;
    const uint64_t r = l.m + 0x800;
    // Cuts the pattern to the element, giving 0x6969 for two bytes. Eight bytes are handled apart
    // because a shift by 64 is undefined in C++.
    const uint64_t value =
        element == 8 ? merge_value : merge_value & ((uint64_t{1} << 8 * element) - 1);
    l.map_page(d);
    tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    l.setup();
    // Both buffers hold the background before every step. After a step that compared equal they
    // differ from it only in the doubleword just written, so that doubleword alone is put back:
    // the same buffers as a full refill, with a 1 KB refill's stores left out of each of the up
    // to 1024 steps. Every step still compares the whole kilobyte.
    tavrik_buf_64bfil(d, merge_background, merge_background_inc, merge_bytes);
    tavrik_buf_64bfil(r, merge_background, merge_background_inc, merge_bytes);
    const bool caged = dcb_get_platform() == platform_caged;
    uint32_t rc = 1;
    for (uint64_t k = 0; k < static_cast<uint64_t>(merge_bytes); k += element) {
        // The reference buffer gets the value by a plain store and the tested buffer gets it
        // through the leaf. If the leaf merges a narrow store correctly into the surrounding
        // bytes, the two stay equal.
        tavrik_gen_write(xfer, asi::primary, r + k, value);
        tavrik_gen_write(xfer, asi::phys_io, l.pio_of(d) + k, value);
        settle();
        if (caged) {
            tavrik_wait(0x100);
        }
        rc = compare64(r, d, merge_bytes);
        // Leaves before the background is put back, so both buffers keep the state in which they
        // differed.
        if (rc != 1) {
            break;
        }
        const uint64_t word = k & ~uint64_t{7};
        // Must give the same value as the fill for that doubleword. For a one-byte step at k = 13,
        // word is 8 and the background is 0x0000000007060504 + 0x0808080808080808 =
        // 0x080808080f0e0d0c.
        const uint64_t background = merge_background + (word / 8) * merge_background_inc;
        stx(d + word, background);
        stx(r + word, background);
    }
    l.unmap();
    tprintf(rc == 1 ? "PASSED\n" : "FAILED\n");
    l.restore();
    return rc;
}

uint32_t tavrik_merg_blkwr(uint32_t aid, uint32_t leaf, uint32_t form) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    loop l{aid, leaf, form};
    if (!l.begin()) {
        return 2;
    }
    fpu_enable();
    // One 64-byte pattern block lies at the start, with the tested and reference kilobytes at
    // 0x800 and 0x1000, so none of the three overlap.
    const uint64_t b = l.m & block_align;
    const uint64_t d = (l.m + 0x800) & block_align;
    const uint64_t r = (l.m + 0x1000) & block_align;
    const uint64_t p = l.pio_of(d);
    tavrik_map_pio(p);
    tavrik_buf_64bfil(b, merge_block, merge_block_inc, 0x40);
    // The pattern is loaded into bank f0 here and stored much later, so nothing between this line
    // and the two block stores may change those registers.
    tavrik_gen_read(xfer_blk_f0, asi::block_primary, b);
    l.map_page(d);
    tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_enable);
    l.setup();
    tavrik_buf_64bfil(d, merge_background, merge_background_inc, merge_bytes);
    tavrik_buf_64bfil(r, merge_background, merge_background_inc, merge_bytes);
    // Checked before the transfer, so that a bad fill is reported as such and not blamed on the
    // leaf. In that case no block is stored at all.
    uint32_t rc = tavrik_buf_64bcmp(r, d, merge_bytes);
    if (rc != 1) {
        tprintf("Compare(Before Block transfer) failed\n");
        tprintf("dumping tst buffer\n");
        tavrik_buf_64bdump(d, merge_bytes);
        tprintf("dumping cmp buffer\n");
        tavrik_buf_64bdump(r, merge_bytes);
    } else {
        // The same bank goes to the reference buffer directly and to the tested buffer through the
        // window. Just the first 64 bytes change, but the comparison covers the whole kilobyte and
        // so catches a block that lands elsewhere.
        tavrik_gen_write(xfer_blk_f0, asi::block_commit, r, 0);
        tavrik_gen_write(xfer_blk_f0, asi::block_commit, p, 0);
        tavrik_wait(0x40);
        settle();
        rc = compare64(r, d, merge_bytes);
        if (rc != 1) {
            vprintf("\n\tERROR:Tavrik MergeBuffer Test(Block write)\n");
        }
    }
    // The entry, the enable and the processor's mapping go in every case, so that a failure
    // here cannot break the next test.
    l.unmap();
    tavrik_unmap_pio(p);
    tprintf(rc == 1 ? "PASSED\n" : "FAILED\n");
    l.restore();
    return rc;
}

namespace {

using transfer_fn = uint32_t (*)(uint32_t, uint32_t, uint32_t);

struct loop_step {
    const char* line;
    transfer_fn fn;
    uint32_t leaf;
};

// Every routine runs, each after its line; any failure fails the subtest.
template <size_t N>
uint32_t run_steps(uint32_t aid, uint32_t form, const loop_step (&steps)[N]) {
    uint32_t rc = 1;
    for (const loop_step& s : steps) {
        tprintf(s.line);
        // The routine is called before rc is looked at, so an earlier failure does not skip it.
        // Once rc is 2 it stays 2, and any result other than 1 counts as a failure.
        rc = s.fn(aid, s.leaf, form) == 1 ? rc : 2;
    }
    return rc;
}

uint32_t dma_loopback(uint32_t aid, uint32_t form) {
    // A write comes before the read of the same width on each port, and both ports finish the
    // 32-bit transfers before the 64-bit ones start.
    static const loop_step steps[] = {
        {" dmalp_32wr port A \n", tavrik_dmalp_32wr, 'A'},
        {" dmalp_32rd port A \n", tavrik_dmalp_32rd, 'A'},
        {" dmalp_32wr port B \n", tavrik_dmalp_32wr, 'B'},
        {" dmalp_32rd port B \n", tavrik_dmalp_32rd, 'B'},
        {" dmalp_64wr port A \n", tavrik_dmalp_64wr, 'A'},
        {" dmalp_64rd port A \n", tavrik_dmalp_64rd, 'A'},
        {" dmalp_64wr port B \n", tavrik_dmalp_64wr, 'B'},
        {" dmalp_64rd port B \n", tavrik_dmalp_64rd, 'B'},
    };
    return run_steps(aid, form, steps);
}

uint32_t block_loopback(uint32_t aid, uint32_t form) {
    static const loop_step steps[] = {
        {" dmalp_blkwr port A \n", tavrik_dmalp_blkwr, 'A'},
        {" dmalp_blkrd port A \n", tavrik_dmalp_blkrd, 'A'},
        {" dmalp_blkwr port B \n", tavrik_dmalp_blkwr, 'B'},
        {" dmalp_blkrd port B \n", tavrik_dmalp_blkrd, 'B'},
    };
    return run_steps(aid, form, steps);
}

// These four wrappers fix the transfer size, so that the merge routine fits the three-argument
// function type of the step table.
uint32_t merge_8(uint32_t aid, uint32_t leaf, uint32_t form) {
    return tavrik_merg_wr(aid, leaf, xfer_64, form);
}
uint32_t merge_4(uint32_t aid, uint32_t leaf, uint32_t form) {
    return tavrik_merg_wr(aid, leaf, xfer_32, form);
}
uint32_t merge_2(uint32_t aid, uint32_t leaf, uint32_t form) {
    return tavrik_merg_wr(aid, leaf, xfer_16, form);
}
uint32_t merge_1(uint32_t aid, uint32_t leaf, uint32_t form) {
    return tavrik_merg_wr(aid, leaf, xfer_8, form);
}

uint32_t merge_buffer(uint32_t aid, uint32_t form) {
    static const loop_step steps[] = {
        {"Merge Buffer 8 byte write test for PBMA \n", merge_8, 'A'},
        {"Merge Buffer 4 byte write test for PBMA \n", merge_4, 'A'},
        {"Merge Buffer 2 byte write test for PBMA \n", merge_2, 'A'},
        {"Merge Buffer 1 byte write test for PBMA \n", merge_1, 'A'},
        {"Merge Buffer 8 byte write test for PBMB \n", merge_8, 'B'},
        {"Merge Buffer 4 byte write test for PBMB \n", merge_4, 'B'},
        {"Merge Buffer 2 byte write test for PBMB \n", merge_2, 'B'},
        {"Merge Buffer 1 byte write test for PBMB \n", merge_1, 'B'},
        {"Merge Buffer block write test for PBMA \n", tavrik_merg_blkwr, 'A'},
        {"Merge Buffer block write test for PBMB \n", tavrik_merg_blkwr, 'B'},
    };
    return run_steps(aid, form, steps);
}

// Identification first; the internal forms exist on a Morrin only and pass on a Tavrik.
uint32_t subtest(uint16_t aid, uint32_t form, uint32_t (*body)(uint32_t, uint32_t)) {
    // Must precede the test of ioc_is_an_morrin below and the loopback set-up in the routines. If
    // identification fails, the subtest fails without running a single step.
    if (tavrik_test_for_morrin(aid) != 1) {
        return 2;
    }
    if (form == 1 && ioc_is_an_morrin == 0) {
        return 1;
    }
    return body(aid, form);
}

}  // namespace

// The second argument is the form handed down to every routine: 0 for the external loop and 1 for
// the internal one. It must match the entry's name, because setup treats any other value like 1.
uint32_t tavrik_dmalptst_external(uint16_t aid) { return subtest(aid, 0, dma_loopback); }
uint32_t tavrik_dmalptst_internal(uint16_t aid) { return subtest(aid, 1, dma_loopback); }
uint32_t tavrik_blkdmalptst_external(uint16_t aid) { return subtest(aid, 0, block_loopback); }
uint32_t tavrik_blkdmalptst_internal(uint16_t aid) { return subtest(aid, 1, block_loopback); }
uint32_t tavrik_mergtst_external(uint16_t aid) { return subtest(aid, 0, merge_buffer); }
uint32_t tavrik_mergtst_internal(uint16_t aid) { return subtest(aid, 1, merge_buffer); }

}  // namespace fw
