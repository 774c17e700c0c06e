// Faults of the expander's PELLUX chip: a wrong node number, a stuck bit of the scratch or the
// I/O-cage base register, a lost CPU-to-SC interrupt, and the chip not answering at all.
#include <stdexcept>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/pellux.h"

namespace sim {

namespace {

pellux& chip_of(board& b) {
    pellux* chip = b.expander_chip();
    if (chip == nullptr) {
        throw std::invalid_argument("the board has no PELLUX chip");
    }
    return *chip;
}

void no_argument(const std::string& arg) {
    if (!arg.empty()) {
        throw std::invalid_argument("takes no argument, got '" + arg + "'");
    }
}

void node(board& b, const std::string& arg) {
    chip_of(b).set_node_value(static_cast<uint32_t>(parse_unsigned(arg, 0xffffffff)));
}

template <pellux::storage Reg, bool Value>
void stuck(board& b, const std::string& arg) {
    const uint64_t top = Reg == pellux::storage::scratch ? 31 : 23;
    chip_of(b).stick_bit(Reg, static_cast<unsigned>(parse_unsigned(arg, top)), Value);
}

void dropped(board& b, const std::string& arg) {
    no_argument(arg);
    chip_of(b).drop_cpu2sc();
}

void missing(board& b, const std::string& arg) {
    no_argument(arg);
    chip_of(b).go_missing();
}

bool has_pellux(const board_config& cfg) { return pellux_expander(cfg).has_value(); }

// A processor tests the scratch register from a slot-0 device (0..7) and the I/O-cage base,
// which stands in for it, from a slot-1 device; a stuck bit is offered where one does.
template <bool Slot1>
bool tests_register(const board_config& cfg) {
    if (!has_pellux(cfg)) {
        return false;
    }
    for (const processor_config& p : cfg.processors) {
        if (((p.aid & 0x1f) > 7) == Slot1) {
            return true;
        }
    }
    return false;
}

using S = pellux::storage;

// The subtests that see each fault, by their record names.
constexpr const char* node_test[] = {"PELLUX Node Number Test"};
constexpr const char* register_test[] = {"PELLUX Scratch Register Test"};
constexpr const char* cpu2sc_test[] = {"PELLUX CPU to SC Interrupt Test"};
constexpr const char* every_test[] = {"PELLUX Node Number Test", "PELLUX Scratch Register Test",
                                      "PELLUX CPU to SC Interrupt Test"};

// The node test compares the node field, bits 4:0: each of its bits read wrong.
std::vector<fault_class> node_classes(const board_config& cfg) {
    const uint16_t expander = pellux_expander(cfg).value_or(0);
    std::vector<fault_class> out;
    for (unsigned bit = 0; bit < 5; ++bit) {
        const std::string value = hex(expander ^ (1u << bit));
        out.push_back({value, value});
    }
    return out;
}

template <uint64_t Bits>
std::vector<fault_class> register_classes(const board_config&) {
    return bit_classes(Bits);
}

constexpr fault_def table[] = {
    {"pellux-node", "the PELLUX node-number register reads VALUE (32-bit) instead of the expander",
     node, has_pellux, node_test, false, node_classes},
    {"pellux-scratch-stuck-0", "a bit of the PELLUX scratch register always reads 0 (BIT 0..31)",
     stuck<S::scratch, false>, tests_register<false>, register_test, false,
     register_classes<0xffffffff>},
    {"pellux-scratch-stuck-1", "a bit of the PELLUX scratch register always reads 1 (BIT 0..31)",
     stuck<S::scratch, true>, tests_register<false>, register_test, false,
     register_classes<0xffffffff>},
    {"pellux-cage-base-stuck-0",
     "a bit of the PELLUX I/O-cage base register always reads 0 (BIT 0..23)",
     stuck<S::io_cage_base, false>, tests_register<true>, register_test, false,
     register_classes<0xffffff>},
    {"pellux-cage-base-stuck-1",
     "a bit of the PELLUX I/O-cage base register always reads 1 (BIT 0..23)",
     stuck<S::io_cage_base, true>, tests_register<true>, register_test, false,
     register_classes<0xffffff>},
    {"pellux-cpu2sc-dropped", "stores to the PELLUX CPU-to-SC register send the SC no interrupt",
     dropped, has_pellux, cpu2sc_test, false, no_argument_class},
    {"pellux-missing", "the PELLUX does not answer: its registers read all ones, stores are lost",
     missing, has_pellux, every_test, false, no_argument_class},
};

}  // namespace

std::span<const fault_def> pellux_faults() { return table; }

}  // namespace sim
