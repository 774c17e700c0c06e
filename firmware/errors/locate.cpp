// Failing-part location: the bank decode of the memory controllers, the searches for the bank
// that holds a failing address, the DIMM / DRAM / DQ of a failing bit, the external-cache
// modules, and the processor's "MEMFAIL" and "ECHFAIL" mailbox messages.
//
// The messages lie in SRAM the SC sized: their counts are never trusted past the room the
// message has, and every multi-byte field is written byte by byte, so a message the SC placed
// at an odd offset is written where it lies rather than trapping.
#include "errors/locate.h"

#include "board/topology.h"
#include "cpu/model.h"
#include "cpu/port_space.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "errors/error_traps.h"
#include "errors/syndrome.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"
#include "testfw/record_reader.h"
#include "testfw/records.h"

namespace fw {

namespace {

// Decoding register fields.
constexpr uint64_t upper_mask_bits = 0xbff;  // register bits 50:41 and 52; bit 51 masks nothing
constexpr uint64_t upper_match_bits = 0x1ffff;
constexpr uint64_t lower_bits = 0xf;

// AFSR bits.
constexpr uint64_t afsr_bit(unsigned n) { return uint64_t{1} << n; }
constexpr uint64_t afsr_emc = afsr_bit(48);
// CE, EDC, WDC, CPC, IVC: the corrected errors that come with a memory-tag correction.
constexpr uint64_t afsr_corrected =
    afsr_bit(33) | afsr_bit(36) | afsr_bit(38) | afsr_bit(40) | afsr_bit(46);
// EDC, WDC, CPC, UCC: corrected errors of the external cache.
constexpr uint64_t afsr_cache_corrected = afsr_bit(36) | afsr_bit(38) | afsr_bit(40) | afsr_bit(42);
constexpr uint64_t afsr_synd = 0x1ff;
constexpr unsigned afsr_mtag_synd_shift = 16;
constexpr uint64_t afsr_mtag_synd = 0xf;
// The level-3 cache's corrected errors in AFSR extension 1 (Zelvan): bits 1, 3, 7, and with
// UCC (bit 5) the ones that say a corrected error came from the cache.
constexpr uint64_t ext1_addr = 0x10;
constexpr uint64_t ext1_corrected = 0x8a;
constexpr uint64_t ext1_cache = 0xaa;

// Tests 0x5b on search the whole system rather than the caller's board.
constexpr uint16_t first_system_test = 0x5b;

constexpr uint64_t slice_window = 0x400000000;

// Failing-bit map: DRAM device, DIMM 0..3 and DQ base of data bits 0..127 and check bits 0..8.
struct dram_dimm {
    uint8_t dram;
    uint8_t dimm;
    uint8_t dq;
};
constexpr dram_dimm single_bit_dram_dimm_table[synd_table_entries] = {
    {3, 0, 139},  {3, 0, 135},  {3, 0, 131},  {1, 2, 135},  {2, 1, 135},  {0, 3, 131},
    {1, 2, 131},  {2, 1, 131},  {4, 3, 127},  {4, 3, 123},  {4, 3, 119},  {4, 3, 115},
    {5, 2, 127},  {5, 2, 123},  {5, 2, 119},  {5, 2, 115},  {6, 1, 127},  {6, 1, 123},
    {6, 1, 119},  {6, 1, 115},  {7, 0, 127},  {7, 0, 123},  {7, 0, 119},  {7, 0, 115},
    {8, 3, 111},  {8, 3, 107},  {8, 3, 103},  {8, 3, 99},   {9, 1, 79},   {9, 1, 75},
    {9, 1, 71},   {9, 1, 67},   {10, 0, 79},  {10, 0, 75},  {10, 0, 71},  {10, 0, 67},
    {11, 3, 63},  {11, 3, 59},  {11, 3, 55},  {11, 3, 51},  {12, 2, 63},  {12, 2, 59},
    {12, 2, 55},  {12, 2, 51},  {13, 1, 63},  {13, 1, 59},  {13, 1, 55},  {13, 1, 51},
    {14, 0, 63},  {14, 0, 59},  {14, 0, 55},  {15, 3, 47},  {15, 3, 43},  {15, 3, 39},
    {16, 2, 47},  {16, 2, 43},  {17, 1, 47},  {17, 1, 43},  {17, 1, 39},  {17, 1, 35},
    {18, 2, 111}, {18, 2, 107}, {18, 2, 103}, {18, 2, 99},  {19, 1, 111}, {19, 1, 107},
    {19, 1, 103}, {19, 1, 99},  {20, 0, 111}, {20, 0, 107}, {20, 0, 103}, {20, 0, 99},
    {21, 3, 87},  {21, 3, 83},  {22, 2, 91},  {22, 2, 87},  {22, 2, 83},  {23, 1, 91},
    {23, 1, 87},  {23, 1, 83},  {24, 0, 95},  {24, 0, 91},  {24, 0, 87},  {24, 0, 83},
    {25, 3, 79},  {25, 3, 75},  {25, 3, 71},  {25, 3, 67},  {26, 2, 79},  {26, 2, 75},
    {26, 2, 71},  {26, 2, 67},  {27, 0, 47},  {27, 0, 43},  {27, 0, 39},  {27, 0, 35},
    {28, 3, 31},  {28, 3, 27},  {28, 3, 23},  {28, 3, 19},  {29, 2, 31},  {29, 2, 27},
    {29, 2, 23},  {29, 2, 19},  {30, 1, 31},  {30, 1, 27},  {30, 1, 23},  {30, 1, 19},
    {31, 0, 31},  {31, 0, 27},  {31, 0, 23},  {31, 0, 19},  {32, 3, 15},  {32, 3, 11},
    {32, 3, 7},   {32, 3, 3},   {33, 2, 15},  {33, 2, 11},  {33, 2, 7},   {33, 2, 3},
    {34, 1, 15},  {34, 1, 11},  {34, 1, 7},   {34, 1, 3},   {35, 0, 15},  {35, 0, 11},
    {35, 0, 7},   {35, 0, 3},   {16, 2, 35},  {15, 3, 35},  {14, 0, 51},  {16, 2, 39},
    {0, 3, 135},  {21, 3, 91},  {23, 1, 95},  {22, 2, 95},  {21, 3, 95},
};

// Memory-tag bits: data bits 0..2 on DRAM t, DIMM 3 - t; check bits 3..6 on DRAM t - 3,
// DIMM 6 - t; DQ base 0x8b or 0x8f.
constexpr uint32_t mtag_data_dq = 0x8b;
constexpr uint32_t mtag_check_dq = 0x8f;

// DIMM connectors: port 0..3, logical bank AND 1, DIMM 0..3.
constexpr uint32_t dimms_per_bank = 4;
constexpr uint32_t dimm_conn(uint32_t port, uint32_t bank, uint32_t dimm) {
    return 13300 + 1000 * port + 100 * dimm + bank;
}

// External-cache modules of module index 0..3: side 0 (AFAR bit 4 clear), side 1.
constexpr uint32_t j_number[4][2] = {{4400, 4300}, {5400, 5300}, {6400, 6300}, {7400, 7300}};

// "MEMFAIL": count at 0, entries of 0x20 bytes from 8.
constexpr uint32_t memfail_size = 0x88;
constexpr uint32_t memfail_entries = 4;
constexpr uint32_t memfail_first = 0x08;
constexpr uint32_t memfail_entry = 0x20;
constexpr uint32_t kind_bytes = 8;
namespace mem_entry {
constexpr uint32_t bank = 0x08;
constexpr uint32_t dimm = 0x09;
constexpr uint32_t dq = 0x0a;
constexpr uint32_t dram = 0x0b;
constexpr uint32_t j = 0x0c;
constexpr uint32_t afsr = 0x10;
constexpr uint32_t aid = 0x18;
}  // namespace mem_entry

// "ECHFAIL": count at 0, side of entry k at 1 + k, J of entry k at 4 + 4k; at most two.
constexpr uint32_t echfail_entries = 2;
constexpr uint32_t echfail_side = 1;
constexpr uint32_t echfail_j = 4;

void st_be(uint64_t addr, uint32_t width, uint64_t value) {
    for (uint32_t i = 0; i < width; ++i) {
        stba(addr + i, asi::phys_io, static_cast<uint8_t>(value >> (8 * (width - 1 - i))));
    }
}

uint64_t ld_be(uint64_t addr, uint32_t width) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        v = v << 8 | lduba(addr + i, asi::phys_io);
    }
    return v;
}

uint16_t current_test() { return test_view<image_reader>{{}, dcb_get_test_rec(get_pid())}.id(); }

bool is_zelvan() { return cpu_impl() == impl::zelvan; }

uint64_t afsr_ext1() { return is_zelvan() ? ldxa(ext1_addr, asi::async_fault_status) : 0; }

// The caller's message `key` and the bytes it has, or 0 when the SC gave none.
uint64_t message(uint64_t given, const char* key, uint32_t* size) {
    *size = 0;
    if (given == 0) {
        return 0;
    }
    return mbx_lookup(get_pid(), key, size);
}

// Entries the "ECHFAIL" message of `size` bytes has room for.
uint32_t echfail_room(uint32_t size) {
    uint32_t room = 0;
    while (room < echfail_entries && echfail_side + room < size &&
           echfail_j + 4 * (room + 1) <= size) {
        ++room;
    }
    return room;
}

uint32_t module_index(uint32_t aid) {
    uint32_t m = aid & 3;
    if (dcb_get_platform() == platform_halvex) {
        m |= (aid >> 2) & 2;
    }
    return m;
}

// Bank b of the caller's own controller.
uint64_t local_register(uint32_t b) {
    membar_sync();
    return ldxa(dec_bank[b], asi::mem_controller);
}

uint64_t agent_register(uint32_t aid, uint32_t b) {
    return get_scorvel_port_addr(aid) + dec_reg_offset[b];
}

void sourced_from(int32_t bank, uint32_t aid) {
    Error_func("\tData was sourced from logical bank %d for cpu %d\n", static_cast<uint64_t>(bank),
               aid);
}

// The physical memory slice of port `p` on platforms 1..3, or false after reporting the
// platform.
bool port_slice(uint32_t p, uint64_t* base) {
    const uint64_t node = (p >> 5) & 0x1f;
    const uint64_t slot = (p >> 2) & 0x7;
    const uint64_t port = p & 0x3;
    const uint32_t platform = dcb_get_platform();
    switch (platform) {
        case 1:
        case 2:
            *base = node << 38 | slot << 37 | port << 34;
            return true;
        case platform_halvex:
            *base = node << 37 | port << 34;
            return true;
        default:
            Error_func("\tdcb platform %d is not correct!\n", platform);
            return false;
    }
}

struct location {
    uint32_t dram;
    uint32_t dimm;
    uint32_t dq;
};

// The DRAM, DIMM and DQ of `bit` in chunk q; false when the bit names no position.
bool position_of(int32_t bit, uint64_t afsr, uint32_t q, location* out) {
    // An uncorrectable error names no bit: with UE or EMU, and equally without them, it has no
    // DRAM, DIMM or DQ (the map has no entry for it).
    if (bit == bit_uncorrectable) {
        *out = {0, 0, 0};
        return true;
    }
    if (bit < 0) {
        return false;
    }
    const uint32_t b = static_cast<uint32_t>(bit);
    if ((afsr & afsr_emc) != 0) {
        if (b < mtag_data_bits) {
            *out = {b, 3 - b, mtag_data_dq - q};
            return true;
        }
        if (b < mtag_synd_table_entries) {
            *out = {b - mtag_data_bits, 6 - b, mtag_check_dq - q};
            return true;
        }
        return false;
    }
    if (b >= synd_table_entries) {
        return false;
    }
    const dram_dimm& e = single_bit_dram_dimm_table[b];
    *out = {e.dram, e.dimm, e.dq - q};
    return true;
}

// "N%d/SB%d/P%d/B%d" or, on the halvex platform, "SB%d/P%d/B%d".
void print_prefix(uint32_t aid, uint32_t half) {
    const uint32_t platform = dcb_get_platform();
    if (platform == platform_halvex) {
        printf("SB%d/P%d/B%d", aid >> 5, aid & 3, half);
        return;
    }
    const uint32_t slot = platform == 1 || platform == 2 ? (aid & 0x1f) >> 2 : 0;
    printf("N%d/SB%d/P%d/B%d", aid >> 5, slot, aid & 3, half);
}

}  // namespace

uint32_t hit_bank(uint64_t pa, uint64_t reg) {
    const uint64_t uk = (reg >> 41) & upper_mask_bits;
    const uint64_t um = (reg >> 20) & upper_match_bits;
    const uint64_t lk = (reg >> 14) & lower_bits;
    const uint64_t lm = (reg >> 8) & lower_bits;
    const bool upper = (((pa >> 26) & upper_match_bits) & ~uk) == um;
    const bool lower = (((pa >> 6) & lower_bits) & ~lk) == lm;
    return upper && lower ? 1 : 0;
}

int32_t locate_bank_local(uint64_t afar, uint32_t* aid) {
    for (uint32_t b = 0; b < mem_banks; ++b) {
        const uint64_t reg = local_register(b);
        if ((reg & dec_valid) != 0 && hit_bank(afar, reg) != 0) {
            sourced_from(static_cast<int32_t>(b), *aid);
            return static_cast<int32_t>(b);
        }
    }
    return -1;
}

int32_t locate_bank_scorvel(uint64_t afar, uint32_t* aid) {
    for (uint32_t b = 0; b < mem_banks; ++b) {
        const uint64_t at = agent_register(*aid, b);
        const uint64_t reg = ldxa(at, asi::phys_io);
        if ((reg & dec_valid) != 0 && hit_bank(afar, reg) != 0) {
            sourced_from(static_cast<int32_t>(b), *aid);
            if (current_test() == mem_test_id) {
                stxa(at, asi::phys_io, reg & ~dec_valid);
            }
            return static_cast<int32_t>(b);
        }
    }
    return -1;
}

int32_t locate_bank_same_board(uint64_t afar, uint32_t* aid) {
    const uint32_t a = get_aid();
    const uint32_t first = (a >> 2) << 2;
    uint32_t ports = 0;
    switch (table_ld8(spd_p[get_pid() % max_cpus], spd::btype)) {
        case 0x01:
            ports = 4;
            break;
        case 0x0c:
        case 0x07:
            ports = 2;
            break;
        default:
            Error_func("\tBoard type for AID = %d not a cpu or hybird or Quorvid board.\n", first);
            return -1;
    }
    for (uint32_t p = first; p < first + ports; ++p) {
        *aid = p;
        int32_t bank = -1;
        if (p == a) {
            bank = locate_bank_local(afar, aid);
        } else {
            uint64_t base = 0;
            if (!port_slice(p, &base)) {
                return -1;
            }
            if (afar >= base && afar - base <= slice_window) {
                bank = locate_bank_scorvel(afar, aid);
            }
        }
        if (bank >= 0) {
            return bank;
        }
    }
    return -1;
}

int32_t locate_bank_system(uint64_t afar, uint32_t* aid) {
    const uint32_t own = get_aid();
    // The walk reads the component status array: map the domain tables if nothing has yet.
    get_pda_addr();
    for (uint32_t node = 0; node < max_sys_slots; ++node) {
        for (uint32_t port = 0; port < ports_per_slot; ++port) {
            *aid = node << 5 | port;
            // A chip of one core or of two: each has its memory controller.
            const uint8_t type = table_ld8(get_spd_addr(node, port), spd::ptype);
            if (type != ptype_cpu && type != ptype_dual_cpu) {
                continue;
            }
            const int32_t bank =
                *aid == own ? locate_bank_local(afar, aid) : locate_bank_scorvel(afar, aid);
            if (bank >= 0) {
                return bank;
            }
        }
    }
    return -1;
}

void locate_DIMM(uint64_t afar, int32_t bit, uint64_t afsr) {
    const uint16_t test = current_test();
    uint32_t aid = get_aid();
    int32_t bank = -1;
    if (test == mem_test_id) {
        bank = locate_bank_local(afar, &aid);
    } else if (test < first_system_test) {
        bank = locate_bank_same_board(afar, &aid);
    } else {
        bank = locate_bank_system(afar, &aid);
    }
    if ((afsr & afsr_emc) != 0 &&
        ((afsr & afsr_corrected) != 0 || (afsr_ext1() & ext1_corrected) != 0)) {
        bit = lookup_mtag_synd_table((afsr >> afsr_mtag_synd_shift) & afsr_mtag_synd);
    }
    if (bank < 0 || bank >= static_cast<int32_t>(mem_banks)) {
        Error_func("\tAddress %L does not map to any bank. Cannot locate DIMM\n", afar);
        return;
    }
    const uint32_t half = static_cast<uint32_t>(bank) & 1;
    const uint32_t q = static_cast<uint32_t>((afar & 0x30) >> 4);
    const uint32_t port = aid & 3;
    location at{};
    if (!position_of(bit, afsr, q, &at)) {
        // A bit no table holds (a tag syndrome of no single bit): the bank is known, the DIMM not.
        print_prefix(aid, half);
        printf(": address %L, no DIMM named\n", afar);
        return;
    }
    if (bit == bit_uncorrectable) {
        print_prefix(aid, half);
        printf(" on ");
        for (uint32_t d = 0; d < dimms_per_bank; ++d) {
            printf("J%d ", dimm_conn(port, half, d));
        }
        printf("\n");
        update_cpu_mem_mbx("UECC", static_cast<uint32_t>(bank), 0, 0, 0, dimm_conn(port, half, 0),
                           afsr, aid);
        return;
    }
    const uint32_t j = dimm_conn(port, half, at.dimm);
    print_prefix(aid, half);
    printf("/D%d DIMM bit DQ%d on J%d DRAM %d\n", at.dimm, at.dq, j, at.dram);
    update_cpu_mem_mbx("ECC", static_cast<uint32_t>(bank), at.dimm, at.dq, at.dram, j, afsr, aid);
}

void disable_local_bank(uint64_t afar) {
    if (current_test() != mem_test_id) {
        return;
    }
    for (uint32_t b = 0; b < mem_banks; ++b) {
        const uint64_t reg = local_register(b);
        if (hit_bank(afar, reg) != 0) {
            stxa(dec_bank[b], asi::mem_controller, reg & ~dec_valid);
        }
    }
}

void update_cpu_mem_mbx(const char* kind, uint32_t bank, uint32_t dimm, uint32_t dq, uint32_t dram,
                        uint32_t j, uint64_t afsr, uint32_t aid) {
    const uint32_t pid = get_pid();
    uint32_t size = 0;
    const uint64_t msg = message(pid < max_cpus ? mem_msg_p[pid] : 0, "MEMFAIL", &size);
    if (msg == 0 || size < memfail_size) {
        return;  // no message, or one too small for its entries: nothing is recorded
    }
    uint32_t listed = static_cast<uint32_t>(lduba(msg, asi::phys_io));
    if (listed > memfail_entries) {
        listed = memfail_entries;  // the SC's count cannot take the scan past the message
    }
    for (uint32_t i = 0; i < listed; ++i) {
        const uint64_t e = msg + memfail_first + memfail_entry * i;
        if (lduba(e + mem_entry::bank, asi::phys_io) == bank) {
            return;
        }
    }
    if (listed >= memfail_entries) {
        return;
    }
    const uint64_t e = msg + memfail_first + memfail_entry * listed;
    for (uint32_t i = 0; i < kind_bytes; ++i) {
        const uint8_t c = static_cast<uint8_t>(ldub(reinterpret_cast<uint64_t>(kind) + i));
        stba(e + i, asi::phys_io, c);
        if (c == 0) {
            break;
        }
    }
    st_be(e + mem_entry::bank, 1, bank);
    st_be(e + mem_entry::dimm, 1, dimm);
    st_be(e + mem_entry::dq, 1, dq);
    st_be(e + mem_entry::dram, 1, dram);
    st_be(e + mem_entry::j, 4, j);
    st_be(e + mem_entry::afsr, 8, afsr);
    st_be(e + mem_entry::aid, 2, aid);
    stba(msg, asi::phys_io, static_cast<uint8_t>(listed + 1));
}

void update_cpu_ecache_mbx(uint32_t j, uint32_t side) {
    const uint32_t pid = get_pid();
    uint32_t size = 0;
    const uint64_t msg = message(pid < max_cpus ? ec_msg_p[pid] : 0, "ECHFAIL", &size);
    const uint32_t room = echfail_room(size);
    if (msg == 0 || room == 0) {
        return;
    }
    uint32_t n = static_cast<uint32_t>(lduba(msg, asi::phys_io));
    if (n >= room) {
        return;  // full, or a count past the message's room
    }
    st_be(msg + echfail_side + n, 1, side);
    st_be(msg + echfail_j + 4 * n, 4, j);
    stba(msg, asi::phys_io, static_cast<uint8_t>(n + 1));
}

uint32_t locate_ecache_DIMM(uint32_t aid, uint64_t afar) {
    const uint32_t side = (afar >> 4) & 1;
    const uint32_t j = j_number[module_index(aid)][side];
    const uint32_t pid = get_pid();
    uint32_t size = 0;
    const uint64_t msg = message(pid < max_cpus ? ec_msg_p[pid] : 0, "ECHFAIL", &size);
    const uint32_t room = echfail_room(size);
    if (msg == 0 || room == 0) {
        return j;
    }
    uint32_t n = static_cast<uint32_t>(lduba(msg, asi::phys_io));
    if (n > room) {
        n = room;
    }
    if (n >= room) {
        return j;
    }
    for (uint32_t k = 0; k < n; ++k) {
        if (ld_be(msg + echfail_j + 4 * k, 4) == j) {
            return j;
        }
    }
    update_cpu_ecache_mbx(j, side);
    return j;
}

void mark_both_ecache_fail(uint32_t aid) {
    const uint32_t* pair = j_number[module_index(aid)];
    printf("\tBoth Ecache dimms J%d and J%d may be bad.\n", pair[0], pair[1]);
    const uint32_t pid = get_pid();
    uint32_t size = 0;
    const uint64_t msg = message(pid < max_cpus ? ec_msg_p[pid] : 0, "ECHFAIL", &size);
    if (msg == 0 || echfail_room(size) == 0) {
        return;
    }
    stba(msg, asi::phys_io, 0);
    update_cpu_ecache_mbx(pair[0], 0);
    update_cpu_ecache_mbx(pair[1], 1);
}

uint32_t decode_esynd_dimm(uint64_t afsr, uint64_t afar) {
    const int32_t index = lookup_synd_table(afsr & afsr_synd);
    if (index < 0) {
        clear_errors();
        return 6;
    }
    if (static_cast<uint32_t>(index) < data_bits) {
        printf("Corrected data bit %d\n", static_cast<uint64_t>(index));
    } else {
        printf("Corrected ECC bit %d\n", static_cast<uint64_t>(index) - data_bits);
    }
    const uint64_t ext1 = afsr_ext1();
    if ((afsr & afsr_cache_corrected) == 0 && (ext1 & ext1_cache) == 0) {
        locate_DIMM(afar, index, afsr);
        disable_local_bank(afar);
    } else if (is_zelvan() && ext1 == 0) {
        printf("L2-cache failed\n");
    } else {
        printf("\tEcache dimm J%d\n", locate_ecache_DIMM(get_aid(), get_ecc_afar(afsr, afar)));
    }
    clear_errors();
    return 5;
}

}  // namespace fw
