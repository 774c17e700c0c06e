// The code of the images placed on a board. An address names code in two ways: in a
// processor's own view its running image sits at its link address 0 (as the loader maps it on
// the target), and every placed image also answers at its physical placement (how the SC starts
// a processor and how one image jumps to another). A placed image's bytes copied elsewhere (a
// download into memory) carry its code there too, and so does a copy of one of its copied code
// blocks alone (the boot-firmware decoder in its scratch window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sim/image_builder.h"

namespace sim {

struct placement {
    uint64_t base;
    std::shared_ptr<const built_image> image;
    bool holds(uint64_t phys) const { return phys >= base && phys - base < image->bytes.size(); }
};

class code_map {
public:
    // How find reads memory when it looks for a copy: false when the bytes are not all there.
    using memory_reader = std::function<bool(uint64_t addr, uint8_t* dst, size_t n)>;
    void read_memory_with(memory_reader reader) { read_ = std::move(reader); }

    // Replaces any image whose bytes the new one overlaps.
    void place(uint64_t base, std::shared_ptr<const built_image> image);

    struct found {
        std::shared_ptr<const placement> where;
        const code_entry* entry;
    };
    // The code at `addr` for a processor running `running` (may be null); entry null when none.
    found find(uint64_t addr, const std::shared_ptr<const placement>& running) const;

private:
    // A copy of a placed image that has an entry point at `addr`.
    found find_copy(uint64_t addr) const;
    // A copy of one of a placed image's copied code blocks with an entry point at `addr`: the
    // block's bytes, all of them, lie in memory around it.
    found find_block_copy(uint64_t addr) const;

    std::vector<std::shared_ptr<const placement>> placed_;
    memory_reader read_;
};

}  // namespace sim
