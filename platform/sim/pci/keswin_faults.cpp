// Faults of the Keswin Ethernet function a board file names: a function that is not there,
// stuck register and header bits, resets that never end, FIFO ports that lose the tag or an
// address bit, and frames corrupted, dropped, never sent or never looped back.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/pci/keswin.h"

namespace sim {

namespace {

// Turns the controller field of a fault's argument into the board's own chip. It returns a
// reference and not a copy, because the handlers below inject their fault by writing through it.
// Controllers 0 and 1 are the range accepted, and one without a chip ends in an exception that
// names it.
keswin& chip(board& b, const std::string& text) {
    const unsigned ioc = static_cast<unsigned>(parse_unsigned(text, 1));
    keswin* k = b.ethernet_chip(ioc);
    if (k == nullptr) {
        throw std::invalid_argument("the board has no Keswin chip on PCI I/O controller " +
                                    std::to_string(ioc));
    }
    return *k;
}

// The result indexes the two-element arrays of fault_set, which keep TX at 0 and RX at 1, so the
// two numbers must stay in step with those arrays. The match is exact: "TX" is refused like any
// other text.
unsigned fifo_of(const std::string& text) {
    if (text == "tx") {
        return 0;
    }
    if (text == "rx") {
        return 1;
    }
    throw std::invalid_argument("expected FIFO tx or rx, got '" + text + "'");
}

void missing(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 1, "IOC");
    // The returned reference is dropped. The call is made for its check, so a controller without a
    // chip is reported before the board is asked to remove anything.
    chip(b, f[0]);
    b.remove_ethernet_function(static_cast<unsigned>(parse_unsigned(f[0], 1)));
}

// One body serves both faults: the table instantiates it with false for stuck at 0 and true for
// stuck at 1. The limit 0x7ffc is the last 32-bit word of the 32 KB space (0x8000 - 4). It bounds
// the number only; an offset inside it where no register lies is left for stick_bit to refuse.
template <bool Value>
void stuck(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:OFFSET:BIT");
    chip(b, f[0]).stick_bit(static_cast<uint32_t>(parse_unsigned(f[1], 0x7ffc)),
                            static_cast<unsigned>(parse_unsigned(f[2], 31)), Value);
}

// Works as stuck does, but on the configuration header. BIT counts within the register that OFFSET
// names, so 1:0xb:0 is bit 0 of the one-byte class register on controller 1, not a bit of the
// 32-bit word around it.
template <bool Value>
void config_stuck(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:OFFSET:BIT");
    chip(b, f[0]).stick_config_bit(static_cast<unsigned>(parse_unsigned(f[1], 0x3f)),
                                   static_cast<unsigned>(parse_unsigned(f[2], 31)), Value);
}

// Both DMA resets share one mask, so the bit is ORed in: applying tx and then rx leaves both
// resets stuck, where a plain assignment would lose the first.
void reset_stuck(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:RESET");
    keswin& k = chip(b, f[0]);
    if (f[1] == "tx") {
        k.faults.reset_stuck_global |= keswin_bits::reset_tx;
    } else if (f[1] == "rx") {
        k.faults.reset_stuck_global |= keswin_bits::reset_rx;
    } else {
        throw std::invalid_argument("expected RESET tx or rx, got '" + f[1] + "'");
    }
}

// Each MAC has a reset register of its own with a single bit, hence one flag per MAC and no use of
// the global mask.
void mac_reset_stuck(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:MAC");
    keswin& k = chip(b, f[0]);
    if (f[1] == "tx") {
        k.faults.reset_stuck_tx_mac = true;
    } else if (f[1] == "rx") {
        k.faults.reset_stuck_rx_mac = true;
    } else {
        throw std::invalid_argument("expected MAC tx or rx, got '" + f[1] + "'");
    }
}

void fifo_tag(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:FIFO");
    chip(b, f[0]).faults.tag_dropped[fifo_of(f[1])] = true;
}

void fifo_address(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 3, "IOC:FIFO:BIT");
    const unsigned which = fifo_of(f[1]);
    // The limit follows the FIFO's depth: 0x800 transmit entries are addressed by bits 0 to 10,
    // 0x1000 receive entries by bits 0 to 11. Each FIFO has room for one ignored bit, so a second
    // fault on the same FIFO replaces the first, while one on TX and one on RX can stand together.
    chip(b, f[0]).faults.address_ignored[which] =
        static_cast<unsigned>(parse_unsigned(f[2], which == 0 ? 10 : 11));
}

void frame_corrupt(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:BYTE");
    chip(b, f[0]).faults.corrupt_byte = static_cast<unsigned>(parse_unsigned(f[1], 0x3fff));
}

void frame_drop(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:FRAME");
    // The count runs from power-on and not from the start of a test, so frames sent by earlier
    // tests move the number on. A chip holds one such frame number; setting another replaces it.
    chip(b, f[0]).faults.dropped_frame = parse_unsigned(f[1], 0xffffffff);
}

void tx_stall(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 1, "IOC");
    chip(b, f[0]).faults.tx_stalled = true;
}

void loopback_ignored(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 1, "IOC");
    chip(b, f[0]).faults.loopback_ignored = true;
}

void rx_count(board& b, const std::string& arg) {
    const auto f = split_fields(arg, 2, "IOC:VALUE");
    // The field is an optional, so VALUE 0 is a real override that pins the register at 0 and is
    // distinct from having no fault.
    chip(b, f[0]).faults.rx_completion_shows =
        static_cast<uint32_t>(parse_unsigned(f[1], keswin_bits::index_mask));
}

// Reads the chip list from the configuration, so it needs no board. A bad chip entry throws out of
// keswins_of here and is not taken for a board without chips.
bool has_keswin(const board_config& cfg) { return !keswins_of(cfg).empty(); }

// The subtests that see each fault, by their record names.
constexpr const char* init_test[] = {"KESWIN PCI Register Initialization"};
constexpr const char* fifo_test[] = {"KESWIN PCI FIFO Test"};
constexpr const char* frame_tests[] = {"KESWIN PCI LOOPBACK Test",
                                       "KESWIN PCI External LOOPBACK Test"};
// The software reset is checked by the register set-up's compare. A MAC reset that never ends
// is reported by every reset, but only the loopback's initialisation stops on it.
constexpr const char* mac_reset_tests[] = {"KESWIN PCI LOOPBACK Test",
                                           "KESWIN PCI External LOOPBACK Test"};
// For faults in the configuration header or in the function's very presence, which come before any
// use of the registers, FIFOs or DMA.
constexpr const char* every_test[] = {"KESWIN PCI Register Initialization", "KESWIN PCI FIFO Test",
                                      "KESWIN PCI LOOPBACK Test",
                                      "KESWIN PCI External LOOPBACK Test"};

// Classes for every Keswin of the board, named and argued with its controller.
std::vector<fault_class> per_chip(const board_config& cfg, const std::vector<fault_class>& each) {
    // For a chip on controller 1, the class {"config bit 0", "0x4:0"} becomes parameter "ioc 1
    // config bit 0" and argument "1:0x4:0", the form the handlers split again. Empty strings get
    // no separator, so {"", ""} becomes "ioc 1" and "1". A board without chips yields an empty
    // list.
    std::vector<fault_class> out;
    for (const keswin_config& k : keswins_of(cfg)) {
        // Taken by value because both strings are rewritten below and the result is moved away;
        // the entries of `each` must stay unchanged for the next chip.
        for (fault_class c : each) {
            c.parameter =
                "ioc " + std::to_string(k.ioc) + (c.parameter.empty() ? "" : " ") + c.parameter;
            c.argument = std::to_string(k.ioc) + (c.argument.empty() ? "" : ":") + c.argument;
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Registers of each kind the register test writes through its stuck-bit passes, and one the
// set-up only compares (the software reset's plain bit).
std::vector<fault_class> stuck_classes(const board_config& cfg) {
    // Each bit lies inside its register's writable mask, so a test can try to drive it both ways.
    // Several sit at an edge of the mask: bit 11 is the lowest that 0xfffff800 lets through, bit
    // 10 the highest of 0x7ff. Hash table word 15 is at 0x60c0 + 4 * 15 = 0x60fc.
    return per_chip(cfg, {{"config bit 0", "0x4:0"},
                          {"TX ring base low bit 11", "0x2008:11"},
                          {"RX FIFO read pointer bit 10", "0x4014:10"},
                          {"MAC address 0 bit 15", "0x6080:15"},
                          {"hash table 15 bit 0", "0x60fc:0"},
                          {"MIF mask bit 7", "0x6214:7"}});
}
std::vector<fault_class> stuck1_classes(const board_config& cfg) {
    std::vector<fault_class> out = stuck_classes(cfg);
    // Added for stuck at 1 alone: the bit is 0 after reset, so a compare with the reset value
    // cannot tell a bit stuck at 0 from a good one.
    const std::vector<fault_class> more = per_chip(cfg, {{"software reset bit 2", "0x1010:2"}});
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

std::vector<fault_class> config_stuck0_classes(const board_config& cfg) {
    // With bit 1 held at 0 the memory space is not decoded; with bit 2 held at 0 a PCI device may
    // not start bus cycles, which the descriptor rings depend on. Bit 21 is one of the writable
    // base address bits, which start at bit 15.
    return per_chip(cfg, {{"command bit 1 (memory space)", "0x4:1"},
                          {"command bit 2 (bus master)", "0x4:2"},
                          {"base address bit 21", "0x10:21"}});
}
std::vector<fault_class> config_stuck1_classes(const board_config& cfg) {
    // These bits are read-only in the header, so no store can bring them about. The class byte
    // 0x02, for example, reads 0x03 with bit 0 stuck.
    return per_chip(cfg, {{"vendor id bit 3", "0x0:3"},
                          {"device id bit 1", "0x2:1"},
                          {"class bit 0", "0xb:0"},
                          {"command bit 0", "0x4:0"}});
}

// One class per chip for the faults whose whole argument is IOC. The empty pair is needed: an
// empty list would produce no class at all.
std::vector<fault_class> chip_classes(const board_config& cfg) { return per_chip(cfg, {{"", ""}}); }

std::vector<fault_class> reset_classes(const board_config& cfg) {
    return per_chip(cfg, {{"TX DMA (bit 0)", "tx"}, {"RX DMA (bit 1)", "rx"}});
}

std::vector<fault_class> mac_reset_classes(const board_config& cfg) {
    return per_chip(cfg, {{"TX MAC", "tx"}, {"RX MAC", "rx"}});
}

std::vector<fault_class> tag_classes(const board_config& cfg) {
    return per_chip(cfg, {{"TX FIFO", "tx"}, {"RX FIFO", "rx"}});
}

// The FIFO test walks 256 entries: address bits 0 ... 7. The receive FIFO's passes store one
// pattern in every entry, so only the transmit FIFO's counting fill can see an alias.
std::vector<fault_class> address_classes(const board_config& cfg) {
    std::vector<fault_class> each;
    for (unsigned bit = 0; bit < 8; ++bit) {
        // Ignoring bit 3, for example, makes entries 0 and 8 share a cell. Bits 8 to 10 are valid
        // arguments too, but a walk of entries 0 to 255 leaves them at 0, so they get no class.
        each.push_back({"TX FIFO bit " + std::to_string(bit), "tx:" + std::to_string(bit)});
    }
    return per_chip(cfg, each);
}

std::vector<fault_class> corrupt_classes(const board_config& cfg) {
    // The positions count from the frame's first byte. The payload runs from byte 16 to byte 0x8f,
    // 128 bytes, and both its ends are tried.
    return per_chip(cfg, {{"byte 0 (destination)", "0"},
                          {"byte 15 (sequence number)", "15"},
                          {"byte 16 (first payload byte)", "16"},
                          {"byte 0x8f (last payload byte)", "0x8f"}});
}

std::vector<fault_class> drop_classes(const board_config& cfg) {
    return per_chip(cfg, {{"frame 0", "0"}, {"frame 7", "7"}});
}

std::vector<fault_class> count_classes(const board_config& cfg) {
    // The two ends of the range rx_count accepts.
    return per_chip(cfg, {{"0", "0"}, {"0x1fff", "0x1fff"}});
}

// Each row ties a fault's name and help text to its handler, the boards it applies to, the tests
// expected to see it and its sample classes. The arguments those classes generate must parse in
// the same row's handler, so a change to a handler's fields or limits has to be carried into the
// help text and the classes.
constexpr fault_def table[] = {
    {"keswin-missing",
     "the Ethernet function of the Keswin chip on a controller's leaf B answers no "
     "configuration or memory cycle (IOC, 0 or 1)",
     missing, has_keswin, every_test, false, chip_classes},
    {"keswin-stuck-0",
     "a bit of a Keswin Ethernet register always reads 0 (IOC:OFFSET:BIT; OFFSET a register "
     "0x0 ... 0x621c, BIT 0 ... 31)",
     stuck<false>, has_keswin, init_test, false, stuck_classes},
    {"keswin-stuck-1",
     "a bit of a Keswin Ethernet register always reads 1 (IOC:OFFSET:BIT, as keswin-stuck-0)",
     stuck<true>, has_keswin, init_test, false, stuck1_classes},
    {"keswin-config-stuck-0",
     "a bit of the Keswin Ethernet function's configuration header always reads 0 "
     "(IOC:OFFSET:BIT; OFFSET 0x0 ... 0x3f, BIT 0 ... 31 within the register)",
     config_stuck<false>, has_keswin, every_test, false, config_stuck0_classes},
    {"keswin-config-stuck-1",
     "a bit of the Keswin Ethernet function's configuration header always reads 1 "
     "(IOC:OFFSET:BIT, as keswin-config-stuck-0)",
     config_stuck<true>, has_keswin, every_test, false, config_stuck1_classes},
    {"keswin-reset-stuck",
     "a Keswin software reset never ends: its bit stays set (IOC:RESET; RESET tx or rx, the "
     "software reset's bit 0 or 1)",
     reset_stuck, has_keswin, init_test, false, reset_classes},
    {"keswin-mac-reset-stuck",
     "a Keswin MAC software reset never ends: its bit stays set (IOC:MAC; MAC tx or rx)",
     mac_reset_stuck, has_keswin, mac_reset_tests, false, mac_reset_classes},
    {"keswin-fifo-tag",
     "a Keswin FIFO's diagnostic port drops the tag: every entry's tag reads 0 (IOC:FIFO, FIFO "
     "tx or rx)",
     fifo_tag, has_keswin, fifo_test, false, tag_classes},
    {"keswin-fifo-address",
     "a Keswin FIFO ignores an address bit, so two entries share a cell (IOC:FIFO:BIT; BIT "
     "0 ... 10 for tx, 0 ... 11 for rx)",
     fifo_address, has_keswin, fifo_test, false, address_classes},
    {"keswin-frame-corrupt",
     "the Keswin TX MAC inverts byte BYTE of every frame it sends (IOC:BYTE, BYTE 0 ... 0x3fff)",
     frame_corrupt, has_keswin, frame_tests, false, corrupt_classes},
    {"keswin-frame-drop",
     "the FRAME-th frame the Keswin TX MAC sends after power-on is lost on the wire "
     "(IOC:FRAME, FRAME 0 ... 0xffffffff, counted from 0)",
     frame_drop, has_keswin, frame_tests, false, drop_classes},
    {"keswin-tx-stall", "the Keswin transmit DMA never takes a descriptor: nothing is sent (IOC)",
     tx_stall, has_keswin, frame_tests, false, chip_classes},
    {"keswin-loopback-ignored",
     "the Keswin media interface ignores its loopback bit: frames go to the port, driven or "
     "not (IOC)",
     loopback_ignored, has_keswin, frame_tests, false, chip_classes},
    {"keswin-rx-count",
     "the Keswin RX completion register reads VALUE whatever the chip received (IOC:VALUE, "
     "VALUE 0 ... 0x1fff)",
     rx_count, has_keswin, frame_tests, false, count_classes},
};

}  // namespace

// The span refers to the constant table above, which lives as long as the program, so callers may
// keep it.
std::span<const fault_def> keswin_faults() { return table; }

}  // namespace sim
