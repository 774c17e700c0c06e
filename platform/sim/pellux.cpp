/*
 * Decodes processor accesses into a window's node and a register offset, keeps the values in a
 * reg_file and adds the behaviour a table cannot express. A load refreshes the node number before
 * reading; a store goes through the table, then the stuck-bit masks, then possibly on to the SC.
 * The fault setters leave state that these two paths consult. Reading the expander number from the
 * configuration needs no chip object.
 */
#include "platform/sim/pellux.h"

#include <stdexcept>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"

namespace sim {

namespace {

// The order must match the registers table, since reg_file finds a register by its table position.
enum : size_t { node_number_reg, cpu2sc_int_reg, io_cage_base_reg, scratch_reg };

// The chip's system registers. The node-number register reads differently per window; its
// table value is a placeholder that read() replaces.
constexpr reg_def registers[] = {
    {"node_number", pellux::node_number, 4, 0, 0},
    {"cpu2sc_int", pellux::cpu2sc_int, 4, 0, 0xff},
    {"io_cage_base", pellux::io_cage_base, 4, 0, 0x00ffffff},
    {"scratch", pellux::scratch, 4, 0, 0xffffffff},
};

constexpr size_t register_of(pellux::storage s) {
    return s == pellux::storage::scratch ? scratch_reg : io_cage_base_reg;
}

// For address 0x4011f800060, node_of gives 0x11 and offset_of gives 0x60; the slot bits drop out
// of both.
uint64_t node_of(uint64_t addr) { return (addr - pellux::space) >> pellux::node_shift; }
uint64_t offset_of(uint64_t addr) { return addr & (pellux::window - 1); }

// An 8-byte store at 0x5c ends at 0x63, so it reaches a register at 0x60; one at 0x64 does not.
bool overlaps(uint64_t offset, unsigned size, uint64_t reg) {
    return offset < reg + 4 && reg < offset + size;
}

}  // namespace

pellux::pellux(board& b, uint16_t expander)
    : board_(b), expander_(expander), node_value_(expander), regs_(registers) {}

void pellux::map(bus& b) {
    for (const uint16_t node : {expander_, static_cast<uint16_t>(expander_ ^ core1_node_bit)}) {
        for (const uint64_t slot : slot_base) {
            b.map(space + (uint64_t{node} << node_shift) + slot, window, *this);
        }
    }
}

uint64_t pellux::read(uint64_t addr, unsigned size, int) {
    if (missing_) {
        return size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
    }
    // map() claims only two nodes, so a node other than expander_ is the second core's: expander 3
    // reads 0x13 there.
    const uint64_t through_core1 = node_of(addr) != expander_ ? core1_node_bit : 0;
    regs_.set(node_number_reg, (node_value_ ^ through_core1) & 0xffffffff);
    return regs_.read(offset_of(addr), size);
}

void pellux::write(uint64_t addr, unsigned size, uint64_t value, int) {
    if (missing_) {
        return;
    }
    const uint64_t offset = offset_of(addr);
    regs_.write(offset, size, value);
    apply_stuck_bits();
    // The test is on address, not on change: storing the same value again posts another interrupt.
    if (overlaps(offset, size, cpu2sc_int) && !cpu2sc_dropped_) {
        board_.post_sc_interrupt(regs_.value(cpu2sc_int_reg));
    }
}

void pellux::stick_bit(storage reg, unsigned bit, bool value) {
    const auto s = static_cast<size_t>(reg);
    (value ? stuck1_ : stuck0_)[s] |= uint64_t{1} << bit;
    apply_stuck_bits();
}

void pellux::apply_stuck_bits() {
    for (const storage s : {storage::scratch, storage::io_cage_base}) {
        const size_t r = register_of(s);
        const auto i = static_cast<size_t>(s);
        // The OR comes last, so a bit stuck both ways reads 1.
        regs_.set(r, (regs_.value(r) & ~stuck0_[i]) | stuck1_[i]);
    }
}

std::optional<uint16_t> pellux_expander(const board_config& cfg) {
    std::optional<uint16_t> expander;
    for (const chip_config& c : cfg.chips) {
        if (c.type != "pellux") {
            continue;
        }
        if (expander) {
            throw std::invalid_argument("pellux: a board has one expander chip, not two");
        }
        // The board's node is the default, and having a value marks that a chip was seen.
        expander = cfg.node;
        for (const auto& [key, value] : c.settings) {
            if (key != "expander") {
                throw std::invalid_argument("pellux: unknown setting '" + key +
                                            "' (expected \"expander\")");
            }
            try {
                expander = static_cast<uint16_t>(parse_unsigned(value, 31));
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument(std::string("pellux: expander: ") + e.what());
            }
        }
    }
    return expander;
}

}  // namespace sim
