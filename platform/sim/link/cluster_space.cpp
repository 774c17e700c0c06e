/*
 * Routes accesses in the cluster slices to a link controller. Ownership is looked up again on
 * every access, because software can rewrite the controllers' slice maps at run time; loads,
 * stores and block transfers all go through owner().
 */
#include "platform/sim/link/cluster_space.h"

namespace sim {

namespace {
constexpr uint64_t slice_bytes = uint64_t{1} << nuvaro_slice_shift;
constexpr uint32_t first_slice = 1;
constexpr uint32_t last_slice = nuvaro_slices - 2;
}  // namespace

void cluster_space::map(bus& b) {
    for (uint32_t s = first_slice; s <= last_slice; ++s) {
        const uint64_t base = nuvaro_cluster_space + uint64_t{s} * slice_bytes;
        // A slice is claimed whole or not at all, so devices with addresses in these slices have
        // to be mapped before this runs.
        if (!b.touches(base, slice_bytes)) {
            b.map(base, slice_bytes, *this);
        }
    }
}

nuvaro* cluster_space::owner(uint64_t addr) const {
    for (nuvaro* n : controllers_) {
        if (n->answers(addr)) {
            return n;
        }
    }
    return nullptr;
}

uint64_t cluster_space::read(uint64_t addr, unsigned size, int) {
    if (nuvaro* n = owner(addr)) {
        return n->slice_read(addr, size);
    }
    // Shifting by 64 is undefined, hence the separate case for eight bytes.
    return size == 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * size) - 1;
}

void cluster_space::write(uint64_t addr, unsigned size, uint64_t value, int) {
    if (nuvaro* n = owner(addr)) {
        n->slice_write(addr, size, value);
    }
}

bool cluster_space::block(uint64_t addr, uint64_t* words, bool store, int) {
    if (nuvaro* n = owner(addr)) {
        n->slice_block(addr, words, store);
    } else if (!store) {
        for (unsigned i = 0; i < 8; ++i) {
            words[i] = ~uint64_t{0};
        }
    }
    return true;
}

}  // namespace sim
