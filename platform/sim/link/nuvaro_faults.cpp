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

// Cuts an argument at every colon and checks that the number of parts lies in min ... max, both
// included. Empty parts are kept: "0:" gives "0" and "", and an empty argument gives one empty
// part, so rejecting an empty field is left to whoever reads it. `form` is used only in the error
// text.
std::vector<std::string> split(const std::string& arg, size_t min, size_t max, const char* form) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = arg.find(':', start);
        // For the last part `colon` is npos, so the count is huge and substr stops at the end of
        // the string. After a trailing colon `start` equals the string's size, which substr still
        // accepts; it yields an empty part.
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

// Turns the CTRL field into the chip it names. The bound passed to the parser is the highest
// controller number, but a number in range may still have no chip on this board, hence the
// separate null check. Callers change the board's chip through the reference and nothing here
// frees it.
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
    // The chip's index is used directly on nuvaro_registers(), so the model and that table must
    // keep the same order. The role test stops a fault meant for one kind of register from being
    // put on another, such as an error condition on a mask.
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
    // Without an ELEMENT field the value goes to element 0, which is how a plain register is
    // addressed. The UINT32_MAX bound keeps the cast from dropping bits.
    const uint32_t element =
        p.size() == 4 ? static_cast<uint32_t>(parse_unsigned(p[2], UINT32_MAX)) : 0;
    // VALUE is the last field in both forms, p[2] of three parts or p[3] of four, so back() serves
    // both.
    chip.set_reset_value(reg, element, parse_unsigned(p.back(), UINT64_MAX));
}

void identification(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 2, "CTRL:VALUE");
    nuvaro& chip = controller(b, p[0]);
    // An identification fault is a reset-value fault on element 0 of NUVARO_ID, so it takes the
    // same path as reset_value, with the value limited to 32 bits.
    chip.set_reset_value(chip.index_of("NUVARO_ID"), 0, parse_unsigned(p[1], 0xffffffff));
}

void sram_pins(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 2, "CTRL:PINS");
    nuvaro& chip = controller(b, p[0]);
    const unsigned pins = static_cast<unsigned>(parse_unsigned(p[1], 3));
    // The parser's bound of 3 covers the two pin bits. 0 and 1 are then refused here with a text
    // that sends the user to the board file, so that a valid size is never set as a fault.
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
    // Only registers with the esr role pass: the condition is logged into the register itself,
    // under the mask that its error block names.
    const size_t reg = register_of(chip, p[1], nuvaro_role::esr, "an error status register");
    chip.add_error_condition(reg, static_cast<unsigned>(parse_unsigned(p[2], 63)));
}

// One injector serves the stuck faults of three register kinds. Role decides which registers are
// accepted and Value the level the bit is held at, so each table row is an instance of its own
// with the plain (board, argument) signature.
template <nuvaro_role Role, bool Value>
void stuck(board& b, const std::string& arg) {
    // The last branch takes every role other than esr and esr_mask, so an instance for a further
    // role needs its own text here, or its errors would speak of a time-out register.
    const char* what = Role == nuvaro_role::esr        ? "an error status register"
                       : Role == nuvaro_role::esr_mask ? "an error mask register"
                                                       : "a time-out register";
    const auto p = split(arg, 3, 3, "CTRL:REGISTER:BIT");
    nuvaro& chip = controller(b, p[0]);
    const size_t reg = register_of(chip, p[1], Role, what);
    const unsigned bit = static_cast<unsigned>(parse_unsigned(p[2], 63));
    // Only bits in the writable mask may be stuck. With a mask of 0xff0f, bit 3 passes and bit 4
    // is refused, and the message shows the mask. The bound of 63 on `bit` keeps the shift within
    // the 64-bit width.
    if (((nuvaro_registers()[reg].writable >> bit) & 1) == 0) {
        throw std::invalid_argument(p[1] + " has no bit " + p[2] +
                                    " (its bits: " + hex(nuvaro_registers()[reg].writable) + ")");
    }
    // The arguments of these faults have no ELEMENT field, so element 0 is the one affected.
    chip.stick_bit(reg, 0, bit, Value);
}

void cesr_stuck(board& b, const std::string& arg) {
    const auto p = split(arg, 3, 3, "CTRL:ELEMENT:BIT");
    nuvaro& chip = controller(b, p[0]);
    const size_t reg = chip.index_of("NUVARO_CLUSTER_ERROR_STATUS_ARRAY");
    // The highest element comes from the register table, so the accepted range follows the table
    // if the array's size there changes.
    const auto element =
        static_cast<uint32_t>(parse_unsigned(p[1], nuvaro_registers()[reg].elements - 1));
    // The level is fixed at 1: the fault is an element that stays set after software clears it.
    // BIT may be 0 ... 7, which is wider than the bits cesr_classes injects.
    chip.stick_bit(reg, element, static_cast<unsigned>(parse_unsigned(p[2], 7)), true);
}

// CTRL:BIT, BIT 0 ... 511 of a looped-back block.
template <bool Value>
void loopback_stuck(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 2, "CTRL:BIT");
    nuvaro& chip = controller(b, p[0]);
    // BIT counts through the whole 64-byte block, so 511 is the last of its 8 * 64 bits.
    chip.stick_loopback_bit(static_cast<unsigned>(parse_unsigned(p[1], 511)), Value);
}

void address_short(board& b, const std::string& arg) {
    const auto p = split(arg, 3, 3, "CTRL:LINE:LINE");
    nuvaro& chip = controller(b, p[0]);
    // A slice is 1 << nuvaro_slice_shift bytes, that is 34 offset bits, which makes 33 the highest
    // line.
    chip.short_address_lines(static_cast<unsigned>(parse_unsigned(p[1], 33)),
                             static_cast<unsigned>(parse_unsigned(p[2], 33)));
}

void counter_stuck(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 2, "CTRL:COUNTER");
    nuvaro& chip = controller(b, p[0]);
    // The names are compared exactly, so "Data" or an empty field ends in the exception.
    // counter_classes passes these same three words, and the two lists must be changed together.
    if (p[1] == "data") {
        chip.stop_counter(nuvaro_counter::data);
    } else if (p[1] == "addr") {
        chip.stop_counter(nuvaro_counter::addr);
    } else if (p[1] == "cmmu") {
        chip.stop_counter(nuvaro_counter::cmmu);
    } else {
        throw std::invalid_argument("COUNTER: expected data, addr or cmmu, got '" + p[1] + "'");
    }
}

template <bool Value>
void sram_stuck(board& b, const std::string& arg) {
    const auto p = split(arg, 3, 3, "CTRL:WORD:BIT");
    nuvaro& chip = controller(b, p[0]);
    // The word is bounded by the larger SRAM size, 0x500000 words, so 0x4fffff is the highest
    // number accepted here. The size pins of the chosen controller are not consulted.
    chip.stick_sram_bit(static_cast<uint32_t>(parse_unsigned(p[1], nuvaro_sram_words_large - 1)),
                        static_cast<unsigned>(parse_unsigned(p[2], 63)), Value);
}

unsigned link_of(const std::string& text) {
    return static_cast<unsigned>(parse_unsigned(text, nuvaro_links - 1));
}

void link_no_connector(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 2, "CTRL:LINK");
    // Setting the fit to open takes the place of whatever the board file says about this link.
    controller(b, p[0]).set_link_fit(link_of(p[1]), nuvaro_link_fit::open);
}

void link_untrained(board& b, const std::string& arg) {
    const auto p = split(arg, 2, 3, "CTRL:LINK[:SEEKS]");
    nuvaro& chip = controller(b, p[0]);
    const unsigned seeks = p.size() == 3 ? static_cast<unsigned>(parse_unsigned(p[2], 1000)) : 0;
    // Inside the model call 0 means "never trains". A typed 0 is therefore refused, and leaving
    // SEEKS out is the only way to ask for never: "0:1" never trains, "0:1:3" trains at the third
    // SEEK.
    if (p.size() == 3 && seeks == 0) {
        throw std::invalid_argument(
            "SEEKS: the SEEK that trains, 1 ... 1000 (leave it out: never)");
    }
    chip.train_link_after(link_of(p[1]), seeks);
}

void link_user_stuck(board& b, const std::string& arg) {
    const auto p = split(arg, 3, 3, "CTRL:LINK:VALUE");
    nuvaro& chip = controller(b, p[0]);
    // The bound of 0xffff is the width of the user-status field, the same as
    // nuvaro_link_user_mask.
    chip.stick_link_user_status(link_of(p[1]), static_cast<uint16_t>(parse_unsigned(p[2], 0xffff)));
}

// The applicability test in every row of the table. It asks only whether the board has a
// controller at all; a class function may still return an empty list, as error_classes does when
// all controllers are in cluster mode.
bool has_nuvaro(const board_config& cfg) { return !nuvaros_of(cfg).empty(); }

// ---- The subtests that see each fault.
constexpr const char* reset_check[] = {"Nuvaro Check Reset State"};
constexpr const char* register_init[] = {"Nuvaro Register Initialization"};
// For stuck bits, which can show in two places: the first subtest sees a bit that differs from its
// reset value, the second one that does not take the value the set-up loads or that shows in the
// error summary.
constexpr const char* both[] = {"Nuvaro Check Reset State", "Nuvaro Register Initialization"};
// The cluster tests clear the array before their traffic.
constexpr const char* cesr_users[] = {"Nuvaro Cluster Loopback Initialization",
                                      "Cluster Data Half Patterns across 256 bits",
                                      "Cluster LoopBack Address Bits 12 to 6"};
// The loopback's data path: the confidence test's pattern and its complement hold every bit.
constexpr const char* data_path[] = {"Basic Loopback Confidence Test",
                                     "Cluster Data Walk 1's and 0's across 512 bits",
                                     "Cluster Data Half Patterns across 256 bits"};
// Address lines: shorts among lines 7 ... 12 alias blocks the confidence test uses.
constexpr const char* address_path[] = {
    "Basic Loopback Confidence Test", "Cluster LoopBack Address Bits 12 to 6",
    "Cluster LoopBack Address Bits 21 to 13", "Cluster LoopBack Address Bits 33 to 22",
    "Cluster LoopBack Address Bits 41 to 34"};
// Every loopback subtest compares the counters; the confidence test is the first.
constexpr const char* counter_users[] = {"Basic Loopback Confidence Test",
                                         "Cluster Data Walk 1's and 0's across 512 bits",
                                         "Cluster Data Half Patterns across 256 bits",
                                         "Cluster LoopBack Address Bits 12 to 6",
                                         "Cluster LoopBack Address Bits 21 to 13",
                                         "Cluster LoopBack Address Bits 33 to 22",
                                         "Cluster LoopBack Address Bits 41 to 34"};
// The cluster MMU's entries are written and read back by cluster initialisation.
constexpr const char* sram_users[] = {"Nuvaro Cluster Loopback Initialization"};
constexpr const char* link_test[] = {"Cluster Link LoopBack"};

// ---- Parameter classes a coverage run injects, per controller of the board.
std::string prefix(const nuvaro_config& n) { return std::to_string(n.controller) + ":"; }

// Builds one class from a label for people and an argument for the injector, both led by the
// controller number. For controller 1, "pins 2" and "2" become "ctrl 1 pins 2" and "1:2".
// `argument` must therefore be the injector's form without its CTRL field.
void add(std::vector<fault_class>& out, const nuvaro_config& n, const std::string& what,
         const std::string& argument) {
    out.push_back({"ctrl " + std::to_string(n.controller) + " " + what, prefix(n) + argument});
}

// Finds a register by its text in the shared table. A miss throws logic_error rather than
// invalid_argument because the names come from the lists in this code, not from a user.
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
            // After a node or agent reset such a register keeps the value it had, so a changed
            // power-on value would not show in the check.
            if (p.power_on_only && n.reset != nuvaro_reset::power_on) {
                continue;
            }
            // Exclusive or with the table's own power-on value makes the injected value differ
            // from the expected one in exactly the `flip` bits, whatever that value is: an
            // expected 0x6 with flip 0x1 becomes 0x7.
            const std::string value = hex(named(p.reg).power_on ^ p.flip);
            std::string at = p.reg;
            // An array pick gives "REG:3:VALUE" and a plain one "REG:VALUE", the two forms
            // reset_value takes once the controller number is in front.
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
        // All zeros, all ones, and the controller's own id with bit 28 flipped. The last differs
        // from the real id in a single bit, so it shows that the check compares the whole value
        // and not just a blank one.
        for (const uint32_t v : {0x0u, 0xffffffffu, n.id ^ 0x10000000u}) {
            add(out, n, hex(v), hex(v));
        }
    }
    return out;
}

std::vector<fault_class> pins_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        // 2 and 3 are the only values sram_pins lets through, so the two classes cover the fault
        // completely.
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
        // With no filter given, each controller of the board counts.
        if (seen != nullptr && !seen(n)) {
            continue;
        }
        for (const nuvaro_register& r : nuvaro_registers()) {
            if (r.role != role || bits(r) == 0) {
                continue;
            }
            // `whole` names the register that gets a class for each of its candidate bits. The
            // others get one class each, which keeps a coverage run short while still touching
            // every register of the role that has a candidate.
            uint64_t b = bits(r);
            if (std::string(whole) != r.name) {
                // ~b + 1 is the two's complement of b, so the AND leaves only the lowest set bit:
                // 0x28 & ...d8 = 0x08. b is not zero here because registers without candidates
                // were skipped above.
                b &= ~b + 1;  // its lowest candidate
            }
            // The class argument follows the register's name and a colon, so it has to be the bit
            // number that `stuck` parses as BIT.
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
            // Leaves out just one kind of controller: in cluster mode and not out of a power-on
            // reset, where neither subtest would notice the bit.
            return n.reset == nuvaro_reset::power_on || !n.cluster_mode;
        });
}
// Masks come out of reset all ones: a bit stuck at 0 differs at the reset check.
std::vector<fault_class> mask0_classes(const board_config& cfg) {
    // Candidates are bits that are 1 after reset, since only those change when held at 0, and that
    // are writable, since `stuck` refuses the rest.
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
        // A controller in cluster mode keeps its masks, so no load takes place that a bit held at
        // 1 could spoil.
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
    // Together with timeout1_classes this splits the writable bits by reset value. With power_on
    // 0x0f0 and writable 0xfff, the stuck-at-0 candidates are 0x0f0 and the stuck-at-1 candidates
    // 0xf0f, so no bit is injected at the level it already has.
    return role_bits(cfg, nuvaro_role::timeout, "NUVARO_RA_TIMEOUT_CONFIG",
                     [](const nuvaro_register& r) { return r.power_on & r.writable; });
}
std::vector<fault_class> timeout1_classes(const board_config& cfg) {
    // The complement picks the bits that are 0 after reset; the writable mask then removes the
    // upper bits that the complement turned on.
    return role_bits(cfg, nuvaro_role::timeout, "NUVARO_RA_TIMEOUT_CONFIG",
                     [](const nuvaro_register& r) { return ~r.power_on & r.writable; });
}

std::vector<fault_class> cesr_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const nuvaro_config& n : nuvaros_of(cfg)) {
        // The first and the last element of the array, five bits in each, so ten classes for every
        // controller.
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

// The new chip faults are injected on the board's first controller: one controller's run shows
// the subtest that sees them, and a coverage run of every controller would repeat it.
template <class F>
std::vector<fault_class> first_controller(const board_config& cfg, F f) {
    std::vector<fault_class> out;
    // The list is kept in a local so that the reference given to `f` stays valid during the call;
    // `f` must not store it. The test for an empty list guards front(), which has no defined
    // result on an empty vector, and such a board gets no classes.
    const std::vector<nuvaro_config> all = nuvaros_of(cfg);
    if (!all.empty()) {
        f(out, all.front());
    }
    return out;
}

std::vector<fault_class> loopback0_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        // Spread over the block: word 0 bit 0, word 4 bit 44 (300 = 4 * 64 + 44) and word 7 bit
        // 63. loopback1_classes uses other positions, so the two faults between them reach six
        // different bits.
        for (const unsigned bit : {0u, 300u, 511u}) {
            add(out, n, "bit " + std::to_string(bit), std::to_string(bit));
        }
    });
}
std::vector<fault_class> loopback1_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        // Word 0 bit 1, word 4 bit 0 and word 7 bit 62.
        for (const unsigned bit : {1u, 256u, 510u}) {
            add(out, n, "bit " + std::to_string(bit), std::to_string(bit));
        }
    });
}
std::vector<fault_class> short_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        constexpr unsigned pairs[][2] = {{6, 7}, {8, 9}, {10, 11}, {13, 14}, {15, 16}, {19, 20}};
        for (const auto& pr : pairs) {
            const std::string a = std::to_string(pr[0]);
            const std::string b = std::to_string(pr[1]);
            add(out, n, "lines " + a + " and " + b, a + ":" + b);
        }
    });
}
std::vector<fault_class> counter_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        // The word serves as label and as argument, so it must be spelled the way counter_stuck
        // compares it.
        for (const char* c : {"data", "addr", "cmmu"}) {
            add(out, n, c, c);
        }
    });
}
// Words of the first and the last cluster MMU pair; bits the entries' values hold (stuck at
// 0) or leave clear (stuck at 1), within the bits read back.
std::vector<fault_class> sram0_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        // nuvaro_cmmu_valid, 0x1c00000c, is bits 2, 3, 26, 27 and 28. Bits 2 and 28 of word 0 are
        // thus ones that a valid entry must hold, and reading either as 0 makes the entry invalid.
        constexpr std::pair<unsigned, unsigned> cells[] = {{0, 2}, {0, 28}, {0x10002, 3}};
        for (const auto& [word, bit] : cells) {
            // The word number is written by hex() in the argument too, so parse_unsigned has to
            // read that notation back.
            add(out, n, "word " + hex(word) + " bit " + std::to_string(bit),
                hex(word) + ":" + std::to_string(bit));
        }
    });
}
std::vector<fault_class> sram1_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        // Bit 0 of word 0 is not part of nuvaro_cmmu_valid, and bit 63 of word 1 is kept by the
        // SRAM but lies above the page number in nuvaro_cmmu_frame. Bits outside nuvaro_sram_bits
        // would be no use here, as a word does not keep them.
        constexpr std::pair<unsigned, unsigned> cells[] = {{0, 0}, {1, 63}, {0x10003, 28}};
        for (const auto& [word, bit] : cells) {
            add(out, n, "word " + hex(word) + " bit " + std::to_string(bit),
                hex(word) + ":" + std::to_string(bit));
        }
    });
}
// The links a loopback connector closes.
std::vector<fault_class> looped_link_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        for (unsigned l = 0; l < nuvaro_links; ++l) {
            // A link without a loopback connector does not train in the first place, so taking its
            // connector away or delaying its training would change nothing.
            if (n.links[l] == nuvaro_link_fit::loopback) {
                // Two table rows share these classes. For nuvaro-link-untrained the argument has
                // no SEEKS field, so a coverage run injects the link that never trains; a late
                // SEEK is left to a user's own argument.
                add(out, n, "link " + std::to_string(l), std::to_string(l));
            }
        }
    });
}
std::vector<fault_class> user_stuck_classes(const board_config& cfg) {
    return first_controller(cfg, [](std::vector<fault_class>& out, const nuvaro_config& n) {
        for (unsigned l = 0; l < nuvaro_links; ++l) {
            // User data comes back as user status only over a loopback connector, so on other
            // links there is no returned value for the fault to replace.
            if (n.links[l] != nuvaro_link_fit::loopback) {
                continue;
            }
            for (const char* v : {"0x0", "0x4", "0xffff"}) {
                add(out, n, "link " + std::to_string(l) + " " + v, std::to_string(l) + ":" + v);
            }
        }
    });
}

using R = nuvaro_role;

// The rows are positional: name, help text, injector, board test, subtests that see the fault, a
// flag, and the classes for a coverage run. The injector has to accept each argument its class
// function makes, and the form in the help text has to match the one the injector gives to
// split().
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
    {"nuvaro-lpbk-data-stuck-0",
     "a data bit of a link controller's loopback path reads 0 (CTRL:BIT, BIT 0..511 of the "
     "64-byte block: word BIT/64, bit BIT%64)",
     loopback_stuck<false>, has_nuvaro, data_path, false, loopback0_classes},
    {"nuvaro-lpbk-data-stuck-1",
     "a data bit of a link controller's loopback path reads 1 (CTRL:BIT, BIT 0..511 of the "
     "64-byte block: word BIT/64, bit BIT%64)",
     loopback_stuck<true>, has_nuvaro, data_path, false, loopback1_classes},
    {"nuvaro-lpbk-addr-short",
     "two address lines of a link controller's loopback path are wired together and both carry "
     "their AND (CTRL:LINE:LINE, LINE 0..33 of the slice offset)",
     address_short, has_nuvaro, address_path, false, short_classes},
    {"nuvaro-counter-stuck",
     "a link controller's traffic counter does not count (CTRL:COUNTER, COUNTER data or addr: "
     "NUVARO_LPBK_CTR's data or address packets, cmmu: NUVARO_MISC_CTR's look-ups)",
     counter_stuck, has_nuvaro, counter_users, false, counter_classes},
    {"nuvaro-sram-stuck-0",
     "a bit of a link controller's SRAM word reads 0 (CTRL:WORD:BIT, WORD 0..0x4fffff, BIT one "
     "of 63, 28..0)",
     sram_stuck<false>, has_nuvaro, sram_users, false, sram0_classes},
    {"nuvaro-sram-stuck-1",
     "a bit of a link controller's SRAM word reads 1 (CTRL:WORD:BIT, WORD 0..0x4fffff, BIT one "
     "of 63, 28..0)",
     sram_stuck<true>, has_nuvaro, sram_users, false, sram1_classes},
    {"nuvaro-link-no-connector",
     "a link of a link controller has no loopback connector: it never trains (CTRL:LINK, "
     "LINK 0..2); the link is reported 0 and the SC fails the link test",
     link_no_connector, has_nuvaro, link_test, false, looped_link_classes},
    {"nuvaro-link-untrained",
     "a looped link of a link controller trains only at its SEEKS-th SEEK request, or never "
     "(CTRL:LINK[:SEEKS], LINK 0..2, SEEKS 1..1000)",
     link_untrained, has_nuvaro, link_test, false, looped_link_classes},
    {"nuvaro-link-ustat-stuck",
     "a link's user-status field reads VALUE whatever comes back (CTRL:LINK:VALUE, LINK 0..2, "
     "VALUE 16-bit)",
     link_user_stuck, has_nuvaro, link_test, false, user_stuck_classes},
};

}  // namespace

// The one name here with external linkage; the rest is reached through the table's function
// pointers. The span views a constant with static storage, so callers may keep it for the life of
// the program.
std::span<const fault_def> nuvaro_faults() { return table; }

}  // namespace sim
