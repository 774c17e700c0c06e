// Errors switched on at addresses of the board's memory: flipped bits of a 16-byte chunk as
// stored (data or check bits), of a 64-byte block's memory tag, of an external-cache copy of a
// chunk or of a line's tag, and a bus time-out or bus error on a block. What a processor's load
// meets there is logged in its fault registers (async_errors.h) and may trap.
//
// The memory faults are cells that hold their flips whatever is written: the check bits are
// those of the data written (sim::ecc), the stored bits read inverted, so every load of the
// chunk reports the syndrome the code gives for them. The external-cache faults stand for a bad
// copy in the cache: they last until the line is displaced (a cacheable load of another
// address of the same line of an 8 MB cache) or flushed through the tag space 0x4e; a
// hardware-corrected tag error is reported once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/sim/async_errors.h"

namespace sim {

enum class injected_kind { dram_data, dram_mtag, ecache_data, ecache_tag, bus_timeout, bus_error };

struct injected_error {
    injected_kind kind;
    uint64_t addr;                    // chunk (data), block (tag, bus) or line address
    std::vector<unsigned> positions;  // flipped positions (sim::ecc); tag: one for corrected
};

// What a load meets: the registers' log, the trap it raises when its enable is set, and the
// bits the load reads inverted when it is not corrected.
struct met_error {
    logged_error log;
    uint32_t tt = 0;
    uint64_t enable = 0;  // ceen or nceen
    uint64_t data_xor = 0;
    bool all_ones = false;  // a bus error or time-out without its trap reads all ones
};

// Bytes of memory as stored, for the syndromes.
using memory_reader = std::function<void(uint64_t addr, uint8_t* dst, size_t n)>;

class injected_errors {
public:
    void add(injected_error e);
    void clear() { errors_.clear(); }
    bool empty() const { return errors_.empty(); }
    const std::vector<injected_error>& list() const { return errors_; }

    // The first error a load of `size` bytes at physical `pa` by a processor of `model` meets.
    // `cacheable`: the load may be served by the external cache (0x14 or the primary space).
    std::optional<met_error> on_load(uint16_t model, uint64_t pa, unsigned size, bool cacheable,
                                     const memory_reader& read);
    // A cacheable load of `pa` displaces the external-cache lines of the same index.
    void displace(uint64_t pa);
    // A flush through the tag space at index `index` (address bits below 8 MB).
    void flush_index(uint64_t index);

private:
    std::vector<injected_error> errors_;
};

}  // namespace sim
