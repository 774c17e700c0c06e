// Faults of the PCI I/O controllers a board file names: stuck register bits, a wrong identity
// or agent number, and faults of a leaf's DMA path and merge buffer.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/pci/tavrik.h"

namespace sim {

namespace {

// Resolves the leading IOC field for the injectors below. A null pointer from the board becomes an
// exception here, so callers get a reference and need no check of their own. The reference is to
// the board's own controller, which is why settings made through it last after the injector
// returns.
tavrik& controller(board& b, const std::string& text) {
    // The limit of 1 matches the two controller numbers, 0 and 1, that the fault table describes;
    // whether this board has that controller is tested separately below.
    const unsigned ioc = static_cast<unsigned>(parse_unsigned(text, 1));
    tavrik* t = b.pci_controller(ioc);
    if (t == nullptr) {
        throw std::invalid_argument("the board has no PCI I/O controller " + std::to_string(ioc));
    }
    return *t;
}

// Maps a leaf letter to the index that faults_of, stick_config_bit and hold_interrupt take: A or a
// gives 0, B or b gives 1. Anything else throws, the empty string included, so a mistyped leaf
// cannot end up selecting leaf A.
unsigned leaf_of(const std::string& text) {
    if (text == "A" || text == "a") {
        return 0;
    }
    if (text == "B" || text == "b") {
        return 1;
    }
    throw std::invalid_argument("expected leaf A or B, got '" + text + "'");
}

template <bool Value>
void stuck(board& b, const std::string& arg) {
    // The three fields come back in the order of the format string. For "0:0x410008:3", f[0] picks
    // controller 0, f[1] is the register offset and f[2] the bit, which the instantiation then
    // holds at Value.
    const auto f = split_fields(arg, 3, "IOC:OFFSET:BIT");
    tavrik& t = controller(b, f[0]);
    // The offset limit 0x70ffff takes in both the interconnect-side registers and the leaf B
    // registers that start at 0x700000. The bit limit is 63 because these registers are 64 bits
    // wide.
    t.stick_bit(parse_unsigned(f[1], 0x70ffff), static_cast<unsigned>(parse_unsigned(f[2], 63)),
                Value);
}

template <bool Value>
void config_stuck(board& b, const std::string& arg) {
    // A configuration offset means something only within one leaf, so this form has a leaf field
    // that the plain register form lacks. "0:B:0xd:6" names bit 6 of the register at offset 0xd in
    // leaf B's header on controller 0.
    const auto f = split_fields(arg, 4, "IOC:LEAF:OFFSET:BIT");
    tavrik& t = controller(b, f[0]);
    t.stick_config_bit(leaf_of(f[1]), parse_unsigned(f[2], 0xff),
                       static_cast<unsigned>(parse_unsigned(f[3], 15)), Value);
}

void device_id(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:VALUE");
    // The limit is all ones, so any 64-bit number can be given. The table's text says which part
    // of it is shown: bits 63:27, leaving the revision and agent fields to the two faults that
    // follow.
    controller(b, f[0]).show_identity(parse_unsigned(f[1], ~uint64_t{0}));
}

void revision(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:REVISION");
    controller(b, f[0]).show_revision(static_cast<unsigned>(parse_unsigned(f[1], 15)));
}

// The agent number is visible in two registers. InCsr picks which one lies: false for the
// device-id register, true for the control and status register. Each is a separate table row, so a
// test that reads only one of them can be checked on its own.
template <bool InCsr>
void agent(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:AGENT");
    // 31 is the highest value of the five-bit agent field, the same width that device_id_of keeps
    // with its 0x1f mask.
    controller(b, f[0]).show_agent(InCsr, static_cast<unsigned>(parse_unsigned(f[1], 31)));
}

void dma_byte(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:LEAF:BYTE");
    tavrik& t = controller(b, f[0]);
    // A leaf holds one corrupt byte index. Naming a second byte for the same leaf replaces the
    // first, while the other leaf is set independently.
    t.faults_of(leaf_of(f[1])).corrupt_byte = static_cast<unsigned>(parse_unsigned(f[2], 63));
}

void data_line(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 4, "IOC:LEAF:LINE:VALUE");
    tavrik& t = controller(b, f[0]);
    // A reference, not a copy: the line number and its level must both be written into the leaf's
    // own fault record for the fault to take effect.
    tavrik::dma_faults& d = t.faults_of(leaf_of(f[1]));
    d.data_line = static_cast<unsigned>(parse_unsigned(f[2], 63));
    d.data_line_value = parse_unsigned(f[3], 1) != 0;
}

void dma_stall(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:LEAF");
    controller(b, f[0]).faults_of(leaf_of(f[1])).stalled = true;
}

void whole_word(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:LEAF");
    controller(b, f[0]).faults_of(leaf_of(f[1])).whole_word = true;
}

void merge_lane(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:LEAF:LANE");
    tavrik& t = controller(b, f[0]);
    t.faults_of(leaf_of(f[1])).dropped_lane = static_cast<unsigned>(parse_unsigned(f[2], 7));
}

void interrupt_busy(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:LEAF:INO");
    tavrik& t = controller(b, f[0]);
    // 0x34 is the top of the highest interrupt range given in the table's text. The hold is set
    // through a controller method with the leaf as an argument, unlike the faults that are fields
    // of the leaf's record.
    t.hold_interrupt(leaf_of(f[1]), static_cast<unsigned>(parse_unsigned(f[2], 0x34)));
}

using dma_faults = tavrik::dma_faults;

// One injector serves the leaf faults that are a plain switch. The template argument is a pointer
// to a bool member of dma_faults, so each table row names its flag at compile time. A new on/off
// fault needs only a new member there and a row that uses leaf_flag with it.
template <bool dma_faults::*Flag>
void leaf_flag(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:LEAF");
    controller(b, f[0]).faults_of(leaf_of(f[1])).*Flag = true;
}

void compare_bit(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:LEAF:BIT");
    tavrik& t = controller(b, f[0]);
    // Bit 18 is the last page-number bit: the table places bit n at DVMA address bit 13 + n, so 18
    // corresponds to address bit 31.
    t.faults_of(leaf_of(f[1])).compare_bit_lost = static_cast<unsigned>(parse_unsigned(f[2], 18));
}

// ---- The ECC check of blocks from the interconnect.

void ecc_not_corrected(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 1, "IOC");
    // The ECC faults are kept per controller and not per leaf, since the check is made on blocks
    // from the interconnect, before either leaf is involved. Hence the argument has no leaf field.
    controller(b, f[0]).ecc_faults_of().not_corrected = true;
}

void ecc_syndrome_bit(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:BIT");
    // The limit of 8 covers a nine-bit syndrome, bits 0 to 8. One bit position is stored, so a
    // later call for the same controller replaces the earlier one.
    controller(b, f[0]).ecc_faults_of().syndrome_bit =
        static_cast<unsigned>(parse_unsigned(f[1], 8));
}

void ecc_interrupt_lost(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 1, "IOC");
    controller(b, f[0]).ecc_faults_of().interrupt_lost = true;
}

// ---- The buses behind the controller: the leaf-B bridge and the boot-bus controller.

p2p_bridge& bridge_of(board& b, const std::string& text) {
    // Two different failures are told apart here: controller() throws when the board lacks the
    // controller at all, and the null test below catches a controller that exists but has no
    // bridge.
    p2p_bridge* br = controller(b, text).leaf_b_bridge();
    if (br == nullptr) {
        throw std::invalid_argument("PCI I/O controller " + text +
                                    " is a Tavrik: it has no leaf-B bridge");
    }
    return *br;
}

zarnet& zarnet_of(board& b, const std::string& text) {
    // Whether this device exists depends on the port and not on the chip variant, so the check is
    // separate from that of bridge_of. The message keeps the text as the user typed it.
    zarnet* z = controller(b, text).boot_bus_controller();
    if (z == nullptr) {
        throw std::invalid_argument("PCI I/O controller " + text +
                                    " has no boot-bus controller (an odd port)");
    }
    return *z;
}

void bridge_no_forward(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 1, "IOC");
    bridge_of(b, f[0]).stop_forwarding();
}

void bridge_status_sticks(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:OFFSET:BIT");
    // Bits are counted within the 16-bit status register at the given offset, hence 15 where
    // bridge_stuck accepts 31. The table names offsets 0x6 and 0x1e, the primary and the secondary
    // status register.
    bridge_of(b, f[0]).stick_status(static_cast<unsigned>(parse_unsigned(f[1], 0xff)),
                                    static_cast<unsigned>(parse_unsigned(f[2], 15)));
}

template <bool Value>
void bridge_stuck(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:OFFSET:BIT");
    bridge_of(b, f[0]).stick_bit(static_cast<unsigned>(parse_unsigned(f[1], 0xff)),
                                 static_cast<unsigned>(parse_unsigned(f[2], 31)), Value);
}

template <bool Value>
void sram_stuck(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:OFFSET:BIT");
    zarnet& z = zarnet_of(b, f[0]);
    // The limit is derived from sram_size, so it follows the memory if its size changes. The bit
    // limit is 7 because an offset addresses a single byte, not a word.
    z.sram().stick_bit(parse_unsigned(f[1], zarnet::sram_size - 1),
                       static_cast<unsigned>(parse_unsigned(f[2], 7)), Value);
}

void sram_short(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:LINE:LINE");
    // The order of the two lines has no effect on the fault as the table describes it, since both
    // carry the AND of the pair.
    zarnet_of(b, f[0]).short_lines(static_cast<unsigned>(parse_unsigned(f[1], 63)),
                                   static_cast<unsigned>(parse_unsigned(f[2], 63)));
}

void zarnet_absent(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 1, "IOC");
    tavrik& t = controller(b, f[0]);
    // The pointer serves only for the null test. The device is taken away through the controller
    // that holds it, so this function keeps the controller reference instead of going through
    // zarnet_of. Without the test, an odd port would accept the fault although there is nothing to
    // remove.
    zarnet* z = t.boot_bus_controller();
    if (z == nullptr) {
        throw std::invalid_argument("PCI I/O controller " + f[0] +
                                    " has no boot-bus controller (an odd port)");
    }
    t.detach_boot_bus_controller();
}

// True for a board with any controller of this family, a Morrin included: the tavrik type and its
// configuration stand for both variants, which the variant field tells apart.
bool has_tavrik(const board_config& cfg) { return !tavriks_of(cfg).empty(); }
// Gates the revision fault alone. It must agree with revision_classes, which passes over every
// other variant: when this returns true, at least one class is produced there.
bool has_morrin(const board_config& cfg) {
    for (const tavrik_config& t : tavriks_of(cfg)) {
        if (t.variant == ioc_variant::morrin) {
            return true;
        }
    }
    return false;
}

// The subtests that see each fault, by their record names. Identification runs in every one.
constexpr const char* init_test[] = {"PCI IOC Register Initialization"};
// The tests that move data through a leaf and compare it, each in an external and an internal
// form. A fault that damages, misplaces or blocks DMA data is expected to show in these.
constexpr const char* dma_tests[] = {
    "PCI IOC DMA External loopback Tests",       "PCI IOC DMA Internal loopback Tests",
    "PCI IOC block DMA External loopback Tests", "PCI IOC block DMA Internal loopback Tests",
    "PCI IOC External MergeBuffer Tests",        "PCI IOC Internal MergeBuffer Tests",
};
// Partial stores: the 32-bit loopback and the merge buffer's element writes.
constexpr const char* merge_tests[] = {
    "PCI IOC DMA External loopback Tests",
    "PCI IOC DMA Internal loopback Tests",
    "PCI IOC External MergeBuffer Tests",
    "PCI IOC Internal MergeBuffer Tests",
};
// Single names are arrays too, so that a table row can give its tests in the same way whether
// there is one or several.
constexpr const char* compare_test[] = {"PCI IOC IOMMU TLB Compare Tests"};
constexpr const char* flush_test[] = {"PCI IOC IOMMU TLB Flush Tests"};
constexpr const char* stc_test[] = {"PCI IOC StreamCache Tests"};
constexpr const char* interrupt_test[] = {"PCI IOC Interrupt Tests"};
constexpr const char* ecc_test[] = {"PCI IOC ECC Tests"};
// The data-line walk of the card debug list sees a stuck line too, as the DMA tests do.
constexpr const char* data_line_tests[] = {
    "PCI IOC DMA External loopback Tests",
    "PCI IOC DMA Internal loopback Tests",
    "PCI IOC block DMA External loopback Tests",
    "PCI IOC block DMA Internal loopback Tests",
    "PCI IOC External MergeBuffer Tests",
    "PCI IOC Internal MergeBuffer Tests",
    "PCI BUS Data Walking 1/0 Tests",
};
// Register initialization followed by the six names of dma_tests; the compare, flush, stream
// cache, interrupt and ECC names are not in it. It serves the faults that change which chip or
// revision the tests believe they have.
constexpr const char* every_test[] = {
    "PCI IOC Register Initialization",           "PCI IOC DMA External loopback Tests",
    "PCI IOC DMA Internal loopback Tests",       "PCI IOC block DMA External loopback Tests",
    "PCI IOC block DMA Internal loopback Tests", "PCI IOC External MergeBuffer Tests",
    "PCI IOC Internal MergeBuffer Tests",
};

// A class for every controller of the board: its name and argument prefixed with the
// controller.
template <class F>
std::vector<fault_class> per_controller(const board_config& cfg, F each) {
    std::vector<fault_class> out;
    for (const tavrik_config& t : tavriks_of(cfg)) {
        // Each class is taken by value because its texts are rewritten before it is stored. The
        // callback gives arguments without the controller number and must not add it itself.
        for (fault_class c : each(t)) {
            c.parameter = "ioc " + std::to_string(t.ioc) + " " + c.parameter;
            // The colon is added unconditionally. For controller 1, "0x410008:0" becomes
            // "1:0x410008:0", which stuck() splits into its three fields. An empty argument would
            // become "1:" and split into one field too many, so classes without further fields use
            // controller_classes instead.
            c.argument = std::to_string(t.ioc) + ":" + c.argument;
            out.push_back(std::move(c));
        }
    }
    return out;
}

// The device-id register as the controller reads it: its chip's identification, the later
// variant's revision and the agent number.
uint64_t device_id_of(const tavrik_config& t) {
    // Only a Morrin contributes revision bits; for the other variant the configured revision is
    // ignored. The agent number is cut to five bits before the shift so that a larger value cannot
    // spill into the identification: agent 0x1e in bits 21:17 adds 0x3c0000.
    const bool m = t.variant == ioc_variant::morrin;
    return (m ? ioc_id::morrin | (t.revision & ioc_id::revision_bits) : ioc_id::tavrik) |
           uint64_t{t.aid & 0x1fu} << ioc_id::agent_shift;
}

// The lowest bit of `bits` that holds `value` in `reg`, if any.
std::optional<unsigned> bit_holding(uint64_t reg, uint64_t bits, bool value) {
    for (unsigned b = 0; b < 64; ++b) {
        // Bits outside the mask are skipped, whatever they hold. With reg 0x6 and bits 0x7, a
        // search for 1 returns bit 1 and a search for 0 returns bit 0; with reg 0 a search for 1
        // finds nothing.
        if ((bits >> b & 1) != 0 && ((reg >> b & 1) != 0) == value) {
            return b;
        }
    }
    return std::nullopt;
}

// A device-id bit stuck at `value`: a bit of the identification (bits 63:27) or of the agent
// number (21:17) that holds the other value on this controller, so that the fault changes what
// a load reads.
void add_id_bit(std::vector<fault_class>& out, const tavrik_config& t, uint64_t bits, bool value,
                const char* what) {
    // The search is for the opposite value, since sticking a bit at what it already reads changes
    // nothing. For a stuck 0 on agent 0x1e the lowest set agent bit is bit 1 of the number,
    // register bit 18. Agent 0 has no set bit, so no class is added and the list is one shorter.
    if (const auto b = bit_holding(device_id_of(t), bits, !value)) {
        out.push_back({"device id bit " + std::to_string(*b) + " (read-only" + what + ")",
                       "0x0:" + std::to_string(*b)});
    }
}

// These masks must stay within the fields that device_id_of fills. Bits 26:22 and the revision
// bits are in neither, so no class is generated for them.
constexpr uint64_t id_bits = 0xfffffffff8000000;
constexpr uint64_t agent_bits = uint64_t{0x1f} << ioc_id::agent_shift;

// One bit of each register class bring-up checks: a read/write bit (error control), a
// write-one-to-clear bit (the error log; the PCI control register's error bits on leaf A), a
// read-only bit (the identification, the agent number), and a PBM read/write bit (IOMMU
// control). A stuck 0 shows only where bring-up writes a one; a stuck 1 where it expects 0.
std::vector<fault_class> stuck0_classes(const board_config& cfg) {
    return per_controller(cfg, [](const tavrik_config& t) {
        std::vector<fault_class> out{{"error control bit 0 (read/write)", "0x410008:0"}};
        add_id_bit(out, t, id_bits, false, "");
        add_id_bit(out, t, agent_bits, false, " agent");
        // PBM offsets include the leaf's base: 0x600200 is register 0x200 of leaf A at 0x600000.
        // The same register of leaf B would be 0x700200.
        out.push_back({"leaf A IOMMU control bit 1 (read/write)", "0x600200:1"});
        out.push_back({"leaf A configuration window enable (read/write)", "0x400050:63"});
        return out;
    });
}

std::vector<fault_class> stuck1_classes(const board_config& cfg) {
    return per_controller(cfg, [](const tavrik_config& t) {
        std::vector<fault_class> out{
            {"error control bit 3 (read/write)", "0x410008:3"},
            {"error log bit 0 (write-one-to-clear)", "0x410018:0"},
            {"UE AFSR bit 63 (write-one-to-clear)", "0x410030:63"},
            {"leaf A PCI control bit 63 (write-one-to-clear)", "0x602000:63"},
        };
        // Only the identification is searched here. The agent number is tried as a stuck 0 in
        // stuck0_classes, and wrong agent values have classes of their own.
        add_id_bit(out, t, id_bits, true, "");
        return out;
    });
}

std::vector<fault_class> config_stuck0_classes(const board_config& cfg) {
    return per_controller(cfg, [](const tavrik_config&) {
        // The arguments start at the leaf, and per_controller puts the controller in front:
        // "A:0x4:1" becomes "0:A:0x4:1" for controller 0. In a standard PCI header 0x4 is the
        // command register and 0xd the latency timer.
        return std::vector<fault_class>{{"leaf A command bit 1", "A:0x4:1"},
                                        {"leaf B latency timer bit 6", "B:0xd:6"}};
    });
}

std::vector<fault_class> config_stuck1_classes(const board_config& cfg) {
    return per_controller(cfg, [](const tavrik_config&) {
        return std::vector<fault_class>{{"leaf A command bit 0", "A:0x4:0"},
                                        {"leaf B status bit 13 (write-one-to-clear)", "B:0x6:13"},
                                        {"leaf A class bit 0 (read-only)", "A:0xb:0"}};
    });
}

// An identification that names neither chip, and the other variant's.
std::vector<fault_class> identity_classes(const board_config& cfg) {
    return per_controller(cfg, [](const tavrik_config& t) {
        const bool m = t.variant == ioc_variant::morrin;
        return std::vector<fault_class>{
            {"no known chip", "0x0"},
            {m ? "shows a Tavrik" : "shows a Morrin", hex(m ? ioc_id::tavrik : ioc_id::morrin)}};
    });
}

// The revisions a Morrin of each revision can be told from: revisions 0 and 1 share the
// loopback control, 1 has its own bring-up table, 2 the later loopback control.
std::vector<fault_class> revision_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const tavrik_config& t : tavriks_of(cfg)) {
        if (t.variant != ioc_variant::morrin) {
            continue;
        }
        // The configured revision itself is never listed, as showing it would be no fault. A
        // revision 0 chip is not shown as 1 because the two cannot be told apart there; any
        // revision from 2 upwards is shown as 0 and as 1.
        const std::vector<unsigned> shown = t.revision == 0   ? std::vector<unsigned>{2}
                                            : t.revision == 1 ? std::vector<unsigned>{0, 2}
                                                              : std::vector<unsigned>{0, 1};
        for (const unsigned r : shown) {
            // The controller prefix is written out here because chips of the other variant are
            // skipped. Controller 1 at revision 1 yields the arguments "1:0" and "1:2".
            out.push_back({"ioc " + std::to_string(t.ioc) + " shows revision " + std::to_string(r),
                           std::to_string(t.ioc) + ":" + std::to_string(r)});
        }
    }
    return out;
}

std::vector<fault_class> agent_classes(const board_config& cfg) {
    return per_controller(cfg, [](const tavrik_config& t) {
        // Inverting bit 0 gives a number that differs from the real one and still fits in five
        // bits: 0 becomes 1 and 31 becomes 30. Both agent faults use these classes.
        const unsigned wrong = (t.aid & 0x1f) ^ 1;
        return std::vector<fault_class>{{"agent " + std::to_string(wrong), std::to_string(wrong)}};
    });
}

// Per leaf, with the given arguments after the leaf.
std::vector<fault_class> per_leaf(const board_config& cfg, const std::vector<std::string>& args) {
    return per_controller(cfg, [&](const tavrik_config&) {
        std::vector<fault_class> out;
        for (const char* leaf : {"A", "B"}) {
            for (const std::string& a : args) {
                // An empty entry stands for a fault that needs nothing after the leaf, so neither
                // the blank nor the colon is added: "" gives "A", where "63" gives "A:63". A call
                // with one empty entry therefore still makes a class for each leaf.
                out.push_back({std::string("leaf ") + leaf + (a.empty() ? "" : " " + a),
                               leaf + (a.empty() ? "" : ":" + a)});
            }
        }
        return out;
    });
}

// A slot interrupt and an error interrupt of each leaf.
std::vector<fault_class> interrupt_classes(const board_config& cfg) {
    // 0x5 lies in the slot range of both variants and 0x33 in the range 0x30 to 0x34, so the same
    // pair is valid for either chip.
    return per_leaf(cfg, {"0x5", "0x33"});
}

std::vector<fault_class> dma_byte_classes(const board_config& cfg) {
    // The first and the last byte of a 64-byte line, so a comparison that stops short at either
    // end would be noticed.
    return per_leaf(cfg, {"0", "63"});
}
std::vector<fault_class> leaf_classes(const board_config& cfg) { return per_leaf(cfg, {""}); }
// One class per controller, for a fault of the whole controller without a further argument.
std::vector<fault_class> controller_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const tavrik_config& t : tavriks_of(cfg)) {
        // The argument is the bare number, as the injectors that split a single IOC field expect.
        out.push_back({"ioc " + std::to_string(t.ioc), std::to_string(t.ioc)});
    }
    return out;
}
// The lowest and the highest syndrome bit.
std::vector<fault_class> syndrome_bit_classes(const board_config& cfg) {
    return per_controller(cfg, [](const tavrik_config&) {
        return std::vector<fault_class>{{"syndrome bit 0", "0"}, {"syndrome bit 8", "8"}};
    });
}
// The lowest line stuck at 1 and the highest at 0, on each leaf.
std::vector<fault_class> data_line_classes(const board_config& cfg) {
    // Each entry carries two fields, the line and its level. After both prefixes "63:0" on leaf B
    // of controller 1 reads "1:B:63:0", the four fields of data_line.
    return per_leaf(cfg, {"0:1", "63:0"});
}
std::vector<fault_class> lane_classes(const board_config& cfg) { return per_leaf(cfg, {"0", "7"}); }
std::vector<fault_class> compare_bit_classes(const board_config& cfg) {
    // Page-number bits 0 and 15 correspond to DVMA address bits 13 and 28.
    return per_leaf(cfg, {"0", "15"});
}

// The boot-bus test list runs in the phase of controller 0; it reaches the bridge on a Morrin
// and the boot-bus controller behind an even port.
constexpr const char* boot_bus_tests[] = {"ZARNET PCI Bridge Initialization",
                                          "ZARNET PCI Reg Initialization",
                                          "ZARNET IOSRAM MEMORY Test"};

// Builds classes for controller 0 alone and returns an empty list when it does not qualify. The
// result doubles as the board test in has_boot_bus and has_bridge, so a fault is offered exactly
// when it has classes to run.
std::vector<fault_class> on_controller_0(const board_config& cfg, bool bridge,
                                         const std::vector<fault_class>& each) {
    std::vector<fault_class> out;
    for (const tavrik_config& t : tavriks_of(cfg)) {
        // An odd agent number rules the controller out in both modes, because the boot-bus
        // controller sits behind an even port. With bridge set it must also be a Morrin.
        if (t.ioc != 0 || (bridge && t.variant != ioc_variant::morrin) || (t.aid & 1) != 0) {
            continue;
        }
        for (fault_class c : each) {
            c.parameter = "ioc 0 " + c.parameter;
            // An empty argument gives "0" and not "0:", since faults such as bridge_no_forward
            // split exactly one field. "3:4" becomes "0:3:4".
            c.argument = c.argument.empty() ? "0" : "0:" + c.argument;
            out.push_back(std::move(c));
        }
    }
    return out;
}
bool has_boot_bus(const board_config& cfg) {
    // The one blank class is a probe: it comes back only if controller 0 passes the conditions,
    // and its contents are never used.
    return !on_controller_0(cfg, false, {{"", ""}}).empty();
}
bool has_bridge(const board_config& cfg) { return !on_controller_0(cfg, true, {{"", ""}}).empty(); }
std::vector<fault_class> no_forward_classes(const board_config& cfg) {
    return on_controller_0(cfg, true, {{"bridge", ""}});
}
std::vector<fault_class> sticks_classes(const board_config& cfg) {
    return on_controller_0(cfg, true,
                           {{"status bit 13 (received master abort)", "0x6:13"},
                            {"secondary status bit 8 (data parity)", "0x1e:8"}});
}
std::vector<fault_class> bridge_stuck0_classes(const board_config& cfg) {
    return on_controller_0(cfg, true,
                           {{"secondary bus bit 0", "0x19:0"}, {"command bit 8 (SERR)", "0x4:8"}});
}
std::vector<fault_class> bridge_stuck1_classes(const board_config& cfg) {
    return on_controller_0(cfg, true,
                           {{"command bit 3", "0x4:3"}, {"memory limit bit 15", "0x22:15"}});
}
std::vector<fault_class> sram_stuck0_classes(const board_config& cfg) {
    // This offset and the one for the stuck 1 both lie below 0x20000, the part of the SRAM the
    // test covers. A cell above that would be accepted as an argument but not seen by the test.
    return on_controller_0(cfg, false, {{"SRAM 0x1234 bit 5", "0x1234:5"}});
}
std::vector<fault_class> sram_stuck1_classes(const board_config& cfg) {
    return on_controller_0(cfg, false, {{"SRAM 0x1fff8 bit 7", "0x1fff8:7"}});
}
std::vector<fault_class> short_classes(const board_config& cfg) {
    return on_controller_0(
        cfg, false, {{"address lines 3 and 4", "3:4"}, {"address lines 15 and 16", "15:16"}});
}
std::vector<fault_class> absent_classes(const board_config& cfg) {
    return on_controller_0(cfg, false, {{"boot-bus controller", ""}});
}

// Each row ties together texts and functions that must agree: the field order in the description,
// the split format of the injector and the arguments its class function builds. The board test
// should hold only where the class function returns something, and the test list names the
// subtests expected to see the fault. Changing an argument format means changing all three places.
constexpr fault_def table[] = {
    {"tavrik-stuck-0",
     "a bit of a PCI I/O controller register always reads 0 (IOC:OFFSET:BIT; IOC 0 or 1, OFFSET "
     "an interconnect-side register 0x0 ... 0x417008 or a leaf's PBM register + 0x600000 (A) / "
     "0x700000 (B), BIT 0 ... 63)",
     stuck<false>, has_tavrik, init_test, false, stuck0_classes},
    {"tavrik-stuck-1",
     "a bit of a PCI I/O controller register always reads 1 (IOC:OFFSET:BIT, as "
     "tavrik-stuck-0)",
     stuck<true>, has_tavrik, init_test, false, stuck1_classes},
    {"tavrik-config-stuck-0",
     "a bit of a leaf's PCI configuration header always reads 0 (IOC:LEAF:OFFSET:BIT; LEAF A "
     "or B, OFFSET 0x0 ... 0x41, BIT 0 ... 15 within the register)",
     config_stuck<false>, has_tavrik, init_test, false, config_stuck0_classes},
    {"tavrik-config-stuck-1",
     "a bit of a leaf's PCI configuration header always reads 1 (IOC:LEAF:OFFSET:BIT, as "
     "tavrik-config-stuck-0)",
     config_stuck<true>, has_tavrik, init_test, false, config_stuck1_classes},
    {"tavrik-device-id",
     "the device-id register shows VALUE in its identification bits 63:27 (IOC:VALUE, VALUE a "
     "64-bit number)",
     device_id, has_tavrik, every_test, false, identity_classes},
    {"tavrik-revision",
     "a Morrin's device-id register shows REVISION in bits 3:0; the chip keeps its own "
     "(IOC:REVISION, 0 ... 15)",
     revision, has_morrin, every_test, false, revision_classes},
    {"tavrik-agent-id",
     "the device-id register's agent field (bits 21:17) reads AGENT (IOC:AGENT, 0 ... 31)",
     agent<false>, has_tavrik, init_test, false, agent_classes},
    {"tavrik-csr-agent",
     "the control and status register's agent field (bits 24:20) reads AGENT (IOC:AGENT, "
     "0 ... 31)",
     agent<true>, has_tavrik, init_test, false, agent_classes},
    {"tavrik-interrupt-busy",
     "an interrupt of a leaf stays busy whatever clears it, a PCI bus reset included "
     "(IOC:LEAF:INO; INO 0x0 ... 0x1f on a Tavrik, 0x0 ... 0x17 on a Morrin, 0x30 ... 0x34)",
     interrupt_busy, has_tavrik, init_test, false, interrupt_classes},
    {"tavrik-dma-byte",
     "a leaf's DMA inverts byte BYTE of every 64-byte line it moves (IOC:LEAF:BYTE, LEAF A or B, "
     "BYTE 0 ... 63)",
     dma_byte, has_tavrik, dma_tests, false, dma_byte_classes},
    {"tavrik-dma-stall",
     "a leaf's DMA never completes: writes never reach memory, the flush is never answered, "
     "reads time out (IOC:LEAF)",
     dma_stall, has_tavrik, dma_tests, false, leaf_classes},
    {"tavrik-merge-whole-word",
     "a leaf's merge buffer writes a partial store as its whole doubleword, the other bytes 0 "
     "(IOC:LEAF)",
     whole_word, has_tavrik, merge_tests, false, leaf_classes},
    {"tavrik-merge-lane",
     "a leaf's merge buffer drops byte lane LANE of every partial store (IOC:LEAF:LANE, LANE "
     "0 ... 7)",
     merge_lane, has_tavrik, merge_tests, false, lane_classes},
    {"tavrik-iommu-wrong-page",
     "a leaf's IOMMU translates every DVMA address into the page next to the one its entry maps "
     "(IOC:LEAF)",
     leaf_flag<&dma_faults::wrong_page>, has_tavrik, dma_tests, false, leaf_classes},
    {"tavrik-tlb-compare-bit",
     "a leaf's IOMMU TLB compare looks up the compare address with its page-number bit BIT "
     "read as 0 (IOC:LEAF:BIT, BIT 0 ... 18, DVMA address bit 13 + BIT)",
     compare_bit, has_tavrik, compare_test, false, compare_bit_classes},
    {"tavrik-tlb-flush-next",
     "a leaf's IOMMU page flush invalidates the TLB entry after the one that maps the address "
     "(IOC:LEAF)",
     leaf_flag<&dma_faults::flush_next_entry>, has_tavrik, flush_test, false, leaf_classes},
    {"tavrik-stc-whole-line",
     "a leaf's streaming-cache page flush writes its valid lines back whole, whatever dirty "
     "byte range the line tag gives (IOC:LEAF)",
     leaf_flag<&dma_faults::whole_line_flush>, has_tavrik, stc_test, false, leaf_classes},
    {"tavrik-interrupt-lost",
     "a leaf never dispatches the interrupts raised on it; they stay pending (IOC:LEAF)",
     leaf_flag<&dma_faults::interrupt_lost>, has_tavrik, interrupt_test, false, leaf_classes},
    {"tavrik-interrupt-number",
     "a leaf's mondos carry their interrupt number with bit 0 inverted (IOC:LEAF)",
     leaf_flag<&dma_faults::interrupt_wrong_number>, has_tavrik, interrupt_test, false,
     leaf_classes},
    {"tavrik-interrupt-target",
     "a leaf's mondos go to the agent next to (id bit 0 inverted) the one the map register names "
     "(IOC:LEAF)",
     leaf_flag<&dma_faults::interrupt_wrong_target>, has_tavrik, interrupt_test, false,
     leaf_classes},
    {"tavrik-stc-sync-lost",
     "a leaf's streaming-cache flush synchronisation never stores its 1 (IOC:LEAF)",
     leaf_flag<&dma_faults::sync_lost>, has_tavrik, stc_test, false, leaf_classes},
    {"tavrik-ecc-not-corrected",
     "the controller logs a correctable ECC error in a block from the interconnect but passes "
     "the bit on uncorrected (IOC)",
     ecc_not_corrected, has_tavrik, ecc_test, false, controller_classes},
    {"tavrik-ecc-syndrome",
     "the controller logs every ECC syndrome with one bit inverted (IOC:BIT; BIT 0 ... 8)",
     ecc_syndrome_bit, has_tavrik, ecc_test, false, syndrome_bit_classes},
    {"tavrik-ecc-interrupt-lost",
     "the controller corrects and logs ECC errors but never raises its corrected-error "
     "interrupt (IOC)",
     ecc_interrupt_lost, has_tavrik, ecc_test, false, controller_classes},
    {"tavrik-data-line",
     "a PCI address/data line of a leaf's 64-bit bus is stuck for the data its DMA moves "
     "(IOC:LEAF:LINE:VALUE; LINE 0 ... 63, byte lane n carrying lines 8n ... 8n + 7; VALUE 0 or "
     "1)",
     data_line, has_tavrik, data_line_tests, false, data_line_classes},
    {"pci-bridge-no-forward",
     "the leaf-B PCI-to-PCI bridge of a Morrin forwards nothing: cycles for the buses behind it "
     "go unclaimed (IOC)",
     bridge_no_forward, has_bridge, boot_bus_tests, false, no_forward_classes},
    {"pci-bridge-status-sticks",
     "a write-one-to-clear status bit of the leaf-B bridge is logged and a one no longer "
     "clears it (IOC:OFFSET:BIT; OFFSET 0x6 or 0x1e, BIT 8 or 11 ... 15)",
     bridge_status_sticks, has_bridge, boot_bus_tests, false, sticks_classes},
    {"pci-bridge-stuck-0",
     "a bit of a leaf-B bridge configuration register always reads 0 (IOC:OFFSET:BIT; OFFSET "
     "0x0 ... 0x6a, BIT within the register)",
     bridge_stuck<false>, has_bridge, boot_bus_tests, false, bridge_stuck0_classes},
    {"pci-bridge-stuck-1",
     "a bit of a leaf-B bridge configuration register always reads 1 (IOC:OFFSET:BIT, as "
     "pci-bridge-stuck-0)",
     bridge_stuck<true>, has_bridge, boot_bus_tests, false, bridge_stuck1_classes},
    {"zarnet-sram-stuck-0",
     "a bit of an I/O SRAM cell of the boot-bus controller always reads 0 (IOC:OFFSET:BIT; "
     "OFFSET 0x0 ... 0x7ffff, the test covers 0x0 ... 0x1ffff; BIT 0 ... 7 of that byte)",
     sram_stuck<false>, has_boot_bus, boot_bus_tests, false, sram_stuck0_classes},
    {"zarnet-sram-stuck-1",
     "a bit of an I/O SRAM cell always reads 1 (IOC:OFFSET:BIT, as zarnet-sram-stuck-0)",
     sram_stuck<true>, has_boot_bus, boot_bus_tests, false, sram_stuck1_classes},
    {"zarnet-sram-short",
     "two I/O SRAM address lines are shorted: both carry the AND of the two (IOC:LINE:LINE; "
     "LINE 3 ... 18, the test covers 3 ... 16)",
     sram_short, has_boot_bus, boot_bus_tests, false, short_classes},
    {"zarnet-absent",
     "the boot-bus controller does not answer on leaf B: its configuration reads master-abort "
     "(IOC)",
     zarnet_absent, has_boot_bus, boot_bus_tests, false, absent_classes},
};

}  // namespace

// The span refers to the constant table above, which lives as long as the program, so callers may
// keep it. Nothing is copied and no initialization call is needed first.
std::span<const fault_def> tavrik_faults() { return table; }

}  // namespace sim
