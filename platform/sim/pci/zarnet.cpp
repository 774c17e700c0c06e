#include "platform/sim/pci/zarnet.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {

constexpr unsigned first_line = 3;  // below it the byte lanes of a doubleword
constexpr unsigned last_line = 18;  // 512 KB

uint64_t ones(unsigned size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * size) - 1; }

}  // namespace

// Written from what the chip does: identification and class read-only, the command register's
// memory, bus-master, parity and SERR enables writable, status 0x0280 (medium DEVSEL timing,
// fast back-to-back capable) with its errors in bits 15:11 and 8 cleared by a one (a master abort
// logged at power-on), one 16 MB memory BAR.
std::vector<ioc_reg> zarnet_registers() {
    return {
        {"vendor_id", 0x00, 2, zarnet::vendor, 0},
        {"device_id", 0x02, 2, zarnet::device, 0},
        {"command", 0x04, 2, 0, 0x0146},
        {"status", 0x06, 2, 0x2280, 0, 0xf900},
        {"revision", 0x08, 1, 0x01, 0},
        {"programming_interface", 0x09, 1, 0, 0},
        {"subclass", 0x0a, 1, 0x80, 0},
        {"class", 0x0b, 1, 0x06, 0},
        {"latency_timer", 0x0d, 1, 0, 0xf8},
        {"header_type", 0x0e, 1, 0, 0},
        pci_bar_register("memory_base", {0x10, zarnet::bar_size}),
        {"interrupt_line", 0x3c, 1, 0, 0xff},
    };
}

zarnet::zarnet() : pci_header_function(zarnet_registers(), {{0x10, bar_size}}) {}

uint64_t zarnet::cell(uint64_t offset) const {
    if (shorted_ != 0 && (offset & shorted_) != shorted_) {
        offset &= ~shorted_;
    }
    return offset;
}

void zarnet::short_lines(unsigned a, unsigned b) {
    if (a == b || a < first_line || b < first_line || a > last_line || b > last_line) {
        throw std::invalid_argument("expected two different I/O SRAM address lines " +
                                    std::to_string(first_line) + " ... " +
                                    std::to_string(last_line) + ", got " + std::to_string(a) +
                                    " and " + std::to_string(b));
    }
    shorted_ = uint64_t{1} << a | uint64_t{1} << b;
}

pci_end zarnet::bar_read(size_t, uint64_t offset, unsigned size, uint64_t& value) {
    if (!in_sram(offset, size)) {
        value = ones(size);  // the boot-bus devices are not modelled: an empty boot bus
        return pci_end::ok;
    }
    value = sram_.read(cell(offset - sram_offset), size, sc_initiator);
    return pci_end::ok;
}

pci_end zarnet::bar_write(size_t, uint64_t offset, unsigned size, uint64_t value) {
    if (in_sram(offset, size)) {
        sram_.write(cell(offset - sram_offset), size, value, sc_initiator);
    }
    return pci_end::ok;
}

// The SC's bulk transfers of the SRAM: the cells the bytes reach, a run at once where no
// address lines are shorted, cell by cell where they are.
bool zarnet::bar_storage_read(size_t, uint64_t offset, uint8_t* dst, size_t n) {
    if (!in_sram(offset, n)) {
        return false;
    }
    const uint64_t at = offset - sram_offset;
    if (shorted_ == 0) {
        sram_.sc_read(at, dst, n);
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        sram_.sc_read(cell(at + i), dst + i, 1);
    }
    return true;
}

bool zarnet::bar_storage_write(size_t, uint64_t offset, const uint8_t* src, size_t n) {
    if (!in_sram(offset, n)) {
        return false;
    }
    const uint64_t at = offset - sram_offset;
    if (shorted_ == 0) {
        sram_.sc_write(at, src, n);
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        sram_.sc_write(cell(at + i), src + i, 1);
    }
    return true;
}

}  // namespace sim
