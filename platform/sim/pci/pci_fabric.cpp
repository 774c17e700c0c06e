/*
 * Routes PCI cycles between functions on a bus and gives functions a type-0 header with base
 * address registers. A pci_bus walks its sorted slots: configuration cycles go by number, straight
 * to a slot or through a bridge, while memory and I/O cycles go to the first function that decodes
 * them. A cycle nobody takes ends in a master abort, with all ones for a read. DMA tries the peers
 * on the bus and then the upstream side. pci_header_function keeps its registers in a bank and
 * decides from the command register and BARs what it decodes, handing BAR-relative offsets to
 * bar_read and bar_write.
 */
#include "platform/sim/pci/pci_fabric.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/sim/hex.h"
#include "platform/sim/pci/p2p_bridge.h"

namespace sim {

namespace {

constexpr unsigned devices = 32;
constexpr unsigned functions = 8;
constexpr uint64_t command_reg = 0x04;
constexpr uint64_t status_reg = 0x06;
constexpr uint64_t bar_io_bit = 1;

uint64_t ones(unsigned size) { return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * size) - 1; }

}  // namespace

// ---- Banks without side effects.

uint64_t bank_read(const ioc_bank& bank, uint64_t offset, unsigned size) {
    // Builds the value byte by byte with the lowest offset most significant, so bytes 0x12 and
    // 0x34 in address order give 0x1234. The read may cross registers and gaps, and offsets
    // without a register give 0: four bytes at 0x34 of the bridge header, where only 0x34 exists,
    // give 0xdc000000.
    uint64_t out = 0;
    for (unsigned k = 0; k < size; ++k) {
        const std::optional<size_t> i = bank.find(offset + k);
        const uint64_t byte = i ? (bank.read_reg(*i) >> bank.shift_of(*i, offset + k)) & 0xff : 0;
        out = out << 8 | byte;
    }
    return out;
}

void bank_write(ioc_bank& bank, uint64_t offset, unsigned size, uint64_t value) {
    // A store may also cross registers; split cuts it into pieces that each name their register,
    // and the lanes keep a partial store from touching the other bytes.
    for (const ioc_bank::piece& p : bank.split(offset, size, value)) {
        bank.store(p.reg, p.bits, p.lanes);
    }
}

// ---- A bus.

void pci_bus::attach(unsigned device, unsigned function, pci_function& f) {
    if (device >= devices || function >= functions) {
        throw std::invalid_argument("PCI device " + std::to_string(device) + " function " +
                                    std::to_string(function) +
                                    " is out of range (0 ... 31, 0 ... 7)");
    }
    if (at(device, function) != nullptr) {
        throw std::invalid_argument("PCI device " + std::to_string(device) + " function " +
                                    std::to_string(function) + " is taken");
    }
    // The slot holds a bare pointer, so a function must be detached before it is destroyed.
    // Sorting by device and then function makes the search order independent of the order of
    // attaching, which matters where two functions decode the same address: the lower device
    // number wins.
    slots_.push_back({device, function, &f});
    std::sort(slots_.begin(), slots_.end(), [](const slot& a, const slot& b) {
        return a.device != b.device ? a.device < b.device : a.function < b.function;
    });
}

void pci_bus::detach(unsigned device, unsigned function) {
    slots_.erase(
        std::remove_if(slots_.begin(), slots_.end(),
                       [&](const slot& s) { return s.device == device && s.function == function; }),
        slots_.end());
}

// Removes a function by identity, from whichever slots hold it; like detach, it does nothing when
// there is no match.
void pci_bus::detach_function(const pci_function& f) {
    slots_.erase(
        std::remove_if(slots_.begin(), slots_.end(), [&](const slot& s) { return s.f == &f; }),
        slots_.end());
}

pci_function* pci_bus::at(unsigned device, unsigned function) const {
    for (const slot& s : slots_) {
        if (s.device == device && s.function == function) {
            return s.f;
        }
    }
    return nullptr;
}

pci_end pci_bus::config_read(unsigned bus, unsigned device, unsigned function, unsigned reg,
                             unsigned size, uint64_t& value) {
    // Filled in first, so both master abort exits below return all ones.
    value = ones(size);
    if (bus == number()) {
        pci_function* f = at(device, function);
        if (f == nullptr) {
            return pci_end::master_abort;
        }
        return f->config_read_end(reg, size, value);
    }
    // The first bridge whose range holds the bus takes the cycle, and no other is tried. It calls
    // config_read on its own secondary bus with the same number, so a cycle for bus 2 behind
    // bridges to bus 1 and then bus 2 descends one level at a time until number() matches.
    for (const slot& s : slots_) {
        if (p2p_bridge* b = s.f->as_bridge(); b != nullptr && b->forwards(bus)) {
            return b->forward_config_read(bus, device, function, reg, size, value);
        }
    }
    return pci_end::master_abort;
}

pci_end pci_bus::config_write(unsigned bus, unsigned device, unsigned function, unsigned reg,
                              unsigned size, uint64_t value) {
    if (bus == number()) {
        pci_function* f = at(device, function);
        if (f == nullptr) {
            return pci_end::master_abort;
        }
        // config_write returns nothing, so a store to a function that is present ends ok whatever
        // the registers did with it.
        f->config_write(reg, size, value);
        return pci_end::ok;
    }
    for (const slot& s : slots_) {
        if (p2p_bridge* b = s.f->as_bridge(); b != nullptr && b->forwards(bus)) {
            return b->forward_config_write(bus, device, function, reg, size, value);
        }
    }
    return pci_end::master_abort;
}

pci_end pci_bus::space_read(bool io, uint64_t pci, unsigned size, uint64_t& value) {
    // The first function to decode the access settles it; if it ends the cycle with an abort,
    // later slots are not asked.
    for (const slot& s : slots_) {
        if (s.f->decodes(io, pci, size)) {
            return s.f->space_read(io, pci, size, value);
        }
    }
    value = ones(size);
    return pci_end::master_abort;
}

pci_end pci_bus::space_write(bool io, uint64_t pci, unsigned size, uint64_t value) {
    for (const slot& s : slots_) {
        if (s.f->decodes(io, pci, size)) {
            return s.f->space_write(io, pci, size, value);
        }
    }
    return pci_end::master_abort;
}

// A function whose BAR begins inside the block would take part of it; BARs of 16 bytes or more
// aligned to their size cannot, so the functions that decode the block's first or last byte are
// the only ones that take any of it. The first that decodes a byte takes it, as in space_read.
template <class Move>
bool pci_bus::sc_storage(uint64_t pci, size_t n, Move move) {
    // Refuses an empty range, one longer than a block and one that crosses a block boundary. False
    // means that nothing was claimed as a whole, and the caller has to use ordinary accesses.
    if (n == 0 || n > sc_storage_block ||
        pci / sc_storage_block != (pci + n - 1) / sc_storage_block) {
        return false;
    }
    for (const slot& s : slots_) {
        // The first byte is probed alone, so that a function holding just part of the range is
        // noticed rather than passed over in favour of a later slot.
        const bool first = s.f->decodes(false, pci, 1);
        if (first && s.f->decodes(false, pci, static_cast<unsigned>(n))) {
            return move(*s.f);
        }
        if (first || s.f->decodes(false, pci + n - 1, 1)) {
            return false;  // the block is split between functions: byte by byte
        }
    }
    return false;
}

bool pci_bus::sc_storage_read(uint64_t pci, uint8_t* dst, size_t n) {
    return sc_storage(pci, n, [&](pci_function& f) { return f.sc_storage_read(pci, dst, n); });
}

bool pci_bus::sc_storage_write(uint64_t pci, const uint8_t* src, size_t n) {
    return sc_storage(pci, n, [&](pci_function& f) { return f.sc_storage_write(pci, src, n); });
}

std::optional<uint64_t> pci_bus::dma_read(uint64_t pci, unsigned size) {
    // A peer on the same bus answers first; otherwise the access goes upstream.
    for (const slot& s : slots_) {
        // Bridges are passed over, so DMA from this bus does not enter a sibling bridge's window,
        // and an access a bridge sends up cannot come straight back down through it. A peer that
        // claims the address but fails gives nullopt, with no second try upstream.
        if (s.f->as_bridge() == nullptr && s.f->decodes(false, pci, size)) {
            uint64_t v = 0;
            return s.f->space_read(false, pci, size, v) == pci_end::ok ? std::optional(v)
                                                                       : std::nullopt;
        }
    }
    // A bus without an upstream side has nowhere left to send the access, so it ends unclaimed.
    return up_ != nullptr ? up_->upstream_read(pci, size) : std::nullopt;
}

bool pci_bus::dma_write(uint64_t pci, unsigned size, uint64_t value) {
    for (const slot& s : slots_) {
        if (s.f->as_bridge() == nullptr && s.f->decodes(false, pci, size)) {
            return s.f->space_write(false, pci, size, value) == pci_end::ok;
        }
    }
    return up_ != nullptr && up_->upstream_write(pci, size, value);
}

// ---- Base address registers.

ioc_reg pci_bar_register(const char* name, const pci_bar& bar) {
    const uint64_t low = bar.io ? 0x3 : 0xf;  // the type bits read-only
    // The size must be a power of two, since the address bits below it are made read-only. This is
    // what lets software size a BAR by storing all ones: a memory BAR of 0x8000 reads back
    // 0xffff8000, and an I/O BAR of 0x100 reads back 0xffffff01.
    return {name, bar.reg, 4, bar.io ? bar_io_bit : 0, ~(bar.size - 1) & 0xffffffff & ~low};
}

// ---- A function with a type-0 header.

pci_header_function::pci_header_function(std::vector<ioc_reg> header, std::vector<pci_bar> bars)
    : header_(std::move(header), true), bars_(std::move(bars)) {
    // Looked up once and kept as an index, because each decode needs the command register.
    const std::optional<size_t> c = header_.find(command_reg);
    if (!c) {
        throw std::invalid_argument("a PCI header needs its command register");
    }
    command_index_ = *c;
    for (const pci_bar& b : bars_) {
        const std::optional<size_t> i = header_.find(b.reg);
        // find also matches an offset in the middle of a register, so the exact start and width
        // are checked. bar_index_ is filled in step with bars_, and bar_base relies on the same
        // index fitting both.
        if (!i || header_.def(*i).offset != b.reg || header_.def(*i).width != 4) {
            throw std::invalid_argument("a PCI header needs its base address register at " +
                                        hex(b.reg));
        }
        bar_index_.push_back(*i);
    }
}

uint64_t pci_header_function::config_read(unsigned reg, unsigned size) {
    return bank_read(header_, reg, size);
}

void pci_header_function::config_write(unsigned reg, unsigned size, uint64_t value) {
    // The bank is updated before the hook runs, so config_written sees the new values and can
    // correct them.
    bank_write(header_, reg, size, value);
    config_written(reg, size);
}

uint64_t pci_header_function::command() const { return header_.read_reg(command_index_); }

uint64_t pci_header_function::bar_base(size_t bar) const {
    // The size mask also strips the type bits, so an I/O BAR's set bit 0 does not shift the base.
    return header_.read_reg(bar_index_[bar]) & ~(bars_[bar].size - 1) & 0xffffffff;
}

std::optional<size_t> pci_header_function::bar_at(bool io, uint64_t pci, unsigned size) const {
    // Each space has its own enable in the command register; while it is clear, BARs of that kind
    // match nothing, whatever they hold.
    if ((command() & (io ? pci_cmd::io_space : pci_cmd::memory_space)) == 0) {
        return std::nullopt;
    }
    for (size_t k = 0; k < bars_.size(); ++k) {
        if (bars_[k].io != io) {
            continue;
        }
        const uint64_t base = bar_base(k);
        // The whole access must lie inside the BAR. With base 0x10000 and size 0x8000, four bytes
        // at 0x17ffc match because they end at 0x18000, and four bytes at 0x17ffe do not.
        if (pci >= base && pci + size <= base + bars_[k].size) {
            return k;
        }
    }
    return std::nullopt;
}

bool pci_header_function::decodes(bool io, uint64_t pci, unsigned size) const {
    return bar_at(io, pci, size).has_value();
}

pci_end pci_header_function::space_read(bool io, uint64_t pci, unsigned size, uint64_t& value) {
    // The BAR is looked up again because decodes reports only that one matches, not which.
    const std::optional<size_t> k = bar_at(io, pci, size);
    if (!k) {
        value = ones(size);
        return pci_end::master_abort;
    }
    return bar_read(*k, pci - bar_base(*k), size, value);
}

pci_end pci_header_function::space_write(bool io, uint64_t pci, unsigned size, uint64_t value) {
    const std::optional<size_t> k = bar_at(io, pci, size);
    if (!k) {
        return pci_end::master_abort;
    }
    return bar_write(*k, pci - bar_base(*k), size, value);
}

bool pci_header_function::sc_storage_read(uint64_t pci, uint8_t* dst, size_t n) {
    // A function without BARs finds nothing here and refuses the block. That holds for a bridge
    // too, even where its own decodes accepts the range, so blocks behind it are not moved this
    // way.
    const std::optional<size_t> k = bar_at(false, pci, static_cast<unsigned>(n));
    return k && bar_storage_read(*k, pci - bar_base(*k), dst, n);
}

bool pci_header_function::sc_storage_write(uint64_t pci, const uint8_t* src, size_t n) {
    const std::optional<size_t> k = bar_at(false, pci, static_cast<unsigned>(n));
    return k && bar_storage_write(*k, pci - bar_base(*k), src, n);
}

// The default for a BAR with nothing behind it: the cycle was claimed, so it ends ok with all ones
// and not in a master abort. The matching bar_write drops the store.
pci_end pci_header_function::bar_read(size_t, uint64_t, unsigned size, uint64_t& value) {
    value = ones(size);
    return pci_end::ok;
}

pci_end pci_header_function::bar_write(size_t, uint64_t, unsigned, uint64_t) { return pci_end::ok; }

uint64_t pci_header_function::header_value(unsigned reg) const {
    const std::optional<size_t> i = header_.find(reg);
    if (!i || header_.def(*i).offset != reg) {
        throw std::invalid_argument("no configuration register at " + hex(reg));
    }
    return header_.value(*i);
}

void pci_header_function::program(unsigned reg, uint64_t value) {
    const std::optional<size_t> i = header_.find(reg);
    if (!i || header_.def(*i).offset != reg) {
        throw std::invalid_argument("no configuration register at " + hex(reg));
    }
    // Uses set instead of the store path of config_write, and config_written is not called.
    header_.set(*i, value);
}

void pci_header_function::stick_bit(unsigned reg, unsigned bit, bool value) {
    const std::optional<size_t> i = header_.find(reg);
    // Bounding bit by the register's width also keeps the shift below in range.
    if (!i || header_.def(*i).offset != reg || bit >= 8 * header_.def(*i).width) {
        throw std::invalid_argument("no configuration register bit " + std::to_string(bit) +
                                    " at " + hex(reg));
    }
    // The two masks are kept disjoint: sticking a bit at one takes it out of the zero mask and the
    // reverse, so the last call for a bit decides. Other stuck bits of the register stay as they
    // are.
    stuck_bits& s = header_.stuck(*i);
    const uint64_t mask = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= mask;
    (value ? s.zero : s.one) &= ~mask;
}

void pci_header_function::log_status(uint64_t bits) {
    // ORs the bits in, so events logged earlier stay. The constructor insists only on the command
    // register, so a header without a status register is allowed and logs nothing.
    if (const std::optional<size_t> i = header_.find(status_reg)) {
        header_.set(*i, header_.value(*i) | bits);
    }
}

}  // namespace sim
