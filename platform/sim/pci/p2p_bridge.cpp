/*
 * Joins a primary and a secondary PCI bus. The type-1 header holds the routing state, and bus
 * ranges and address windows are worked out from it for each decision, so a header store takes
 * effect on the next cycle. Cycles going down are handed to the secondary bus, and their end comes
 * back through downstream_end, which logs an unclaimed one and decides what the primary side sees.
 * DMA coming up passes the reverse window test and goes to the primary bus. forwarding_ gates both
 * directions, and the sticky masks are put back after header stores.
 */
#include "platform/sim/pci/p2p_bridge.h"

#include <stdexcept>
#include <string>

#include "platform/sim/hex.h"

namespace sim {

namespace {

constexpr unsigned command_reg = 0x04;
constexpr unsigned status_reg = 0x06;
constexpr unsigned secondary_bus = 0x19;
constexpr unsigned subordinate_bus = 0x1a;
constexpr unsigned io_base = 0x1c;
constexpr unsigned io_limit = 0x1d;
constexpr unsigned secondary_status = 0x1e;
constexpr unsigned memory_base = 0x20;
constexpr unsigned memory_limit = 0x22;
constexpr unsigned prefetch_base = 0x24;
constexpr unsigned prefetch_limit = 0x26;
constexpr unsigned prefetch_base_upper = 0x28;
constexpr unsigned prefetch_limit_upper = 0x2c;
constexpr unsigned io_base_upper = 0x30;
constexpr unsigned io_limit_upper = 0x32;
constexpr unsigned bridge_control = 0x3e;
constexpr uint64_t master_abort_mode = 0x20;
// One mask serves both the primary and the secondary status, so stick_status can check a bit of
// either register against it.
constexpr uint64_t status_w1c = 0xf900;

// Shifting a 64-bit value by 64 is undefined, so eight bytes are handled apart; a size of 2 gives
// 0x10000 - 1 = 0xffff.
uint64_t ones(unsigned size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * size) - 1; }

}  // namespace

// Written from what the bridge does: identification and class read-only, the status errors in
// bits 15:11 and 8 cleared by a one (medium DEVSEL timing, fast back-to-back capable, a
// capability list), 32-bit I/O and 64-bit prefetchable windows (the low bits of their base and
// limit registers read-only 1), bridge control bit 10 (discard timer status) cleared by a one,
// the chip, diagnostic and arbiter control registers, and the status of its error reporting at
// 0x6a cleared by a one.
std::vector<ioc_reg> p2p_bridge_registers() {
    // The columns are name, offset, width in bytes, reset value, writable bits and, where given,
    // write-one-to-clear bits. The two masks do not overlap: bridge_control leaves bit 10 out of
    // 0x0bef and has it in 0x0400. The code below dereferences its register lookups unchecked, so
    // the rows it uses must stay.
    return {
        {"vendor_id", 0x00, 2, p2p_bridge_vendor, 0},
        {"device_id", 0x02, 2, p2p_bridge_device, 0},
        {"command", 0x04, 2, 0, 0x037f},
        {"status", 0x06, 2, 0x0290, 0, status_w1c},
        {"revision", 0x08, 1, 0x02, 0},
        {"programming_interface", 0x09, 1, 0, 0},
        {"subclass", 0x0a, 1, 0x04, 0},
        {"class", 0x0b, 1, 0x06, 0},
        {"cache_line_size", 0x0c, 1, 0, 0xff},
        {"latency_timer", 0x0d, 1, 0, 0xff},
        {"header_type", 0x0e, 1, 0x01, 0},
        {"bist", 0x0f, 1, 0, 0},
        {"primary_bus", 0x18, 1, 0, 0xff},
        {"secondary_bus", 0x19, 1, 0, 0xff},
        {"subordinate_bus", 0x1a, 1, 0, 0xff},
        {"secondary_latency_timer", 0x1b, 1, 0, 0xff},
        {"io_base", 0x1c, 1, 0x01, 0xf0},
        {"io_limit", 0x1d, 1, 0x01, 0xf0},
        {"secondary_status", 0x1e, 2, 0x0280, 0, status_w1c},
        {"memory_base", 0x20, 2, 0, 0xfff0},
        {"memory_limit", 0x22, 2, 0, 0xfff0},
        {"prefetchable_base", 0x24, 2, 0x0001, 0xfff0},
        {"prefetchable_limit", 0x26, 2, 0x0001, 0xfff0},
        {"prefetchable_base_upper", 0x28, 4, 0, 0xffffffff},
        {"prefetchable_limit_upper", 0x2c, 4, 0, 0xffffffff},
        {"io_base_upper", 0x30, 2, 0, 0xffff},
        {"io_limit_upper", 0x32, 2, 0, 0xffff},
        {"capabilities", 0x34, 1, 0xdc, 0},
        {"interrupt_line", 0x3c, 1, 0, 0xff},
        {"interrupt_pin", 0x3d, 1, 0, 0},
        {"bridge_control", 0x3e, 2, 0, 0x0bef, 0x0400},
        {"chip_control", 0x40, 1, 0, 0xff},
        {"diagnostic_control", 0x41, 1, 0, 0xff},
        {"arbiter_control", 0x42, 2, 0x0200, 0x03ff},
        {"extended_control", 0x64, 1, 0, 0xfe},
        {"p_serr_disable", 0x68, 2, 0, 0x3fff},
        {"p_serr_status", 0x6a, 1, 0, 0, 0xff},
    };
}

// The secondary bus gets its number through a callback that reads the header, so renumbering the
// bridge needs no further call. The callback holds this, so a copied or moved bridge would still
// read the old object; primary is kept by reference and must outlive the bridge.
p2p_bridge::p2p_bridge(pci_bus& primary)
    : pci_header_function(p2p_bridge_registers(), {}),
      primary_(primary),
      secondary_(this, [this] { return static_cast<unsigned>(reg(secondary_bus)); }) {}

uint64_t p2p_bridge::reg(unsigned offset) const {
    const ioc_bank& h = header();
    return h.read_reg(*h.find(offset));
}

bool p2p_bridge::forwards(unsigned bus) const {
    const uint64_t secondary = reg(secondary_bus);
    // Secondary bus 0 is the reset value and counts as not yet numbered. With secondary 2 and
    // subordinate 4, cycles for buses 2, 3 and 4 pass and one for bus 5 does not.
    return forwarding_ && secondary != 0 && bus >= secondary && bus <= reg(subordinate_bus);
}

// Runs after config_write has applied the store to the bank, so a sticky bit that a written one
// has just cleared can be set again here, before the next read.
void p2p_bridge::config_written(unsigned reg_written, unsigned) {
    ioc_bank& h = header();
    if (sticky_primary_ != 0 && reg_written >= status_reg && reg_written < status_reg + 2) {
        const size_t i = *h.find(status_reg);
        h.set(i, h.value(i) | sticky_primary_);
    }
    if (sticky_secondary_ != 0 && reg_written >= secondary_status &&
        reg_written < secondary_status + 2) {
        const size_t i = *h.find(secondary_status);
        h.set(i, h.value(i) | sticky_secondary_);
    }
}

// Turns the end of a cycle on the secondary bus into the end the primary side gets. Anything but a
// master abort passes unchanged and logs nothing here.
pci_end p2p_bridge::downstream_end(pci_end end, bool posted) {
    if (end != pci_end::master_abort) {
        return end;
    }
    ioc_bank& h = header();
    const size_t s = *h.find(secondary_status);
    h.set(s, h.value(s) | pci_status::received_master_abort);
    // A posted store cannot report an abort to its master, so it leaves its mark in the secondary
    // status alone. Reads, configuration stores and I/O stores are still waiting and can be given
    // the target abort.
    if (!posted && (reg(bridge_control) & master_abort_mode) != 0) {
        log_status(pci_status::signaled_target_abort);
        return pci_end::target_abort;
    }
    return pci_end::ok;  // the bridge completes it: reads give all ones, stores are dropped
}

pci_end p2p_bridge::forward_config_read(unsigned bus, unsigned device, unsigned function,
                                        unsigned reg_no, unsigned size, uint64_t& value) {
    const pci_end end = secondary_.config_read(bus, device, function, reg_no, size, value);
    // The all ones must be in place before downstream_end runs, because it may turn a master abort
    // into ok and the caller then takes value as the data read.
    if (end != pci_end::ok) {
        value = ones(size);
    }
    return downstream_end(end, false);
}

pci_end p2p_bridge::forward_config_write(unsigned bus, unsigned device, unsigned function,
                                         unsigned reg_no, unsigned size, uint64_t value) {
    return downstream_end(secondary_.config_write(bus, device, function, reg_no, size, value),
                          false);
}

bool p2p_bridge::in_io_window(uint64_t pci, unsigned size) const {
    // The upper registers give address bits 31:16 and the high nibbles bits 15:12; the limit is
    // filled up to the end of its 4 KB step. io_base 0x21 and io_limit 0x31 with zero upper halves
    // give 0x2000 to 0x3fff. A base above the limit closes the window.
    const uint64_t base = reg(io_base_upper) << 16 | (reg(io_base) & 0xf0) << 8;
    const uint64_t limit = reg(io_limit_upper) << 16 | (reg(io_limit) & 0xf0) << 8 | 0xfff;
    return base <= limit && pci >= base && pci + size - 1 <= limit;
}

bool p2p_bridge::in_memory_window(uint64_t pci, unsigned size) const {
    const uint64_t last = pci + size - 1;
    // The registers hold address bits 31:20, so the window moves in 1 MB steps: base 0x8000 and
    // limit 0x8010 cover 0x80000000 to 0x801fffff.
    const uint64_t base = (reg(memory_base) & 0xfff0) << 16;
    const uint64_t limit = (reg(memory_limit) & 0xfff0) << 16 | 0xfffff;
    if (base <= limit && pci >= base && last <= limit) {
        return true;
    }
    // The low nibble is masked off because it reads 1 and is no part of the address. An access
    // must fit one window whole; one that runs from the memory window into this one matches
    // neither.
    const uint64_t pbase = reg(prefetch_base_upper) << 32 | (reg(prefetch_base) & 0xfff0) << 16;
    const uint64_t plimit =
        reg(prefetch_limit_upper) << 32 | (reg(prefetch_limit) & 0xfff0) << 16 | 0xfffff;
    return pbase <= plimit && pci >= pbase && last <= plimit;
}

bool p2p_bridge::decodes(bool io, uint64_t pci, unsigned size) const {
    if (!forwarding_) {
        return false;
    }
    // The reset values leave the windows open at the bottom (memory 0 to 0xfffff), so it is the
    // command enables, 0 after reset, that keep a fresh bridge from claiming those addresses.
    const uint64_t command = reg(command_reg);
    if (io) {
        return (command & pci_cmd::io_space) != 0 && in_io_window(pci, size);
    }
    return (command & pci_cmd::memory_space) != 0 && in_memory_window(pci, size);
}

// The window is not tested again here; pci_bus asks decodes before it calls.
pci_end p2p_bridge::space_read(bool io, uint64_t pci, unsigned size, uint64_t& value) {
    const pci_end end = secondary_.space_read(io, pci, size, value);
    if (end != pci_end::ok) {
        value = ones(size);
    }
    return downstream_end(end, false);
}

pci_end p2p_bridge::space_write(bool io, uint64_t pci, unsigned size, uint64_t value) {
    // Memory stores are posted; I/O stores wait for their end.
    return downstream_end(secondary_.space_write(io, pci, size, value), !io);
}

std::optional<uint64_t> p2p_bridge::upstream_read(uint64_t pci, unsigned size) {
    // An address inside a memory window belongs behind the bridge, so sending it up would be wrong
    // even when no peer there has claimed it; the access ends unclaimed instead.
    if (!forwarding_ || (reg(command_reg) & pci_cmd::bus_master) == 0 ||
        in_memory_window(pci, size)) {
        return std::nullopt;
    }
    return primary_.dma_read(pci, size);
}

bool p2p_bridge::upstream_write(uint64_t pci, unsigned size, uint64_t value) {
    if (!forwarding_ || (reg(command_reg) & pci_cmd::bus_master) == 0 ||
        in_memory_window(pci, size)) {
        return false;
    }
    return primary_.dma_write(pci, size, value);
}

void p2p_bridge::stick_status(unsigned reg_no, unsigned bit) {
    // The range of bit is tested before the shift, which would be undefined from 64 on.
    if ((reg_no != status_reg && reg_no != secondary_status) || bit > 15 ||
        (status_w1c & (uint64_t{1} << bit)) == 0) {
        throw std::invalid_argument("no write-one-to-clear bridge status bit " +
                                    std::to_string(bit) + " at " + hex(reg_no) +
                                    " (0x6 or 0x1e, bits 8, 11 ... 15)");
    }
    const uint64_t m = uint64_t{1} << bit;
    (reg_no == status_reg ? sticky_primary_ : sticky_secondary_) |= m;
    // Sets the bit at once; the mask kept above only matters to config_written, which restores it
    // after later stores.
    program(reg_no, header_value(reg_no) | m);
}

}  // namespace sim
