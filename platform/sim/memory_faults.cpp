// Faults of the memories: a bit of one byte of SRAM or DRAM stuck at 0 or 1.
#include <stdexcept>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"

namespace sim {

namespace {

template <bool InSram, bool Value>
void stuck(board& b, const std::string& arg) {
    const cell_bit c = parse_cell_bit(arg);
    const bool inside =
        InSram ? c.addr >= sram_base && c.addr - sram_base < sram_size : b.in_dram(c.addr);
    if (!inside) {
        throw std::invalid_argument(
            hex(c.addr) + (InSram ? " is not in the SRAM" : " is not in the board's memory"));
    }
    (InSram ? b.sram() : b.dram()).stick_bit(c.addr, c.bit, Value);
}

bool has_dram(const board_config& cfg) { return !cfg.memory.empty(); }

// The SC's SRAM areas and the image it places in memory are what the SC's own protocol uses.
constexpr std::span<const char* const> no_tests;

constexpr fault_def table[] = {
    {"sram-bit-stuck-0", "a bit of an SRAM byte always reads 0 (ADDRESS:BIT)", stuck<true, false>,
     nullptr, no_tests, true, nullptr},
    {"sram-bit-stuck-1", "a bit of an SRAM byte always reads 1 (ADDRESS:BIT)", stuck<true, true>,
     nullptr, no_tests, true, nullptr},
    {"dram-bit-stuck-0", "a bit of a memory byte always reads 0 (ADDRESS:BIT)", stuck<false, false>,
     has_dram, no_tests, true, nullptr},
    {"dram-bit-stuck-1", "a bit of a memory byte always reads 1 (ADDRESS:BIT)", stuck<false, true>,
     has_dram, no_tests, true, nullptr},
};

}  // namespace

std::span<const fault_def> memory_faults() { return table; }

}  // namespace sim
