// One MMU's translation buffer as the processor models organise it: a fully-associative part of
// 16 entries (the only place for locked entries and large pages) and, per model, one or two
// two-way set-associative parts for unlocked 8 KB pages. Software reaches it through the MMU's
// tag access register, the data-in, data access, tag read and demap address spaces; the sim's
// address translation asks it with lookup().
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Fields of a TLB data word.
namespace tte {
inline constexpr uint64_t valid = uint64_t{1} << 63;
inline constexpr unsigned size_shift = 61;          // bits 62:61: 8 KB, 64 KB, 512 KB, 4 MB
inline constexpr uint64_t pa_mask = 0x7FFFFFFE000;  // physical page, bits 42:13
inline constexpr uint64_t locked = 1u << 6;
inline constexpr uint64_t cacheable_physical = 1u << 5;
inline constexpr uint64_t cacheable_virtual = 1u << 4;
inline constexpr uint64_t side_effect = 1u << 3;
inline constexpr uint64_t writable = 1u << 1;
inline constexpr uint64_t global = 1u << 0;

// Bytes of the page a data word maps.
uint64_t page_size(uint64_t data);
}  // namespace tte

// Tag words (and the tag access register): virtual page in bits 63:13, context in 12:0.
inline constexpr uint64_t tag_context_mask = 0x1fff;

struct tlb_entry {
    uint64_t tag = 0;
    uint64_t data = 0;
    bool used = false;   // set by a write or a hit; data-in replaces an unused entry first
    bool stuck = false;  // a faulty entry: ignores writes and demaps
};

// How many set-associative parts an MMU has and how many entries each.
struct tlb_shape {
    unsigned set_parts;
    unsigned set_entries;
};
tlb_shape itlb_shape(uint16_t model);
tlb_shape dtlb_shape(uint16_t model);

// A hit: the physical address of the virtual one and the entry's data word (its attributes).
struct translation {
    uint64_t pa;
    uint64_t data;
};

// Where an entry sits: part 0 the fully-associative entries, 1 ... the set-associative parts.
struct tlb_slot {
    unsigned part;
    unsigned index;
};

class tlb {
public:
    static constexpr unsigned full_entries = 16;
    static constexpr unsigned ways = 2;
    // Data access and tag read addresses: entry * 8 in the fully-associative part,
    // 0x20000 + 0x10000 * t + entry * 8 in set-associative part t.
    static constexpr uint64_t set_base = 0x20000;
    static constexpr uint64_t set_stride = 0x10000;

    explicit tlb(tlb_shape shape);

    // The MMU registers the TLB works with: tag access (0x30), primary and secondary context
    // (0x08, 0x10).
    uint64_t tag_access = 0;
    uint64_t primary_context = 0;
    uint64_t secondary_context = 0;

    // The slot a data access or tag read address names; none for any other address.
    std::optional<tlb_slot> slot_at(uint64_t addr) const;
    tlb_entry& entry(tlb_slot s);
    const tlb_entry& entry(tlb_slot s) const;
    unsigned parts() const { return static_cast<unsigned>(parts_.size()); }
    unsigned entries(unsigned part) const { return static_cast<unsigned>(parts_[part].size()); }

    // Data access: the entry at `s` takes the tag access register as its tag and `data`.
    void write(tlb_slot s, uint64_t data);
    // Data-in: the tag access register and `data` go where the replacement puts them; the
    // slot written, or none when every candidate is locked.
    std::optional<tlb_slot> data_in(uint64_t data);
    // A store to the demap space: virtual page in bits 63:13, operation in bits 7:6 (0 page,
    // 1 context, 2 all), context in bits 5:4 (0 primary, 1 secondary, 2 nucleus). Page and
    // context demaps remove locked entries too; demap-all keeps them. False: not an operation.
    bool demap(uint64_t addr);
    // The translation of `va` in `context`: the first valid entry that maps it, the
    // fully-associative part first. A hit marks the entry used.
    std::optional<translation> lookup(uint64_t va, uint64_t context);
    // True when one entry maps every address of [va, va + bytes) (va aligned to bytes) in
    // `context`, so the range translates as one piece; no used bit changes.
    bool one_entry_maps(uint64_t va, uint64_t bytes, uint64_t context) const;
    // True when any valid entry maps any address of [va, va + bytes) in `context`.
    bool maps_any(uint64_t va, uint64_t bytes, uint64_t context) const;

private:
    static void add_full(std::vector<tlb_slot>& slots);
    void add_set(std::vector<tlb_slot>& slots, unsigned part, uint64_t va) const;
    bool maps(const tlb_entry& e, uint64_t va, uint64_t context) const;
    // The entry lookup finds for `va`, or null.
    const tlb_entry* find(uint64_t va, uint64_t context) const;
    // The entry data-in replaces among `candidates`: the first invalid unlocked one, else the
    // first unlocked one not used since the last sweep (a sweep clears the used bits once
    // every unlocked candidate is used).
    std::optional<tlb_slot> replace(const std::vector<tlb_slot>& candidates);

    std::vector<std::vector<tlb_entry>> parts_;
};

}  // namespace sim
