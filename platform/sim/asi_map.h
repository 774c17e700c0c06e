// The processor's internal registers reached through address-space identifiers. A model of a
// register (or a range of them) registers read and write callbacks for an address space and an
// address range; an access nothing claims is a data access exception.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

class asi_map {
public:
    // False: the register refuses the access (data access exception).
    using read_fn = std::function<bool(uint64_t addr, uint64_t& value)>;
    using write_fn = std::function<bool(uint64_t addr, uint64_t value)>;

    // Claims [lo, hi) of address space `asi`; an empty callback refuses that direction.
    void add(uint32_t asi, uint64_t lo, uint64_t hi, read_fn rd, write_fn wr);
    // Plain read/write 64-bit registers starting at `reset`: an array of `count` registers at
    // base, base + 8, ..., or one register at each address of `addrs`.
    void add_array(uint32_t asi, uint64_t base, size_t count, uint64_t reset = 0);
    void add_plain(uint32_t asi, std::initializer_list<uint64_t> addrs, uint64_t reset = 0);

    bool read(uint32_t asi, uint64_t addr, uint64_t& value) const;
    bool write(uint32_t asi, uint64_t addr, uint64_t value);

    // An accepted write. Some registers keep nothing a read could show (the fast initialisation
    // of the on-chip memories), so the map remembers its last writes for tests to look at.
    struct write_record {
        uint32_t asi;
        uint64_t addr;
        uint64_t value;
        bool operator==(const write_record&) const = default;
    };
    static constexpr size_t write_log_size = 16;
    // The last accepted writes, oldest first; at most write_log_size of them.
    std::vector<write_record> recent_writes() const;

private:
    struct handler {
        uint64_t lo;
        uint64_t hi;
        read_fn rd;
        write_fn wr;
    };
    const handler* find(uint32_t asi, uint64_t addr) const;

    std::array<std::vector<handler>, 256> spaces_;
    std::deque<std::vector<uint64_t>> storage_;  // plain registers; references stay valid
    std::array<write_record, write_log_size> write_log_{};  // a ring of the last writes
    uint64_t writes_ = 0;                                   // accepted writes so far
};

}  // namespace sim
