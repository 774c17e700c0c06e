/*
 * Models a PCI Ethernet controller in software: settings from the board file become chip
 * configurations, and bus accesses reach the chip through small per-function port objects. Stores
 * pass through per-register masks and side effects, then end by running the transmitter, so a
 * frame is fetched by DMA, put on the wire, looped back or echoed, and received before the store
 * returns. Interrupt events and both completion indexes live outside the register values and tie
 * the transmit, receive, reset and status code together. The DMA functions must be connected and
 * bus mastering switched on before descriptors can move.
 */
#include "platform/sim/pci/keswin.h"

#include <algorithm>
#include <stdexcept>

#include "platform/sim/cpu.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"

namespace sim {

namespace {

namespace kb = keswin_bits;
using e = keswin_effect;

// The answer of index_of for an offset without a register; indexing with it through at() throws.
constexpr uint64_t npos = ~uint64_t{0};
constexpr uint32_t space_words = keswin_space_size / 4;
constexpr uint64_t address48 = 0xffffffffffff;
constexpr uint64_t broadcast = address48;

// Registers the model reads or resets by offset.
constexpr uint32_t r_tx_kick = 0x2000;
constexpr uint32_t r_tx_config = 0x2004;
constexpr uint32_t r_tx_base_low = 0x2008;
constexpr uint32_t r_tx_base_high = 0x200c;
constexpr uint32_t r_tx_data_low = 0x2030;
constexpr uint32_t r_tx_data_high = 0x2034;
constexpr uint32_t r_tx_fifo_address = 0x2104;
constexpr uint32_t r_rx_config = 0x4000;
constexpr uint32_t r_rx_base_low = 0x4004;
constexpr uint32_t r_rx_base_high = 0x4008;
constexpr uint32_t r_rx_data_low = 0x4024;
constexpr uint32_t r_rx_data_high = 0x4028;
constexpr uint32_t r_rx_kick = 0x4100;
constexpr uint32_t r_rx_fifo_address = 0x410c;
constexpr uint32_t r_rx_mac_status = 0x6014;
constexpr uint32_t r_tx_mac_config = 0x6030;
constexpr uint32_t r_rx_mac_config = 0x6034;
constexpr uint32_t r_xif_config = 0x603c;
constexpr uint32_t r_mac_address = 0x6080;
constexpr uint32_t r_receive_frames = 0x6118;
// What a transmit DMA reset zeroes. The configuration and ring base registers are not listed, so
// they survive it. An offset entered here must have a register, as value_at throws otherwise.
constexpr uint32_t tx_dma_state[] = {0x2014, 0x2018, 0x201c, 0x2020, 0x2024,
                                     0x2028, 0x2030, 0x2034, 0x2104};
constexpr uint32_t rx_dma_state[] = {0x400c, 0x4010, 0x4014, 0x4018,
                                     0x401c, 0x4024, 0x4028, 0x410c};
constexpr uint32_t tx_mac_state[] = {0x6010, 0x6100, 0x6104, 0x6108, 0x610c, 0x6110, 0x6114};
constexpr uint32_t rx_mac_state[] = {0x6014, 0x6118, 0x611c, 0x6120, 0x6124, 0x6128};

constexpr uint64_t command_memory = 0x2;
constexpr uint64_t command_master = 0x4;
constexpr unsigned command_reg = 0x04;
constexpr unsigned bar_reg = 0x10;

// Positions in reset_reads_left_: each reset register counts down on its own.
constexpr unsigned reset_global = 0;
constexpr unsigned reset_tx_mac_slot = 1;
constexpr unsigned reset_rx_mac_slot = 2;

// Descriptor words are little-endian in memory, while a DMA word carries its lowest address in the
// top byte, so both directions need the swap: 0x0102030405060708 becomes 0x0807060504030201.
uint64_t swap64(uint64_t v) {
    uint64_t out = 0;
    for (int k = 0; k < 8; ++k) {
        out = out << 8 | ((v >> 8 * k) & 0xff);
    }
    return out;
}

// The frame check sequence, as the MAC appends it: CRC-32, least significant byte first.
void append_fcs(std::vector<uint8_t>& frame) {
    // Bitwise form with the reflected polynomial: it starts from all ones, takes the lowest bit
    // first and is complemented at the end. A 60-byte frame leaves here as 64 bytes.
    uint32_t crc = 0xffffffff;
    for (const uint8_t b : frame) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xedb88320 : 0);
        }
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k) {
        frame.push_back(static_cast<uint8_t>(crc >> 8 * k));
    }
}

// Most significant byte first, as addresses travel in a frame: the destination is at 0, the sender
// at 6. Bytes past the end of a short frame count as zero.
uint64_t address_at(const std::vector<uint8_t>& frame, size_t at) {
    uint64_t a = 0;
    for (size_t k = 0; k < 6; ++k) {
        a = a << 8 | (at + k < frame.size() ? frame[at + k] : 0);
    }
    return a;
}

void put_address(std::vector<uint8_t>& out, uint64_t a) {
    for (int k = 5; k >= 0; --k) {
        out.push_back(static_cast<uint8_t>(a >> 8 * k));
    }
}

// The cost of a read falls on the processor that is running; with none current, nothing is
// charged.
void charge_read() {
    if (processor* p = processor::current()) {
        p->wait_ticks(keswin::read_ticks);
    }
}

}  // namespace

// ---- Board files.

std::vector<keswin_config> keswins_of(const board_config& cfg) {
    std::vector<keswin_config> out;
    const std::vector<tavrik_config> controllers = tavriks_of(cfg);
    for (const chip_config& c : cfg.chips) {
        if (c.type != "keswin") {
            continue;
        }
        // Unknown keys are refused before any value is parsed, so a misspelt setting cannot
        // silently leave a default in force.
        for (const auto& kv : c.settings) {
            if (kv.first != "ioc" && kv.first != "partner") {
                throw std::invalid_argument("keswin: unknown setting '" + kv.first +
                                            "' (expected \"ioc\" or \"partner\")");
            }
        }
        keswin_config k;
        if (const auto it = c.settings.find("ioc"); it != c.settings.end()) {
            try {
                k.ioc = static_cast<unsigned>(parse_unsigned(it->second, 1));
            } catch (const std::invalid_argument& ex) {
                throw std::invalid_argument(std::string("keswin: ioc: ") + ex.what());
            }
        }
        const std::string who = "keswin on ioc " + std::to_string(k.ioc) + ": ";
        if (const auto it = c.settings.find("partner"); it != c.settings.end()) {
            if (it->second == "none") {
                // Leaving the setting out keeps the default of keswin_config; only the word "none"
                // empties it explicitly.
                k.partner.reset();
            } else {
                try {
                    k.partner = parse_unsigned(it->second, address48);
                } catch (const std::invalid_argument& ex) {
                    throw std::invalid_argument(who + "partner: " + ex.what() +
                                                " (a 48-bit Ethernet address or \"none\")");
                }
            }
        }
        if (std::none_of(controllers.begin(), controllers.end(),
                         [&](const tavrik_config& t) { return t.ioc == k.ioc; })) {
            throw std::invalid_argument(who + "the board has no PCI I/O controller " +
                                        std::to_string(k.ioc) + " for it to sit on");
        }
        // Two entries may not name the same controller. An entry that leaves out "ioc" takes part
        // with its default number.
        for (const keswin_config& o : out) {
            if (o.ioc == k.ioc) {
                throw std::invalid_argument(who + "a controller's leaf B has one such chip");
            }
        }
        out.push_back(k);
    }
    return out;
}

// ---- The chip.

// One function of the chip on its bus. Function 0 has no space of its own.
class keswin::port final : public pci_function {
public:
    port(keswin& k, unsigned function) : k_(k), function_(function) {}
    uint64_t config_read(unsigned reg, unsigned size) override {
        return k_.config_read(function_, reg, size);
    }
    void config_write(unsigned reg, unsigned size, uint64_t value) override {
        k_.config_write(function_, reg, size, value);
    }
    bool decodes(bool io, uint64_t pci, unsigned size) const override {
        return !io && function_ == keswin_id::ether_function && k_.decodes(pci, size);
    }
    pci_end space_read(bool, uint64_t pci, unsigned size, uint64_t& value) override {
        // The chip works with offsets from its base. An access that decodes ends ok even where no
        // register exists; such bytes read as zero and stores to them are dropped.
        value = k_.space_read(pci - k_.space_base(), size);
        return pci_end::ok;
    }
    pci_end space_write(bool, uint64_t pci, unsigned size, uint64_t value) override {
        k_.space_write(pci - k_.space_base(), size, value);
        return pci_end::ok;
    }

private:
    keswin& k_;
    unsigned function_;
};

keswin::keswin(keswin_config cfg)
    : cfg_(cfg),
      regs_(keswin_registers()),
      slot_(space_words, -1),
      interface_header_(keswin_interface_header(), true),
      ether_header_(keswin_ether_header(), true),
      tx_fifo_(tx_fifo_entries),
      rx_fifo_(rx_fifo_entries) {
    // slot_ maps a word number to a position in regs_, with -1 for a hole: offset 0x2004 is looked
    // up in slot 0x801. values_ and stuck_ run parallel to regs_, so one index serves all three.
    for (size_t i = 0; i < regs_.size(); ++i) {
        values_.push_back(regs_[i].reset);
        slot_.at(regs_[i].offset / 4) = static_cast<int32_t>(i);
    }
    stuck_.resize(regs_.size());
    ports_.push_back(std::make_unique<port>(*this, 0));
    ports_.push_back(std::make_unique<port>(*this, 1));
}

void keswin::connect(dma_read_fn read, dma_write_fn write) {
    dma_read_ = std::move(read);
    dma_write_ = std::move(write);
}

size_t keswin::index_of(uint32_t offset) const {
    // Only word-aligned offsets inside the space can match; callers with a byte address clear its
    // low two bits first.
    if (offset >= keswin_space_size || (offset & 3) != 0) {
        return npos;
    }
    const int32_t s = slot_[offset / 4];
    return s < 0 ? npos : static_cast<size_t>(s);
}

// The stored value, open to change and without stuck bits. The model updates registers through
// this and reads its settings through value_of, so a stuck bit alters behaviour without destroying
// what was stored.
uint32_t& keswin::value_at(uint32_t offset) { return values_.at(index_of(offset)); }
uint32_t keswin::value_of(uint32_t offset) const {
    // There is no check for a hole here: callers must pass the offset of an existing register.
    const size_t i = index_of(offset);
    return static_cast<uint32_t>(stuck_[i].apply(values_[i]));
}

uint32_t keswin::reg(uint32_t offset) const {
    const size_t i = index_of(offset);
    if (i == npos) {
        throw std::invalid_argument("no Keswin register at " + hex(offset));
    }
    // The raw stored word: no stuck bits, no read cost and no side effects, so looking at a
    // register this way does not clear events or advance a reset.
    return values_[i];
}

uint64_t keswin::header_value(unsigned function, unsigned reg) const {
    const ioc_bank& h = function == 0 ? interface_header_ : ether_header_;
    const std::optional<size_t> i = h.find(reg);
    // The offset must be the start of a register; one that falls inside a wider register is
    // refused.
    if (!i || h.def(*i).offset != reg) {
        throw std::invalid_argument("no Keswin configuration register at " + hex(reg));
    }
    return h.value(*i);
}

// ---- Configuration and decoding.

uint64_t keswin::config_read(unsigned function, unsigned reg, unsigned size) {
    charge_read();
    return bank_read(function == 0 ? interface_header_ : ether_header_, reg, size);
}

void keswin::config_write(unsigned function, unsigned reg, unsigned size, uint64_t value) {
    bank_write(function == 0 ? interface_header_ : ether_header_, reg, size, value);
    run_transmitter();  // bus mastering may just have come on
}

uint64_t keswin::space_base() const {
    const ioc_bank& h = ether_header_;
    // Clears the bits below the space size, which must be a power of two for this mask to work,
    // and keeps the base within 32 bits.
    return h.read_reg(*h.find(bar_reg)) & ~(keswin_space_size - 1) & 0xffffffff;
}

bool keswin::decodes(uint64_t pci, unsigned size) const {
    if (missing) {
        return false;
    }
    const ioc_bank& h = ether_header_;
    if ((h.read_reg(*h.find(command_reg)) & command_memory) == 0) {
        return false;
    }
    const uint64_t base = space_base();
    // The whole access has to fit: four bytes starting two bytes before the end of the space are
    // not claimed.
    return pci >= base && pci + size <= base + keswin_space_size;
}

bool keswin::bus_master() const {
    const ioc_bank& h = ether_header_;
    // Checked again for each DMA access, so switching mastering off, or marking the chip missing,
    // stops transfers even halfway through a frame.
    return !missing && (h.read_reg(*h.find(command_reg)) & command_master) != 0;
}

// ---- The register space.

uint64_t keswin::space_read(uint64_t offset, unsigned size) {
    charge_read();
    uint64_t out = 0;
    // Remembers the register fetched last, so that several bytes of one register cause one
    // read_reg call. A call per byte would repeat side effects such as counting down a reset.
    size_t last = npos;
    uint32_t word = 0;
    for (unsigned k = 0; k < size; ++k) {
        const uint64_t at = offset + k;
        const size_t i = at < keswin_space_size ? index_of(static_cast<uint32_t>(at & ~3u)) : npos;
        uint64_t byte = 0;
        if (i != npos) {
            if (i != last) {
                word = read_reg(i);
                last = i;
            }
            byte = (word >> 8 * (at & 3)) & 0xff;
        }
        // The byte at the lowest address ends up on top, while registers are little-endian: a
        // four-byte read of a register holding 0x11223344 returns 0x44332211.
        out = out << 8 | byte;
    }
    return out;
}

void keswin::space_write(uint64_t offset, unsigned size, uint64_t value) {
    struct piece {
        size_t reg;
        uint32_t lanes;
        uint32_t bits;
    };
    // The store is sorted into one piece per register before anything takes effect, so a
    // register's side effect runs once per store. Eight bytes can never need more than eight
    // pieces.
    piece pieces[8];
    unsigned n = 0;
    for (unsigned k = 0; k < size && k < 8; ++k) {
        const uint64_t at = offset + k;
        const size_t i = at < keswin_space_size ? index_of(static_cast<uint32_t>(at & ~3u)) : npos;
        if (i == npos) {
            continue;
        }
        const unsigned shift = static_cast<unsigned>(8 * (at & 3));
        // Undoes the byte order of the bus. A two-byte store of 0x3412 at offset 2 of a register
        // gives bits 0x12340000 with lanes 0xffff0000, leaving the lower half untouched.
        const uint32_t byte = static_cast<uint32_t>((value >> 8 * (size - 1 - k)) & 0xff);
        if (n == 0 || pieces[n - 1].reg != i) {
            pieces[n++] = {i, 0, 0};
        }
        pieces[n - 1].lanes |= uint32_t{0xff} << shift;
        pieces[n - 1].bits |= byte << shift;
    }
    for (unsigned p = 0; p < n; ++p) {
        store_reg(pieces[p].reg, pieces[p].bits, pieces[p].lanes);
    }
    // Runs after all pieces are stored, so an eight-byte store that sets both halves of a ring
    // base is complete before a descriptor is fetched from it.
    run_transmitter();
}

unsigned keswin::fifo_address(unsigned which) const {
    const uint32_t a = value_of(which == 0 ? r_tx_fifo_address : r_rx_fifo_address);
    const unsigned entries = which == 0 ? tx_fifo_entries : rx_fifo_entries;
    // Wraps the address to the number of entries, a power of two. The fault then forces one
    // address bit low, so entries alias: with bit 3 ignored, addresses 2 and 10 both reach entry
    // 2.
    unsigned at = a & (entries - 1);
    if (faults.address_ignored[which]) {
        at &= ~(1u << *faults.address_ignored[which]);
    }
    return at;
}

uint32_t keswin::read_reg(size_t i) {
    const keswin_reg& r = regs_[i];
    uint32_t& v = values_[i];
    auto fifo = [&](unsigned which) -> fifo_entry& {
        return which == 0 ? tx_fifo_[fifo_address(0)] : rx_fifo_[fifo_address(1)];
    };
    // A reset that has run its course clears its bits; a stuck one keeps them.
    auto settle_reset = [&](unsigned slot, uint32_t keep) {
        // A count of zero means no reset is running. The read that brings the count to zero
        // already returns the bits cleared, since callers copy the value after this.
        if (reset_reads_left_[slot] > 0 && --reset_reads_left_[slot] == 0) {
            v &= ~(r.sc & ~keep);
        }
    };
    uint32_t out = v;
    switch (r.effect) {
        case e::status:
        case e::status_alias:
            // Events and the transmit completion index share one word. It is put together before
            // the clearing below, so a read returns the very events it clears; the alias shows the
            // same word and clears nothing.
            out = (status_ & kb::status_events) | (tx_completion_ & kb::index_mask)
                                                      << kb::status_completion_shift;
            if (r.effect == e::status) {
                status_ &= ~r.rc;
            }
            break;
        case e::int_ack:
            out = 0;
            break;
        case e::global_reset:
            settle_reset(reset_global, faults.reset_stuck_global);
            out = v;
            break;
        case e::tx_mac_reset:
            settle_reset(reset_tx_mac_slot, faults.reset_stuck_tx_mac ? r.sc : 0);
            out = v;
            break;
        case e::rx_mac_reset:
            settle_reset(reset_rx_mac_slot, faults.reset_stuck_rx_mac ? r.sc : 0);
            out = v;
            break;
        case e::tx_completion:
            out = tx_completion_;
            break;
        case e::rx_completion:
            out = faults.rx_completion_shows.value_or(rx_completion_) & kb::index_mask;
            break;
        case e::tx_fifo_tag:
        case e::rx_fifo_tag: {
            const unsigned which = r.effect == e::tx_fifo_tag ? 0 : 1;
            // Reading FIFO words or tags does not move the FIFO address; only a store to a high
            // word does.
            out = faults.tag_dropped[which] ? 0 : fifo(which).tag;
            break;
        }
        case e::tx_fifo_low:
            out = fifo(0).low;
            break;
        case e::rx_fifo_low:
            out = fifo(1).low;
            break;
        case e::tx_fifo_high_tag0:
        case e::tx_fifo_high_tag1:
            out = fifo(0).high;
            break;
        case e::rx_fifo_high_tag0:
        case e::rx_fifo_high_tag1:
            out = fifo(1).high;
            break;
        default:
            // The result was taken before this, so the reader still sees the bits that its read
            // clears.
            v &= ~r.rc;
            break;
    }
    // Applied last, so a stuck bit shows in computed results such as status or completion while
    // the state behind them stays intact.
    return static_cast<uint32_t>(stuck_[i].apply(out));
}

void keswin::store_reg(size_t i, uint32_t bits, uint32_t lanes) {
    const keswin_reg& r = regs_[i];
    uint32_t& v = values_[i];
    // Lanes keep bytes outside the store unchanged. Self-clearing bits are left out because
    // writing a zero must not end a reset in progress.
    const uint32_t w = r.writable & lanes & ~r.sc;
    v = (v & ~w) | (bits & w);
    v &= ~(bits & r.w1c & lanes);
    const uint32_t started = bits & r.sc & lanes;  // a reset bit is set by a one and clears itself
    v |= started;
    auto fifo_store = [&](unsigned which, bool high, uint8_t tag) {
        fifo_entry& f = which == 0 ? tx_fifo_[fifo_address(0)] : rx_fifo_[fifo_address(1)];
        uint32_t& word = high ? f.high : f.low;
        // The low word has to be stored before the high one: storing the high word also sets the
        // tag and advances the address, so a later low word would land in the next entry.
        word = (word & ~lanes) | (bits & lanes);
        if (high) {
            f.tag = tag;
            // The entry is complete: the port moves on to the next one.
            uint32_t& a = value_at(which == 0 ? r_tx_fifo_address : r_rx_fifo_address);
            const size_t ai = index_of(which == 0 ? r_tx_fifo_address : r_rx_fifo_address);
            // The writable bits of the address register make it wrap to zero past its last value.
            a = (a + 1) & regs_[ai].writable;
        }
    };
    switch (r.effect) {
        case e::int_ack:
            // Ones acknowledge events. The register itself keeps nothing, and events whose bits
            // are zero stay pending.
            status_ &= ~(bits & lanes & kb::status_events);
            v = 0;
            break;
        case e::global_reset:
            // The two halves can be reset separately or in one store. The work is done at once;
            // only the bits linger for reset_reads further reads, so that polling software sees
            // the reset finish.
            if ((started & kb::reset_tx) != 0) {
                reset_tx_dma();
            }
            if ((started & kb::reset_rx) != 0) {
                reset_rx_dma();
            }
            if (started != 0) {
                reset_reads_left_[reset_global] = reset_reads;
            }
            break;
        case e::tx_mac_reset:
            if (started != 0) {
                reset_tx_mac();
                reset_reads_left_[reset_tx_mac_slot] = reset_reads;
            }
            break;
        case e::rx_mac_reset:
            if (started != 0) {
                reset_rx_mac();
                reset_reads_left_[reset_rx_mac_slot] = reset_reads;
            }
            break;
        case e::tx_fifo_low:
            fifo_store(0, false, 0);
            break;
        case e::tx_fifo_high_tag0:
            fifo_store(0, true, 0);
            break;
        case e::tx_fifo_high_tag1:
            fifo_store(0, true, 1);
            break;
        case e::rx_fifo_low:
            fifo_store(1, false, 0);
            break;
        case e::rx_fifo_high_tag0:
            fifo_store(1, true, 0);
            break;
        case e::rx_fifo_high_tag1:
            fifo_store(1, true, 1);
            break;
        default:
            break;
    }
}

void keswin::reset_tx_dma() {
    // Kick and completion go to zero together. If only one did, they would differ and the
    // transmitter run that follows the store would take stale descriptors for new work.
    value_at(r_tx_kick) = 0;
    tx_completion_ = 0;
    for (const uint32_t o : tx_dma_state) {
        value_at(o) = 0;
    }
    status_ &= ~(kb::tx_all | kb::tx_done);
}

void keswin::reset_rx_dma() {
    // With both indexes equal there is no free descriptor, so arriving frames raise rx_nobuf until
    // software moves the kick again.
    value_at(r_rx_kick) = 0;
    rx_completion_ = 0;
    for (const uint32_t o : rx_dma_state) {
        value_at(o) = 0;
    }
    status_ &= ~(kb::rx_done | kb::rx_nobuf | kb::rx_error);
}

void keswin::reset_tx_mac() {
    // The MAC configuration at 0x6030 is not in this list, so its enable bit outlasts the reset.
    for (const uint32_t o : tx_mac_state) {
        value_at(o) = 0;
    }
}

void keswin::reset_rx_mac() {
    // Likewise keeps the receive MAC configuration at 0x6034 and the station address.
    for (const uint32_t o : rx_mac_state) {
        value_at(o) = 0;
    }
}

// ---- Faults.

void keswin::stick_bit(uint32_t offset, unsigned bit, bool value) {
    const size_t i = index_of(offset);
    if (i == npos || bit > 31) {
        throw std::invalid_argument("no Keswin register bit " + std::to_string(bit) + " at " +
                                    hex(offset));
    }
    // The bit is set in one mask and removed from the other, so the latest call wins and a bit is
    // never stuck both ways.
    const uint64_t mask = uint64_t{1} << bit;
    (value ? stuck_[i].one : stuck_[i].zero) |= mask;
    (value ? stuck_[i].zero : stuck_[i].one) &= ~mask;
}

void keswin::stick_config_bit(unsigned reg, unsigned bit, bool value) {
    // Covers the header of the Ethernet function alone. The bit number is checked against the
    // register's own width, given in bytes.
    const std::optional<size_t> i = ether_header_.find(reg);
    if (!i || ether_header_.def(*i).offset != reg || bit >= 8 * ether_header_.def(*i).width) {
        throw std::invalid_argument("no Keswin configuration register bit " + std::to_string(bit) +
                                    " at " + hex(reg));
    }
    stuck_bits& s = ether_header_.stuck(*i);
    const uint64_t mask = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= mask;
    (value ? s.zero : s.one) &= ~mask;
}

// ---- DMA.

std::optional<uint64_t> keswin::dma_read64(uint64_t pci) {
    std::optional<uint64_t> v;
    // An unconnected chip, mastering switched off and a refusal by the bus all look the same to
    // callers: no value, and one failure counted.
    if (dma_read_ && bus_master()) {
        v = dma_read_(pci, 8);
    }
    if (!v) {
        ++counts_.dma_failed;
    }
    return v;
}

bool keswin::dma_write64(uint64_t pci, uint64_t word) {
    const bool ok = dma_write_ && bus_master() && dma_write_(pci, 8, word);
    if (!ok) {
        ++counts_.dma_failed;
    }
    return ok;
}

bool keswin::dma_write_bytes(uint64_t pci, const std::vector<uint8_t>& bytes, size_t n) {
    size_t k = 0;
    // Whole words first, then single bytes, so that nothing beyond n is overwritten: n = 70 takes
    // eight words and six bytes. The caller must keep n within the vector. After a failure, what
    // was already written stays.
    for (; k + 8 <= n; k += 8) {
        uint64_t w = 0;
        for (size_t b = 0; b < 8; ++b) {
            w = w << 8 | bytes[k + b];
        }
        if (!dma_write64(pci + k, w)) {
            return false;
        }
    }
    for (; k < n; ++k) {
        if (!dma_write_ || !bus_master() || !dma_write_(pci + k, 1, bytes[k])) {
            ++counts_.dma_failed;
            return false;
        }
    }
    return true;
}

uint64_t keswin::ring_base(uint32_t low, uint32_t high) const {
    // The low 11 bits of the base are ignored, so rings start on 2 KB boundaries.
    return uint64_t{value_of(high)} << 32 | (value_of(low) & 0xfffff800u);
}

uint32_t keswin::ring_entries(uint32_t config_offset) const {
    // Code 0 means 32 descriptors and code 1 means 64; codes above the largest are treated as the
    // largest. The result is always a power of two, which lets callers wrap an index with a mask.
    const uint32_t code =
        std::min((value_of(config_offset) >> kb::ring_code_shift) & kb::ring_code_mask,
                 uint32_t{kb::largest_ring_code});
    return uint32_t{32} << code;
}

// ---- Transmit.

void keswin::run_transmitter() {
    // A store that reaches the chip while a frame is under way returns here instead of nesting.
    // The outer loop reads the registers afresh for each frame, so it still notices the change.
    if (transmitting_) {
        return;
    }
    transmitting_ = true;
    // Bounds one call to a full cycle of the completion index, even if the kick moves during the
    // loop.
    for (uint32_t n = 0; n <= kb::index_mask; ++n) {
        const bool ready = (value_of(r_tx_config) & kb::dma_enable) != 0 &&
                           (value_of(r_tx_mac_config) & kb::mac_enable) != 0 && bus_master() &&
                           !faults.tx_stalled &&
                           tx_completion_ != (value_of(r_tx_kick) & kb::index_mask);
        if (!ready || !transmit_one()) {
            break;
        }
    }
    transmitting_ = false;
}

bool keswin::transmit_one() {
    // The completion index counts past the ring's end and only its low bits select a descriptor:
    // in a ring of 32, count 33 uses descriptor 1, 16 bytes above the base.
    const uint32_t index = tx_completion_ & (ring_entries(r_tx_config) - 1);
    const uint64_t d = ring_base(r_tx_base_low, r_tx_base_high) + 16 * uint64_t{index};
    const std::optional<uint64_t> w0 = dma_read64(d);
    // Skipped if the first word failed, so one bad descriptor counts as a single DMA failure.
    const std::optional<uint64_t> w1 = w0 ? dma_read64(d + 8) : std::nullopt;
    if (!w1) {
        return false;
    }
    const uint64_t control = swap64(*w0);
    const uint64_t buffer = swap64(*w1);
    if ((control & kb::desc_own) == 0) {
        return false;  // not handed over yet: the transmitter waits
    }
    const size_t length = control & kb::tx_desc_length;
    std::vector<uint8_t> frame;
    frame.reserve(length + 8);
    // Reads whole words and drops the surplus: a length of 60 takes eight reads and uses four
    // bytes of the last. A failed read returns before the completion index moves, so the same
    // descriptor is tried again at the next run.
    for (size_t k = 0; k < length; k += 8) {
        const std::optional<uint64_t> w = dma_read64(buffer + k);
        if (!w) {
            return false;
        }
        for (int b = 7; b >= 0 && frame.size() < length; --b) {
            frame.push_back(static_cast<uint8_t>(*w >> 8 * b));
        }
    }
    value_at(r_tx_data_low) = static_cast<uint32_t>(buffer);
    value_at(r_tx_data_high) = static_cast<uint32_t>(buffer >> 32);
    // Software learns of progress through this index; the descriptor in memory is not written
    // back. Index and events are updated before the frame leaves, so they are in place when a
    // looped or echoed frame raises receive events.
    tx_completion_ = (tx_completion_ + 1) & kb::index_mask;
    status_ |= kb::tx_done;
    if (tx_completion_ == (value_of(r_tx_kick) & kb::index_mask)) {
        status_ |= kb::tx_all;
    }
    ++counts_.transmitted;
    to_wire(std::move(frame));
    return true;
}

void keswin::to_wire(std::vector<uint8_t> frame) {
    // Dropped frames use up a number too, so the fault picks a frame by its position among all
    // those sent.
    const uint64_t n = frames_sent_++;
    if (faults.dropped_frame && *faults.dropped_frame == n) {
        ++counts_.lost;
        return;
    }
    if (faults.corrupt_byte && *faults.corrupt_byte < frame.size()) {
        // Done before the check sequence is computed, so the frame arrives with a valid one over
        // wrong data. A byte among the first six also changes where the frame goes.
        frame[*faults.corrupt_byte] ^= 0xff;
    }
    const uint32_t xif = value_of(r_xif_config);
    // Loopback comes before the output enable and needs neither that bit nor a partner. The frame
    // still has to pass the receiver's own address filter.
    if ((xif & kb::xif_loopback) != 0 && !faults.loopback_ignored) {
        append_fcs(frame);
        receive(std::move(frame));
        return;
    }
    if ((xif & kb::xif_output_enable) == 0 || !cfg_.partner) {
        ++counts_.lost;  // not driven onto the port, or nothing at its other end
        return;
    }
    // The partner takes frames for its own address and sends each back whole, behind a header
    // of its own: to the frame's sender, from the partner, with the frame's type.
    const uint64_t to = address_at(frame, 0);
    if (to != *cfg_.partner && to != broadcast) {
        ++counts_.lost;
        return;
    }
    std::vector<uint8_t> echo;
    // The 18 extra bytes are a 14-byte header and the 4-byte check sequence: a 60-byte frame comes
    // back as 78 bytes.
    echo.reserve(frame.size() + 18);
    put_address(echo, address_at(frame, 6));
    put_address(echo, *cfg_.partner);
    echo.push_back(frame.size() > 12 ? frame[12] : 0);
    echo.push_back(frame.size() > 13 ? frame[13] : 0);
    echo.insert(echo.end(), frame.begin(), frame.end());
    append_fcs(echo);
    ++counts_.echoed;
    receive(std::move(echo));
}

// ---- Receive.

uint64_t keswin::station_address() const {
    // Three registers hold 16 bits each, lowest part first: 0x5566, 0x3344 and 0x1122 at 0x6080,
    // 0x6084 and 0x6088 make 0x112233445566.
    return uint64_t{value_of(r_mac_address + 8) & 0xffff} << 32 |
           uint64_t{value_of(r_mac_address + 4) & 0xffff} << 16 |
           (value_of(r_mac_address) & 0xffff);
}

void keswin::receive(std::vector<uint8_t> frame) {
    const uint32_t mac = value_of(r_rx_mac_config);
    if ((mac & kb::mac_enable) == 0) {
        ++counts_.lost;
        return;
    }
    const uint64_t to = address_at(frame, 0);
    // Frames filtered out here are lost without an event. Multicast addresses other than broadcast
    // get through only in promiscuous mode.
    if (to != station_address() && to != broadcast && (mac & kb::rx_promiscuous) == 0) {
        ++counts_.lost;
        return;
    }
    const uint32_t kick = value_of(r_rx_kick) & kb::index_mask;
    // From here on the frame was meant for this station, so failing to place it raises rx_nobuf as
    // well as counting it lost.
    if ((value_of(r_rx_config) & kb::dma_enable) == 0 || !bus_master() || rx_completion_ == kick) {
        status_ |= kb::rx_nobuf;
        ++counts_.lost;
        return;
    }
    const uint32_t index = rx_completion_ & (ring_entries(r_rx_config) - 1);
    const uint64_t d = ring_base(r_rx_base_low, r_rx_base_high) + 16 * uint64_t{index};
    const std::optional<uint64_t> w0 = dma_read64(d);
    const std::optional<uint64_t> w1 = w0 ? dma_read64(d + 8) : std::nullopt;
    // An unreadable descriptor, or one software has not handed over, is treated like an empty
    // ring. The index stays, so the next frame tries the same descriptor.
    if (!w1 || (swap64(*w0) & kb::desc_own) == 0) {
        status_ |= kb::rx_nobuf;
        ++counts_.lost;
        return;
    }
    const uint64_t size = (swap64(*w0) >> kb::rx_desc_size_shift) & kb::rx_desc_size;
    const uint64_t buffer = swap64(*w1);
    // A frame that is too long is cut to the buffer but still completes: 78 bytes into a 64-byte
    // buffer store 64, while the descriptor reports 78 with its error bit set.
    const size_t n = std::min<size_t>(frame.size(), size);
    const bool fits = frame.size() <= size;
    if (!dma_write_bytes(buffer, frame, n)) {
        status_ |= kb::rx_error;
        return;
    }
    value_at(r_rx_data_low) = static_cast<uint32_t>(buffer);
    value_at(r_rx_data_high) = static_cast<uint32_t>(buffer >> 32);
    const uint64_t status = (uint64_t{frame.size()} & kb::rx_desc_size) << kb::rx_desc_size_shift |
                            (fits ? 0 : kb::rx_desc_error);
    // Written after the data, so software that sees the descriptor handed back finds the frame
    // already in its buffer. Only the first word is replaced; the buffer address stays.
    if (!dma_write64(d, swap64(status))) {
        status_ |= kb::rx_error;
        return;
    }
    // Moves only once data and descriptor are both in memory; the failures above leave it alone,
    // so the descriptor is used again.
    rx_completion_ = (rx_completion_ + 1) & kb::index_mask;
    status_ |= kb::rx_done | (fits ? 0 : kb::rx_error);
    uint32_t& frames = value_at(r_receive_frames);
    // A 16-bit counter: after 0xffff it starts again at 0. Frames cut short are counted as well.
    frames = (frames + 1) & 0xffff;
    if (!fits) {
        value_at(r_rx_mac_status) |= 0x1;  // a frame too long for its buffer
    }
    ++counts_.received;
}

}  // namespace sim

namespace sim {

// ---- On the board.

namespace {
// The chip sits behind the bridge on leaf B where there is one, otherwise directly on that leaf's
// bus. Attaching and detaching both ask here so that they reach the same bus.
pci_bus& bus_of(tavrik& t) {
    p2p_bridge* bridge = t.leaf_b_bridge();
    return bridge != nullptr ? bridge->secondary() : t.leaf_bus(1);
}
}  // namespace

void attach_ethernet(keswin& k, tavrik& t) {
    pci_bus& bus = bus_of(t);
    bus.attach(keswin_id::device_number, 0, k.function(0));
    bus.attach(keswin_id::device_number, keswin_id::ether_function,
               k.function(keswin_id::ether_function));
    // The functions hold a reference to the bus, so it must outlive the chip's use of DMA.
    k.connect([&bus](uint64_t pci, unsigned size) { return bus.dma_read(pci, size); },
              [&bus](uint64_t pci, unsigned size, uint64_t value) {
                  return bus.dma_write(pci, size, value);
              });
}

void detach_ethernet(keswin&, tavrik& t) {
    // Removes the Ethernet function only; function 0 keeps answering configuration accesses.
    bus_of(t).detach(keswin_id::device_number, keswin_id::ether_function);
}

}  // namespace sim
