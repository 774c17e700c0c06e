/*
 * Simulates a PCI I/O controller with two leaves and reads its settings from the board
 * configuration. Processor accesses to the register space land in banks of described registers,
 * composed byte by byte, where a store may also flush, synchronise or raise an interrupt. Accesses
 * through a leaf's two windows become configuration cycles or memory transactions on that leaf's
 * bus, or loop back into DVMA. DMA from the bus is translated by the leaf's TLB entries and
 * carried out on the owner's physical bus. map_windows has to run before a window is used, because
 * it sets the window bases and the bus on which aborted loads are reported. Injected faults bend
 * these paths at the point where each would show.
 */
#include "platform/sim/pci/tavrik.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/sim/board.h"
#include "platform/sim/ecc.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/io_sram.h"

namespace sim {

namespace {

// The low five bits of an agent id are the port and the bits above them the node, so this mask
// also trims node and agent fields to five bits.
constexpr unsigned agent_mask = 0x1f;
// Controller 0 takes this port and controller 1 the next one, 0x1d, unless the board file names a
// port.
constexpr unsigned default_port = 0x1c;
constexpr unsigned default_morrin_revision = 2;
constexpr unsigned last_morrin_revision = 2;

// Window decoding: address bits 42:13 of the match and mask registers.
constexpr uint64_t window_address = 0x7ffffffe000;
constexpr uint64_t window_match = 0x400040;  // leaf A's memory window; +0x10 config/IO, +0x20 B
constexpr uint64_t window_leaf_step = 0x20;
constexpr uint64_t window_config = 0x10;

// Leaf registers the model acts on.
constexpr uint64_t iommu_control = 0x200;
constexpr uint64_t iommu_enable = 1;
constexpr uint64_t iommu_diag = 2;
constexpr unsigned iommu_size_shift = 16;
constexpr uint64_t pci_csr = 0x2000;
constexpr uint64_t pci_bus_reset = 0x100;
constexpr uint64_t pci_afsr = 0x2010;
constexpr uint64_t pci_afar = 0x2018;
constexpr uint64_t afsr_master_abort = uint64_t{1} << 63;
constexpr uint64_t afsr_translation = uint64_t{1} << 62;
constexpr uint64_t loopback_early = 0x2038;  // revisions 0 and 1 of the later variant
constexpr uint64_t loopback_late = 0x2308;
constexpr uint64_t loopback_bit = uint64_t{1} << 19;
constexpr uint64_t stc_control = 0x2800;
constexpr uint64_t stc_diag = 2;
constexpr uint64_t tlb_tags = 0xa580;
constexpr uint64_t tlb_data = 0xa600;
constexpr unsigned tlb_entries = 16;
// Translation needs this bit in the tag and data_valid in the data word; a flush clears just the
// latter.
constexpr uint64_t tag_valid = uint64_t{1} << 21;
// Nineteen page bits, compared with bits 31:13 of a PCI address; the data word's thirty page bits
// become bits 42:13 of the physical address.
constexpr uint64_t tag_page = 0x7ffff;
constexpr uint64_t data_valid = uint64_t{1} << 32;
constexpr uint64_t data_page = 0x3fffffff;
constexpr uint64_t tag_64k = uint64_t{1} << 19;  // a 64 KB page: the low 3 page bits are free
constexpr uint64_t tlb_compare_address = 0xa400;
constexpr uint64_t stc_enable = 1;
constexpr uint64_t stc_page_tags = 0xba00;
constexpr uint64_t stc_line_tags = 0xbb00;
constexpr uint64_t stc_page_valid = uint64_t{1} << 63;
constexpr uint64_t map_valid = uint64_t{1} << 31;
constexpr unsigned bus_error_ino = 0x34;
constexpr uint64_t parity_control = 0x410068;
constexpr uint64_t parity_status = 0x410070;
constexpr uint64_t pbm_parity_control = 0x2040;
constexpr uint64_t pbm_parity_status = 0x2048;
// Two state bits per interrupt: number n below 0x30 sits at bit 2n here, and number 0x30 + n at
// bit 32 + 2n of the next register.
constexpr uint64_t state_slots = 0xa800;
constexpr uint64_t state_errors = 0xa808;
constexpr uint64_t sync_address = 0x7ffffffffc0;
constexpr uint64_t smallest_dvma = 0x800000;  // 8 MB at the top of the PCI space
constexpr uint64_t pci_space = uint64_t{1} << 32;

// The leaf's configuration header and its configuration window: bus 23:16, device 15:11,
// function 10:8, register 7:0.
constexpr uint64_t config_status = 0x06;
constexpr uint64_t config_bus_number = 0x40;
constexpr uint64_t config_subordinate = 0x41;
constexpr uint64_t status_master_abort = 0x2000;
constexpr uint64_t status_target_abort = 0x1000;
// 16 MB, which is 256 buses of 32 devices with 8 functions and 256 register bytes; offsets past it
// reach no configuration register.
constexpr uint64_t config_window_span = 0x1000000;

// Platform address map of the leaves' windows.
constexpr uint64_t config_windows = 0x40200000000;
constexpr uint64_t memory_windows = 0x60000000000;
constexpr uint64_t memory_windows_platform3 = 0x40000000000;
constexpr unsigned platform_without_iosram = 3;
// Where the boot-bus controller sits on leaf B.
constexpr unsigned zarnet_device = 4;
constexpr unsigned zarnet_device_platform3 = 2;
// The 21554-type bridge card on leaf A.
constexpr unsigned card_bridge_device = 1;

// The ECC control (bit 63 checking on, 62 the uncorrectable-error interrupt, 61 the
// corrected-error interrupt) and the AFSRs' error bits: 63 the first error on a processor's
// write, 60 a further error while one was logged; bits 8:0 the last error's syndrome.
constexpr uint64_t ecc_control = 0x410020;
constexpr uint64_t ecc_checking = uint64_t{1} << 63;
constexpr uint64_t ecc_ue_interrupt = uint64_t{1} << 62;
constexpr uint64_t ecc_ce_interrupt = uint64_t{1} << 61;
constexpr uint64_t ue_afsr = 0x410030;
constexpr uint64_t ue_afar = 0x410038;
constexpr uint64_t ce_afsr = 0x410040;
constexpr uint64_t ce_afar = 0x410048;
constexpr uint64_t afsr_errors = 0xf800000000000000;
constexpr uint64_t afsr_primary_pio = uint64_t{1} << 63;
constexpr uint64_t afsr_secondary = uint64_t{1} << 60;
constexpr uint64_t afsr_syndrome = 0x1ff;
constexpr uint64_t afar_bits = 0x7fffffffff0;
constexpr unsigned ue_ino = 0x30;
constexpr unsigned ce_ino = 0x31;

// Whom the bus sees as the initiator of a DMA access: no processor.
constexpr int dma_initiator = sc_initiator;

// Eight bytes are a case of their own because shifting a 64-bit value by 64 is undefined. A size
// of 2 gives 0xffff.
uint64_t ones(unsigned size) { return size == 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * size) - 1; }

// The data of an access at `pa` (bytes in address order) as a stuck PCI data line leaves it.
uint64_t stuck_line(const tavrik::dma_faults& f, uint64_t pa, unsigned size, uint64_t value) {
    if (!f.data_line) {
        return value;
    }
    for (unsigned k = 0; k < size; ++k) {
        if (((pa + k) & 7) != *f.data_line / 8) {
            continue;
        }
        const uint64_t bit = uint64_t{1} << (8 * (size - 1 - k) + *f.data_line % 8);
        value = f.data_line_value ? value | bit : value & ~bit;
    }
    return value;
}

// The fallback is returned as given, without a check against max; a value from the board file is
// parsed against max, and a failure is thrown again with the setting's name in front.
unsigned setting(const chip_config& c, const char* key, uint64_t max, uint64_t fallback) {
    const auto it = c.settings.find(key);
    if (it == c.settings.end()) {
        return static_cast<unsigned>(fallback);
    }
    try {
        return static_cast<unsigned>(parse_unsigned(it->second, max));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("tavrik: ") + key + ": " + e.what());
    }
}

}  // namespace

// ---- Board files.

std::vector<tavrik_config> tavriks_of(const board_config& cfg) {
    std::vector<tavrik_config> out;
    const std::optional<io_sram_config> io = io_sram_of(cfg);
    for (const chip_config& c : cfg.chips) {
        if (c.type != "tavrik") {
            continue;
        }
        // Unknown keys are refused before any value is read, so a misspelt setting stops the board
        // from loading instead of quietly leaving a default in force.
        for (const auto& kv : c.settings) {
            if (kv.first != "ioc" && kv.first != "port" && kv.first != "variant" &&
                kv.first != "revision") {
                throw std::invalid_argument(
                    "tavrik: unknown setting '" + kv.first +
                    "' (expected \"ioc\", \"port\", \"variant\" or \"revision\")");
            }
        }
        if (c.settings.count("ioc") == 0) {
            throw std::invalid_argument("tavrik: every controller needs its \"ioc\" (0 or 1)");
        }
        tavrik_config t;
        t.ioc = setting(c, "ioc", 1, 0);
        const unsigned port = setting(c, "port", agent_mask, default_port + t.ioc);
        // Node 2 with port 0x1d gives agent id 0x5d.
        t.aid = static_cast<uint16_t>(cfg.node << 5 | port);
        const std::string who = "tavrik " + std::to_string(t.ioc) + ": ";
        const auto variant = c.settings.find("variant");
        if (variant != c.settings.end() && variant->second == "morrin") {
            t.variant = ioc_variant::morrin;
        } else if (variant != c.settings.end() && variant->second != "tavrik") {
            throw std::invalid_argument(who + "variant '" + variant->second +
                                        "' is not one the model knows (\"tavrik\" or \"morrin\")");
        }
        const auto revision = c.settings.find("revision");
        if (t.variant == ioc_variant::morrin) {
            t.revision = default_morrin_revision;
            if (revision != c.settings.end()) {
                uint64_t r = 0;
                try {
                    // Parsing accepts up to 15 and the known range is tested afterwards, so that 3
                    // ... 15 get the message that lists the known revisions rather than a parse
                    // error.
                    r = parse_unsigned(revision->second, 15);
                } catch (const std::invalid_argument& e) {
                    throw std::invalid_argument(who + "revision: " + e.what());
                }
                if (r > last_morrin_revision) {
                    throw std::invalid_argument(who + "revision " + revision->second +
                                                " is not a Morrin revision the model knows "
                                                "(0, 1 or 2)");
                }
                t.revision = static_cast<unsigned>(r);
            }
        } else if (revision != c.settings.end()) {
            throw std::invalid_argument(who + "a Tavrik has no revision setting (only a Morrin)");
        }
        // Each new controller is compared with those already accepted, which keeps both the
        // controller numbers and the agent ids in the result distinct. Processors and the I/O
        // SRAM's controller are checked next, since they share the same agent id space.
        for (const tavrik_config& o : out) {
            if (o.ioc == t.ioc) {
                throw std::invalid_argument(who + "a board names each controller once");
            }
            if (o.aid == t.aid) {
                throw std::invalid_argument(who + "agent id " + hex(t.aid) + " is controller " +
                                            std::to_string(o.ioc) + "'s");
            }
        }
        for (const processor_config& p : cfg.processors) {
            if (p.aid == t.aid) {
                throw std::invalid_argument(who + "agent id " + hex(t.aid) + " is processor " +
                                            std::to_string(p.index) + "'s");
            }
        }
        if (io && io->controller_aid == t.aid) {
            throw std::invalid_argument(who + "agent id " + hex(t.aid) +
                                        " is the I/O SRAM's controller");
        }
        out.push_back(t);
    }
    return out;
}

// ---- Register banks.

ioc_bank::ioc_bank(std::vector<ioc_reg> regs, bool little_endian)
    : regs_(std::move(regs)), stuck_(regs_.size()), little_(little_endian) {
    for (const ioc_reg& r : regs_) {
        values_.push_back(r.reset);
    }
    // order_ holds indices sorted by offset while regs_ stays in the caller's order, so an index
    // remains valid for values_, stuck_ and regs_ alike and find can still search by bisection.
    for (size_t i = 0; i < regs_.size(); ++i) {
        order_.push_back(i);
    }
    std::sort(order_.begin(), order_.end(),
              [this](size_t a, size_t b) { return regs_[a].offset < regs_[b].offset; });
}

// Takes the last register that starts at or below the offset and then checks that the offset falls
// within its width. With an 8-byte register at 0x40, 0x47 finds it and 0x48 does not unless
// another register starts there.
std::optional<size_t> ioc_bank::find(uint64_t offset) const {
    auto it = std::upper_bound(order_.begin(), order_.end(), offset,
                               [this](uint64_t o, size_t i) { return o < regs_[i].offset; });
    if (it == order_.begin()) {
        return std::nullopt;
    }
    const ioc_reg& r = regs_[*--it];
    if (offset - r.offset >= r.width) {
        return std::nullopt;
    }
    return *it;
}

// How far the byte at this offset sits from the low end of the register's value. The first byte of
// an 8-byte register has shift 56 in a big-endian bank and 0 in a little-endian one. The offset
// must lie within register i.
unsigned ioc_bank::shift_of(size_t i, uint64_t offset) const {
    const ioc_reg& r = regs_[i];
    const uint64_t k = offset - r.offset;
    return static_cast<unsigned>(8 * (little_ ? k : r.width - 1 - k));
}

// Changes just the bytes named by lanes. Writable bits take the new value, then write-one-to-clear
// bits that were written as 1 are cleared. With value 0xf0, writable 0x0f and w1c 0xf0, storing
// 0x35 gives 0xf5 and then 0xc5.
void ioc_bank::store(size_t i, uint64_t bits, uint64_t lanes) {
    const ioc_reg& r = regs_[i];
    const uint64_t w = r.writable & lanes;
    uint64_t v = (values_[i] & ~w) | (bits & w);
    v &= ~(bits & r.w1c & lanes);
    values_[i] = v;
}

// Sorts the bytes of an access by the register they hit, one piece per register, so a store across
// several registers acts once on each. Bytes where no register sits are dropped. In a
// little-endian 4-byte register a store of 0x11223344 arrives as bits 0x44332211.
std::vector<ioc_bank::piece> ioc_bank::split(uint64_t offset, unsigned size, uint64_t value) const {
    std::vector<piece> out;
    for (unsigned k = 0; k < size; ++k) {
        const std::optional<size_t> i = find(offset + k);
        if (!i) {
            continue;
        }
        const unsigned shift = shift_of(*i, offset + k);
        const uint64_t byte = (value >> 8 * (size - 1 - k)) & 0xff;
        auto it = std::find_if(out.begin(), out.end(), [&](const piece& p) { return p.reg == *i; });
        if (it == out.end()) {
            out.push_back({*i, 0, 0});
            it = out.end() - 1;
        }
        it->lanes |= uint64_t{0xff} << shift;
        it->bits |= byte << shift;
    }
    return out;
}

// ---- The windows of a leaf as the bus sees them.

class tavrik::window final : public device {
public:
    window(tavrik& t, unsigned leaf, bool config) : t_(t), leaf_(leaf), config_(config) {}
    // The whole bus address is passed on, because the leaf needs it both to compare with the
    // window's match register and to take the PCI address from it.
    uint64_t read(uint64_t addr, unsigned size, int) override {
        return config_ ? t_.config_read(leaf_, addr, size) : t_.memory_read(leaf_, addr, size);
    }
    void write(uint64_t addr, unsigned size, uint64_t value, int) override {
        if (config_) {
            t_.config_write(leaf_, addr, size, value);
        } else {
            t_.memory_write(leaf_, addr, size, value);
        }
    }
    // The SC lays the domain tables into the I/O SRAM behind a memory window and reads them
    // back: tens of kilobytes on every boot, which one decoded transaction per byte made the
    // slowest part of a boot.
    void sc_read(uint64_t addr, uint8_t* dst, size_t n) override {
        // Configuration cycles have no bulk path in the fabric, so they keep the transfer of the
        // base class.
        if (config_) {
            device::sc_read(addr, dst, n);
        } else {
            t_.sc_memory_read(leaf_, addr, dst, n);
        }
    }
    void sc_write(uint64_t addr, const uint8_t* src, size_t n) override {
        if (config_) {
            device::sc_write(addr, src, n);
        } else {
            t_.sc_memory_write(leaf_, addr, src, n);
        }
    }

    bool checked_block_store(uint64_t addr, const uint64_t* words, const uint16_t* check,
                             int) override {
        // A configuration window answers false and stores nothing; a block is taken by the memory
        // window alone.
        return !config_ && t_.memory_block_store(leaf_, addr, words, check);
    }

private:
    tavrik& t_;
    unsigned leaf_;
    bool config_;
};

// ---- The controller.

tavrik::tavrik(uint16_t aid, ioc_variant variant, unsigned revision, board* owner)
    : aid_(aid),
      variant_(variant),
      revision_(variant == ioc_variant::morrin ? revision : 0),
      owner_(owner),
      base_(config_space | uint64_t{(aid >> 5) & 0x1fu} << 28 | uint64_t{aid & 0x1fu} << 23),
      regs_(interconnect_registers(variant, revision_, aid & agent_mask), false) {
    // The reserve is needed for correctness: the bus-number function made below keeps a pointer to
    // a leaf's header, and a vector that grew and moved its elements would leave that pointer
    // dangling.
    leaves_.reserve(2);
    for (unsigned leaf = 0; leaf < 2; ++leaf) {
        for (unsigned config = 0; config < 2; ++config) {
            // The match register is followed 8 bytes on by its mask. For leaf B's configuration
            // window this gives 0x400040 + 0x20 + 0x10 = 0x400070, with the mask at 0x400078.
            const uint64_t m = window_match + leaf * window_leaf_step + config * window_config;
            window_regs_[leaf][config] = {*regs_.find(m), *regs_.find(m + 8)};
        }
        leaves_.emplace_back(variant, revision_, leaf, aid & agent_mask);
        leaf_state& l = leaves_.back();
        l.port = std::make_unique<dvma_port>(*this, leaf);
        // The bus asks for its number through this pointer at every call, so a number that
        // software writes into the header takes effect at once.
        ioc_bank* header = &l.header;
        l.bus = std::make_unique<pci_bus>(l.port.get(), [header] {
            return static_cast<unsigned>(bank_read(*header, config_bus_number, 1));
        });
    }
    // The bridge sits on leaf B's bus, so that bus must already have been built by the loop above.
    if (variant_ == ioc_variant::morrin) {
        bridge_ = std::make_unique<p2p_bridge>(*leaves_[1].bus);
        leaves_[1].bus->attach(bridge_device, 0, *bridge_);
    }
}

tavrik::~tavrik() = default;

// All the ranges lead to the same read and write, which find the bank from the distance to base_.
// Inside a range, a byte without a register reads 0 and a store to it is dropped.
void tavrik::map(bus& b) {
    b.map(base_ + device_id, 8, *this);
    b.map(base_ + 0x400000, windows_end - 0x400000, *this);
    b.map(base_ + csr, control_end - csr, *this);
    b.map(base_ + leaf_a, leaf_size, *this);
    b.map(base_ + leaf_a + leaf_step, leaf_size, *this);
}

// Sets the fixed place of both windows of each leaf; an access there must still pass the match and
// mask registers. On the ordinary map, node 0 with port 0x1c puts leaf A's configuration window at
// 0x40272000000 and its memory window at 0x63900000000.
void tavrik::map_windows(bus& b, unsigned platform, unsigned node) {
    system_bus_ = &b;
    const uint64_t n = node & agent_mask;
    const uint64_t p = aid_ & agent_mask;
    for (unsigned leaf = 0; leaf < 2; ++leaf) {
        if (platform == platform_without_iosram) {
            const uint64_t b_bit = leaf == 1 ? 1 : 0;
            // This map keeps just the lowest port bit, so two controllers per node are told apart.
            // For node 0, port 0x1c, leaf B the bases are 0x4020a000000 and 0x40900000000.
            config_base_[leaf] =
                config_windows | n << 28 | uint64_t{1} << 27 | (p & 1) << 26 | b_bit << 25;
            memory_base_[leaf] =
                memory_windows_platform3 | (2 * n + 2) << 34 | (p & 1) << 33 | b_bit << 32;
        } else {
            // The bus number of leaf A is 1, of leaf B 0.
            const uint64_t bus_number = leaf == 0 ? 1 : 0;
            config_base_[leaf] = config_windows | n << 31 | p << 26 | bus_number << 25;
            memory_base_[leaf] = memory_windows | n << 38 | p << 33 | bus_number << 32;
        }
        windows_.push_back(std::make_unique<window>(*this, leaf, true));
        b.map(config_base_[leaf], config_window_size, *windows_.back());
        windows_.push_back(std::make_unique<window>(*this, leaf, false));
        b.map(memory_base_[leaf], memory_window_size, *windows_.back());
    }
    // Just the controller with an even port carries these devices. The test of zarnet_ keeps a
    // second call from attaching them again, which attach would refuse with an exception because
    // the places are taken.
    if ((p & 1) == 0 && !zarnet_) {
        card_bridge_ = std::make_unique<b21554>();
        leaves_[0].bus->attach(card_bridge_device, 0, *card_bridge_);
        zarnet_ = std::make_unique<zarnet>();
        if (platform != platform_without_iosram) {
            // The place depends on both platform and variant: directly on leaf B's bus, or behind
            // the bridge when platform 3 has a controller with one. Software then reaches it on
            // the bridge's secondary bus number, once that is programmed.
            leaves_[1].bus->attach(zarnet_device, 0, *zarnet_);
        } else if (bridge_) {
            bridge_->secondary().attach(zarnet_device_platform3, 0, *zarnet_);
        } else {
            leaves_[1].bus->attach(zarnet_device_platform3, 0, *zarnet_);
        }
    }
}

ioc_bank* tavrik::bank_of(uint64_t off, std::optional<unsigned>& leaf, uint64_t& in_bank) {
    const tavrik* self = this;
    // Shares the lookup of the const overload; casting const away is sound because this object is
    // not const here.
    return const_cast<ioc_bank*>(self->bank_of(off, leaf, in_bank));
}

const ioc_bank* tavrik::bank_of(uint64_t off, std::optional<unsigned>& leaf,
                                uint64_t& in_bank) const {
    // Inside a leaf's range the leaf's bank is returned even where no register sits, and the
    // caller's byte lookup sorts that out. Outside both leaves the result is null unless a
    // register covers the offset, and leaf is left empty to mark the interconnect group.
    for (unsigned l = 0; l < 2; ++l) {
        const uint64_t at = leaf_a + l * leaf_step;
        if (off >= at && off < at + leaf_size) {
            leaf = l;
            in_bank = off - at;
            return &leaves_[l].regs;
        }
    }
    leaf.reset();
    in_bank = off;
    return regs_.find(off) ? &regs_ : nullptr;
}

// What the leaf's own logic sees of a register: a stuck bit holds there too.
uint64_t tavrik::leaf_reg(unsigned leaf, uint64_t offset) const {
    const ioc_bank& bank = leaves_[leaf].regs;
    const std::optional<size_t> i = bank.find(offset);
    // A register this variant does not have reads 0, so a test for an enable bit simply finds it
    // off.
    return i ? bank.read_reg(*i) : 0;
}

// Gives the stored value, without the stuck bits that leaf_reg and processor reads show, and
// throws when no register covers the offset.
uint64_t tavrik::reg(uint64_t offset) const {
    std::optional<unsigned> leaf;
    uint64_t in = 0;
    const ioc_bank* bank = bank_of(offset, leaf, in);
    const std::optional<size_t> i = bank ? bank->find(in) : std::nullopt;
    if (!i) {
        throw std::invalid_argument("no PCI I/O controller register at " + hex(offset));
    }
    return bank->value(*i);
}

uint64_t tavrik::config_reg(unsigned leaf, uint64_t offset) const {
    const ioc_bank& h = leaves_.at(leaf).header;
    const std::optional<size_t> i = h.find(offset);
    if (!i) {
        throw std::invalid_argument("no configuration register at " + hex(offset));
    }
    return h.value(*i);
}

// Goes through the ordinary store path, so write masks and side effects apply just as for a
// processor's store; the show_ functions below set stored values directly instead.
void tavrik::program(uint64_t offset, uint64_t value) { write(base_ + offset, 8, value, 0); }

// Looks up every byte separately, so an access may span registers or gaps, and a gap gives 0.
// Effects that depend on a leaf apply just when leaf is set; the configuration header is read
// without one. A little-endian 2-byte register holding 0x1234 comes back as 0x3412.
uint64_t tavrik::read_bank(ioc_bank& bank, std::optional<unsigned> leaf, uint64_t off,
                           unsigned size) {
    uint64_t out = 0;
    for (unsigned k = 0; k < size; ++k) {
        const std::optional<size_t> i = bank.find(off + k);
        uint64_t byte = 0;
        if (i) {
            uint64_t v = bank.read_reg(*i);
            const reg_effect e = bank.def(*i).effect;
            if (leaf && e == reg_effect::int_state) {
                const leaf_state& l = leaves_[*leaf];
                // Held interrupts are laid over the stored state on each read, so clearing the
                // state in the bank does not make them go away.
                v |= bank.def(*i).offset == state_slots ? l.held_slots : l.held_errors;
            }
            if (leaf && e == reg_effect::tlb_compare) {
                // The stored value is ignored: the answer is worked out from the tags as they are
                // at this moment.
                v = tlb_compare(*leaf);
            }
            if (leaf &&
                ((e == reg_effect::tlb_diag &&
                  (leaf_reg(*leaf, iommu_control) & iommu_diag) == 0) ||
                 (e == reg_effect::stc_diag && (leaf_reg(*leaf, stc_control) & stc_diag) == 0))) {
                v = ~uint64_t{0};  // the RAMs answer only in diagnostic mode
            }
            byte = (v >> bank.shift_of(*i, off + k)) & 0xff;
        }
        out = out << 8 | byte;
    }
    return out;
}

// Splits the store first, so a side effect runs once per register however many bytes hit it. The
// diagnostic, clear, flush and sync effects dereference leaf, so registers with those effects
// belong in a leaf's bank and not in the interconnect group or a configuration header.
void tavrik::write_bank(ioc_bank& bank, std::optional<unsigned> leaf, uint64_t off, unsigned size,
                        uint64_t value) {
    for (const ioc_bank::piece& p : bank.split(off, size, value)) {
        const ioc_reg& r = bank.def(p.reg);
        switch (r.effect) {
            case reg_effect::tlb_diag:
                if ((leaf_reg(*leaf, iommu_control) & iommu_diag) != 0) {
                    bank.store(p.reg, p.bits, p.lanes);
                }
                break;
            case reg_effect::stc_diag:
                if ((leaf_reg(*leaf, stc_control) & stc_diag) != 0) {
                    bank.store(p.reg, p.bits, p.lanes);
                }
                break;
            case reg_effect::int_clear: {
                // Finds the two state bits of this interrupt. Number 0x14 is at bits 41:40 of the
                // slot register, and 0x31 at bits 35:34 of the error register. They go idle first,
                // and a written 1 then raises the interrupt anew.
                const bool slot = r.ino < 0x30;
                const std::optional<size_t> s = bank.find(slot ? state_slots : state_errors);
                const unsigned shift = slot ? 2 * r.ino : 32 + 2 * (r.ino - 0x30);
                bank.set(*s, bank.value(*s) & ~(uint64_t{3} << shift));
                // A 1 raises the interrupt by software, as a device would.
                if ((p.bits & 1) != 0) {
                    raise_interrupt(*leaf, r.ino);
                }
                break;
            }
            case reg_effect::parity_trigger:
                // The trigger value is used and not stored; the control register decides inside
                // which of its bits take effect.
                inject_parity(leaf, p.bits);
                break;
            case reg_effect::dma_sync:
            case reg_effect::iommu_flush:
            case reg_effect::stc_flush:
            case reg_effect::stc_sync: {
                // Registers that act on the value stored in them.
                using action = void (tavrik::*)(unsigned, uint64_t);
                const action act = r.effect == reg_effect::dma_sync      ? &tavrik::dma_sync
                                   : r.effect == reg_effect::iommu_flush ? &tavrik::iommu_flush
                                   : r.effect == reg_effect::stc_flush   ? &tavrik::stc_flush
                                                                         : &tavrik::stc_sync;
                // The store comes before the action, which reads the register back, so a store of
                // part of the register acts on the merged value and not on the written bytes
                // alone.
                bank.store(p.reg, p.bits, p.lanes);
                (this->*act)(*leaf, bank.value(p.reg));
                break;
            }
            case reg_effect::tlb_compare:
                // Stores are dropped because a read computes this register.
                break;
            case reg_effect::pci_csr:
                bank.store(p.reg, p.bits, p.lanes);
                // Tests the value after the store, so each store that leaves the reset bit set
                // clears the slot states again. Error interrupts live in the other state register
                // and keep theirs, as do interrupts held by hold_interrupt.
                if ((bank.value(p.reg) & pci_bus_reset) != 0) {
                    // The bus in reset: every slot's interrupt line is released.
                    const std::optional<size_t> s = bank.find(state_slots);
                    bank.set(*s, 0);
                }
                break;
            case reg_effect::int_state:
            case reg_effect::none:
                bank.store(p.reg, p.bits, p.lanes);
                break;
        }
    }
}

uint64_t tavrik::read(uint64_t addr, unsigned size, int) {
    std::optional<unsigned> leaf;
    uint64_t in = 0;
    ioc_bank* bank = bank_of(addr - base_, leaf, in);
    return bank ? read_bank(*bank, leaf, in, size) : 0;
}

void tavrik::write(uint64_t addr, unsigned size, uint64_t value, int) {
    std::optional<unsigned> leaf;
    uint64_t in = 0;
    if (ioc_bank* bank = bank_of(addr - base_, leaf, in)) {
        write_bank(*bank, leaf, in, size, value);
    }
}

// ---- Windows and DMA.

bool tavrik::decodes(unsigned leaf, bool config, uint64_t addr) const {
    // A window decodes an address when it is enabled and the address agrees with the match in each
    // bit that the mask selects among 42:13; a mask bit of 0 makes that address bit free. Both
    // registers are read with their stuck bits, so such a fault moves or closes the window.
    const window_regs& w = window_regs_[leaf][config ? 1 : 0];
    const uint64_t match = regs_.read_reg(w.match);
    const uint64_t mask = regs_.read_reg(w.mask);
    return (match & window_enable) != 0 && ((addr ^ match) & mask & window_address) == 0;
}

// Records a cycle that ended badly in the header's status register, setting the bit directly
// because software can merely store through the write mask. A write leaves nothing but this trace;
// a read also aborts the processor's load. Memory transactions that end in a target abort come
// here too.
void tavrik::log_config_end(unsigned leaf, pci_end end, bool read) {
    if (end == pci_end::ok) {
        return;
    }
    ioc_bank& h = leaves_[leaf].header;
    const size_t s = *h.find(config_status);
    h.set(s,
          h.value(s) | (end == pci_end::master_abort ? status_master_abort : status_target_abort));
    if (read && system_bus_ != nullptr) {
        system_bus_->abort_read();  // the processor's load ends in a data access error
    }
}

uint64_t tavrik::config_read(unsigned leaf, uint64_t addr, unsigned size) {
    const uint64_t off = addr - config_base_[leaf];
    if (!decodes(leaf, true, addr) || off >= config_window_span) {
        return ones(size);  // the window is closed: nothing on the PCI bus sees the cycle
    }
    leaf_state& l = leaves_[leaf];
    // Offset 0x12344 splits into bus 1, device 4, function 3 and register 0x44.
    const unsigned bus_no = static_cast<unsigned>(off >> 16) & 0xff;
    const unsigned device = static_cast<unsigned>(off >> 11) & 0x1f;
    const unsigned function = static_cast<unsigned>(off >> 8) & 7;
    const unsigned reg = static_cast<unsigned>(off & 0xff);
    const uint64_t own = bank_read(l.header, config_bus_number, 1);
    const uint64_t last = bank_read(l.header, config_subordinate, 1);
    // The leaf's own header answers at device 0, function 0 of its bus, ahead of the fabric, so a
    // function attached at that place could not be reached through this window.
    if (bus_no == own && device == 0 && function == 0) {
        return read_bank(l.header, std::nullopt, reg, size);
    }
    uint64_t value = ones(size);
    pci_end end = pci_end::master_abort;
    // Buses outside own ... last get no cycle at all and keep the master abort set above. With own
    // 0 and last 2, buses 0, 1 and 2 are tried; the leaf's own bus is tried even if last is
    // smaller.
    if (bus_no == own || (bus_no > own && bus_no <= last)) {
        end = l.bus->config_read(bus_no, device, function, reg, size, value);
    }
    log_config_end(leaf, end, true);
    return end == pci_end::ok ? value : ones(size);
}

void tavrik::config_write(unsigned leaf, uint64_t addr, unsigned size, uint64_t value) {
    const uint64_t off = addr - config_base_[leaf];
    if (!decodes(leaf, true, addr) || off >= config_window_span) {
        return;
    }
    leaf_state& l = leaves_[leaf];
    const unsigned bus_no = static_cast<unsigned>(off >> 16) & 0xff;
    const unsigned device = static_cast<unsigned>(off >> 11) & 0x1f;
    const unsigned function = static_cast<unsigned>(off >> 8) & 7;
    const unsigned reg = static_cast<unsigned>(off & 0xff);
    const uint64_t own = bank_read(l.header, config_bus_number, 1);
    const uint64_t last = bank_read(l.header, config_subordinate, 1);
    if (bus_no == own && device == 0 && function == 0) {
        // The header's own write masks and write-one-to-clear bits apply here, which is how
        // software clears a logged abort. Passing no leaf keeps leaf effects out of it.
        write_bank(l.header, std::nullopt, reg, size, value);
        return;
    }
    pci_end end = pci_end::master_abort;
    if (bus_no == own || (bus_no > own && bus_no <= last)) {
        end = l.bus->config_write(bus_no, device, function, reg, size, value);
    }
    log_config_end(leaf, end, false);
}

// Tells whether a processor's access through the memory window turns back into DVMA instead of
// going to the bus. For a Morrin the loopback bit must be set, at 0x2038 in revisions 0 and 1 and
// at 0x2308 in revision 2; the other variant needs just an address in the DVMA range.
bool tavrik::claims(unsigned leaf, uint64_t pci) const {
    if (owner_ == nullptr) {
        return false;
    }
    if (variant_ == ioc_variant::morrin) {
        const uint64_t control = revision_ <= 1 ? loopback_early : loopback_late;
        if ((leaf_reg(leaf, control) & loopback_bit) == 0) {
            return false;
        }
    }
    return in_dvma(leaf, pci);
}

// The first valid entry whose tag matches supplies the page, and a miss is final, as no table in
// memory is walked. PCI address 0xff802010 looks for tag page 0x7fc01; with data page 0x100 it
// becomes 0x200010. With the IOMMU disabled nothing translates, and addresses do not pass through
// unchanged.
std::optional<uint64_t> tavrik::translate(unsigned leaf, uint64_t pci) const {
    if ((leaf_reg(leaf, iommu_control) & iommu_enable) == 0) {
        return std::nullopt;
    }
    for (unsigned i = 0; i < tlb_entries; ++i) {
        const uint64_t tag = leaf_reg(leaf, tlb_tags + 8 * i);
        const uint64_t data = leaf_reg(leaf, tlb_data + 8 * i);
        if ((tag & tag_valid) != 0 && (data & data_valid) != 0 &&
            (tag & tag_page) == ((pci >> 13) & tag_page)) {
            // The wrong_page fault flips the lowest page bit, sending the access to the
            // neighbouring 8 KB page at the same offset.
            const uint64_t page = (data & data_page) ^ (leaves_[leaf].faults.wrong_page ? 1 : 0);
            return page << 13 | (pci & 0x1fff);
        }
    }
    return std::nullopt;
}

// Error bits pile up until software clears them, while the address register is overwritten and so
// shows the latest error. The bank is set directly because the hardware's own logging is not bound
// by the store mask.
void tavrik::log_error(unsigned leaf, uint64_t bit, uint64_t pci) {
    ioc_bank& bank = leaves_[leaf].regs;
    const size_t afsr = *bank.find(pci_afsr);
    bank.set(afsr, bank.value(afsr) | bit);
    bank.set(*bank.find(pci_afar), pci);
    ++leaves_[leaf].counts.aborted;
}

void tavrik::dma_sync(unsigned leaf, uint64_t value) {
    // A stalled leaf leaves the block untouched, so software that polls it for completion keeps
    // waiting.
    if (owner_ == nullptr || leaves_[leaf].faults.stalled) {
        return;
    }
    // Posted writes reach memory at once, so the flush is answered at once.
    owner_->physical().write(value & sync_address, 8, 1, dma_initiator);
}

namespace {

// Whether a TLB tag maps DVMA address `dvma`: its page number bits 18:0 against the address's
// bits 31:13, the low three of them left out for a 64 KB page.
bool tag_maps(uint64_t tag, uint64_t dvma) {
    // A 64 KB tag with page 0x7fc00 also maps 0xff80e000, whose page number is 0x7fc07. Valid bits
    // take no part in this comparison.
    const uint64_t bits = (tag & tag_64k) != 0 ? tag_page & ~uint64_t{7} : tag_page;
    return ((tag ^ (dvma >> 13)) & bits) == 0;
}

}  // namespace

// Invalidates the data word of each entry that maps the address, not just the first, and leaves
// tag and page number readable for diagnosis. With flush_next_entry set the following entry is hit
// instead, entry 15 wrapping to entry 0.
void tavrik::iommu_flush(unsigned leaf, uint64_t dvma) {
    ioc_bank& bank = leaves_[leaf].regs;
    for (unsigned i = 0; i < tlb_entries; ++i) {
        if (!tag_maps(leaf_reg(leaf, tlb_tags + 8 * i), dvma)) {
            continue;
        }
        const unsigned hit = leaves_[leaf].faults.flush_next_entry ? (i + 1) % tlb_entries : i;
        const size_t d = *bank.find(tlb_data + 8 * hit);
        // Starts from the stored value and not from leaf_reg, so that a stuck bit is not written
        // into the register as if it were data.
        bank.set(d, bank.value(d) & ~data_valid);
    }
}

// Returns one bit per entry: matches in entries 0 and 3 give 0x9. The compare_bit_lost fault
// clears one page bit of the address before comparing, so an address with that bit set is compared
// as its neighbour without it.
uint64_t tavrik::tlb_compare(unsigned leaf) const {
    uint64_t dvma = leaf_reg(leaf, tlb_compare_address);
    if (const std::optional<unsigned> lost = leaves_[leaf].faults.compare_bit_lost) {
        dvma &= ~(uint64_t{1} << (13 + *lost));
    }
    uint64_t hits = 0;
    for (unsigned i = 0; i < tlb_entries; ++i) {
        if (tag_maps(leaf_reg(leaf, tlb_tags + 8 * i), dvma)) {
            hits |= uint64_t{1} << i;
        }
    }
    return hits;
}

// The streaming cache keeps, per page tag entry, lines of 64 bytes in its data RAM (page i's
// line k at words (i * lines + k) * 8 on); a page flush writes the dirty bytes of every valid
// line of the entries holding the page back to memory and leaves those lines invalid.
void tavrik::stc_flush(unsigned leaf, uint64_t pa) {
    leaf_state& l = leaves_[leaf];
    if (owner_ == nullptr || l.faults.stalled || (leaf_reg(leaf, stc_control) & stc_enable) == 0) {
        return;
    }
    const bool m = variant_ == ioc_variant::morrin;
    // The two variants differ in entry count, lines per entry, tag spacing, and where the data and
    // the tag fields lie; the loop below is shared and works from these values.
    const unsigned pages = m ? 8 : 16;
    const unsigned lines = m ? 8 : 2;
    const uint64_t step = m ? 0x20 : 8;
    const uint64_t data = m ? 0xc000 : 0xb000;
    const unsigned valid_bit = m ? 46 : 21;
    const unsigned first_shift = m ? 32 : 13;
    const uint64_t page = (pa >> 13) & 0x3fffffff;
    for (unsigned i = 0; i < pages; ++i) {
        const uint64_t ptag = leaf_reg(leaf, stc_page_tags + step * i);
        if ((ptag & stc_page_valid) == 0 || ((ptag >> 32) & 0x3fffffff) != page) {
            continue;
        }
        const size_t lt = *l.regs.find(stc_line_tags + step * i);
        // Valid bits are cleared in this copy as lines are written back, and the tag is stored
        // once after the last line.
        uint64_t ltag = l.regs.value(lt);
        for (unsigned k = 0; k < lines; ++k) {
            const uint64_t valid = uint64_t{1} << (valid_bit + k);
            if ((ltag & valid) == 0) {
                continue;
            }
            // The dirty range runs from first up to but not including end, and the one pair serves
            // each valid line of the entry. Six bits cannot hold 64, so an end of 0 stands for the
            // end of the line. First 8 and end 24 write bytes 8 ... 23.
            unsigned first = static_cast<unsigned>((ltag >> first_shift) & 0x3f);
            unsigned end = static_cast<unsigned>(ltag & 0x3f);
            end = end == 0 ? 64 : end;
            // This fault also writes bytes that were not dirty, so whatever the data RAM holds
            // there overwrites memory.
            if (l.faults.whole_line_flush) {
                first = 0;
                end = 64;
            }
            for (unsigned b = first; b < end; ++b) {
                const uint64_t word = leaf_reg(leaf, data + 8 * ((i * lines + k) * 8 + b / 8));
                const uint64_t byte = (word >> (56 - 8 * (b % 8))) & 0xff;
                owner_->physical().write((page << 13) + k * 64 + b, 1, byte, dma_initiator);
            }
            ltag &= ~valid;
        }
        l.regs.set(lt, ltag);
    }
}

void tavrik::stc_sync(unsigned leaf, uint64_t block) {
    const dma_faults& f = leaves_[leaf].faults;
    // sync_lost drops just this completion mark while flushes still write memory, whereas a
    // stalled leaf does neither.
    if (owner_ == nullptr || f.stalled || f.sync_lost) {
        return;
    }
    // Flushes write memory at once, so every flush before this one is done.
    owner_->physical().write(block & sync_address, 8, 1, dma_initiator);
}

// The DVMA range ends at the top of the 4 GB PCI space and doubles with each size code: code 0
// starts at 0xff800000, code 3 at 0xfc000000 and code 7 at 0xc0000000.
bool tavrik::in_dvma(unsigned leaf, uint64_t pci) const {
    const uint64_t size_code = (leaf_reg(leaf, iommu_control) >> iommu_size_shift) & 7;
    return pci >= pci_space - (smallest_dvma << size_code);
}

// An address outside the range is refused without a log, since it was not meant for this leaf.
// Inside the range, a missing translation and a physical address that gives no data are both
// logged as translation errors.
std::optional<uint64_t> tavrik::dvma_read(unsigned leaf, uint64_t pci, unsigned size) {
    if (owner_ == nullptr || !in_dvma(leaf, pci)) {
        return std::nullopt;
    }
    const std::optional<uint64_t> pa = translate(leaf, pci);
    if (!pa) {
        log_error(leaf, afsr_translation, pci);
        return std::nullopt;
    }
    leaf_state& l = leaves_[leaf];
    // Tested after translation, so a miss is still logged on a stalled leaf. The stall itself
    // raises the aborted count but sets no error bit.
    if (l.faults.stalled) {
        ++l.counts.aborted;
        return std::nullopt;  // the read never completes; the bus times out
    }
    const std::optional<uint64_t> v = owner_->physical().read(*pa, size, dma_initiator);
    if (!v) {
        log_error(leaf, afsr_translation, pci);
        return std::nullopt;
    }
    uint64_t value = stuck_line(l.faults, *pa, size, *v);
    // The position is counted within a 64-byte block. With corrupt_byte 5, a 4-byte read at block
    // offset 4 has its second byte inverted, bits 23:16 of the value.
    if (l.faults.corrupt_byte) {
        for (unsigned k = 0; k < size; ++k) {
            if (((*pa + k) & 0x3f) == *l.faults.corrupt_byte) {
                value ^= uint64_t{0xff} << 8 * (size - 1 - k);
            }
        }
    }
    ++l.counts.reads;
    return value;
}

bool tavrik::dvma_write(unsigned leaf, uint64_t pci, unsigned size, uint64_t value) {
    if (owner_ == nullptr || !in_dvma(leaf, pci)) {
        return false;
    }
    const std::optional<uint64_t> pa = translate(leaf, pci);
    // The target is checked before the store, so that an unclaimed address is logged and refused
    // here with no part of the write carried out.
    if (!pa || !owner_->physical().claimed(*pa, size)) {
        log_error(leaf, afsr_translation, pci);
        return false;
    }
    leaf_state& l = leaves_[leaf];
    // Reports success to the master although nothing reaches memory or the write count, as for a
    // posted write that is lost on its way.
    if (l.faults.stalled) {
        return true;  // held in the leaf for good
    }
    value = stuck_line(l.faults, *pa, size, value);
    if (l.faults.corrupt_byte) {
        for (unsigned k = 0; k < size; ++k) {
            if (((*pa + k) & 0x3f) == *l.faults.corrupt_byte) {
                value ^= uint64_t{0xff} << 8 * (size - 1 - k);
            }
        }
    }
    bus& b = owner_->physical();
    ++l.counts.writes;
    // Eight-byte stores need no merging, so the two merge faults below leave them alone.
    if (size == 8 || (!l.faults.whole_word && !l.faults.dropped_lane)) {
        b.write(*pa, size, value, dma_initiator);
        return true;
    }
    // A partial store through the merge buffer.
    if (l.faults.whole_word) {
        // Writes the whole word with zeros around the stored bytes: 0xabcd stored at offset 2
        // becomes 0x0000abcd00000000. The access must lie within one 8-byte word, or the shift
        // would wrap. This fault takes precedence when dropped_lane is set too.
        const uint64_t word = *pa & ~uint64_t{7};
        const unsigned shift = static_cast<unsigned>(8 * (8 - size - (*pa - word)));
        b.write(word, 8, (value & ones(size)) << shift, dma_initiator);
        return true;
    }
    // Stores byte by byte and leaves out the one whose address ends in the dropped lane, so memory
    // keeps its old byte there.
    for (unsigned k = 0; k < size; ++k) {
        if (((*pa + k) & 7) != *l.faults.dropped_lane) {
            b.write(*pa + k, 1, (value >> 8 * (size - 1 - k)) & 0xff, dma_initiator);
        }
    }
    return true;
}

uint64_t tavrik::memory_read(unsigned leaf, uint64_t addr, unsigned size) {
    // The low 32 bits of the bus address are the PCI address: 0x63900100000 on the bus is 0x100000
    // on PCI.
    const uint64_t pci = addr & (pci_space - 1);
    if (!decodes(leaf, false, addr)) {
        return ones(size);
    }
    // Loopback is decided before the bus sees the transaction, so a function whose address range
    // overlaps the DVMA range is not asked. dvma_read logs its own failures, and all ones is
    // returned for them.
    if (claims(leaf, pci)) {
        return dvma_read(leaf, pci, size).value_or(ones(size));
    }
    uint64_t value = ones(size);
    const pci_end end = leaves_[leaf].bus->space_read(false, pci, size, value);
    // The two bad ends go to different places: a master abort is logged with its address in the
    // leaf's error registers, while a target abort is logged in the header's status register and
    // also aborts the processor's load.
    if (end == pci_end::master_abort) {
        log_error(leaf, afsr_master_abort, pci);
        return ones(size);
    }
    if (end == pci_end::target_abort) {
        log_config_end(leaf, end, true);
        return ones(size);
    }
    return value;
}

void tavrik::memory_write(unsigned leaf, uint64_t addr, unsigned size, uint64_t value) {
    const uint64_t pci = addr & (pci_space - 1);
    if (!decodes(leaf, false, addr)) {
        return;
    }
    if (claims(leaf, pci)) {
        // The result is not needed, since dvma_write has already logged a failure and a store has
        // no answer to give.
        dvma_write(leaf, pci, size, value);
        return;
    }
    const pci_end end = leaves_[leaf].bus->space_write(false, pci, size, value);
    if (end == pci_end::master_abort) {
        log_error(leaf, afsr_master_abort, pci);
    } else if (end == pci_end::target_abort) {
        log_config_end(leaf, end, false);
    }
}

// The window's decode goes by 8 KB and the DVMA range by 8 MB, so a block of
// `sc_storage_block` aligned bytes is decoded whole or not at all here too; a block that a
// function on the leaf's bus holds as storage moves at once, any other byte by byte with every
// effect of its transaction (all ones, a logged abort, DVMA).
void tavrik::sc_memory_read(unsigned leaf, uint64_t addr, uint8_t* dst, size_t n) {
    for (size_t done = 0; done < n;) {
        const uint64_t a = addr + done;
        // Cuts the transfer at 16-byte boundaries. For 40 bytes from an address ending in 0xc the
        // pieces are 4, 16, 16 and 4.
        const size_t here = std::min<size_t>(n - done, sc_storage_block - a % sc_storage_block);
        const uint64_t pci = a & (pci_space - 1);
        // The bulk move comes last because it alone has an effect. When it says false it has moved
        // nothing, so the byte loop can start from the beginning of the piece.
        if (!decodes(leaf, false, a) || claims(leaf, pci) ||
            !leaves_[leaf].bus->sc_storage_read(pci, dst + done, here)) {
            for (size_t i = 0; i < here; ++i) {
                dst[done + i] = static_cast<uint8_t>(memory_read(leaf, a + i, 1));
            }
        }
        done += here;
    }
}

void tavrik::sc_memory_write(unsigned leaf, uint64_t addr, const uint8_t* src, size_t n) {
    for (size_t done = 0; done < n;) {
        const uint64_t a = addr + done;
        const size_t here = std::min<size_t>(n - done, sc_storage_block - a % sc_storage_block);
        const uint64_t pci = a & (pci_space - 1);
        // The same order matters more for stores: a piece is either moved whole or written byte by
        // byte, so no byte is stored twice and no side effect is repeated.
        if (!decodes(leaf, false, a) || claims(leaf, pci) ||
            !leaves_[leaf].bus->sc_storage_write(pci, src + done, here)) {
            for (size_t i = 0; i < here; ++i) {
                memory_write(leaf, a + i, 1, src[done + i]);
            }
        }
        done += here;
    }
}

// ---- ECC on blocks from the interconnect.

namespace {

// The bit position (0 ... 127 data, 128 ... 136 check bits) whose single error gives syndrome
// `s`; none for 0 or a syndrome of several bits.
std::optional<unsigned> single_bit_of(uint16_t s) {
    // Built once, on first use, by flipping each position of the code word for zero in turn. This
    // serves for any data because a linear code's syndrome depends on the flipped bits and not on
    // the data.
    static const std::vector<uint16_t> columns = [] {
        std::vector<uint16_t> c;
        for (unsigned p = 0; p < ecc::chunk_positions; ++p) {
            c.push_back(ecc::syndrome(ecc::flip(ecc::encode(0, 0), p)));
        }
        return c;
    }();
    for (unsigned p = 0; s != 0 && p < columns.size(); ++p) {
        if (columns[p] == s) {
            return p;
        }
    }
    return std::nullopt;
}

}  // namespace

bool tavrik::memory_block_store(unsigned leaf, uint64_t addr, const uint64_t* words,
                                const uint16_t* check) {
    // Works on a copy, since a correction changes the words in place and the caller's block must
    // stay as it was sent.
    uint64_t data[8];
    std::copy(words, words + 8, data);
    if ((regs_.read_reg(*regs_.find(ecc_control)) & ecc_checking) != 0) {
        // Each check value covers 16 bytes, two words with the high one first. The whole block is
        // checked before any of it is stored.
        for (unsigned c = 0; c < 4; ++c) {
            check_chunk(leaf, addr + 16 * c, data[2 * c], data[2 * c + 1], check[c]);
        }
    }
    // The block is stored even after an uncorrectable error, which is reported through the log and
    // the interrupt alone. Each word goes through the normal window path, with its own decode,
    // loopback test and abort logging.
    for (unsigned i = 0; i < 8; ++i) {
        memory_write(leaf, addr + 8 * i, 8, data[i]);
    }
    return true;
}

void tavrik::check_chunk(unsigned leaf, uint64_t addr, uint64_t& high, uint64_t& low,
                         uint16_t check) {
    ++ecc_counts_.checked;
    const uint16_t s = ecc::syndrome({high, low, check});
    if (s == 0) {
        return;
    }
    const std::optional<unsigned> bit = single_bit_of(s);
    const uint64_t control = regs_.read_reg(*regs_.find(ecc_control));
    // No single position explains the syndrome, so the data stays as it came and the error is
    // logged as uncorrectable, with an interrupt if that is enabled.
    if (!bit) {
        ++ecc_counts_.uncorrectable;
        log_ecc(false, addr, s);
        if ((control & ecc_ue_interrupt) != 0) {
            raise_interrupt(leaf, ue_ino);
        }
        return;
    }
    ++ecc_counts_.corrected;
    // Positions 0 ... 63 are in the low word and 64 ... 127 in the high one, so position 70 is bit
    // 6 of high. An error in a check bit, 128 or above, leaves the data alone but is counted and
    // logged as corrected all the same.
    if (*bit < 128 && !ecc_faults_.not_corrected) {
        (*bit < 64 ? low : high) ^= uint64_t{1} << (*bit % 64);
    }
    log_ecc(true, addr, s);
    if ((control & ecc_ce_interrupt) != 0 && !ecc_faults_.interrupt_lost) {
        raise_interrupt(leaf, ce_ino);
    }
}

void tavrik::log_ecc(bool corrected, uint64_t addr, uint16_t syndrome) {
    // The fault falsifies just the logged syndrome; the correction has already been made with the
    // true one.
    if (ecc_faults_.syndrome_bit) {
        syndrome = static_cast<uint16_t>(syndrome ^ (1u << *ecc_faults_.syndrome_bit));
    }
    const size_t afsr = *regs_.find(corrected ? ce_afsr : ue_afsr);
    const uint64_t was = regs_.value(afsr);
    // The first error sets bit 63 and one that finds any error bit still set adds bit 60. Earlier
    // error bits are kept, but the syndrome and the address are replaced, so they describe the
    // last error.
    const uint64_t error = (was & afsr_errors) != 0 ? afsr_secondary : afsr_primary_pio;
    regs_.set(afsr, (was & afsr_errors) | error | (syndrome & afsr_syndrome));
    regs_.set(*regs_.find(corrected ? ce_afar : ue_afar), addr & afar_bits);
}

// ---- Faults.

void tavrik::detach_boot_bus_controller() {
    if (!zarnet_) {
        return;
    }
    // Where it was attached depends on platform and variant, so it is taken off each bus that may
    // hold it. The object itself is kept, which also stops a later map_windows from attaching a
    // new one.
    for (unsigned leaf = 0; leaf < 2; ++leaf) {
        leaves_[leaf].bus->detach_function(*zarnet_);
    }
    if (bridge_) {
        bridge_->secondary().detach_function(*zarnet_);
    }
}

void tavrik::stick_bit(uint64_t offset, unsigned bit, bool value) {
    std::optional<unsigned> leaf;
    uint64_t in = 0;
    ioc_bank* bank = bit > 63 ? nullptr : bank_of(offset, leaf, in);
    const std::optional<size_t> i = bank ? bank->find(in) : std::nullopt;
    // The offset must be the register's first byte and the bit must lie within its width; anything
    // else throws. Bits past 63 were ruled out above, before the shift below could overflow.
    if (!i || bank->def(*i).offset != in || bit >= 8 * bank->def(*i).width) {
        throw std::invalid_argument("no PCI I/O controller register bit " + std::to_string(bit) +
                                    " at " + hex(offset));
    }
    // Setting one mask clears the same bit in the other, so a bit is stuck at a single value and
    // the latest call wins. The stored value does not change.
    stuck_bits& s = bank->stuck(*i);
    const uint64_t mask = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= mask;
    (value ? s.zero : s.one) &= ~mask;
}

void tavrik::stick_config_bit(unsigned leaf, uint64_t offset, unsigned bit, bool value) {
    ioc_bank& h = leaves_.at(leaf).header;
    const std::optional<size_t> i = h.find(offset);
    // Bits are numbered in the register's natural value and not in the byte-swapped value that a
    // processor sees. A leaf other than 0 or 1 makes the at above throw std::out_of_range.
    if (!i || h.def(*i).offset != offset || bit >= 8 * h.def(*i).width) {
        throw std::invalid_argument("no configuration register bit " + std::to_string(bit) +
                                    " at " + hex(offset));
    }
    stuck_bits& s = h.stuck(*i);
    const uint64_t mask = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= mask;
    (value ? s.zero : s.one) &= ~mask;
}

void tavrik::raise_interrupt(unsigned leaf, unsigned ino) {
    ioc_bank& bank = leaves_[leaf].regs;
    const dma_faults& f = leaves_[leaf].faults;
    const bool slot = ino < 0x30;
    const size_t s = *bank.find(slot ? state_slots : state_errors);
    const unsigned shift = slot ? 2 * ino : 32 + 2 * (ino - 0x30);
    // The mapping register is read with its stuck bits, so such a fault can redirect or mask an
    // interrupt. Number 0x14 uses 0x10a0 and number 0x34 uses 0x11a0.
    const uint64_t map = leaf_reg(leaf, slot ? 0x1000 + 8 * ino : 0x1180 + 8 * (ino - 0x30));
    // The state stays pending when the mapping is not valid, there is no owner, the interrupt is
    // lost by a fault, or the target does not take it. Nothing here tries again later.
    uint64_t state = 3;  // pending
    if ((map & map_valid) != 0 && owner_ != nullptr && !f.interrupt_lost) {
        // Bits 25:21 of the mapping become the upper five bits of the target and bits 30:26 the
        // lower five: mapping 0x84200000 is valid and names agent 0x21.
        uint16_t target = static_cast<uint16_t>(((map >> 21) & 0x1f) << 5 | ((map >> 26) & 0x1f));
        target = f.interrupt_wrong_target ? target ^ 1 : target;
        interrupt_words w{};
        // The first data word names the source as port and interrupt number: port 0x1c with number
        // 0x34 gives 0x734.
        w[0] = uint64_t{aid_ & agent_mask} << 6 | (f.interrupt_wrong_number ? ino ^ 1 : ino);
        if (owner_->dispatch_interrupt(target, w)) {
            state = 1;  // received: idle again once its clear register is written 0
        }
    }
    // Replaces both state bits together, so the previous state of this interrupt does not linger
    // and its neighbours are untouched.
    bank.set(s, (bank.value(s) & ~(uint64_t{3} << shift)) | state << shift);
}

// Parity injection: the interconnect group signals through leaf A's bus-error interrupt, a
// leaf's group through its own.
void tavrik::inject_parity(std::optional<unsigned> leaf, uint64_t bits) {
    ioc_bank& bank = leaf ? leaves_[*leaf].regs : regs_;
    const std::optional<size_t> ctl = bank.find(leaf ? pbm_parity_control : parity_control);
    const std::optional<size_t> sts = bank.find(leaf ? pbm_parity_status : parity_status);
    // A variant without these registers ignores the injection.
    if (!ctl || !sts) {
        return;
    }
    // Just the bits that are also set in the control register count; when none is left, neither
    // status nor interrupt changes.
    const uint64_t armed = bits & bank.value(*ctl) & (leaf ? 0x7fff : 0xffffff);
    if (armed == 0) {
        return;
    }
    bank.set(*sts, bank.value(*sts) | armed);
    raise_interrupt(leaf.value_or(0), bus_error_ino);
}

void tavrik::hold_interrupt(unsigned leaf, unsigned ino) {
    // Checked against the variant's own list first, so the shifts below see interrupt numbers that
    // exist.
    const std::vector<uint8_t> inos = leaf_interrupts(variant_);
    if (std::find(inos.begin(), inos.end(), ino) == inos.end()) {
        throw std::invalid_argument("the leaf has no interrupt " + hex(ino));
    }
    leaf_state& l = leaves_.at(leaf);
    if (ino < 0x30) {
        // Sets the low bit of the two-bit state, so an idle interrupt reads as 1 and a pending one
        // still as 3. The mask lies outside the bank, where neither the clear register nor a bus
        // reset touches it.
        l.held_slots |= uint64_t{1} << (2 * ino);
    } else {
        l.held_errors |= uint64_t{1} << (32 + 2 * (ino - 0x30));
    }
}

// Replaces bits 63:27 of the identity register and keeps the rest, writing the stored value
// directly because a normal store would be held to the write mask.
void tavrik::show_identity(uint64_t id) {
    const size_t i = *regs_.find(device_id);
    constexpr uint64_t id_bits = 0xfffffffff8000000;
    regs_.set(i, (regs_.value(i) & ~id_bits) | (id & id_bits));
}

// Changes what software reads and not how the model behaves: revision_ stays, and with it the
// choice of loopback register.
void tavrik::show_revision(unsigned revision) {
    const size_t i = *regs_.find(device_id);
    regs_.set(i, (regs_.value(i) & ~ioc_id::revision_bits) | (revision & ioc_id::revision_bits));
}

// Alters the agent field in one of the two registers that show it, so they can be made to
// disagree. The real agent id is unchanged, and the register base and interrupt words still follow
// it.
void tavrik::show_agent(bool in_csr, unsigned agent) {
    const size_t i = *regs_.find(in_csr ? csr : device_id);
    const unsigned shift = in_csr ? ioc_id::csr_agent_shift : ioc_id::agent_shift;
    regs_.set(i, (regs_.value(i) & ~(uint64_t{agent_mask} << shift)) | uint64_t{agent & agent_mask}
                                                                           << shift);
}

}  // namespace sim
