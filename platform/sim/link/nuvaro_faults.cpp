// Faults of the link controllers a board file names: a register that comes out of reset wrong,
// an unknown identification value, invalid SRAM size pins, an error the controller keeps
// detecting, error status bits that will not clear, stuck mask and time-out bits, and a cluster
// error status element that will not clear. Every argument starts with the controller number
// CTRL (0 ... 2, the board file's "controller").
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/link/nuvaro.h"

namespace sim {

namespace {

std::vector<std::string> split(const std::string& arg, size_t min, size_t max, const char* form) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = arg.find(':', start);
        parts.push_back(arg.substr(start, colon - start));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    if (parts.size() < min || parts.size() > max) {
        throw std::invalid_argument(std::string("expected ") + form + ", got '" + arg + "'");
    }
    return parts;
}

nuvaro& controller(board& b, const std::string& text) {
    const unsigned n = static_cast<unsigned>(parse_unsigned(text, nuvaro_controllers - 1));
    nuvaro* chip = b.link_controller(n);
    if (chip == nullptr) {
        throw std::invalid_argument("the board has no link controller " + text);
    }
    return *chip;
}

// A register of `role` by name; std::invalid_argument naming what was expected otherwise.
size_t register_of(const nuvaro& chip, const std::string& name, nuvaro_role role,
                   const char* what) {
    const size_t reg = chip.index_of(name);
    if (nuvaro_registers()[reg].role != role) {
        throw std::invalid_argument(name + " is not " + what);
    }
    return reg;
}

// CTRL:REGISTER:VALUE or CTRL:REGISTER:ELEMENT:VALUE.
void reset_value(board& b, const std::string& arg) {
    const auto p = split(arg, 3, 4, "CTRL:REGISTER[:ELEMENT]:VALUE");
    nuvaro& chip = controller(b, p[0]);
    const size_t reg = chip.index_of(p[1]);
    const uint32_t element =
        p.size() == 4 ? static_cast<uint32_t>(parse_unsigned(p[2], UINT32_MAX)) : 0;
    chip.set_reset_value(reg, element, parse_unsigned(p.back(), UINT64_MAX));
}

void identification(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 2, "CTRL:VALUE");
    nuvaro& chip = controller(b, p[0]);
    chip.set_reset_value(chip.index_of("NUVARO_ID"), 0, parse_unsigned(p[1], 0xffffffff));
}

void sram_pins(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 2, "CTRL:PINS");
    nuvaro& chip = controller(b, p[0]);
    const unsigned pins = static_cast<unsigned>(parse_unsigned(p[1], 3));
    if (pins < 2) {
        throw std::invalid_argument(
            "pins 0 and 1 are the board file's \"sram\" setting; the "
            "invalid values are 2 and 3");
    }
    chip.set_sram_pins(pins);
}

void error_condition(board& b, const std::string& arg) {
    const auto p = split(arg, 3, 3, "CTRL:REGISTER:BIT");
    nuvaro& chip = controller(b, p[0]);
    const size_t reg = register_of(chip, p[1], nuvaro_role::esr, "an error status register");
    chip.add_error_condition(reg, static_cast<unsigned>(parse_unsigned(p[2], 63)));
}

template <nuvaro_role Role, bool Value>
void stuck(board& b, const std::string& arg) {
    const char* what = Role == nuvaro_role::esr        ? "an error status register"
                       : Role == nuvaro_role::esr_mask ? "an error mask register"
                                                       : "a time-out register";
    const auto p = split(arg, 3, 3, "CTRL:REGISTER:BIT");
    nuvaro& chip = controller(b, p[0]);
    const size_t reg = register_of(chip, p[1], Role, what);
    const unsigned bit = static_cast<unsigned>(parse_unsigned(p[2], 63));
    if (((nuvaro_registers()[reg].writable >> bit) & 1) == 0) {
        throw std::invalid_argument(p[1] + " has no bit " + p[2] +
                                    " (its bits: " + hex(nuvaro_registers()[reg].writable) + ")");
    }
    chip.stick_bit(reg, 0, bit, Value);
}

void cesr_stuck(board& b, const std::string& arg) {
    const auto p = split(arg, 3, 3, "CTRL:ELEMENT:BIT");
    nuvaro& chip = controller(b, p[0]);
    const size_t reg = chip.index_of("NUVARO_CLUSTER_ERROR_STATUS_ARRAY");
    const auto element =
        static_cast<uint32_t>(parse_unsigned(p[1], nuvaro_registers()[reg].elements - 1));
    chip.stick_bit(reg, element, static_cast<unsigned>(parse_unsigned(p[2], 7)), true);
}

bool has_nuvaro(const board_config& cfg) { return !nuvaros_of(cfg).empty(); }

// ---- The subtests that see each fault.
constexpr const char* reset_check[] = {"Nuvaro Check Reset State"};
constexpr const char* register_init[] = {"Nuvaro Register Initialization"};
constexpr const char* both[] = {"Nuvaro Check Reset State", "Nuvaro Register Initialization"};
// The cluster tests clear the array before their traffic.
constexpr const char* cesr_users[] = {"Nuvaro Cluster Loopback Initialization",
                                      "Cluster Data Half Patterns across 256 bits",
                                      "Cluster LoopBack Address Bits 12 to 6"};

// ---- Parameter classes a coverage run injects, per controller of the board.
std::string prefix(const nuvaro_config& n) { return std::to_string(n.controller) + ":"; }

void add(std::vector<fault_class>& out, const nuvaro_config& n, const std::string& what,
         const std::string& argument) {
    out.push_back({"ctrl " + std::to_string(n.controller) + " " + what, prefix(n) + argument});
}

const nuvaro_register& named(const char* name) {
    for (const nuvaro_register& r : nuvaro_registers()) {
        if (std::string(name) == r.name) {
            return r;
        }
    }
    throw std::logic_error(std::string("no NUVARO register ") + name);
}

// A bit flipped under the reset check: registers that are compared after every reset, and
// after a power-on reset also one the other resets leave alone.
std::vector<fault_class> reset_value_classes(const board_config& cfg) {
    struct pick {
        const char* reg;
        int element;  // -1: a plain register
        uint64_t flip;
        bool power_on_only;
    };
    constexpr pick picks[] = {
        {"NUVARO_HA_CONFIG", -1, 0x1, false},
        {"NUVARO_QLIM_SORT_PIQ", -1, 0x80000000, false},
        {"NUVARO_CLUSTER_MEMBERS_BITS", 3, uint64_t{1} << 63, false},
        {"NUVARO_RA_STATUS_ARRAY", 31, uint64_t{1} << 57, false},
        {"NUVARO_SRAM_CE_COUNT", -1, 0x1, true},
    };
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        for (const pick& p : picks) {
            if (p.power_on_only && n.reset != nuvaro_reset::power_on) {
                continue;
            }
            const std::string value = hex(named(p.reg).power_on ^ p.flip);
            std::string at = p.reg;
            if (p.element >= 0) {
                at += ':';
                at += std::to_string(p.element);
            }
            add(out, n, at + " " + value, at + ":" + value);
        }
    }
    return out;
}

std::vector<fault_class> id_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        for (const uint32_t v : {0x0u, 0xffffffffu, n.id ^ 0x10000000u}) {
            add(out, n, hex(v), hex(v));
        }
    }
    return out;
}

std::vector<fault_class> pins_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        add(out, n, "pins 2", "2");
        add(out, n, "pins 3", "3");
    }
    return out;
}

// The error registers whose bit 0 the basic test's masks leave unmasked (RA_ESR_1: bit 1), so
// the error is logged once the masks are loaded; a controller in cluster mode keeps its masks.
std::vector<fault_class> error_classes(const board_config& cfg) {
    struct pick {
        const char* reg;
        unsigned bit;
    };
    constexpr pick picks[] = {
        {"NUVARO_CSRA_ESR", 0}, {"NUVARO_DC_ESR", 0},   {"NUVARO_SFQ_ESR", 0},
        {"NUVARO_SFI_ESR", 0},  {"NUVARO_RA_ESR_0", 0}, {"NUVARO_RA_ESR_1", 1},
        {"NUVARO_HA_ESR_0", 0}, {"NUVARO_HA_ESR_1", 0}, {"NUVARO_SA_ESR_0", 0},
        {"NUVARO_CA_ESR_0", 0}, {"NUVARO_CA_ESR_1", 0}, {"NUVARO_SW_ESR", 0},
    };
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        if (n.cluster_mode) {
            continue;
        }
        for (const pick& p : picks) {
            const std::string at = std::string(p.reg) + ":" + std::to_string(p.bit);
            add(out, n, std::string(p.reg) + " bit " + std::to_string(p.bit), at);
        }
    }
    return out;
}

// Every bit of one register of a role, and bit `low` of every other register of it that has
// one; `bits` gives the register's candidate bits.
std::vector<fault_class> role_bits(const board_config& cfg, nuvaro_role role, const char* whole,
                                   uint64_t (*bits)(const nuvaro_register&),
                                   bool (*seen)(const nuvaro_config&) = nullptr) {
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        if (seen != nullptr && !seen(n)) {
            continue;
        }
        for (const nuvaro_register& r : nuvaro_registers()) {
            if (r.role != role || bits(r) == 0) {
                continue;
            }
            uint64_t b = bits(r);
            if (std::string(whole) != r.name) {
                b &= ~b + 1;  // its lowest candidate
            }
            for (const fault_class& c : bit_classes(b)) {
                add(out, n, std::string(r.name) + " " + c.parameter,
                    std::string(r.name) + ":" + c.argument);
            }
        }
    }
    return out;
}

// A stuck error bit reads 1 after the clear: the reset check compares it after a power-on
// reset, and the error summary shows it to the masks' set-up after any reset.
std::vector<fault_class> esr_classes(const board_config& cfg) {
    // After another reset only the masks' set-up sees it, which a cluster-mode controller skips.
    return role_bits(
        cfg, nuvaro_role::esr, "NUVARO_CSRA_ESR",
        [](const nuvaro_register& r) { return r.writable; },
        [](const nuvaro_config& n) {
            return n.reset == nuvaro_reset::power_on || !n.cluster_mode;
        });
}
// Masks come out of reset all ones: a bit stuck at 0 differs at the reset check.
std::vector<fault_class> mask0_classes(const board_config& cfg) {
    return role_bits(cfg, nuvaro_role::esr_mask, "NUVARO_RA_ESR_MASK",
                     [](const nuvaro_register& r) { return r.power_on & r.writable; });
}
// A mask bit stuck at 1 fails the set-up where the loaded value clears it: bit 0 of the masks
// the basic test loads with that bit clear.
std::vector<fault_class> mask1_classes(const board_config& cfg) {
    constexpr const char* loaded[] = {
        "NUVARO_RA_ESR_MASK",  "NUVARO_HA_ESR_MASK",   "NUVARO_SA_ESR_MASK",
        "NUVARO_CA_ESR_MASK",  "NUVARO_CSRA_ESR_MASK", "NUVARO_DC_ESR_MASK",
        "NUVARO_SFI_ESR_MASK", "NUVARO_SFQ_ESR_MASK",  "NUVARO_SW_ESR_MASK",
    };
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        if (n.cluster_mode) {
            continue;
        }
        for (const char* reg : loaded) {
            add(out, n, std::string(reg) + " bit 0", std::string(reg) + ":0");
        }
    }
    return out;
}
// A time-out bit stuck at the other value than its reset value differs at the reset check.
std::vector<fault_class> timeout0_classes(const board_config& cfg) {
    return role_bits(cfg, nuvaro_role::timeout, "NUVARO_RA_TIMEOUT_CONFIG",
                     [](const nuvaro_register& r) { return r.power_on & r.writable; });
}
std::vector<fault_class> timeout1_classes(const board_config& cfg) {
    return role_bits(cfg, nuvaro_role::timeout, "NUVARO_RA_TIMEOUT_CONFIG",
                     [](const nuvaro_register& r) { return ~r.power_on & r.writable; });
}

std::vector<fault_class> cesr_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        for (const unsigned element : {0u, 255u}) {
            for (unsigned bit = 0; bit < 5; ++bit) {
                const std::string at = std::to_string(element) + ":" + std::to_string(bit);
                add(out, n, "element " + std::to_string(element) + " bit " + std::to_string(bit),
                    at);
            }
        }
    }
    return out;
}

using R = nuvaro_role;

constexpr fault_def table[] = {
    {"nuvaro-reset-value",
     "a link controller register comes out of reset holding VALUE "
     "(CTRL:REGISTER[:ELEMENT]:VALUE, CTRL 0..2, REGISTER a NUVARO_ name, VALUE 64-bit)",
     reset_value, has_nuvaro, reset_check, false, reset_value_classes},
    {"nuvaro-id",
     "a link controller's NUVARO_ID reads VALUE: an unknown revision unless VALUE is another "
     "revision's id (CTRL:VALUE, CTRL 0..2, VALUE 32-bit)",
     identification, has_nuvaro, reset_check, false, id_classes},
    {"nuvaro-sram-pins", "a link controller's SRAM size pins read PINS (CTRL:PINS, PINS 2 or 3)",
     sram_pins, has_nuvaro, reset_check, false, pins_classes},
    {"nuvaro-error",
     "a link controller keeps detecting an error: the bit is logged again whenever its mask bit "
     "is clear (CTRL:REGISTER:BIT, REGISTER an error status register, BIT one of its errors)",
     error_condition, has_nuvaro, register_init, false, error_classes},
    {"nuvaro-esr-stuck",
     "a bit of a link controller's error status register reads 1 and does not clear "
     "(CTRL:REGISTER:BIT, REGISTER an error status register, BIT one of its bits)",
     stuck<R::esr, true>, has_nuvaro, both, false, esr_classes},
    {"nuvaro-mask-stuck-0",
     "a bit of a link controller's error mask register always reads 0 "
     "(CTRL:REGISTER:BIT, REGISTER a NUVARO_*_ESR*_MASK, BIT one of its bits)",
     stuck<R::esr_mask, false>, has_nuvaro, both, false, mask0_classes},
    {"nuvaro-mask-stuck-1",
     "a bit of a link controller's error mask register always reads 1 "
     "(CTRL:REGISTER:BIT, REGISTER a NUVARO_*_ESR*_MASK, BIT one of its bits)",
     stuck<R::esr_mask, true>, has_nuvaro, both, false, mask1_classes},
    {"nuvaro-timeout-stuck-0",
     "a bit of a link controller's time-out register always reads 0 (CTRL:REGISTER:BIT, "
     "REGISTER a time-out, pause-timer or queue-limit register, BIT one of its bits)",
     stuck<R::timeout, false>, has_nuvaro, both, false, timeout0_classes},
    {"nuvaro-timeout-stuck-1",
     "a bit of a link controller's time-out register always reads 1 (CTRL:REGISTER:BIT, "
     "REGISTER a time-out, pause-timer or queue-limit register, BIT one of its bits)",
     stuck<R::timeout, true>, has_nuvaro, both, false, timeout1_classes},
    {"nuvaro-cesr-stuck",
     "a bit of a link controller's cluster error status element reads 1 and does not clear "
     "(CTRL:ELEMENT:BIT, ELEMENT 0..255, BIT 0..7)",
     cesr_stuck, has_nuvaro, cesr_users, false, cesr_classes},
};

}  // namespace

std::span<const fault_def> nuvaro_faults() { return table; }

}  // namespace sim
