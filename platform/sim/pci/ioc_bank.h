// A block of registers built from a register description (ioc_registers.h): the PCI I/O
// controller's own banks and the configuration headers of the functions on its PCI buses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/cache_registers.h"
#include "platform/sim/pci/ioc_registers.h"

namespace sim {

// A block of registers from a description: accesses of 1 ... 8 bytes composed byte by byte,
// big-endian registers (the controller's) or little-endian ones (a configuration header); bytes
// of no register read 0 and ignore stores.
class ioc_bank {
public:
    ioc_bank(std::vector<ioc_reg> regs, bool little_endian);

    // The register that holds the byte at `offset`, if any.
    std::optional<size_t> find(uint64_t offset) const;
    const ioc_reg& def(size_t i) const { return regs_[i]; }
    size_t size() const { return regs_.size(); }
    // The value a read sees (stuck bits applied) and the stored one.
    uint64_t read_reg(size_t i) const { return stuck_[i].apply(values_[i]); }
    uint64_t value(size_t i) const { return values_[i]; }
    void set(size_t i, uint64_t v) { values_[i] = v; }
    stuck_bits& stuck(size_t i) { return stuck_[i]; }

    // What a store of `bits` into the lanes `lanes` of register i leaves there: writable bits
    // take the value, write-one-to-clear bits written 1 clear, the rest stay.
    void store(size_t i, uint64_t bits, uint64_t lanes);

    // The register's part of an access: for each register the access touches, the lanes
    // (as a bit mask in the register's natural value) and the bits written there.
    struct piece {
        size_t reg;
        uint64_t lanes;
        uint64_t bits;
    };
    std::vector<piece> split(uint64_t offset, unsigned size, uint64_t value) const;
    // The shift of the byte at `offset` in the natural value of register i.
    unsigned shift_of(size_t i, uint64_t offset) const;

private:
    std::vector<ioc_reg> regs_;
    std::vector<uint64_t> values_;
    std::vector<stuck_bits> stuck_;
    std::vector<size_t> order_;  // register indices sorted by offset
    bool little_;
};

}  // namespace sim
