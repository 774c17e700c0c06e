// The PCI buses behind a PCI I/O controller's leaf: functions attached at a device and function
// number of a bus, configuration cycles routed by bus number (type 0 on the bus itself, type 1
// through the PCI-to-PCI bridges whose secondary ... subordinate range holds the bus), memory and
// I/O transactions claimed by the function whose base address register decodes them, and DMA a
// function masters carried up through the bridges to the leaf.
//
// Values hold the bytes in address order (big-endian, as a device on the system bus sees them);
// a configuration header is little-endian, so an `ioc_bank` built little-endian composes exactly
// these values, and the processor's little-endian space 0x1d turns them round to the register's
// natural value.
//
// Attaching a device model (see pci_header_function): describe its configuration header as a
// list of `ioc_reg` (little-endian offsets from 0), name its base address registers with
// `pci_bar`, override `bar_read` / `bar_write` for what its spaces do, and attach it with
// `pci_bus::attach(device, function, f)` on the bus of the controller's leaf
// (`tavrik::leaf_bus(leaf)`) or behind a bridge (`p2p_bridge::secondary()`). A function that
// masters DMA calls `pci_bus::dma_read` / `dma_write` of the bus it sits on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/pci/ioc_bank.h"
#include "platform/sim/pci/ioc_registers.h"

namespace sim {

// How a PCI transaction ends.
enum class pci_end : uint8_t {
    ok,
    master_abort,  // nobody claimed it: reads give all ones
    target_abort,  // the target (or a bridge on behalf of a target) refused it
};

// Command register bits the fabric acts on.
namespace pci_cmd {
inline constexpr uint64_t io_space = 0x1;
inline constexpr uint64_t memory_space = 0x2;
inline constexpr uint64_t bus_master = 0x4;
}  // namespace pci_cmd

// Status register bits a transaction logs.
namespace pci_status {
inline constexpr uint64_t signaled_target_abort = 0x0800;
inline constexpr uint64_t received_target_abort = 0x1000;
inline constexpr uint64_t received_master_abort = 0x2000;
}  // namespace pci_status

class pci_bus;
class p2p_bridge;

// One function on a bus, as the fabric sees it.
class pci_function {
public:
    virtual ~pci_function() = default;

    // A configuration access of `size` bytes (1, 2 or 4, naturally aligned) at register `reg`
    // (0 ... 0xff).
    virtual uint64_t config_read(unsigned reg, unsigned size) = 0;
    virtual void config_write(unsigned reg, unsigned size, uint64_t value) = 0;
    // The same read with the end of the cycle: a function that passes it on (an opaque
    // bridge's data register) may end it with an abort. By default it always completes.
    virtual pci_end config_read_end(unsigned reg, unsigned size, uint64_t& value) {
        value = config_read(reg, size);
        return pci_end::ok;
    }

    // Whether the function claims [pci, pci + size) of the memory space (io false) or the I/O
    // space (io true), and the access itself once it does.
    virtual bool decodes(bool io, uint64_t pci, unsigned size) const = 0;
    virtual pci_end space_read(bool io, uint64_t pci, unsigned size, uint64_t& value) = 0;
    virtual pci_end space_write(bool io, uint64_t pci, unsigned size, uint64_t value) = 0;

    // The SC's bulk transfer of the `n` bytes at `pci` of the memory space, which the function
    // decodes whole: where its space there is plain storage, it moves them at once, as `n`
    // one-byte transactions would, and says true; otherwise (the default) it moves nothing and
    // says false, and the caller makes the one-byte transactions.
    virtual bool sc_storage_read(uint64_t /*pci*/, uint8_t* /*dst*/, size_t /*n*/) { return false; }
    virtual bool sc_storage_write(uint64_t /*pci*/, const uint8_t* /*src*/, size_t /*n*/) {
        return false;
    }

    // A PCI-to-PCI bridge forwards configuration cycles for other buses.
    virtual p2p_bridge* as_bridge() { return nullptr; }
};

// The upstream side of a bus: where DMA a function masters goes (the leaf's DVMA path, or the
// primary side of a bridge).
class pci_upstream {
public:
    virtual ~pci_upstream() = default;
    virtual std::optional<uint64_t> upstream_read(uint64_t pci, unsigned size) = 0;
    virtual bool upstream_write(uint64_t pci, unsigned size, uint64_t value) = 0;
};

class pci_bus {
public:
    // `number` gives the bus's own number as software programmed it (the leaf's bus-number
    // register, a bridge's secondary bus number).
    pci_bus(pci_upstream* up, std::function<unsigned()> number)
        : up_(up), number_(std::move(number)) {}

    // Attaches `f` at device 0 ... 31, function 0 ... 7. Throws std::invalid_argument for a
    // number out of range or a place already taken. `f` must outlive the bus.
    void attach(unsigned device, unsigned function, pci_function& f);
    // Takes the function away (a device that does not answer); nothing when none is there.
    void detach(unsigned device, unsigned function);
    void detach_function(const pci_function& f);
    pci_function* at(unsigned device, unsigned function) const;
    unsigned number() const { return number_(); }

    // A configuration cycle for bus `bus`: type 0 on this bus when it is this bus's number,
    // else forwarded through the bridge on this bus whose range holds it; master abort when
    // nobody answers.
    pci_end config_read(unsigned bus, unsigned device, unsigned function, unsigned reg,
                        unsigned size, uint64_t& value);
    pci_end config_write(unsigned bus, unsigned device, unsigned function, unsigned reg,
                         unsigned size, uint64_t value);

    // A memory or I/O transaction on this bus: the first function that decodes it takes it.
    pci_end space_read(bool io, uint64_t pci, unsigned size, uint64_t& value);
    pci_end space_write(bool io, uint64_t pci, unsigned size, uint64_t value);
    // The SC's bulk transfer of [pci, pci + n) of the memory space (n at most
    // `sc_storage_block`, within one aligned block of that size) when the one function that
    // decodes all of it moves it as storage; false, with nothing moved, otherwise.
    bool sc_storage_read(uint64_t pci, uint8_t* dst, size_t n);
    bool sc_storage_write(uint64_t pci, const uint8_t* src, size_t n);

    // DMA mastered by a function on this bus; nullopt / false when it is not carried out.
    std::optional<uint64_t> dma_read(uint64_t pci, unsigned size);
    bool dma_write(uint64_t pci, unsigned size, uint64_t value);

private:
    struct slot {
        unsigned device;
        unsigned function;
        pci_function* f;
    };
    template <class Move>
    bool sc_storage(uint64_t pci, size_t n, Move move);
    pci_upstream* up_;
    std::function<unsigned()> number_;
    std::vector<slot> slots_;  // sorted by device, function
};

// Decoding of the memory space is the same for every byte of an aligned block of this size: a
// memory BAR is 16 bytes or more and aligned to its size, a bridge's windows go by 1 MB. The
// SC's bulk transfers go through the fabric a block at a time.
inline constexpr size_t sc_storage_block = 16;

// A memory or I/O base address register of a header function.
struct pci_bar {
    unsigned reg;   // 0x10 ... 0x24
    uint64_t size;  // a power of two: 16 or more for memory, 4 or more for I/O
    bool io = false;
};

// The register that holds a base address: the address bits above the size writable, the
// space bit (I/O) read-only.
ioc_reg pci_bar_register(const char* name, const pci_bar& bar);

// A function with a described type-0 header and base address registers. Decoding follows the
// header: the command register's memory (bit 1) or I/O (bit 0) enable and the BAR's value.
class pci_header_function : public pci_function {
public:
    // The header must describe the command register at 0x04 and every BAR (pci_bar_register).
    pci_header_function(std::vector<ioc_reg> header, std::vector<pci_bar> bars);

    uint64_t config_read(unsigned reg, unsigned size) override;
    void config_write(unsigned reg, unsigned size, uint64_t value) override;
    bool decodes(bool io, uint64_t pci, unsigned size) const override;
    pci_end space_read(bool io, uint64_t pci, unsigned size, uint64_t& value) override;
    pci_end space_write(bool io, uint64_t pci, unsigned size, uint64_t value) override;
    bool sc_storage_read(uint64_t pci, uint8_t* dst, size_t n) override;
    bool sc_storage_write(uint64_t pci, const uint8_t* src, size_t n) override;

    // A register's natural (little-endian) value as stored, for tests; throws
    // std::invalid_argument when none is at `reg`.
    uint64_t header_value(unsigned reg) const;
    // Sets a header register's stored value as the board's own firmware would leave it.
    void program(unsigned reg, uint64_t value);
    // Bit `bit` of the header register at `reg` reads `value`.
    void stick_bit(unsigned reg, unsigned bit, bool value);
    // Sets status bits (a logged abort) whatever their write mask says.
    void log_status(uint64_t bits);
    ioc_bank& header() { return header_; }
    const ioc_bank& header() const { return header_; }

protected:
    // The function's own spaces: `bar` indexes the list given to the constructor, `offset` is
    // from the BAR's base. Defaults: reads all ones, stores dropped.
    virtual pci_end bar_read(size_t bar, uint64_t offset, unsigned size, uint64_t& value);
    virtual pci_end bar_write(size_t bar, uint64_t offset, unsigned size, uint64_t value);
    // The SC's bulk transfer within one BAR (see pci_function::sc_storage_read): true where the
    // function's space at `offset` is plain storage and it moved the bytes; by default false.
    virtual bool bar_storage_read(size_t /*bar*/, uint64_t /*offset*/, uint8_t* /*dst*/,
                                  size_t /*n*/) {
        return false;
    }
    virtual bool bar_storage_write(size_t /*bar*/, uint64_t /*offset*/, const uint8_t* /*src*/,
                                   size_t /*n*/) {
        return false;
    }
    // Called after every configuration store, for models that act on one.
    virtual void config_written(unsigned reg, unsigned size) {
        (void)reg;
        (void)size;
    }
    uint64_t command() const;
    // The BAR that decodes [pci, pci + size), if any.
    std::optional<size_t> bar_at(bool io, uint64_t pci, unsigned size) const;
    uint64_t bar_base(size_t bar) const;

private:
    ioc_bank header_;
    std::vector<pci_bar> bars_;
    // The command register's and each BAR's index in the header, looked up once: every
    // decode reads them.
    size_t command_index_ = 0;
    std::vector<size_t> bar_index_;
};

// Reads and stores of an `ioc_bank` with no side effects, composed byte by byte.
uint64_t bank_read(const ioc_bank& bank, uint64_t offset, unsigned size);
void bank_write(ioc_bank& bank, uint64_t offset, unsigned size, uint64_t value);

}  // namespace sim
