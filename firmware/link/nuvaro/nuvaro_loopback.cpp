// The cluster loopback tests: 64-byte blocks written and read through the test slice, which the
// controller turns round through its cluster MMU into local memory. Every bit of a block and
// every address line must come back right, the controller must log no error, and its counters
// must have seen exactly the packets of the traffic.
//
// The floating-point registers hold the blocks: bank 0 = f0 ... f14, bank 1 = f16 ... f30,
// bank 2 = f32 ... f46, bank 3 = f48 ... f62. Banks are loaded from and stored to a scratch
// area at the top of the local memory block, which no loopback address reaches.
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "link/nuvaro/nuvaro.h"
#include "link/nuvaro/nuvaro_messages.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

// The half-pattern table: entries 0 ... 16 are the data-halves test's patterns.
extern const uint64_t nuvaro_halfpattern_table[20][8];

namespace {

using namespace nuvaro;

constexpr unsigned words = 8;
constexpr uint64_t ones = ~uint64_t{0};
constexpr uint64_t scratch_offset = 0xff0000;  // above every loopback offset the tests use
// The three scratch blocks lie 0x40 apart, exactly one block each, so P, Q and the words read back
// do not overlap.
constexpr uint64_t scratch_p = 0x0;
constexpr uint64_t scratch_q = 0x40;
constexpr uint64_t scratch_out = 0x80;
// Sets bit 13 of the address, which stays set while the lowest address test walks bits 6 to 12
// below it.
constexpr uint64_t data_page = 0x2000;
constexpr uint64_t block = 0x40;
constexpr uint64_t confidence_pattern = 0x5aa55aa55aa55aa5;
constexpr uint64_t addr_pattern = 0x5555555555555555;
constexpr uint32_t own_aid_bits = 0xffff;
// Slice numbers start at this address bit: bit 34 selects slice 1, bit 37 slice 8 and bit 41 slice
// 128.
constexpr uint32_t slice_bit_first = 34;
constexpr uint32_t skipped_slice_bit = 37;
// Bit 42 plus the data page. The walked bits 34 to 41 are clear here, so adding one of them cannot
// carry into another.
constexpr uint64_t slice_walk_base = 0x40000002000;

bool halvex() { return dcb_get_platform() == platform_halvex; }

// Computed from local_page_addr on each call, so that address must be set up before a test touches
// the scratch area.
uint64_t scratch() { return local_page_addr + scratch_offset; }

void put_words(uint64_t pa, const uint64_t* w) {
    for (unsigned i = 0; i < words; ++i) {
        stxa(pa + 8 * i, asi::phys_io, w[i]);
    }
}

}  // namespace

// ---- Bank transfers between the floating-point registers and physical memory.
void fill_f0_f14(uint64_t pa) {
    // Successive doublewords go to successive even registers, so word i of the block lands in
    // f(2i); the word order of a bank is therefore the word order in memory. The other fills keep
    // the same order from their own first register.
    lddfa_f0(pa);
    lddfa_f2(pa + 0x08);
    lddfa_f4(pa + 0x10);
    lddfa_f6(pa + 0x18);
    lddfa_f8(pa + 0x20);
    lddfa_f10(pa + 0x28);
    lddfa_f12(pa + 0x30);
    lddfa_f14(pa + 0x38);
}

void fill_f16_f30(uint64_t pa) {
    lddfa_f16(pa);
    lddfa_f18(pa + 0x08);
    lddfa_f20(pa + 0x10);
    lddfa_f22(pa + 0x18);
    lddfa_f24(pa + 0x20);
    lddfa_f26(pa + 0x28);
    lddfa_f28(pa + 0x30);
    lddfa_f30(pa + 0x38);
}

void fill_f32_f46(uint64_t pa) {
    lddfa_f32(pa);
    lddfa_f34(pa + 0x08);
    lddfa_f36(pa + 0x10);
    lddfa_f38(pa + 0x18);
    lddfa_f40(pa + 0x20);
    lddfa_f42(pa + 0x28);
    lddfa_f44(pa + 0x30);
    lddfa_f46(pa + 0x38);
}

void fill_f48_f62(uint64_t pa) {
    lddfa_f48(pa);
    lddfa_f50(pa + 0x08);
    lddfa_f52(pa + 0x10);
    lddfa_f54(pa + 0x18);
    lddfa_f56(pa + 0x20);
    lddfa_f58(pa + 0x28);
    lddfa_f60(pa + 0x30);
    lddfa_f62(pa + 0x38);
}

void store_f16_f30(uint64_t pa) {
    // The stores mirror the fills word for word, otherwise compare_bank would blame the wrong
    // word. Bank 0 has no such routine because it is used for sending and is not read back.
    stdfa_f16(pa);
    stdfa_f18(pa + 0x08);
    stdfa_f20(pa + 0x10);
    stdfa_f22(pa + 0x18);
    stdfa_f24(pa + 0x20);
    stdfa_f26(pa + 0x28);
    stdfa_f28(pa + 0x30);
    stdfa_f30(pa + 0x38);
}

void store_f32_f46(uint64_t pa) {
    stdfa_f32(pa);
    stdfa_f34(pa + 0x08);
    stdfa_f36(pa + 0x10);
    stdfa_f38(pa + 0x18);
    stdfa_f40(pa + 0x20);
    stdfa_f42(pa + 0x28);
    stdfa_f44(pa + 0x30);
    stdfa_f46(pa + 0x38);
}

void store_f48_f62(uint64_t pa) {
    stdfa_f48(pa);
    stdfa_f50(pa + 0x08);
    stdfa_f52(pa + 0x10);
    stdfa_f54(pa + 0x18);
    stdfa_f56(pa + 0x20);
    stdfa_f58(pa + 0x28);
    stdfa_f60(pa + 0x30);
    stdfa_f62(pa + 0x38);
}

namespace {

// One block transfer of a bank, alone between two full barriers.
void block_transfer(unsigned bank, uint64_t addr, bool store) {
    // The load and store forms below take their address space from the ASI register, so it is
    // switched to the block space and put back afterwards. Block transfers are not ordered with
    // ordinary accesses or register use: the first barrier lets the bank fills finish, the second
    // makes sure the data has arrived before the bank is read or refilled. The address must be
    // 64-byte aligned.
    const uint32_t saved = get_asi();
    set_asi(asi::block);
    membar_sync();
    switch (bank) {
        case 0:
            store ? stdf0_asi(addr) : lddf0_asi(addr);
            break;
        case 1:
            store ? stdf16_asi(addr) : lddf16_asi(addr);
            break;
        case 2:
            store ? stdf32_asi(addr) : lddf32_asi(addr);
            break;
        // Any number above 2 means bank 3, here as in fill_bank.
        default:
            store ? stdf48_asi(addr) : lddf48_asi(addr);
            break;
    }
    membar_sync();
    set_asi(saved);
}

void block_store(unsigned bank, uint64_t addr) { block_transfer(bank, addr, true); }
void block_load(unsigned bank, uint64_t addr) { block_transfer(bank, addr, false); }

// A bank's eight words, through the scratch area.
void read_bank(unsigned bank, uint64_t* out) {
    // Bank must be 1, 2 or 3. Bank 0 would fall into the default case and return the words of bank
    // 3.
    const uint64_t at = scratch() + scratch_out;
    switch (bank) {
        case 1:
            store_f16_f30(at);
            break;
        case 2:
            store_f32_f46(at);
            break;
        default:
            store_f48_f62(at);
            break;
    }
    for (unsigned i = 0; i < words; ++i) {
        out[i] = ldxa(at + 8 * i, asi::phys_io);
    }
}

// Fixes the order of the arguments handed to Error_func, so the kind and the message text must be
// chosen together.
enum class report_kind { plain, pattern, address };

// Compares every word of the bank with `expected` and reports each that differs.
uint32_t compare_bank(unsigned bank, const uint64_t* expected, const char* message,
                      report_kind kind, uint64_t extra) {
    // The bank is read out once, then all eight words are compared even after a mismatch, so one
    // bad block can give up to eight reports. The XOR shows the wrong bits: expected
    // 0x5555555555555555 against observed 0x5555555555555554 gives 1.
    uint64_t observed[words];
    read_bank(bank, observed);
    uint32_t result = 1;
    for (unsigned i = 0; i < words; ++i) {
        if (observed[i] == expected[i]) {
            continue;
        }
        const uint64_t x = expected[i] ^ observed[i];
        switch (kind) {
            case report_kind::plain:
                Error_func(message, expected[i], observed[i], x);
                break;
            case report_kind::pattern:
                // The pattern number, then the word of the block.
                Error_func(message, expected[i], observed[i], x, extra, i);
                break;
            case report_kind::address:
                // Gives the address of the word, not of the block: word 3 of a block is reported
                // at its start plus 0x18.
                Error_func(message, extra + 8 * i, expected[i], observed[i], x);
                break;
        }
        result = 2;
    }
    return result;
}

void fill_bank(unsigned bank, uint64_t pa) {
    switch (bank) {
        case 0:
            fill_f0_f14(pa);
            break;
        case 1:
            fill_f16_f30(pa);
            break;
        case 2:
            fill_f32_f46(pa);
            break;
        default:
            fill_f48_f62(pa);
            break;
    }
}

using compare_fn = uint32_t (*)(unsigned bank, const uint64_t* expected, uint32_t pattern,
                                const char* message);

// P and Q = NOT P through a block pair at A and A + 0x40.
uint32_t pair_step(const uint64_t* p, const uint64_t* q, uint64_t a, compare_fn compare,
                   uint32_t pattern, const char* message) {
    const uint64_t s = scratch();
    put_words(s + scratch_p, p);
    put_words(s + scratch_q, q);
    // Banks 0 and 1 send P and Q. Banks 2 and 3 receive, and each is first filled with the pattern
    // it must not end up with: bank 2 expects Q and starts as P, bank 3 expects P and starts as Q.
    // A load that delivers nothing is then seen as a mismatch instead of passing on old contents.
    fill_bank(0, s + scratch_p);
    fill_bank(2, s + scratch_p);
    fill_bank(1, s + scratch_q);
    fill_bank(3, s + scratch_q);
    // Both blocks are written before either is read, and Q is read first, so the second store
    // cannot have damaged the first block unnoticed. Two stores and two loads go out before any
    // comparison, which keeps the traffic per pair constant at 8 data packets, 6 address packets
    // and 4 lookups.
    block_store(0, a);
    block_store(1, a + block);
    block_load(2, a + block);
    block_load(3, a);
    if (compare(2, q, pattern, message) == 2) {
        return 2;
    }
    return compare(3, p, pattern, message);
}

uint32_t regs_compare(unsigned bank, const uint64_t* expected, uint32_t, const char* message) {
    return compare_bank(bank, expected, message, report_kind::plain, 0);
}

uint32_t dw_compare(unsigned bank, const uint64_t* expected, uint32_t pattern,
                    const char* message) {
    return compare_bank(bank, expected, message, report_kind::pattern, pattern);
}

// What the frame runs, and what it expects of the counters afterwards.
struct traffic {
    // Returns 1 when the data came back right and 2 otherwise; the three numbers after it are
    // exact totals for the whole run, not minimums.
    uint32_t (*run)(uint32_t aid);
    uint64_t data;
    uint64_t addr;
    uint64_t lookups;
    // Printed once all three counters match, even if check_cesr has found errors.
    const char* closing;
    bool confidence;   // a failure unmaps (large server) instead of restoring the controller
    bool clears_cesr;  // the cluster error status array is cleared before the traffic
    bool restores_on_cesr_failure;
    bool maps_own_slices;  // the large server's slices are mapped by the frame
};

// Also points cluster_addr at the test slice, which the traffic functions read. Elsewhere than on
// the large server this does not run, and cluster_addr must have been set beforehand.
void map_frame_slices() {
    map_nc2nid_entry(nuvaro::aid, get_sram_slice_number(), 1);
    map_nc2nid_entry(nuvaro::aid, get_test_slice_number(), 0);
    cluster_addr = nuvaro_slice_addr(get_test_slice_number());
}

void unmap_frame_slices() {
    unmap_nc2nid_entry(nuvaro::aid, get_sram_slice_number());
    unmap_nc2nid_entry(nuvaro::aid, get_test_slice_number());
}

uint32_t check_counter(uint64_t expected, uint64_t (*reader)(uint32_t), uint32_t aid,
                       const char* mismatch) {
    if (reader(aid) == expected) {
        return 1;
    }
    // The counter is read a second time for the message.
    Error_func(mismatch, expected, reader(aid));
    return 2;
}

// The order matters: slices are mapped first, leftover errors and counters are cleared next, then
// the traffic runs, and the checks come last. The counters are compared for equality, so extra
// loopback traffic between the reset and the checks would fail the test. Changing the number of
// transfers in a traffic function means changing its totals as well.
uint32_t run_frame(uint32_t aid, const traffic& t) {
    const bool big = halvex();
    if (big && t.maps_own_slices) {
        map_frame_slices();
    }
    printf(nuvaro_reading_esr_txt);
    // Drops errors left from earlier work, so that the same check after the traffic reports what
    // the traffic caused.
    if (nuvaro_check_esr(aid, nuvaro_lpbk_esr_array) != 0) {
        nuvaro_clear_esr(aid, nuvaro_lpbk_esr_array);
    }
    reset_lpbk_counters();
    if (t.clears_cesr) {
        printf(nuvaro_clearing_cesr_txt);
        if (clear_cesr(aid) == 2) {
            if (t.restores_on_cesr_failure) {
                platform_nuvaro_restore_state(nuvaro::aid);
            }
            return 2;
        }
    }
    if (t.run(aid) == 2) {
        if (t.confidence) {
            if (big) {
                unmap_frame_slices();
            }
        } else {
            platform_nuvaro_restore_state(nuvaro::aid);
        }
        return 2;
    }
    // A caller that mapped the slices itself also unmaps them, which is why maps_own_slices is
    // tested here.
    if (big && t.maps_own_slices) {
        unmap_frame_slices();
    }
    if (nuvaro_check_esr(aid, nuvaro_lpbk_esr_array) != 0) {
        return 2;
    }
    printf(nuvaro_checking_cesr_txt);
    // The result is held back until the counters have been checked. A counter mismatch returns 2
    // first; otherwise this value becomes the result of the test.
    const uint32_t cesr = check_cesr(aid, get_aid() & own_aid_bits);
    printf(nuvaro_checking_lpbk_ctr_txt);
    // The counters are checked in the order data, address, lookups, and the first mismatch skips
    // the rest. The OK lines printed so far therefore show which counter failed.
    uint32_t counters =
        check_counter(t.data, get_nuvaro_loopback_data_ctr, aid, nuvaro_lpbk_ctr_mismatch_txt);
    if (counters == 1) {
        printf(nuvaro_lpbk_data_ok_txt);
        counters =
            check_counter(t.addr, get_nuvaro_loopback_addr_ctr, aid, nuvaro_lpbk_ctr_mismatch_txt);
    }
    if (counters == 1) {
        printf(nuvaro_lpbk_addr_ok_txt);
        printf(nuvaro_checking_misc_ctr_txt);
        counters = check_counter(t.lookups, get_nuvaro_misc_ctr, aid, nuvaro_misc_ctr_mismatch_txt);
    }
    if (counters == 2) {
        if (!t.confidence) {
            platform_nuvaro_restore_state(nuvaro::aid);
        }
        return 2;
    }
    printf(t.closing);
    return cesr;
}

void complement(const uint64_t* p, uint64_t* q) {
    for (unsigned i = 0; i < words; ++i) {
        q[i] = ~p[i];
    }
}

// Sends four pairs at offsets 0x2000, 0x2080, 0x2100 and 0x2180, which fill 0x2000 to 0x21ff
// without a gap.
uint32_t confidence_traffic(uint32_t) {
    uint64_t p[words];
    uint64_t q[words];
    for (unsigned i = 0; i < words; ++i) {
        p[i] = confidence_pattern;
    }
    complement(p, q);
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t a = cluster_addr + data_page + i * 2 * block;
        printf(nuvaro_confidence_addr_txt, a);
        if (pair_step(p, q, a, regs_compare, 0, nuvaro_confidence_msg) == 2) {
            return 2;
        }
    }
    return 1;
}

uint32_t walk_traffic(uint32_t) {
    const uint64_t a = cluster_addr + data_page;
    for (unsigned w = 0; w < words; ++w) {
        uint64_t p[words] = {};
        p[w] = 1;
        uint64_t q[words];
        complement(p, q);  // once per word: the one bit moves under a fixed complement
        printf(nuvaro_walk_addr_txt, a);
        for (unsigned b = 0; b < 64; ++b) {
            // Numbers the bit within the 512-bit block: word 2, bit 5 is pattern 133.
            const uint32_t pattern = w * 64 + b;
            if (pair_step(p, q, a, dw_compare, pattern, nuvaro_walk_msg) == 2) {
                return 2;
            }
            // After bit 63 the shift leaves zero, which does no harm because P is built anew for
            // the next word.
            p[w] <<= 1;
            printf(nuvaro_walk_pass_txt, pattern);
        }
    }
    return 1;
}

uint32_t halves_traffic(uint32_t) {
    const uint64_t a = cluster_addr + data_page;
    printf(nuvaro_halves_addr_txt, a);
    // Seventeen entries are enough: the last three rows of the table are the complements of rows
    // 2, 1 and 0, and those complements are already sent as Q.
    for (uint32_t e = 0; e <= 16; ++e) {
        uint64_t p[words];
        for (unsigned i = 0; i < words; ++i) {
            p[i] = nuvaro_halfpattern_table[e][i];
        }
        uint64_t q[words];
        complement(p, q);
        if (pair_step(p, q, a, dw_compare, e, nuvaro_halves_msg) == 2) {
            return 2;
        }
        printf(nuvaro_halves_pass_txt, e);
    }
    return 1;
}

// ---- The address tests: one block per address bit.
struct address_walk {
    // Both ends are included, so a walk covers last - first + 1 bits, less the skipped one. The
    // count given to address_traffic must agree with that.
    uint32_t first;
    uint32_t last;
    uint64_t (*address)(uint32_t bit);
    bool map_each;       // mapped in the data TLB before each access
    bool demap_phase1;   // and demapped after each store of phase 1
    bool skips_slice_8;  // bit 37 left out (slice 8) except on the large server
    const char* message;
    const char* pass;
};

// Bit 6 gives offset 0x2040 and bit 12 gives 0x3000. Bit 6 is the lowest that can be walked, since
// bits below it lie inside a block.
uint64_t addr_12(uint32_t b) { return cluster_addr + data_page + (uint64_t{1} << b); }
uint64_t addr_21(uint32_t b) { return cluster_addr + (uint64_t{1} << b); }
uint64_t addr_33(uint32_t b) {
    // Besides the walked bit, each step moves up by one block, so the low address bits differ too:
    // bit 22 gives offset 0x400000, bit 23 gives 0x800040. The subtraction is unsigned, so b must
    // not be below 22.
    return nuvaro_slice_addr(get_test_slice_number()) + (uint64_t{1} << b) + (b - 22) * block;
}
uint64_t addr_41(uint32_t b) {
    // Bit 34 gives 0x40400002000 and bit 37 gives 0x420000020c0. The base is fixed, so
    // cluster_addr plays no part in this walk.
    return slice_walk_base + (uint64_t{1} << b) + (b - slice_bit_first) * block;
}

// Asked in both phases with the same answer, so the check phase does not read an address that was
// not written.
bool skipped(const address_walk& w, uint32_t b) {
    return w.skips_slice_8 && b == skipped_slice_bit && !halvex();
}

uint32_t walk_addresses(const address_walk& w) {
    uint64_t p[words];
    uint64_t q[words];
    for (unsigned i = 0; i < words; ++i) {
        p[i] = addr_pattern;
    }
    complement(p, q);
    const uint64_t s = scratch();
    if (w.first != slice_bit_first) {
        printf(nuvaro_addr_init_txt, addr_pattern);
    }
    put_words(s + scratch_p, p);
    put_words(s + scratch_q, q);
    // Once is enough for bank 0, because no load overwrites it during the walk.
    fill_bank(0, s + scratch_p);
    for (uint32_t b = w.first; b <= w.last; ++b) {
        const uint64_t a = w.address(b);
        if (skipped(w, b)) {
            printf(nuvaro_skipping_addr_txt, a);
            continue;
        }
        if (w.map_each) {
            setup_tte_entry(a);
        }
        if (b == w.first) {
            printf(nuvaro_addr_start_txt, a);
        }
        if (b == w.last) {
            printf(nuvaro_addr_end_txt, a);
        }
        block_store(0, a);
        // With demap_phase1 clear, the entry stays until the check phase has finished with that
        // address.
        if (w.demap_phase1) {
            demap_tte_entry(a);
        }
    }
    printf(nuvaro_addr_check_txt);
    for (uint32_t b = w.first; b <= w.last; ++b) {
        const uint64_t a = w.address(b);
        if (skipped(w, b)) {
            printf(nuvaro_skipping_addr_txt, a);
            continue;
        }
        if (w.map_each) {
            setup_tte_entry(a);
        }
        block_load(1, a);
        if (compare_bank(1, p, w.message, report_kind::address, a) == 2) {
            return 2;
        }
        // Bank 1 has just received P, so Q must be loaded into it again for each address.
        fill_bank(1, s + scratch_q);
        block_store(1, a);
        block_load(1, a);
        if (compare_bank(1, q, w.message, report_kind::address, a) == 2) {
            return 2;
        }
        if (w.map_each) {
            demap_tte_entry(a);
        }
        printf(w.pass, a);
    }
    return 1;
}

// The fields are positional. The four walks cover 7, 9, 12 and 8 bits, the numbers their tests
// hand to address_traffic, with 7 for the last one when bit 37 is skipped.
constexpr address_walk walk_12 = {
    6, 12, addr_12, false, false, false, nuvaro_addr_12_msg, nuvaro_addr_pass_txt};
constexpr address_walk walk_21 = {
    13, 21, addr_21, false, false, false, nuvaro_addr_21_msg, nuvaro_addr_pass_21_txt};
constexpr address_walk walk_33 = {
    22, 33, addr_33, true, true, false, nuvaro_addr_33_msg, nuvaro_addr_pass_txt};
constexpr address_walk walk_41 = {
    34, 41, addr_41, true, false, true, nuvaro_addr_41_msg, nuvaro_addr_pass_txt};

uint32_t traffic_12(uint32_t) { return walk_addresses(walk_12); }
uint32_t traffic_21(uint32_t) { return walk_addresses(walk_21); }
uint32_t traffic_33(uint32_t) { return walk_addresses(walk_33); }
uint32_t traffic_41(uint32_t) { return walk_addresses(walk_41); }

// Per address: 2 block stores and 2 block loads.
constexpr uint64_t data_per_address = 8;
constexpr uint64_t addr_per_address = 6;
constexpr uint64_t lookups_per_address = 4;

// Seven addresses make 56 data packets, 42 address packets and 28 lookups. The four flags that
// follow are positional: confidence, clears_cesr, restores_on_cesr_failure and maps_own_slices.
traffic address_traffic(uint32_t (*run)(uint32_t), uint64_t n) {
    return {run,
            data_per_address * n,
            addr_per_address * n,
            lookups_per_address * n,
            nuvaro_lookup_events_addr_txt,
            false,
            true,
            true,
            true};
}

}  // namespace

// Row r and row 19 - r are complements. Rows 1 to 3 alternate whole words, in groups of four, two
// and one; rows 4 to 9 alternate bits within a word, in runs from 32 down to 1.
const uint64_t nuvaro_halfpattern_table[20][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {ones, ones, ones, ones, 0, 0, 0, 0},
    {ones, ones, 0, 0, ones, ones, 0, 0},
    {ones, 0, ones, 0, ones, 0, ones, 0},
    {0xffffffff00000000, 0xffffffff00000000, 0xffffffff00000000, 0xffffffff00000000,
     0xffffffff00000000, 0xffffffff00000000, 0xffffffff00000000, 0xffffffff00000000},
    {0xffff0000ffff0000, 0xffff0000ffff0000, 0xffff0000ffff0000, 0xffff0000ffff0000,
     0xffff0000ffff0000, 0xffff0000ffff0000, 0xffff0000ffff0000, 0xffff0000ffff0000},
    {0xff00ff00ff00ff00, 0xff00ff00ff00ff00, 0xff00ff00ff00ff00, 0xff00ff00ff00ff00,
     0xff00ff00ff00ff00, 0xff00ff00ff00ff00, 0xff00ff00ff00ff00, 0xff00ff00ff00ff00},
    {0xf0f0f0f0f0f0f0f0, 0xf0f0f0f0f0f0f0f0, 0xf0f0f0f0f0f0f0f0, 0xf0f0f0f0f0f0f0f0,
     0xf0f0f0f0f0f0f0f0, 0xf0f0f0f0f0f0f0f0, 0xf0f0f0f0f0f0f0f0, 0xf0f0f0f0f0f0f0f0},
    {0xcccccccccccccccc, 0xcccccccccccccccc, 0xcccccccccccccccc, 0xcccccccccccccccc,
     0xcccccccccccccccc, 0xcccccccccccccccc, 0xcccccccccccccccc, 0xcccccccccccccccc},
    {0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa,
     0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa, 0xaaaaaaaaaaaaaaaa},
    {0x5555555555555555, 0x5555555555555555, 0x5555555555555555, 0x5555555555555555,
     0x5555555555555555, 0x5555555555555555, 0x5555555555555555, 0x5555555555555555},
    {0x3333333333333333, 0x3333333333333333, 0x3333333333333333, 0x3333333333333333,
     0x3333333333333333, 0x3333333333333333, 0x3333333333333333, 0x3333333333333333},
    {0x0f0f0f0f0f0f0f0f, 0x0f0f0f0f0f0f0f0f, 0x0f0f0f0f0f0f0f0f, 0x0f0f0f0f0f0f0f0f,
     0x0f0f0f0f0f0f0f0f, 0x0f0f0f0f0f0f0f0f, 0x0f0f0f0f0f0f0f0f, 0x0f0f0f0f0f0f0f0f},
    {0x00ff00ff00ff00ff, 0x00ff00ff00ff00ff, 0x00ff00ff00ff00ff, 0x00ff00ff00ff00ff,
     0x00ff00ff00ff00ff, 0x00ff00ff00ff00ff, 0x00ff00ff00ff00ff, 0x00ff00ff00ff00ff},
    {0x0000ffff0000ffff, 0x0000ffff0000ffff, 0x0000ffff0000ffff, 0x0000ffff0000ffff,
     0x0000ffff0000ffff, 0x0000ffff0000ffff, 0x0000ffff0000ffff, 0x0000ffff0000ffff},
    {0x00000000ffffffff, 0x00000000ffffffff, 0x00000000ffffffff, 0x00000000ffffffff,
     0x00000000ffffffff, 0x00000000ffffffff, 0x00000000ffffffff, 0x00000000ffffffff},
    {0, ones, 0, ones, 0, ones, 0, ones},
    {0, 0, ones, ones, 0, 0, ones, ones},
    {0, 0, 0, 0, ones, ones, ones, ones},
    {ones, ones, ones, ones, ones, ones, ones, ones},
};

uint32_t cmmu_confidence_test(uint16_t testee_aid) {
    const traffic t = {
        confidence_traffic, 32, 24, 16, nuvaro_lookup_events_txt, true, false, false, true};
    return run_frame(testee_aid, t);
}

uint32_t data_walks(uint16_t testee_aid) {
    // 512 patterns, one pair each, at 8, 6 and 4 per pair.
    const traffic t = {walk_traffic, 4096,  3072,  2048, nuvaro_lookup_events_txt,
                       false,        false, false, true};
    return run_frame(testee_aid, t);
}

uint32_t data_halves(uint16_t testee_aid) {
    // The totals come from 17 pairs, entries 0 to 16: 17 * 8, 17 * 6 and 17 * 4.
    const traffic t = {halves_traffic, 136,  102,   68,  nuvaro_lookup_halves_txt,
                       false,          true, false, true};
    return run_frame(testee_aid, t);
}

uint32_t addr_12_to_6(uint16_t testee_aid) {
    return run_frame(testee_aid, address_traffic(traffic_12, 7));
}

uint32_t addr_21_to_13(uint16_t testee_aid) {
    return run_frame(testee_aid, address_traffic(traffic_21, 9));
}

uint32_t addr_33_to_22(uint16_t testee_aid) {
    printf(nuvaro_test_slice_txt, get_test_slice_number());
    return run_frame(testee_aid, address_traffic(traffic_33, 12));
}

uint32_t addr_41_to_34(uint16_t testee_aid) {
    const bool big = halvex();
    if (big) {
        map_nc2nid_entry(nuvaro::aid, get_sram_slice_number(), 1);
        // One slice for each walked bit: 1, 2, 4 and so on to 128, for bits 34 to 41. The frame
        // would map a single test slice, so its own mapping is turned off below and the slices are
        // unmapped here whatever the result.
        for (uint32_t s = 1; s <= 128; s <<= 1) {
            map_nc2nid_entry(nuvaro::aid, s, 0);
        }
    }
    // Without the large server bit 37 is skipped, so one address less is expected in the counters.
    traffic t = address_traffic(traffic_41, big ? 8 : 7);
    t.maps_own_slices = false;
    const uint32_t result = run_frame(testee_aid, t);
    if (big) {
        unmap_nc2nid_entry(nuvaro::aid, get_sram_slice_number());
        for (uint32_t s = 1; s <= 128; s <<= 1) {
            unmap_nc2nid_entry(nuvaro::aid, s);
        }
    }
    return result;
}

}  // namespace fw
