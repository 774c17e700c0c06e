// The controller's IOMMU TLB compare and flush tests and its streaming-cache tests, on both
// leaves, through the diagnostic windows of the TLB and of the streaming RAMs: no PCI traffic.
#include "board/memory.h"
#include "hw/hw.h"
#include "io/tavrik/tavrik.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t page_flush = 0x210;
constexpr uint64_t compare_address = 0xa400;
constexpr uint64_t compare_result = 0xa408;
constexpr uint64_t stc_page_flush = 0x2808;
constexpr uint64_t stc_flush_sync = 0x2810;
constexpr uint64_t stc_page_tags = 0xba00;
constexpr uint64_t stc_line_tags = 0xbb00;
constexpr uint64_t stc_enable = 1;
using tavrik_xfer::test_memory;
using tavrik_xfer::test_memory_share;
// Offset of the flush-sync block from the test memory. Sixteen pages of 0x2000 bytes, the larger
// of the two page counts in stc_of, end exactly at 0x20000, so the block does not overlap the data
// being flushed.
constexpr uint64_t sync_block = 0x20000;
constexpr uint32_t sync_polls = 0x5000;
constexpr uint32_t settle_loops = 0x2000;
constexpr uint64_t data_valid = uint64_t{1} << 32;
constexpr uint32_t mappings = 16;

// How the two IOMMU tests describe the mappings they install.
struct iommu_desc {
    // Used only when the caller passes `synthetic` as 0; otherwise pa_of supplies the address.
    uint64_t pa_base;
    // Must be a power of two, because page_size - 1 serves as the offset mask.
    uint32_t page_size;
    uint32_t context;
    // Bits 0x1, 0x2, 0x8 and 0x780 shape the tag, 0x10 and 0x20 the data, and bits 12 to 15 the
    // size of the virtual range. 0x8 also selects the wider range in virtual_base and goes with
    // the 0x10000 page size in the flush test.
    uint32_t flags;
};

// One hex digit repeated, so for j from 0 to 15 bits 16 to 19 hold j itself. They survive both
// page masks and both virtual bases, which keeps the sixteen mappings distinct.
uint64_t va_of(uint32_t j) { return (uint64_t{j} * 0x11111111) & 0xffffffff; }
uint64_t pa_of(uint32_t j) { return uint64_t{j} * 0x1111111111111111; }

uint32_t size_shift(const iommu_desc& d) { return (d.flags >> 12) & 0xf; }
// Start of the translated range at the top of the 32-bit space. With size 0 it is 0xff800000, or
// 0xfc000000 when flag 0x8 is set; each size step doubles the range, so size 1 without 0x8 gives
// 0xff000000.
uint64_t virtual_base(const iommu_desc& d) {
    const uint32_t s = size_shift(d);
    return (d.flags & 0x8) != 0 ? (uint64_t{0x3f} >> s) << (s + 26)
                                : (uint64_t{0x1ff} >> s) << (s + 23);
}

// Tag and data bits the flags give.
uint64_t tag_flags(uint32_t flags, bool installing) {
    uint64_t t = 0;
    t |= (flags & 0x1) != 0 ? uint64_t{1} << 21 : 0;
    t |= (flags & 0x2) != 0 ? uint64_t{1} << 20 : 0;
    t |= (flags & 0x8) != 0 ? uint64_t{1} << 19 : 0;
    if (installing) {
        t |= (flags & 0x780) != 0 ? uint64_t{1} << 22 : 0;
        t |= (flags & 0x500) != 0 ? uint64_t{1} << 23 : 0;
        t |= (flags & 0x600) != 0 ? uint64_t{1} << 24 : 0;
    }
    return t;
}
uint64_t data_flags(uint32_t flags) {
    return ((flags & 0x10) != 0 ? data_valid : 0) | ((flags & 0x20) != 0 ? uint64_t{1} << 30 : 0);
}

// The page number of a 32-bit address takes bits 0 to 18, just under the lowest flag at bit 19.
// For j = 3, 8K pages and base 0xff800000 the address is 0xffb32000 and the page number 0x7fd99.
uint64_t tag_of(const iommu_desc& d, uint32_t j) {
    const uint64_t va = (va_of(j) & ~uint64_t{d.page_size - 1}) | virtual_base(d);
    return tag_flags(d.flags, true) | ((va & 0xffffffff) >> 13);
}
// The physical address is cut to 42 bits, leaving a page number in bits 0 to 28, clear of the
// flags at bits 30 and 32.
uint64_t data_of(const iommu_desc& d, uint32_t j, uint32_t synthetic) {
    const uint64_t pa = synthetic != 0 ? pa_of(j) : d.pa_base + uint64_t{j} * d.page_size;
    return data_flags(d.flags) | ((pa & 0x3ffffffffff) >> 13);
}

// The streaming cache's shape on the two chips.
struct stc_shape {
    uint32_t pages;
    uint32_t lines;
    uint64_t tag_step;
    uint64_t data;
    uint64_t status;
    uint32_t line_valid_bit;
};
stc_shape stc_of() {
    return ioc_is_an_morrin != 0 ? stc_shape{8, 8, 0x20, 0xc000, 0xd000, 46}
                                 : stc_shape{16, 2, 8, 0xb000, 0xb800, 21};
}

uint64_t rd(uint64_t a) { return tavrik_fenced_read(a); }
void wr(uint64_t a, uint64_t v) { tavrik_fenced_write(a, v); }

// Streaming control bit 1 (diagnostic access to the streaming RAMs) set or cleared; a failure
// makes `rc` 2.
void stc_diag_access(uint32_t aid, uint32_t leaf, bool on, uint32_t& rc) {
    const uint32_t r =
        on ? tavrik_pbm_enable(aid, leaf, tavrik_reg::stc_control, tavrik_reg::stc_diag)
           : tavrik_pbm_disable(aid, leaf, tavrik_reg::stc_control, tavrik_reg::stc_diag);
    if (r != 1) {
        rc = 2;
    }
}

// The same address is entered twice: its page number from bit 32 up, and its low 32 bits, page
// aligned, in the lower half. That is why the tests can flush a page by writing the low half of
// its memory address. Bit 63 is set in each tag.
uint64_t stream_page_tag(uint64_t pa) {
    return uint64_t{1} << 63 | ((pa >> 13) & 0x3fffffff) << 32 | (pa & 0xffffe000);
}

}  // namespace

// Writes all sixteen TLB entries with diagnostic access on: op 1 installs mappings, op 2 zeroes
// tag and data. Mapping j goes to entry (r + j) % 16, so r = 14 puts mapping 3 in entry 1. Op 2
// does not read `description`, which may then be null.
uint32_t init_iommu(uint32_t aid, uint32_t leaf, const void* description, uint32_t op, uint32_t r,
                    uint32_t synthetic) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    if (op != 1 && op != 2) {
        printf("\tERROR: Bad Parameter '%s' to '%s'\n", addr_of("op"), addr_of("init_iommu"));
        return 2;
    }
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    uint32_t rc = tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag);
    for (uint32_t j = 0; j < mappings; ++j) {
        const uint32_t e = (r + j) % mappings;
        uint64_t tag = 0;
        uint64_t data = 0;
        if (op == 1) {
            const auto& d = *static_cast<const iommu_desc*>(description);
            tag = tag_of(d, j);
            data = data_of(d, j, synthetic);
        }
        wr(pbm + tavrik_reg::tlb_tag + 8 * e, tag);
        wr(pbm + tavrik_reg::tlb_data + 8 * e, data);
    }
    if (tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag) != 1) {
        rc = 2;
    }
    return rc == 1 ? 1 : 2;
}

// Looks an address up through the compare registers and returns the raw result, in which bit n of
// the low sixteen stands for a match in entry n. A bad leaf gives all ones, which would read as a
// match everywhere, so the leaf should be checked beforehand.
uint64_t tavrik_tlb_probe(uint32_t aid, uint32_t leaf, uint64_t va) {
    if (!tavrik_leaf_ok(leaf)) {
        return ~uint64_t{0};
    }
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag);
    wr(pbm + compare_address, va & 0xffffe000);
    const uint64_t result = rd(pbm + compare_result);
    tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag);
    return result;
}

// Each of the sixteen rotations installs the mappings and probes all of them, so each address is
// looked up in each entry, 256 probes in all. Exactly one match is accepted, in the entry the
// rotation predicts. A mismatch is reported and probing goes on; only a failed install ends the
// loop.
uint32_t iommu_cmp_test(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const iommu_desc d{0, 0x2000, 0, 0x137};
    const uint64_t result_reg = tavrik_pbmbase(aid, leaf) + compare_result;
    const char* const fmt =
        "\tIO Controller %s Error, \n\taddress  %L\n\texpected %L\n\tobserved %L\n";
    const char* const label = "IOMMU Result Diag Reg";
    uint32_t rc = 1;
    for (uint32_t r = 0; r < mappings; ++r) {
        if (init_iommu(aid, leaf, &d, 1, r, 1) != 1) {
            rc = 2;
            break;
        }
        for (uint32_t j = 0; j < mappings; ++j) {
            const uint32_t e = (r + j) % mappings;
            // Builds the address tag_of installed: the page of va_of(j) moved into the range
            // virtual_base gives for flags 0x137. Changing the flags' size bits or 0x8 would need
            // another constant here.
            const uint64_t got =
                tavrik_tlb_probe(aid, leaf, (va_of(j) & ~uint64_t{0x1fff}) | 0xff800000);
            if ((got & 0xffff) == 0) {
                tavrik_Error_func_2s3n(fmt, label, result_reg, e, got);
                rc = 2;
            }
            bool first = true;
            uint32_t highest = 0;
            for (uint32_t bit = 0; bit < mappings; ++bit) {
                if ((got >> bit & 1) == 0) {
                    continue;
                }
                if (!first) {
                    tavrik_Error_func_2s3n(fmt, label, result_reg, e, got);
                    rc = 2;
                }
                first = false;
                // Kept one higher than the bit so that 0 can mean no match. With r = 14 and j = 3
                // the entry is 1, a good result is 0x2 and `highest` is 2.
                highest = bit + 1;
            }
            if (highest != e + 1) {
                tavrik_Error_func_2s3n(fmt, label, va_of(j), e + 1, highest);
                rc = 2;
            }
        }
    }
    // Reached after a failure too, so the test mappings do not stay in the TLB.
    if (init_iommu(aid, leaf, nullptr, 2, 0, 0) != 1) {
        rc = 2;
    }
    tprintf(rc == 1 ? "(IOMMU TLB Compare Test) : rc == PASS\n"
                    : "(IOMMU TLB Compare Test) : rc == FAIL\n");
    return rc;
}

// Compares all entries with what init_iommu installed for the same `r`, except that entry
// `target`, the one just flushed, must have lost its valid bit and nothing else. This catches a
// flush that misses as well as one that hits a neighbour. A wrong tag ends the scan, a wrong data
// word does not.
uint32_t tavrik_verif_iommu(uint32_t aid, uint32_t leaf, const void* description, uint32_t type,
                            uint32_t r, uint32_t target, uint32_t synthetic) {
    if (!tavrik_leaf_ok(leaf) || type != 3) {
        return 2;
    }
    const auto& d = *static_cast<const iommu_desc*>(description);
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    const char* const fmt = "%s\n\taddr %L\n\texp  %L\n\tobs  %L\n";
    uint32_t rc = tavrik_pbm_enable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag);
    for (uint32_t j = 0; j < mappings; ++j) {
        const uint32_t e = (r + j) % mappings;
        const uint64_t va = (va_of(j) & ~uint64_t{d.page_size - 1}) | uint64_t{d.context} << 6;
        const uint64_t tag =
            tag_flags(d.flags, false) | (((va & 0xffffffff) | virtual_base(d)) >> 13);
        uint64_t data = data_of(d, j, synthetic);
        if (e == target) {
            data &= ~data_valid;
        }
        const uint64_t tag_addr = pbm + tavrik_reg::tlb_tag + 8 * e;
        const uint64_t got_tag = rd(tag_addr);
        if (got_tag != tag) {
            tavrik_Error_func_2s3n(fmt, "TLB CAM", tag_addr, tag, got_tag);
            rc = 2;
            break;
        }
        const uint64_t data_addr = pbm + tavrik_reg::tlb_data + 8 * e;
        const uint64_t got_data = rd(data_addr);
        if (got_data != data) {
            tavrik_Error_func_2s3n(fmt, "TLB RAM", data_addr, data, got_data);
            rc = 2;
        }
        if (e == target) {
            // Makes the flushed entry valid again, so the next flush starts from a full TLB
            // without a new install.
            wr(data_addr, got_data | data_valid);
        }
    }
    if (tavrik_pbm_disable(aid, leaf, tavrik_reg::iommu_control, tavrik_reg::iommu_diag) != 1) {
        rc = 2;
    }
    return rc == 1 ? 1 : 2;
}

// Flushes the mappings one by one and checks the whole TLB after each, in every rotation, first
// with 8K pages and then with 64K pages. The first failure ends all the loops. The pages are
// synthetic, so pa_base plays no part in the entries.
uint32_t iommu_flsh_test(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    iommu_desc d{get_mem(test_memory, test_memory_share), 0x2000, 0, 0x37};
    uint64_t flush_base = 0xff800000;
    const uint64_t flush_reg = tavrik_pbmbase(aid, leaf) + page_flush;
    uint32_t rc = 1;
    for (uint32_t pass = 0; pass < 2 && rc == 1; ++pass) {
        if (pass == 1) {
            d.page_size = 0x10000;
            d.flags = 0x3b;
            // Has to equal virtual_base for the flags above: 0x3b contains 0x8, which gives
            // 0xfc000000. With another base the flush address would not match the installed tags.
            flush_base = 0xfc000000;
        }
        for (uint32_t r = 0; r < mappings && rc == 1; ++r) {
            if (init_iommu(aid, leaf, &d, 1, r, 1) != 1) {
                rc = 2;
                break;
            }
            for (uint32_t j = 0; j < mappings && rc == 1; ++j) {
                const uint32_t e = (r + j) % mappings;
                // In the second pass mapping 3 is flushed at 0xff330000: 0x33333333 without its
                // low sixteen bits, joined with 0xfc000000.
                wr(flush_reg, (flush_base | (va_of(j) & ~uint64_t{d.page_size - 1})) & 0xffffffff);
                if (tavrik_verif_iommu(aid, leaf, &d, 3, r, e, 1) != 1) {
                    rc = 2;
                }
            }
        }
    }
    if (init_iommu(aid, leaf, nullptr, 2, 0, 0) != 1) {
        rc = 2;
    }
    return rc;
}

uint32_t tavrik_iommu_compare_test(uint16_t aid) {
    printf("IOMMU Compare Test for PBM A\n");
    const uint32_t a = iommu_cmp_test(aid, 'A');
    printf("IOMMU Compare Test for PBM B\n");
    // Run before the results are combined, so a failure on leaf A does not skip leaf B.
    const uint32_t b = iommu_cmp_test(aid, 'B');
    return a == 1 && b == 1 ? 1 : 2;
}

uint32_t tavrik_iommu_flush_test(uint16_t aid) {
    printf("IOMMU Flush Test for PBM A\n");
    const uint32_t a = iommu_flsh_test(aid, 'A');
    printf("IOMMU Flush Test for PBM B\n");
    const uint32_t b = iommu_flsh_test(aid, 'B');
    return a == 1 && b == 1 ? 1 : 2;
}

// ---- Streaming cache.

uint32_t tavrik_scache_init(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t control = tavrik_pbmbase(aid, leaf) + tavrik_reg::stc_control;
    wr(control, 0);
    const uint64_t v = rd(control);
    if (v != 0) {
        TavrikError_func("Tavrik SBuff Cntl", control, 0, v);
        return 2;
    }
    return 1;
}

// Waits until earlier flushes have reached memory: the controller is given the address of a
// 64-byte block and stores 1 in its first word when done. The block is filled with another pattern
// first, or a 1 left by the previous call would end the wait at once. Gives up after 0x5000 reads.
uint32_t tavrik_verify_stcache_flush_sync(uint32_t aid, uint32_t leaf, uint64_t block) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    tavrik_buf_64bfil(block, 0xdeaddeaddeaddead, 0, 0x40);
    const uint64_t reg = tavrik_pbmbase(aid, leaf) + stc_flush_sync;
    wr(reg, block & 0x7ffffffffc0);
    uint64_t word = ldx(block);
    for (uint32_t polls = 1; word != 1 && polls < sync_polls; ++polls) {
        word = ldx(block);
    }
    if (word != 1) {
        TavrikError_func("Tavrik Flush Sync", reg, 1, word);
        return 2;
    }
    return 1;
}

// Fills the streaming data RAM with numbered words, marks one line per page valid at a time,
// flushes the pages and expects the numbers in memory. Without test memory it prints a message and
// returns 1, so the test counts as passed. The streaming cache is left disabled.
uint32_t tavrik_sbuffer_flush(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t m = get_mem(test_memory, test_memory_share);
    if (m == no_memory) {
        vprintf("ERROR: NULLP return");
        return 1;
    }
    const stc_shape s = stc_of();
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    const uint64_t control = pbm + tavrik_reg::stc_control;
    uint32_t rc = 1;
    // Captures `rc` by reference, so a failed switch of diagnostic access fails the test without a
    // check at each call.
    const auto diag = [&](bool on) { stc_diag_access(aid, leaf, on, rc); };
    for (uint32_t i = 0; i < s.pages; ++i) {
        tavrik_buf_32bfil(m + uint64_t{i} * 0x2000, 0xdeaddead, 0, int64_t{s.lines} * 64);
    }
    diag(true);
    for (uint64_t w = 0; w < uint64_t{s.pages} * s.lines * 8; ++w) {
        wr(pbm + s.data + 8 * w, w);
    }
    // The page and line tags are written again for each line k, followed by a flush and a sync of
    // their own. The sync must finish before the next round replaces the tags.
    for (uint32_t k = 0; k < s.lines; ++k) {
        for (uint32_t i = 0; i < s.pages; ++i) {
            wr(pbm + stc_page_tags + s.tag_step * i, stream_page_tag(m + uint64_t{i} * 0x2000));
        }
        for (uint32_t i = 0; i < s.pages; ++i) {
            // Line k's valid bit is bit 46 + k on a Morrin and 21 + k otherwise, with the line's
            // offset k * 0x40 beside it. The low six bits stay 0, the same end value
            // tavrik_entry_flushing uses when the data runs to the end of the line.
            wr(pbm + stc_line_tags + s.tag_step * i,
               (uint64_t{1} << (s.line_valid_bit + k)) | uint64_t{k} * 0x40);
        }
        diag(false);
        wr(control, stc_enable);
        for (uint32_t i = 0; i < s.pages; ++i) {
            wr(pbm + stc_page_flush, (m + uint64_t{i} * 0x2000) & 0xffffe000);
        }
        if (tavrik_verify_stcache_flush_sync(aid, leaf, m + sync_block) != 1) {
            rc = 2;
        }
        diag(true);
    }
    // One status word per line of each page, read while diagnostic access is still on from the
    // last round; any nonzero word fails the test.
    for (uint64_t w = 0; w < uint64_t{s.pages} * s.lines; ++w) {
        const uint64_t a = pbm + s.status + 8 * w;
        const uint64_t v = rd(a);
        if (v != 0) {
            TavrikError_func("Stream Buffer Error Status", a, 0, v);
            rc = 2;
        }
    }
    diag(false);
    for (uint32_t i = 0; i < s.pages; ++i) {
        const uint64_t page = m + uint64_t{i} * 0x2000;
        for (uint64_t w = 0; w < uint64_t{s.lines} * 8; ++w) {
            // Data words were numbered straight through the RAM, so page i starts at i * lines *
            // 8. Word 5 of page 2 is 133 with eight lines and 37 with two. Only the first mismatch
            // in a page is reported.
            const uint64_t expected = uint64_t{i} * s.lines * 8 + w;
            const uint64_t observed = ldx(page + 8 * w);
            if (observed != expected) {
                TavrikError_func("Stream Buffer Flush Error", page + 8 * w, expected, observed);
                rc = 2;
                break;
            }
        }
    }
    wr(control, 1);
    // Bit 1 opens diagnostic access for clearing the line tags below, so no line stays valid when
    // the control register is zeroed.
    wr(control, 3);
    for (uint32_t i = 0; i < s.pages; ++i) {
        wr(pbm + stc_line_tags + s.tag_step * i, 0);
    }
    wr(control, 0);
    return rc;
}

// Checks that a flush writes only the dirty bytes of a line. For each byte b of the first line,
// memory is set to 0xff, the line is marked dirty from b to b + 1 and flushed, and just byte b may
// change. As in the flush test, no memory gives 1; here the streaming cache is left enabled.
uint32_t tavrik_entry_flushing(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t m = get_mem(test_memory, test_memory_share);
    if (m == no_memory) {
        vprintf("ERROR: NULLP return");
        return 1;
    }
    const stc_shape s = stc_of();
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    const uint64_t control = pbm + tavrik_reg::stc_control;
    uint32_t rc = 1;
    const auto diag = [&](bool on) { stc_diag_access(aid, leaf, on, rc); };
    tavrik_buf_32bfil(m, 0xdeaddead, 0, 0x80);
    diag(true);
    for (uint64_t w = 0; w < 16; ++w) {
        uint64_t v = 0;
        for (uint64_t b = 0; b < 8; ++b) {
            // Each byte of the RAM holds its own offset, most significant byte first: word 1 is
            // 0x08090a0b0c0d0e0f. The sixteen words reach offset 127, which still fits a byte.
            v = v << 8 | (8 * w + b);
        }
        wr(pbm + s.data + 8 * w, v);
    }
    diag(false);
    const uint64_t tag = stream_page_tag(m);
    for (uint64_t b = 0; b < 64 && rc == 1; ++b) {
        for (uint64_t w = 0; w < 8; ++w) {
            // Reset before each b, because the previous flush left its own byte behind. The values
            // 0 to 63 differ from 0xff, so a byte that was not written cannot pass.
            stxa(m + 8 * w, asi::phys_cached, ~uint64_t{0});
            membar_sync();
        }
        diag(true);
        wr(pbm + stc_page_tags, tag);
        const uint64_t line = ioc_is_an_morrin != 0
                                  ? (uint64_t{1} << 46) | b << 32 | ((b + 1) & 0x3f)
                                  : 0x200000 | b * 0x2000 | ((b + 1) & 0x3f);
        wr(pbm + stc_line_tags, line);
        diag(false);
        wr(control, stc_enable);
        wr(pbm + stc_page_flush, m & 0xffffe000);
        tavrik_wait(settle_loops);
        // Memory may be compared only after this sync; before it the flushed byte could still be
        // on its way.
        if (tavrik_verify_stcache_flush_sync(aid, leaf, m + sync_block) != 1) {
            rc = 2;
            break;
        }
        for (uint64_t j = 0; j < 64; ++j) {
            const uint64_t expected = j == b ? b : 0xff;
            const uint64_t observed = lduba(m + j, asi::phys_cached);
            if (observed != expected) {
                tprintf("ERROR\n");
                vprintf("MISMATCH: targ %L leaf %L\n", uint64_t{aid}, uint64_t{leaf});
                tavrik_buf_32bdump(m, 0x80);
                Error_func(
                    "\tSt Buffer Dirty Data flush to memory got unexpected value,\n\tmemory "
                    "address  %L\n\texpected %2X\n\tobserved %2X\n\txor      %2X\n",
                    m + j, expected, observed, expected ^ observed);
                print_tavrik_registers((aid >> 5) & 0x1f, aid & 0x1f);
                // Also ends the outer loop through its condition, so only the first wrong byte is
                // dumped and the cleanup below still runs.
                rc = 2;
                break;
            }
        }
    }
    diag(true);
    for (uint32_t i = 0; i < s.pages; ++i) {
        wr(pbm + stc_line_tags + s.tag_step * i, 0);
    }
    diag(false);
    wr(control, stc_enable);
    return rc;
}

// Each leaf gets all three steps whatever the earlier ones returned. The init comes first because
// it zeroes the control register, which the flush tests then switch on themselves.
uint32_t test_tavrik_stcache(uint16_t aid) {
    if (tavrik_test_for_morrin(aid) != 1) {
        return 2;
    }
    uint32_t rc = 1;
    const uint32_t leaves[] = {'A', 'B'};
    for (const uint32_t leaf : leaves) {
        const char* const name = leaf == 'A' ? "A" : "B";
        printf("Stream Cache Init for PBM %s\n", addr_of(name));
        rc = tavrik_scache_init(aid, leaf) == 1 ? rc : 2;
        printf("Stream Buffer Flush PBM %s\n", addr_of(name));
        rc = tavrik_sbuffer_flush(aid, leaf) == 1 ? rc : 2;
        printf("Stream Buffer Dirty Data Flush for PBM %s\n", addr_of(name));
        rc = tavrik_entry_flushing(aid, leaf) == 1 ? rc : 2;
    }
    return rc;
}

}  // namespace fw
