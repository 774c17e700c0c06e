/*
 * Models the configuration space of an opaque bridge and the two-function card on the bus behind
 * it. Most accesses just reach the bridge's own header, but one that touches the data register
 * becomes a cycle on the downstream bus. That cycle needs state left by earlier writes: the enable
 * bit in config_own and a target in the address register, which decode takes apart. A read that
 * fails is noted in the secondary status, and chip_control decides how it ends on the primary
 * side.
 */
#include "platform/sim/pci/b21554.h"

#include <bit>

namespace sim {

namespace {

constexpr unsigned downstream_address = 0x80;
constexpr unsigned downstream_data = 0x84;
constexpr unsigned config_own = 0x92;
constexpr unsigned secondary_status = 0x46;
constexpr unsigned chip_control = 0xcc;
constexpr unsigned reset_control = 0xd8;
constexpr uint64_t own_enable = 0x2;
constexpr uint64_t master_abort_mode = 0x1;
constexpr uint64_t reset_bit = 0x2;
constexpr unsigned first_device_bit = 11;
constexpr unsigned card_device = 1;

// Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined; ones(2) is
// 0xffff.
uint64_t ones(unsigned size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * size) - 1; }

}  // namespace

// Written from what the bridge does: identification read-only (a bridge of subclass 9), primary
// and secondary command and status, the windows the card probe programs (0x1c, 0x9c, 0xb4),
// the downstream configuration registers, the configuration-own register (bit 0, busy, is the
// bridge's own and reads 0 when idle; bit 1 enables the downstream registers), chip control and
// the reset control whose reset bit clears itself.
std::vector<ioc_reg> b21554_registers() {
    // The data register has no writable bits and keeps nothing itself: config_read_end and
    // config_write turn accesses to it into downstream cycles. In the two status registers, 0xf900
    // covers the PCI error bits 15:11 and 8, which software clears by writing 1.
    return {
        {"vendor_id", 0x00, 2, b21554_vendor, 0},
        {"device_id", 0x02, 2, b21554_device, 0},
        {"primary_command", 0x04, 2, 0, 0x0147},
        {"primary_status", 0x06, 2, 0x0290, 0, 0xf900},
        {"revision", 0x08, 1, 0x01, 0},
        {"programming_interface", 0x09, 1, 0, 0},
        {"subclass", 0x0a, 1, 0x09, 0},
        {"class", 0x0b, 1, 0x06, 0},
        {"latency_timer", 0x0d, 1, 0, 0xff},
        {"header_type", 0x0e, 1, 0x00, 0},
        {"csr_memory_base", 0x10, 4, 0, 0xfffff000},
        {"downstream_memory_0", 0x1c, 4, 0, 0xfc000000},
        {"secondary_command", 0x44, 2, 0, 0x0147},
        {"secondary_status", 0x46, 2, 0x0290, 0, 0xf900},
        {"downstream_config_address", 0x80, 4, 0, 0xffffffff},
        {"downstream_config_data", 0x84, 4, 0, 0},
        {"upstream_config_address", 0x88, 4, 0, 0xffffffff},
        {"config_own", 0x92, 2, 0, 0x0002},
        {"downstream_memory_0_setup", 0x9c, 4, 0, 0xfc000000},
        {"upstream_memory_setup", 0xb4, 4, 0, 0xfc000000},
        {"chip_control", 0xcc, 2, 0, 0x0001},
        {"reset_control", 0xd8, 4, 0, 0x00000002},
    };
}

std::vector<ioc_reg> vornet_registers(unsigned function) {
    // The function number is or-ed into the device id, giving 0x1000 and 0x1001. Header type 0x80
    // is the PCI multifunction mark, which tells a probe to look beyond function 0.
    std::vector<ioc_reg> r = {
        {"vendor_id", 0x00, 2, vornet_vendor, 0},
        {"device_id", 0x02, 2, vornet_device | function, 0},
        {"command", 0x04, 2, 0, 0x0147},
        {"status", 0x06, 2, 0x0280, 0, 0xf900},
        {"class", 0x0b, 1, 0x02, 0},
        {"header_type", 0x0e, 1, 0x80, 0},
        pci_bar_register("memory_base", {0x10, 0x100000}),
    };
    // The mask leaves bits 31:20 writable, a 1 MB window, plus bit 0, the ROM enable of the PCI
    // standard.
    if (function == 1) {
        r.push_back({"expansion_rom", 0x30, 4, 0, 0xfff00001});
    }
    return r;
}

vornet_function::vornet_function(unsigned function)
    : pci_header_function(vornet_registers(function), {{0x10, 0x100000}}) {}

b21554::b21554()
    : pci_header_function(b21554_registers(), {}), downstream_(nullptr, [] { return 0u; }) {
    for (unsigned f = 0; f < 2; ++f) {
        // Each function is allocated on its own, so its address stays the same when card_ grows.
        card_.push_back(std::make_unique<vornet_function>(f));
        downstream_.attach(card_device, f, *card_.back());
    }
}

void b21554::remove_card() {
    // Only the bus entries go; the function objects stay in card_ until the bridge is destroyed.
    for (unsigned f = 0; f < 2; ++f) {
        downstream_.detach(card_device, f);
    }
}

uint64_t b21554::value_of(unsigned reg) const {
    // The offset must be one the register list describes, since the result of find is used
    // unchecked. Reading through read_reg means that stuck bits also affect decoding and the
    // enable tests.
    const ioc_bank& h = header();
    return h.read_reg(*h.find(reg));
}

bool b21554::data_register(unsigned reg, unsigned size) const {
    // True for any overlap with 0x84..0x87: two bytes at 0x86 count, four bytes at 0x80 do not.
    return reg < downstream_data + 4 && reg + size > downstream_data;
}

bool b21554::decode(unsigned& device, unsigned& function, unsigned& reg) const {
    const uint64_t a = value_of(downstream_address);
    const uint64_t select = a >> first_device_bit;
    // No bit or several bits set name no single device, and the outputs are then left alone.
    if (std::popcount(select) != 1) {
        return false;
    }
    // Address 0x904 has select 1, which gives device 1, function 1 and register 4.
    device = static_cast<unsigned>(std::countr_zero(select)) + 1;
    function = static_cast<unsigned>(a >> 8) & 7;
    reg = static_cast<unsigned>(a) & 0xfc;
    return true;
}

pci_end b21554::config_read_end(unsigned reg, unsigned size, uint64_t& value) {
    if (!data_register(reg, size)) {
        value = config_read(reg, size);
        return pci_end::ok;
    }
    unsigned d = 0;
    unsigned f = 0;
    unsigned r = 0;
    // These starting values make a closed or undecodable access end just like a cycle nobody
    // answers.
    uint64_t word = ones(4);
    pci_end end = pci_end::master_abort;
    if ((value_of(config_own) & own_enable) != 0 && decode(d, f, r)) {
        end = downstream_.config_read(0, d, f, r, 4, word);
    }
    value = ones(size);
    if (end != pci_end::ok) {
        ioc_bank& h = header();
        const size_t s2 = *h.find(secondary_status);
        // set is used because store would treat a 1 in this bit as a request to clear it. Starting
        // from the stored value keeps stuck bits from being written into the register.
        h.set(s2, h.value(s2) | pci_status::received_master_abort);
        if ((value_of(chip_control) & master_abort_mode) != 0) {
            log_status(pci_status::signaled_target_abort);
            return pci_end::target_abort;
        }
        return pci_end::ok;
    }
    // `word` holds the register's bytes in address order; the access takes its own.
    const unsigned from = reg - downstream_data;
    // The first byte in address order is the top one of word: with 0x11223344, one byte at 0x85
    // shifts by 16 and gives 0x22.
    value = (word >> 8 * (4 - from - size)) & ones(size);
    return pci_end::ok;
}

void b21554::config_write(unsigned reg, unsigned size, uint64_t value) {
    pci_header_function::config_write(reg, size, value);
    ioc_bank& h = header();
    const size_t rc = *h.find(reset_control);
    // This runs after every configuration write, whichever register it was for, so the bit never
    // reads back as 1 from the stored value.
    h.set(rc, h.value(rc) & ~reset_bit);  // the reset is over at once
    // Only a full 4-byte store goes downstream, whereas narrower reads are served from a whole
    // word.
    if (!data_register(reg, size) || size != 4) {
        return;
    }
    unsigned d = 0;
    unsigned f = 0;
    unsigned r = 0;
    // The target comes from an earlier write to the address register. With the enable off or no
    // single device selected, the store is dropped and no status bit is set.
    if ((value_of(config_own) & own_enable) != 0 && decode(d, f, r)) {
        downstream_.config_write(0, d, f, r, 4, value);
    }
}

}  // namespace sim
