/*
 * Holds one MMU's translations and models how they are filled, replaced, searched and removed.
 * Both ways of filling take the tag from tag_access, so that register must be loaded before
 * write() or data_in(). lookup() marks the entry it hits as used, and replace() reads these marks
 * to choose a victim for data_in(). add_set() and find() compute a page's set separately and must
 * agree, or an entry would be stored where no search looks.
 */
#include "platform/sim/tlb.h"

namespace sim {

namespace {

constexpr uint64_t page_shift = 13;
// Demap operations and context selects.
constexpr unsigned demap_page = 0;
constexpr unsigned demap_context = 1;
constexpr unsigned demap_all = 2;
constexpr unsigned select_primary = 0;
constexpr unsigned select_secondary = 1;
constexpr unsigned select_nucleus = 2;

bool locked(const tlb_entry& e) { return (e.data & tte::locked) != 0; }
bool valid(const tlb_entry& e) { return (e.data & tte::valid) != 0; }

}  // namespace

// Each step of the size field multiplies the page by eight: field 0 gives 0x2000 bytes, field 3
// gives 0x2000 << 9, which is 4 MB.
uint64_t tte::page_size(uint64_t data) {
    return uint64_t{0x2000} << (3 * ((data >> size_shift) & 3));
}

// The instruction TLB's set-associative part: 128 entries, 512 on the model with the third-level
// cache; the data TLB: one part of 512 on the first model, two on the later ones.
tlb_shape itlb_shape(uint16_t model) { return {1, model == 0x19 ? 0x200u : 0x80u}; }
tlb_shape dtlb_shape(uint16_t model) { return {model == 0x14 ? 1u : 2u, 0x200}; }

tlb::tlb(tlb_shape shape) : parts_(1 + shape.set_parts) {
    parts_[0].resize(full_entries);
    for (unsigned t = 1; t < parts_.size(); ++t) {
        parts_[t].resize(shape.set_entries);
    }
}

// Address 0x30018 gives t = 1 and i = 3, so part 2, index 3; with only one set-associative part it
// names no slot.
std::optional<tlb_slot> tlb::slot_at(uint64_t addr) const {
    if (addr % 8 != 0) {
        return std::nullopt;
    }
    if (addr < set_base) {
        if (addr / 8 < full_entries) {
            return tlb_slot{0, static_cast<unsigned>(addr / 8)};
        }
        return std::nullopt;
    }
    const uint64_t t = (addr - set_base) / set_stride;
    // Works without taking off set_base because that is a multiple of the stride.
    const uint64_t i = (addr % set_stride) / 8;
    if (t + 1 >= parts_.size() || i >= parts_[t + 1].size()) {
        return std::nullopt;
    }
    return tlb_slot{static_cast<unsigned>(t + 1), static_cast<unsigned>(i)};
}

void tlb::add_full(std::vector<tlb_slot>& slots) {
    for (unsigned i = 0; i < full_entries; ++i) {
        slots.push_back({0, i});
    }
}

// Entry i of a set-associative part is way i / sets of set i % sets; a page sits only in the set
// its virtual page number indexes.
void tlb::add_set(std::vector<tlb_slot>& slots, unsigned part, uint64_t va) const {
    // With 512 entries there are 256 sets: virtual address 0x2006000 is page 0x1003, set 3, and
    // its two ways are entries 3 and 259.
    const auto sets = static_cast<unsigned>(parts_[part].size() / ways);
    const auto set = static_cast<unsigned>((va >> page_shift) % sets);
    for (unsigned w = 0; w < ways; ++w) {
        slots.push_back({part, set + w * sets});
    }
}

tlb_entry& tlb::entry(tlb_slot s) { return parts_[s.part][s.index]; }
const tlb_entry& tlb::entry(tlb_slot s) const { return parts_[s.part][s.index]; }

// A new entry starts out as used, so that the next replacement prefers an older one. A stuck entry
// drops the write silently, and data_in() still returns its slot.
void tlb::write(tlb_slot s, uint64_t data) {
    tlb_entry& e = entry(s);
    if (!e.stuck) {
        e = {tag_access, data, true, false};
    }
}

std::optional<tlb_slot> tlb::data_in(uint64_t data) {
    std::vector<tlb_slot> candidates;
    const bool small_page = ((data >> tte::size_shift) & 3) == 0;
    // Larger pages stay out of the sets because a search looks only in the set of the address
    // asked for, while a 64 KB page spans eight page numbers. The context bits in tag_access don't
    // disturb the set index, which starts at bit 13.
    if (small_page && (data & tte::locked) == 0 && parts_.size() > 1) {
        // An unlocked 8 KB page goes to its set in the first set-associative part.
        add_set(candidates, 1, tag_access);
    } else {
        add_full(candidates);
    }
    const std::optional<tlb_slot> s = replace(candidates);
    if (s) {
        write(*s, data);
    }
    return s;
}

std::optional<tlb_slot> tlb::replace(const std::vector<tlb_slot>& candidates) {
    for (const tlb_slot& s : candidates) {
        // The lock bit counts even on an invalid entry: demap() clears only the valid bit, so a
        // demapped locked entry is still passed over here and in the sweeps.
        if (!valid(entry(s)) && !locked(entry(s))) {
            return s;
        }
    }
    // If the first sweep finds every unlocked candidate used, it clears the marks and the second
    // takes the first unlocked one. Two sweeps therefore fail only when all are locked.
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (const tlb_slot& s : candidates) {
            if (!locked(entry(s)) && !entry(s).used) {
                return s;
            }
        }
        for (const tlb_slot& s : candidates) {
            entry(s).used = false;
        }
    }
    return std::nullopt;  // every candidate is locked
}

bool tlb::maps(const tlb_entry& e, uint64_t va, uint64_t context) const {
    // The entry's own page size decides which address bits count. For a 64 KB page, tag 0x12000
    // and address 0x1f000 both reduce to 0x10000 and match.
    const uint64_t page = ~(tte::page_size(e.data) - 1);
    return valid(e) && (e.tag & page) == (va & page) &&
           ((e.data & tte::global) != 0 || (e.tag & tag_context_mask) == context);
}

bool tlb::demap(uint64_t addr) {
    const auto op = static_cast<unsigned>((addr >> 6) & 3);
    const auto select = static_cast<unsigned>((addr >> 4) & 3);
    // Stays 0 for the nucleus select, whose context is number 0.
    uint64_t context = 0;
    if (select == select_primary) {
        context = primary_context & tag_context_mask;
    } else if (select == select_secondary) {
        context = secondary_context & tag_context_mask;
    } else if (select != select_nucleus) {
        // Select 3 is refused for every operation, demap-all included, and before any entry has
        // changed.
        return false;
    }
    if (op > demap_all) {
        return false;
    }
    for (auto& part : parts_) {
        for (tlb_entry& e : part) {
            bool hit = false;
            switch (op) {
                case demap_page:
                    // The operation and select bits in the address lie below bit 13, so the page
                    // comparison masks them off. A global entry goes whatever the context.
                    hit = maps(e, addr, context);
                    break;
                case demap_context:
                    // Global entries belong to no single context and survive a context demap.
                    hit = (e.data & tte::global) == 0 && (e.tag & tag_context_mask) == context;
                    break;
                default:
                    hit = !locked(e);
                    break;
            }
            if (hit && !e.stuck) {
                e.data &= ~tte::valid;
            }
        }
    }
    // Reports that the operation was a known one, not that an entry matched.
    return true;
}

// The fully associative part first, then each set-associative part's ways of the page's set
// (the order add_full and add_set give); no candidate list is built, since every access that
// misses the fast path with the MMU on looks here.
const tlb_entry* tlb::find(uint64_t va, uint64_t context) const {
    for (unsigned i = 0; i < full_entries; ++i) {
        if (maps(parts_[0][i], va, context)) {
            return &parts_[0][i];
        }
    }
    for (unsigned t = 1; t < parts_.size(); ++t) {
        const std::vector<tlb_entry>& part = parts_[t];
        const auto sets = static_cast<unsigned>(part.size() / ways);
        const auto set = static_cast<unsigned>((va >> page_shift) % sets);
        for (unsigned w = 0; w < ways; ++w) {
            if (maps(part[set + w * sets], va, context)) {
                return &part[set + w * sets];
            }
        }
    }
    return nullptr;
}

std::optional<translation> tlb::lookup(uint64_t va, uint64_t context) {
    const tlb_entry* found = find(va, context);
    if (found == nullptr) {
        return std::nullopt;
    }
    // The search itself is const so that one_entry_maps() can share it without touching the used
    // marks; the mark is set only here.
    auto& e = const_cast<tlb_entry&>(*found);  // one of this TLB's own entries
    e.used = true;
    const uint64_t offset = tte::page_size(e.data) - 1;
    // The page size splits the address: with a 64 KB page at physical 0x40000, virtual 0x12345
    // becomes 0x42345.
    return translation{(e.data & tte::pa_mask & ~offset) | (va & offset), e.data};
}

bool tlb::one_entry_maps(uint64_t va, uint64_t bytes, uint64_t context) const {
    const uint64_t small_page = uint64_t{1} << page_shift;
    const tlb_entry* first = find(va, context);
    if (first == nullptr || tte::page_size(first->data) < bytes) {
        return false;
    }
    // A large enough first entry doesn't settle it: another entry that comes earlier in the search
    // order may answer for a later 8 KB piece, so each piece is looked up and must give the same
    // entry.
    for (uint64_t off = small_page; off < bytes; off += small_page) {
        if (find(va + off, context) != first) {
            return false;
        }
    }
    return true;
}

bool tlb::maps_any(uint64_t va, uint64_t bytes, uint64_t context) const {
    // Scans every entry instead of indexing a set, since the range may touch pages of several
    // sets.
    for (const std::vector<tlb_entry>& part : parts_) {
        for (const tlb_entry& e : part) {
            if (!valid(e) ||
                ((e.data & tte::global) == 0 && (e.tag & tag_context_mask) != context)) {
                continue;
            }
            const uint64_t size = tte::page_size(e.data);
            const uint64_t base = e.tag & ~(size - 1);
            // Both ranges exclude their end: 8 bytes at 0x3ff8 end at 0x4000 and don't touch a
            // page that starts there.
            if (base < va + bytes && va < base + size) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace sim
