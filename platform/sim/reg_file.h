// A chip's register file as a table: each register with its offset in the chip's window, width,
// reset value and the bits software may change. Device models keep their registers here and add
// behaviour (read-only status, write-one-to-clear, side effects) around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct reg_def {
    const char* name;
    uint64_t offset;    // from the base of the chip's window
    unsigned width;     // bytes: 1, 2, 4 or 8
    uint64_t reset;     // value after reset
    uint64_t writable;  // bits a store changes
};

class reg_file {
public:
    explicit reg_file(std::span<const reg_def> defs);

    // Every register back to its reset value.
    void reset();
    // An access of `size` bytes at `offset`, composed byte by byte in big-endian order; bytes
    // that belong to no register read 0 and ignore stores.
    uint64_t read(uint64_t offset, unsigned size) const;
    void write(uint64_t offset, unsigned size, uint64_t value);

    // The whole value of register `index` (the table's order), for the model's own use.
    uint64_t value(size_t index) const { return values_[index]; }
    void set(size_t index, uint64_t v) { values_[index] = v; }

private:
    // The register holding the byte at `offset` and the bit position of that byte in it.
    bool locate(uint64_t offset, size_t& index, unsigned& shift) const;

    std::span<const reg_def> defs_;
    std::vector<uint64_t> values_;
};

}  // namespace sim
