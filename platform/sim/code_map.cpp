/*
 * Resolves an address to an entry point by trying the cheapest view first: the running image at
 * link address 0, then the placed images, then memory searched for copies. The copy searches
 * compare bytes at lookup time and record nothing, so a copy counts only while memory still
 * matches its image.
 */
#include "platform/sim/code_map.h"

#include <algorithm>

namespace sim {

void code_map::place(uint64_t base, std::shared_ptr<const built_image> image) {
    const uint64_t end = base + image->bytes.size();
    // Ranges are half-open, so an image starting exactly where another ends evicts nothing.
    std::erase_if(placed_, [&](const std::shared_ptr<const placement>& p) {
        return p->base < end && base < p->base + p->image->bytes.size();
    });
    placed_.push_back(std::make_shared<const placement>(placement{base, std::move(image)}));
}

code_map::found code_map::find(uint64_t addr,
                               const std::shared_ptr<const placement>& running) const {
    const auto in = [](const std::shared_ptr<const placement>& p, uint64_t offset) -> found {
        auto it = p->image->entries.find(offset);
        return {p, it != p->image->entries.end() ? &it->second : nullptr};
    };
    // An address inside the running image is settled here, even with a null entry; placed images
    // at the same address are not consulted.
    if (running && addr < running->image->bytes.size()) {
        return in(running, addr);
    }
    for (const auto& p : placed_) {
        if (p->holds(addr)) {
            return in(p, addr - p->base);
        }
    }
    return find_copy(addr);
}

// For each entry point of each placed image, the copy would start that far below `addr`; its
// header decides, then every byte.
code_map::found code_map::find_copy(uint64_t addr) const {
    // This check also covers find_block_copy, which calls the reader without testing it.
    if (!read_) {
        return {nullptr, nullptr};
    }
    std::vector<uint8_t> seen;
    for (const auto& p : placed_) {
        const std::vector<uint8_t>& bytes = p->image->bytes;
        const size_t header = std::min<size_t>(bytes.size(), fw::layout::header_size);
        for (const auto& [offset, entry] : p->image->entries) {
            // Offsets ascend, so later entries would also put the base below zero and wrap. With
            // addr 0x10040, an entry at 0x40 gives base 0x10000.
            if (offset > addr) {
                break;
            }
            const uint64_t base = addr - offset;
            // Comparing the header first avoids reading a whole image for each candidate base.
            seen.resize(header);
            if (!read_(base, seen.data(), header) ||
                !std::equal(seen.begin(), seen.end(), bytes.begin())) {
                continue;
            }
            seen.resize(bytes.size());
            if (read_(base, seen.data(), bytes.size()) && seen == bytes) {
                return {std::make_shared<const placement>(placement{base, p->image}), &entry};
            }
        }
    }
    return find_block_copy(addr);
}

code_map::found code_map::find_block_copy(uint64_t addr) const {
    std::vector<uint8_t> seen;
    for (const auto& p : placed_) {
        const std::vector<uint8_t>& bytes = p->image->bytes;
        for (const auto& [at, size] : p->image->copied_blocks) {
            for (auto it = p->image->entries.lower_bound(at);
                 it != p->image->entries.end() && it->first < at + size; ++it) {
                const uint64_t into = it->first - at;
                if (into > addr) {
                    break;
                }
                seen.resize(size);
                if (read_(addr - into, seen.data(), size) &&
                    std::equal(seen.begin(), seen.end(), bytes.begin() + static_cast<long>(at))) {
                    // Unlike a whole-image copy, this returns the original placement, so its base
                    // does not locate the copied block.
                    return {p, &it->second};
                }
            }
        }
    }
    return {nullptr, nullptr};
}

}  // namespace sim
