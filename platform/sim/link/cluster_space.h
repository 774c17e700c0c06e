// The cluster slices of the physical address space (slices 1 ... 254 of 16 GB from
// 0x40400000000; slice 0 holds the agents' configuration windows, slice 255 the boot bus): an
// access goes to the link controller whose slice map claims the slice (the first in the board's
// order when more than one does). No controller claiming it, a load reads all ones and a store
// is dropped, as on the board where such a request finds no node.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sim/bus.h"
#include "platform/sim/device.h"
#include "platform/sim/link/nuvaro.h"

namespace sim {

class cluster_space final : public device {
public:
    explicit cluster_space(std::vector<nuvaro*> controllers)
        : controllers_(std::move(controllers)) {}

    // Claims every cluster slice no other device has a byte of.
    void map(bus& b);

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;
    bool block(uint64_t addr, uint64_t* words, bool store, int cpu) override;

private:
    nuvaro* owner(uint64_t addr) const;
    std::vector<nuvaro*> controllers_;
};

}  // namespace sim
