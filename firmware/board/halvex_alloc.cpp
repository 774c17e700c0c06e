// The allocate and deallocate commands: SC-chosen ranges of the domain's memory mapped into, or
// removed from, the caller's TLBs with the largest pages that fit.
#include "board/halvex.h"
#include "board/mapping.h"
#include "board/memory.h"
#include "dcb/dcb.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr char alloc_name[] = "halvex_alloc_mem():";
constexpr char dalloc_name[] = "halvex_dalloc_mem():";

// Largest first, because halvex_page returns the first size that fits. Each size is eight times
// the next, which size_code counts on.
constexpr uint64_t pages[] = {0x400000, 0x80000, 0x10000, page_8k};
constexpr uint32_t size_code_shift = 61;
constexpr uint64_t tte_valid = uint64_t{1} << 63;
constexpr uint64_t tag_global = uint64_t{1} << 63;
// Offset of the tag access register, the same in the asi::dmmu and asi::immu spaces.
constexpr uint64_t tag_access = 0x30;
// No command maps or demaps more pages than the TLBs hold: the fully-associative entries and
// two set-associative parts of 512.
constexpr uint32_t max_pages = 16 + 2 * 512;

// Allocate flag and the data-word bit it sets.
struct flag_bit {
    uint64_t flag;
    uint64_t bit;
};
constexpr flag_bit tte_bits[] = {
    {halvex_flag::bit47, uint64_t{1} << 47}, {halvex_flag::writable, 1u << 1},
    {halvex_flag::side_effect, 1u << 3},     {halvex_flag::privileged, 1u << 2},
    {halvex_flag::global, 1u << 0},          {halvex_flag::phys_cacheable, 1u << 5},
    {halvex_flag::virt_cacheable, 1u << 4},  {halvex_flag::locked, 1u << 6},
};

// Counts the factors of eight between 8 KB and the page: 8 KB gives 0, 64 KB 1, 512 KB 2 and 4 MB
// 3, so the code fits in bits 62:61 of the data word. For 0x80000, p goes 0x2000, 0x10000, 0x80000
// and stops with code 2.
uint64_t size_code(uint64_t page) {
    uint64_t code = 0;
    for (uint64_t p = page_8k; p < page; p <<= 3) {
        ++code;
    }
    return code;
}

// Pages the loop would take for `length` from `va` and `source`, counted up to max_pages + 1.
uint32_t pages_needed(uint64_t length, uint64_t va, uint64_t source) {
    uint32_t n = 0;
    // The bound on n keeps a huge length from running the count for long; one page over the limit
    // is enough for range_refused.
    for (uint64_t page = 0; length > 0 && n <= max_pages; ++n) {
        page = halvex_page(length, va, source);
        if (page == 0) {
            // A tail shorter than 8 KB is not counted; the mapping loops meet it themselves and
            // end with 2.
            break;
        }
        length -= page;
        va += page;
        source += page;
    }
    return n;
}

void print_parameters(const char* name, uint32_t pid) {
    tprintf("%s sa    = 0x%L\n", addr_of(name), dcb_get_tp1(pid));
    tprintf("%s va    = 0x%L\n", addr_of(name), dcb_get_tp2(pid));
    tprintf("%s pa    = 0x%L\n", addr_of(name), dcb_get_tp3(pid));
    tprintf("%s len   = 0x%L\n", addr_of(name), dcb_get_tp4(pid));
    tprintf("%s flags = 0x%L\n", addr_of(name), dcb_get_tp5(pid));
}

// The checks that keep a mapping inside what the SC asked for: a virtual range below the
// address hole, on 8 KB pages, and no more pages than the TLBs hold.
bool range_refused(const char* name, uint64_t va, uint64_t length, uint64_t source) {
    // The length need not be a multiple of 8 KB here, and a length of 0 passes.
    if (!range_below(va, length, virt_limit) || va % page_8k != 0) {
        printf("%s Invalid VA 0x%L length 0x%L\n", addr_of(name), va, length);
        return true;
    }
    // The count depends on how both addresses are aligned. With va 0 and source 0x2000 no page
    // larger than 8 KB ever fits, so the 1040 pages allowed cover 0x820000 bytes; with both on a 4
    // MB boundary they cover 1040 times 4 MB.
    if (pages_needed(length, va, source) > max_pages) {
        printf("%s Length 0x%L needs more pages than the TLBs hold\n", addr_of(name), length);
        return true;
    }
    return false;
}

// The barrier completes each MMU store before the next, as the demap, tag and data stores depend
// on their order.
void dmmu_step(uint64_t addr, uint32_t space, uint64_t value) {
    stxa(addr, space, value);
    membar_sync();
}

// The instruction side also needs the flush, so that fetches after it see the changed translation.
void immu_step(uint64_t addr, uint32_t space, uint64_t value) {
    stxa(addr, space, value);
    flush(0);
    membar_sync();
}

// Clears the 13 page-offset bits. In a tag those bits hold the context, so every mapping made here
// is for context 0.
uint64_t demap_address(uint64_t va) { return va & ~(page_8k - 1); }

// Checks the PA against the caller's own memory (flag 0x1000); true when it may be mapped.
bool pa_accepted(uint64_t pa, uint64_t length, uint64_t flags) {
    // Without the flag no bank is searched, but halvex_alloc_mem still holds the source to its
    // range and alignment checks.
    if ((flags & halvex_flag::local) == 0) {
        vprintf("%s non-local affinity; bypassing PA checks.\n", addr_of(alloc_name));
        return true;
    }
    const uint64_t r = halvex_get_mem(get_aid(), pa, length, flags);
    if (r == 0) {
        printf("%s halvex_get_mem() failed\n", addr_of(alloc_name));
        return false;
    }
    // Given a PA, the search hands back that same address when a bank holds the whole range, so
    // only equality counts as accepted.
    if (r != pa) {
        printf("%s halvex_get_mem() returned unexpected PA\nEXP: 0x%L\nOBS: 0x%L\n",
               addr_of(alloc_name), pa, r);
        return false;
    }
    return true;
}

}  // namespace

uint64_t halvex_page(uint64_t length, uint64_t va, uint64_t source) {
    for (const uint64_t page : pages) {
        // A source of 0 sets no alignment of its own. Example: length 0x90000, va 0x80000 and
        // source 0x100000 give a 512 KB page, and the 0x10000 bytes left then give a 64 KB page.
        if (length >= page && (va & (page - 1)) == 0 && (source & tte_pa_mask & (page - 1)) == 0) {
            return page;
        }
    }
    return 0;
}

uint64_t halvex_tag(uint64_t va, uint64_t flags) {
    return demap_address(va) | ((flags & halvex_flag::global) != 0 ? tag_global : 0);
}

uint64_t halvex_tte(uint64_t source, uint64_t page, uint64_t flags) {
    // For a 4 MB page the size code 3 and the valid bit together make the top hex digit 0xe.
    uint64_t data = tte_valid | (source & tte_pa_mask) | size_code(page) << size_code_shift;
    // Flags without a row in the table, such as itlb, dtlb and local, steer the command and leave
    // no trace in the data word.
    for (const flag_bit& f : tte_bits) {
        if ((flags & f.flag) != 0) {
            data |= f.bit;
        }
    }
    return data;
}

uint32_t halvex_alloc_mem() {
    const uint32_t pid = get_pid();
    const uint64_t sa = dcb_get_tp1(pid);
    uint64_t va = dcb_get_tp2(pid);
    const uint64_t pa = dcb_get_tp3(pid);
    uint64_t length = dcb_get_tp4(pid);
    uint64_t flags = dcb_get_tp5(pid);
    print_parameters(alloc_name, pid);
    // SA and PA are alternative sources for the mapping, so the SC may give one of them at most.
    if (sa != halvex_absent && pa != halvex_absent) {
        printf("%s Error: Both SA and PA are valid\n", addr_of(alloc_name));
        return 2;
    }
    uint64_t source = pa;
    if (pa != halvex_absent) {
        if (!pa_accepted(pa, length, flags)) {
            return 2;
        }
    } else {
        printf("%s mapping non-cacheable at PA = SA 0x%L\n", addr_of(alloc_name), sa);
        source = sa;
        // An SA mapping is made non-cacheable whatever cache flags the SC sent.
        flags &= ~(halvex_flag::phys_cacheable | halvex_flag::virt_cacheable);
    }
    // Without a VA the command serves as a check of the PA alone, and 1 means that it was
    // accepted.
    if (va == halvex_absent) {
        vprintf("%s No VA, not mapping anything\n", addr_of(alloc_name));
        return 1;
    }
    // These checks come before the first TLB write, so a refused range leaves the translations as
    // they were.
    if (range_refused(alloc_name, va, length, source)) {
        return 2;
    }
    if (source != halvex_absent &&
        (!range_below(source, length, phys_limit) || source % page_8k != 0)) {
        printf("%s Invalid source 0x%L length 0x%L\n", addr_of(alloc_name), source, length);
        return 2;
    }
    // map_torvel clears MMU registers and sets mapped, so it has to run before the loop loads its
    // entries and is skipped once it has run.
    if (my_bss().mapped == 0 && map_torvel() == 2) {
        vprintf("Failed in mapping CPU prom and sram\n");
        return 2;
    }
    while (length > 0) {
        const uint64_t page = halvex_page(length, va, source);
        // Reached when the length is not a multiple of 8 KB. Pages mapped in earlier turns stay: a
        // length of 0x3000 maps one 8 KB page and then ends here with 0x1000 left.
        if (page == 0) {
            printf("%s INTERNAL error bad length: 0x%L\n", addr_of(alloc_name), length);
            return 2;
        }
        const uint64_t tag = halvex_tag(va, flags);
        uint64_t data = halvex_tte(source, page, flags);
        // The old translation goes first, since two entries matching one address must not coexist.
        // The data-in store comes last because it takes its tag from the tag access register and
        // loads the entry at once.
        if ((flags & halvex_flag::dtlb) != 0) {
            tprintf("%s Mapping DMMU tag 0x%L tte 0x%L\n", addr_of(alloc_name), tag, data);
            dmmu_step(demap_address(va), asi::dtlb_demap, 0);
            dmmu_step(tag_access, asi::dmmu, tag);
            dmmu_step(0, asi::dtlb_data_in, data);
        }
        // This follows the data TLB because it drops the write bit from data, which the data side
        // needs. data is built afresh for each page, so the next one starts with the bit again.
        if ((flags & halvex_flag::itlb) != 0) {
            if ((data & tte_writable) != 0) {
                data &= ~tte_writable;
                printf("%s Turning off W bit for IMMU\n", addr_of(alloc_name));
            }
            tprintf("%s Mapping IMMU tag 0x%L tte 0x%L\n", addr_of(alloc_name), tag, data);
            immu_step(demap_address(va), asi::itlb_demap, 0);
            immu_step(tag_access, asi::immu, tag);
            immu_step(0, asi::itlb_data_in, data);
        }
        length -= page;
        va += page;
        source += page;
    }
    return 1;
}

uint32_t halvex_dalloc_mem() {
    const uint32_t pid = get_pid();
    uint64_t va = dcb_get_tp2(pid);
    uint64_t length = dcb_get_tp4(pid);
    uint64_t flags = dcb_get_tp5(pid);
    print_parameters(dalloc_name, pid);
    if (length == 0) {
        printf("%s NULL length\n", addr_of(dalloc_name));
        return 2;
    }
    // No flags means both TLBs; otherwise just the itlb and dtlb bits matter here.
    if (flags == 0) {
        flags = halvex_flag::itlb | halvex_flag::dtlb;
    }
    if (range_refused(dalloc_name, va, length, 0)) {
        return 2;
    }
    while (length > 0) {
        if ((flags & halvex_flag::itlb) != 0) {
            immu_step(demap_address(va), asi::itlb_demap, 0);
        }
        if ((flags & halvex_flag::dtlb) != 0) {
            dmmu_step(demap_address(va), asi::dtlb_demap, 0);
        }
        // The source of 0 leaves the step to va and the remaining length.
        const uint64_t page = halvex_page(length, va, 0);
        if (page == 0) {
            printf("%s INTERNAL error bad length: 0x%L\n", addr_of(dalloc_name), length);
            return 2;
        }
        length -= page;
        va += page;
    }
    return 1;
}

}  // namespace fw
