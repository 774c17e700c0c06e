// Faults of the PCI I/O controllers a board file names: a bit of a window match or mask
// register, or of the control and status register, that does not take the value written.
#include <stdexcept>
#include <string>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/tavrik.h"

namespace sim {

namespace {

// IOC:OFFSET:BIT, each a number in C notation.
struct register_bit {
    unsigned ioc;
    uint64_t offset;
    unsigned bit;
};

register_bit parse_register_bit(const std::string& arg) {
    const size_t first = arg.find(':');
    const size_t second = first == std::string::npos ? first : arg.find(':', first + 1);
    if (second == std::string::npos) {
        throw std::invalid_argument("expected IOC:OFFSET:BIT, got '" + arg + "'");
    }
    return {static_cast<unsigned>(parse_unsigned(arg.substr(0, first), 1)),
            parse_unsigned(arg.substr(first + 1, second - first - 1), tavrik::csr),
            static_cast<unsigned>(parse_unsigned(arg.substr(second + 1), 63))};
}

template <bool Value>
void stuck(board& b, const std::string& arg) {
    const register_bit r = parse_register_bit(arg);
    tavrik* t = b.pci_controller(r.ioc);
    if (t == nullptr) {
        throw std::invalid_argument("the board has no PCI I/O controller " + std::to_string(r.ioc));
    }
    t->stick_bit(r.offset, r.bit, Value);
}

bool has_tavrik(const board_config& cfg) { return !tavriks_of(cfg).empty(); }

// No subtest of an image tests the controllers yet; a test that does names its subtests here.
constexpr std::span<const char* const> no_tests;

// Per controller: each writable bit of one register of each class (the leaf-A memory window's
// match and mask, the control and status register), and the enable or lowest address bit of
// every other window register.
std::vector<fault_class> register_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    const auto add = [&](unsigned ioc, uint64_t offset, uint64_t bits) {
        const std::string prefix = std::to_string(ioc) + ":" + hex(offset) + ":";
        for (fault_class c : bit_classes(bits, prefix)) {
            c.parameter = "ioc " + std::to_string(ioc) + " " + hex(offset) + " " + c.parameter;
            out.push_back(std::move(c));
        }
    };
    for (const tavrik_config& t : tavriks_of(cfg)) {
        add(t.ioc, tavrik::pcia_mem_match, tavrik::match_bits);
        add(t.ioc, tavrik::pcia_mem_match + 8, tavrik::mask_bits);
        add(t.ioc, tavrik::csr, tavrik::csr_bits);
        for (uint64_t offset = tavrik::pcia_mem_match + 0x10; offset < tavrik::windows_end;
             offset += 8) {
            add(t.ioc, offset, offset % 16 == 0 ? tavrik::window_enable : uint64_t{1} << 13);
        }
    }
    return out;
}

constexpr fault_def table[] = {
    {"tavrik-stuck-0",
     "a bit of a PCI I/O controller's window or control register always reads 0 "
     "(IOC:OFFSET:BIT, OFFSET 0x400040 ... 0x400078 or 0x410000)",
     stuck<false>, has_tavrik, no_tests, false, register_classes},
    {"tavrik-stuck-1",
     "a bit of a PCI I/O controller's window or control register always reads 1 "
     "(IOC:OFFSET:BIT, OFFSET 0x400040 ... 0x400078 or 0x410000)",
     stuck<true>, has_tavrik, no_tests, false, register_classes},
};

}  // namespace

std::span<const fault_def> tavrik_faults() { return table; }

}  // namespace sim
