// The debugger's management operations: the address tables, the instruction-breakpoint pattern,
// the trap-watch bitmaps and the data watchpoints, all kept in the processor's debugger area.
// Every value in the area may have been written by the SC: counts and slots are checked against
// the table's size before they are used, so no input reaches past the area.
#include "postdb/postdb.h"

namespace fw {

namespace {

uint64_t get64(uint64_t at) { return ldxa(at, asi::phys_io); }
void put64(uint64_t at, uint64_t v) { stxa(at, asi::phys_io, v); }
uint64_t get8(uint64_t at) { return lduba(at, asi::phys_io); }
void put8(uint64_t at, uint64_t v) { stba(at, asi::phys_io, v); }

uint64_t first_slot(uint64_t a) { return (a >> 2) % dbg::table_slots; }
uint64_t probe_step(uint64_t a) { return ((a >> 7) | 1) % dbg::table_slots; }

// The probe over any 64-slot array `slot_at(i)` reads: 1 and the slot when found, else 0 and
// the first empty slot (table_slots when every slot holds another address).
template <class Read>
int probe(Read slot_at, uint64_t addr, uint64_t* slot) {
    uint64_t s = first_slot(addr);
    const uint64_t step = probe_step(addr);
    for (unsigned i = 0; i < dbg::table_slots; ++i) {
        const uint64_t v = slot_at(s);
        if (v == addr) {
            *slot = s;
            return 1;
        }
        if (v == 0) {
            *slot = s;
            return 0;
        }
        s = (s + step) % dbg::table_slots;
    }
    *slot = dbg::table_slots;
    return 0;
}

uint64_t table_of(uint64_t area, uint64_t count_field) {
    return area + dbg::ibp_table + (count_field - dbg::ibp_count) * dbg::table_slots;
}

// Adds `addr` to the table counted at `count_field`; false when the table is full (its count
// says 63 or more, or no empty slot is left on the probe sequence), `addr` is 0 (the empty
// mark) or already present.
bool table_insert(uint64_t area, uint64_t count_field, uint64_t addr) {
    const uint64_t table = table_of(area, count_field);
    const uint64_t count = get64(area + count_field);
    uint64_t slot = 0;
    if (addr == 0 || count >= dbg::table_capacity || bplookup(table, addr, &slot) == 1 ||
        slot >= dbg::table_slots) {
        return false;
    }
    put64(table + slot * 8, addr);
    put64(area + count_field, count + 1);
    return true;
}

// Removes `addr` and rebuilds the table from the remaining addresses in the order of their old
// slots; false when it is not there. The count becomes the number of addresses kept.
bool table_remove(uint64_t area, uint64_t count_field, uint64_t addr) {
    const uint64_t table = table_of(area, count_field);
    uint64_t slot = 0;
    if (addr == 0 || bplookup(table, addr, &slot) != 1) {
        return false;
    }
    uint64_t rebuilt[dbg::table_slots] = {};
    uint64_t kept = 0;
    for (uint64_t i = 0; i < dbg::table_slots; ++i) {
        const uint64_t a = i == slot ? 0 : get64(table + i * 8);
        if (a == 0) {
            continue;
        }
        uint64_t to = 0;
        if (probe([&](uint64_t s) { return rebuilt[s]; }, a, &to) == 0 && to < dbg::table_slots) {
            rebuilt[to] = a;
            ++kept;
        }
    }
    for (uint64_t i = 0; i < dbg::table_slots; ++i) {
        put64(table + i * 8, rebuilt[i]);
    }
    put64(area + count_field, kept);
    return true;
}

// Instruction classes a breakpoint pattern may never match: (class mask, class value).
struct exclusion {
    uint32_t mask;
    uint32_t value;
};
constexpr exclusion postdb_ibp_exclusions[] = {
    {0xFFFFFFFF, 0xC0F00C00},  // the store of 0 into the instruction-breakpoint register
    {0xFFFFFFFF, 0x8143E040},  // membar #Sync
    {0xFFFFFFFF, 0xC459E050},  // the load of saved global 2 from the debugger area
    {0xFFFFFFFF, 0x81F00000},  // done
    {0xFFFFFFFF, 0x83F00000},  // retry
    {0xE1C00000, 0x20800000},  // Bicc,a
    {0xE1D00000, 0x20400000},  // BPcc,a
    {0xFFC00000, 0x22C00000},  // brz,a
    {0xFFC00000, 0x24C00000},  // brlez,a
    {0xFFC00000, 0x26C00000},  // brlz,a
    {0xFFC00000, 0x2AC00000},  // brnz,a
    {0xFFC00000, 0x2CC00000},  // brgz,a
    {0xFFC00000, 0x2EC00000},  // brgez,a
    {0xE1C00000, 0x21800000},  // FBfcc,a
    {0xE1C00000, 0x21400000},  // FBPfcc,a
    {0, 0},
};

// The trap types a trap watch may name besides the trap instructions, sorted.
constexpr uint16_t hardware_traps[] = {
    0x0a, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x28, 0x29, 0x32,
    0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x40, 0x41, 0x42, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f, 0x63,
};
constexpr unsigned hardware_trap_count = sizeof hardware_traps / sizeof hardware_traps[0];
static_assert(hardware_trap_count == 36);

bool is_hardware_trap(uint32_t type) {
    unsigned lo = 0;
    unsigned hi = hardware_trap_count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (hardware_traps[mid] == type) {
            return true;
        }
        if (hardware_traps[mid] < type) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return false;
}

uint32_t instruction_at(uint64_t addr) { return static_cast<uint32_t>(lduw(addr)); }

struct pattern {
    uint32_t mask;
    uint32_t match;
};

// Mask and match over the words at every address of the instruction-breakpoint table, and at
// `extra` when it is not 0: the bits on which all of them agree, and their values there.
pattern pattern_over(uint64_t area, uint64_t extra) {
    uint32_t all = ~uint32_t{0};
    uint32_t any = 0;
    uint32_t some = 0;
    bool seen = false;
    auto take = [&](uint64_t a) {
        const uint32_t w = instruction_at(a);
        all &= w;
        any |= w;
        some = w;
        seen = true;
    };
    if (extra != 0) {
        take(extra);
    }
    const uint64_t table = area + dbg::ibp_table;
    for (uint64_t i = 0; i < dbg::table_slots; ++i) {
        if (const uint64_t a = get64(table + i * 8); a != 0) {
            take(a);
        }
    }
    if (!seen) {
        return {0, 0};
    }
    const uint32_t mask = all | ~any;
    return {mask, some & mask};
}

bool excluded(pattern p) {
    for (const exclusion* e = postdb_ibp_exclusions; e->mask != 0; ++e) {
        if ((e->mask & p.match) == (p.mask & e->value)) {
            return true;
        }
    }
    return false;
}

uint64_t watch_record(uint64_t area, uint64_t physical) {
    return area + (physical != 0 ? dbg::pa_watch : dbg::va_watch);
}

}  // namespace

int bplookup(uint64_t table, uint64_t addr, uint64_t* slot) {
    return probe([&](uint64_t s) { return get64(table + s * 8); }, addr, slot);
}

bool trap_can_stop(uint32_t type, uint32_t levels) {
    if (type >= 0x80 && type <= 0xfc) {
        return false;
    }
    if (type >= 0x100 && type <= dbg::last_watchable) {
        return (levels & 2) == 0;
    }
    return is_hardware_trap(type);
}

int postdb_set_vemtraiii_ibp(uint64_t area, uint64_t addr) {
    uint64_t slot = 0;
    if (addr == 0 || get64(area + dbg::ibp_count) >= dbg::table_capacity ||
        bplookup(area + dbg::ibp_table, addr, &slot) == 1 || slot >= dbg::table_slots) {
        return -1;
    }
    const pattern p = pattern_over(area, addr);
    if (p.mask == 0 || excluded(p)) {
        return -1;
    }
    if (!table_insert(area, dbg::ibp_count, addr)) {
        return -1;
    }
    put64(area + dbg::ibp_value, (uint64_t{p.mask} << 32) | p.match);
    return 0;
}

// Deleting the last address also clears the register value, so that nothing traps any more.
int postdb_del_vemtraiii_ibp(uint64_t area, uint64_t addr) {
    if (!table_remove(area, dbg::ibp_count, addr)) {
        return -1;
    }
    const pattern p = pattern_over(area, 0);
    put64(area + dbg::ibp_value, p.mask == 0 ? 0 : (uint64_t{p.mask} << 32) | p.match);
    return 0;
}

int postdb_set_srbp(uint64_t area, uint64_t addr) {
    return table_insert(area, dbg::srbp_count, addr) ? 0 : -1;
}

int postdb_del_srbp(uint64_t area, uint64_t addr) {
    return table_remove(area, dbg::srbp_count, addr) ? 0 : -1;
}

int postdb_ignore_bp(uint64_t area, uint64_t addr) {
    uint64_t slot = 0;
    if (addr == 0 || get64(area + dbg::ignore_count) >= dbg::table_capacity ||
        bplookup(area + dbg::ignore_table, addr, &slot) == 1 || slot >= dbg::table_slots ||
        instruction_at(addr) != dbg::entry_word) {
        return -1;
    }
    return table_insert(area, dbg::ignore_count, addr) ? 0 : -1;
}

int postdb_enable_bp(uint64_t area, uint64_t addr) {
    return table_remove(area, dbg::ignore_count, addr) ? 0 : -1;
}

// A request without either level bit would change nothing: it is refused rather than reported
// as done.
int postdb_set_trap_watch(uint64_t area, uint32_t type, uint32_t levels) {
    if ((levels & 3) == 0 || !trap_can_stop(type, levels)) {
        return -1;
    }
    const uint64_t word = (type / 64) * 8;
    const uint64_t bit = uint64_t{1} << (type % 64);
    if ((levels & 1) != 0) {
        put64(area + dbg::trap_watch_tl1 + word, get64(area + dbg::trap_watch_tl1 + word) | bit);
    }
    if ((levels & 2) != 0) {
        put64(area + dbg::trap_watch_tl2 + word, get64(area + dbg::trap_watch_tl2 + word) | bit);
    }
    return 0;
}

int postdb_del_trap_watch(uint64_t area, uint32_t type, uint32_t levels) {
    if (type > dbg::last_watchable) {
        return -1;
    }
    const uint64_t word = (type / 64) * 8;
    const uint64_t bit = uint64_t{1} << (type % 64);
    bool cleared = false;
    for (unsigned level = 0; level < 2; ++level) {
        if ((levels & (1u << level)) == 0) {
            continue;
        }
        const uint64_t at = area + (level == 0 ? dbg::trap_watch_tl1 : dbg::trap_watch_tl2) + word;
        const uint64_t v = get64(at);
        if ((v & bit) != 0) {
            put64(at, v & ~bit);
            cleared = true;
        }
    }
    return cleared ? 0 : -1;
}

int postdb_set_vemtra_wpt(uint64_t area, uint64_t physical, uint64_t addr, uint64_t mask,
                          uint64_t rw) {
    const uint64_t rec = watch_record(area, physical);
    if ((rw & 3) == 0 || (mask & 0xff) == 0 || get8(rec + dbg::watch_mask) != 0) {
        return -1;
    }
    put64(rec, addr);
    put8(rec + dbg::watch_rw, rw & 3);
    put8(rec + dbg::watch_mask, mask & 0xff);
    return 0;
}

int postdb_del_vemtra_wpt(uint64_t area, uint64_t physical) {
    const uint64_t rec = watch_record(area, physical);
    if (get8(rec + dbg::watch_mask) == 0) {
        return -1;
    }
    put8(rec + dbg::watch_mask, 0);
    return 0;
}

int postdb_single_step(uint64_t) { return -1; }

int postdb_continue(uint64_t area) {
    uint64_t enables = 0;
    const uint64_t pa = area + dbg::pa_watch;
    const uint64_t va = area + dbg::va_watch;
    if (const uint64_t m = get8(pa + dbg::watch_mask); m != 0) {
        enables |= (m << watch_bits::pa_mask_shift) |
                   ((get8(pa + dbg::watch_rw) & 3) << watch_bits::pa_rw_shift);
    }
    if (const uint64_t m = get8(va + dbg::watch_mask); m != 0) {
        enables |= (m << watch_bits::va_mask_shift) |
                   ((get8(va + dbg::watch_rw) & 3) << watch_bits::va_rw_shift);
    }
    put64(area + dbg::watch_enables, enables);
    postdb_switch(area);
    return 0;
}

}  // namespace fw
