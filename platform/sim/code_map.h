// The code of the images placed on a board. An address names code in two ways: in a
// processor's own view its running image sits at its link address 0 (as the loader maps it on
// the target), and every placed image also answers at its physical placement (how the SC starts
// a processor and how one image jumps to another).
#pragma once

#include <cstdint>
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
    // Replaces any image whose bytes the new one overlaps.
    void place(uint64_t base, std::shared_ptr<const built_image> image);

    struct found {
        std::shared_ptr<const placement> where;
        const code_entry* entry;
    };
    // The code at `addr` for a processor running `running` (may be null); entry null when none.
    found find(uint64_t addr, const std::shared_ptr<const placement>& running) const;

private:
    std::vector<std::shared_ptr<const placement>> placed_;
};

}  // namespace sim
