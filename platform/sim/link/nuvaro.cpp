/*
 * Reads the link controllers from a board configuration and models their registers, SRAM, links
 * and loopback path. A register access finds its slot by offset and goes through load() or
 * store(); values_ holds the raw contents, and peek() lays live sources and stuck bits over them.
 * A cluster-slice access consults the same registers: the slice map selects SRAM or loopback, and
 * a loopback address is translated through entries in that SRAM and sent out on the bus again.
 * map() has to run before a loopback access, since it sets bus_.
 */
#include "platform/sim/link/nuvaro.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/io_sram.h"
#include "platform/sim/pci/tavrik.h"

namespace sim {

namespace {

constexpr uint64_t sram_pins = 0x3;
constexpr unsigned strap_shift = 39;
constexpr uint64_t straps = uint64_t{7} << strap_shift;
constexpr unsigned cluster_mode_bit = 27;
constexpr uint16_t aid_mask = 0x3ff;
constexpr uint16_t second_core_aid = 0x200;
constexpr uint32_t sram_chunk = 0x10000;  // SRAM words per allocation
constexpr unsigned block_words = 8;
constexpr uint64_t all_ones = ~uint64_t{0};

// All-ones value of the access size, 0xffff for two bytes. Eight bytes are handled apart because a
// shift by 64 is undefined.
uint64_t ones(unsigned size) { return size == 8 ? all_ones : (uint64_t{1} << 8 * size) - 1; }

struct revision_name {
    const char* name;
    uint32_t id;
};
constexpr revision_name revisions[] = {
    {"3.0", 0x14063049},
    {"3.1", 0x24063049},
    {"4.0", 0x14478049},
    {"4.1", 0x24478049},
};

std::string choice(const chip_config& c, const char* key, const char* fallback) {
    const auto it = c.settings.find(key);
    return it == c.settings.end() ? fallback : it->second;
}

// Reads a required number. A missing key and a value parse_unsigned rejects both end as
// std::invalid_argument starting with `who`, so the message tells which controller is meant.
uint64_t number(const chip_config& c, const std::string& who, const char* key, uint64_t max) {
    const auto it = c.settings.find(key);
    if (it == c.settings.end()) {
        throw std::invalid_argument(who + "every controller needs its \"" + key + "\"");
    }
    try {
        return parse_unsigned(it->second, max);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(who + key + ": " + e.what());
    }
}

}  // namespace

// Gathers the agent ids other agents occupy first, then parses the controllers one by one. A
// controller is compared with the earlier ones and with those ids after its settings have parsed,
// so a bad setting is reported before a clash. The first problem throws; no partial list is
// returned.
std::vector<nuvaro_config> nuvaros_of(const board_config& cfg) {
    std::vector<nuvaro_config> out;
    std::vector<std::pair<uint16_t, std::string>> taken;
    for (const processor_config& p : cfg.processors) {
        taken.emplace_back(p.aid, "processor " + std::to_string(p.index) + "'s");
    }
    if (const std::optional<io_sram_config> io = io_sram_of(cfg)) {
        taken.emplace_back(io->controller_aid, "the I/O SRAM's controller's");
        // The I/O SRAM's controller also answers in the second cores' node, so the id with bit 9
        // toggled is occupied as well.
        taken.emplace_back(io->controller_aid ^ second_core_aid, "the I/O SRAM's controller's");
    }
    for (const tavrik_config& t : tavriks_of(cfg)) {
        taken.emplace_back(t.aid, "PCI I/O controller " + std::to_string(t.ioc) + "'s");
    }
    for (const chip_config& c : cfg.chips) {
        if (c.type != "nuvaro") {
            continue;
        }
        for (const auto& kv : c.settings) {
            if (kv.first != "controller" && kv.first != "aid" && kv.first != "revision" &&
                kv.first != "sram" && kv.first != "reset" && kv.first != "mode" &&
                kv.first != "links") {
                throw std::invalid_argument(
                    "nuvaro: unknown setting '" + kv.first +
                    "' (expected \"controller\", \"aid\", \"revision\", \"sram\", \"reset\", "
                    "\"mode\" or \"links\")");
            }
        }
        nuvaro_config n;
        // The controller number is parsed before the other values because `who` quotes it in their
        // error messages.
        n.controller =
            static_cast<unsigned>(number(c, "nuvaro: ", "controller", nuvaro_controllers - 1));
        const std::string who = "nuvaro " + std::to_string(n.controller) + ": ";
        n.aid = static_cast<uint16_t>(number(c, who, "aid", aid_mask));

        const std::string rev = choice(c, "revision", "4.1");
        bool known = false;
        for (const revision_name& r : revisions) {
            if (rev == r.name) {
                n.id = r.id;
                known = true;
            }
        }
        if (!known) {
            throw std::invalid_argument(who + "revision: expected 3.0, 3.1, 4.0 or 4.1, got '" +
                                        rev + "'");
        }
        const std::string sram = choice(c, "sram", "large");
        if (sram != "small" && sram != "large") {
            throw std::invalid_argument(who + "sram: expected small or large, got '" + sram + "'");
        }
        n.sram_pins = sram == "large" ? 1 : 0;
        const std::string reset = choice(c, "reset", "power-on");
        if (reset == "power-on") {
            n.reset = nuvaro_reset::power_on;
        } else if (reset == "node") {
            n.reset = nuvaro_reset::node;
        } else if (reset == "agent") {
            n.reset = nuvaro_reset::agent;
        } else {
            throw std::invalid_argument(who + "reset: expected power-on, node or agent, got '" +
                                        reset + "'");
        }
        const std::string mode = choice(c, "mode", "ssm");
        if (mode != "ssm" && mode != "cluster") {
            throw std::invalid_argument(who + "mode: expected ssm or cluster, got '" + mode + "'");
        }
        n.cluster_mode = mode == "cluster";
        const std::string links = choice(c, "links", "loopback,loopback,loopback");
        // Cuts the list at its commas. For the last entry find() gives npos, and the huge count
        // npos - start makes substr() take the rest of the string.
        size_t start = 0;
        for (unsigned l = 0; l < nuvaro_links; ++l) {
            const size_t comma = links.find(',', start);
            const std::string fit = links.substr(start, comma - start);
            if (fit == "loopback") {
                n.links[l] = nuvaro_link_fit::loopback;
            } else if (fit == "open") {
                n.links[l] = nuvaro_link_fit::open;
            } else if (fit == "absent") {
                n.links[l] = nuvaro_link_fit::absent;
            } else {
                throw std::invalid_argument(who +
                                            "links: expected three of loopback, open or "
                                            "absent separated by commas, got '" +
                                            links + "'");
            }
            // A comma has to be missing exactly at the third entry. "loopback,open" fails at the
            // second entry, where no comma follows, and a list of four fails at the third, where
            // one still does.
            if ((comma == std::string::npos) != (l + 1 == nuvaro_links)) {
                throw std::invalid_argument(who +
                                            "links: expected three of loopback, open or "
                                            "absent separated by commas, got '" +
                                            links + "'");
            }
            start = comma + 1;
        }

        for (const nuvaro_config& o : out) {
            if (o.controller == n.controller) {
                throw std::invalid_argument(who + "a board names each controller once");
            }
            if (o.aid == n.aid) {
                throw std::invalid_argument(who + "agent id " + hex(n.aid) + " is controller " +
                                            std::to_string(o.controller) + "'s");
            }
        }
        for (const auto& [aid, owner] : taken) {
            if (aid == n.aid) {
                throw std::invalid_argument(who + "agent id " + hex(n.aid) + " is " + owner);
            }
        }
        out.push_back(n);
    }
    return out;
}

// Builds the offset index and the value arrays from the register table, looks up the registers the
// model itself needs, and resets last, because reset() uses those indices and arrays.
nuvaro::nuvaro(const nuvaro_config& cfg, system_clock& clock)
    : cfg_(cfg), clock_(clock), base_(space + static_cast<uint64_t>(cfg.aid & aid_mask) * window) {
    const auto regs = nuvaro_registers();
    values_.resize(regs.size());
    for (size_t r = 0; r < regs.size(); ++r) {
        const nuvaro_register& d = regs[r];
        values_[r].resize(d.elements);
        for (uint32_t e = 0; e < d.elements; ++e) {
            const uint32_t off = d.offset + e * static_cast<uint32_t>(nuvaro_element_stride);
            // Two table entries at one offset would make one register unreachable, so an overlap
            // is treated as a programming error and stops construction.
            if (!slots_.emplace(off, slot{static_cast<uint32_t>(r), e}).second) {
                throw std::logic_error(std::string("nuvaro: ") + d.name + " overlaps a register");
            }
        }
        switch (d.role) {
            case nuvaro_role::summary:
                summary_reg_ = r;
                break;
            case nuvaro_role::reset_status:
                reset_status_reg_ = r;
                break;
            case nuvaro_role::sram_config:
                sram_config_reg_ = r;
                break;
            case nuvaro_role::config:
                config_reg_ = r;
                break;
            case nuvaro_role::link_control:
                link_control_reg_ = r;
                break;
            case nuvaro_role::link_status:
                link_status_reg_ = r;
                break;
            default:
                break;
        }
    }
    nc2nid_reg_ = index_of("NUVARO_NC2NID_ARRAY");
    lpbk_ctr_reg_ = index_of("NUVARO_LPBK_CTR");
    lpbk_ctl_reg_ = index_of("NUVARO_LPBK_CTR_CTL");
    misc_ctr_reg_ = index_of("NUVARO_MISC_CTR");
    misc_ctl_reg_ = index_of("NUVARO_MISC_CTR_CTL");
    cluster_ctl_reg_ = index_of("NUVARO_CLUSTER_CTR_CTL");
    ca_esr_reg_ = index_of("NUVARO_CA_ESR_0");
    // The chunk count is rounded up and covers the large SRAM whatever the pins say, so
    // set_sram_pins() can change the size later without resizing. A chunk stays unallocated until
    // its first store.
    sram_.resize((nuvaro_sram_words_large + sram_chunk - 1) / sram_chunk);
    for (const nuvaro_error_block& b : nuvaro_error_blocks()) {
        // block_esr_ and block_mask_ run parallel to nuvaro_error_blocks(): the same index names
        // the same block in all three, which the logging and summary code depends on.
        block_esr_.push_back(index_of(b.esr));
        block_mask_.push_back(index_of(b.mask));
    }
    // The power-on pass comes first even for a warm start: a node or agent reset skips registers
    // marked keeps_on_warm, which would otherwise hold zero instead of their power-on values.
    reset(nuvaro_reset::power_on);
    if (cfg_.reset != nuvaro_reset::power_on) {
        reset(cfg_.reset);
    }
}

void nuvaro::map(bus& b) {
    b.map(base_, window, *this);
    bus_ = &b;
}

size_t nuvaro::index_of(const std::string& name) const {
    const auto regs = nuvaro_registers();
    for (size_t r = 0; r < regs.size(); ++r) {
        if (name == regs[r].name) {
            return r;
        }
    }
    throw std::invalid_argument("no NUVARO register '" + name + "'");
}

// A value given by set_reset_value() wins over the configured chip id, which in turn wins over the
// table's power-on value.
uint64_t nuvaro::power_on_value(size_t reg, uint32_t element) const {
    const auto it = reset_values_.find({reg, element});
    if (it != reset_values_.end()) {
        return it->second;
    }
    const nuvaro_register& d = nuvaro_registers()[reg];
    if (d.role == nuvaro_role::ident) {
        return cfg_.id;
    }
    return d.power_on;
}

// Reloads the register table first and then writes the reset status and the straps over it, so the
// order matters. Either of these is left alone when set_reset_value() fixed that register, since
// the fixed value is meant to be seen unchanged.
void nuvaro::reset(nuvaro_reset kind) {
    const auto regs = nuvaro_registers();
    for (size_t r = 0; r < regs.size(); ++r) {
        if (kind != nuvaro_reset::power_on && regs[r].keeps_on_warm) {
            continue;
        }
        for (uint32_t e = 0; e < regs[r].elements; ++e) {
            values_[r][e] = power_on_value(r, e);
        }
    }
    if (reset_values_.count({reset_status_reg_, 0}) == 0) {
        values_[reset_status_reg_][0] = nuvaro_reset_status_of(kind);
    }
    // The position straps load bits 41:39 at every reset; set-up software may overwrite them.
    if (reset_values_.count({config_reg_, 0}) == 0) {
        uint64_t& config = values_[config_reg_][0];
        // The shift is done before the mask: controller 2 sets bit 40 and clears bits 41 and 39.
        config = (config & ~straps) | (uint64_t{cfg_.controller} << strap_shift & straps);
        if (cfg_.cluster_mode) {
            config |= uint64_t{1} << cluster_mode_bit;
        }
    }
    // The links keep their state through a node or agent reset, as their control does.
    if (kind == nuvaro_reset::power_on) {
        // Training progress is cleared, but trains_at and a stuck user status stay, so a
        // configured link behaviour outlives the reset while its seeks are counted from zero
        // again.
        for (link_state& l : links_) {
            l.state = nuvaro_link_off;
            l.reads = 0;
            l.seeks = 0;
        }
    }
}

// Gives the value of a register without side effects. The stored value is replaced or overlaid
// according to the register's role. The model's own decisions, such as the slice map, error masks
// and counter controls, read through here too, so a stuck bit steers them as well.
uint64_t nuvaro::peek(size_t reg, uint32_t element) const {
    // This check has to precede the table access below, which is not bounds-checked; the element
    // is checked by at().
    if (reg >= values_.size()) {
        throw std::out_of_range("no NUVARO register " + std::to_string(reg));
    }
    const nuvaro_register& d = nuvaro_registers()[reg];
    uint64_t v = values_.at(reg).at(element);
    switch (d.role) {
        case nuvaro_role::summary:
            v = summary();
            break;
        case nuvaro_role::stick:
            v = clock_.read();
            break;
        case nuvaro_role::sram_config:
            v = (v & ~sram_pins) | cfg_.sram_pins;
            break;
        case nuvaro_role::link_status: {
            const link_state& l = links_[element];
            // The user field echoes the link's own control field once the link is all-ready and is
            // zero before that; a stuck user value takes precedence in every state. The control is
            // taken from values_, so bits stuck in the control register do not show here.
            const uint64_t control = values_[link_control_reg_][element];
            uint64_t user = 0;
            if (l.user_stuck) {
                user = l.user_value;
            } else if (l.state == nuvaro_link_allready) {
                user = (control >> nuvaro_link_user_shift) & nuvaro_link_user_mask;
            }
            v |= l.state << nuvaro_link_state_shift | user << nuvaro_link_user_shift;
            if (cfg_.links[element] == nuvaro_link_fit::absent) {
                v |= nuvaro_link_absent;
            }
            break;
        }
        default:
            break;
    }
    // Stuck bits go on last so that they win over live values too.
    const auto it = stuck_.find({reg, element});
    if (it != stuck_.end()) {
        v = (v & ~it->second.zero) | it->second.one;
    }
    return v;
}

// Sets the stored value directly, past the write masks and the role rules of store(). peek() may
// still lay live or stuck bits over it.
void nuvaro::poke(size_t reg, uint32_t element, uint64_t value) {
    values_.at(reg).at(element) = value;
}

// Computed from the error status registers on demand, so a summary bit disappears as soon as its
// block's errors are cleared. A block counts as failing when it shows a first error, a later error
// or the more-errors bit.
uint64_t nuvaro::summary() const {
    uint64_t s = 0;
    const auto blocks = nuvaro_error_blocks();
    for (size_t b = 0; b < blocks.size(); ++b) {
        const uint64_t bits = blocks[b].errors | blocks[b].errors << nuvaro_later_error_shift |
                              nuvaro_more_errors_bit;
        if ((peek(block_esr_[b]) & bits) != 0) {
            s |= uint64_t{1} << blocks[b].summary_bit;
        }
    }
    return s;
}

// Applies the standing error conditions again before a register read or write. Software that
// clears an unmasked error therefore finds it logged again at its next access.
void nuvaro::log_errors() {
    const auto blocks = nuvaro_error_blocks();
    for (const error_condition& c : conditions_) {
        const nuvaro_error_block& b = blocks[c.block];
        if (((peek(block_mask_[c.block]) >> (b.mask_shift + c.bit)) & 1) != 0) {
            continue;
        }
        uint64_t& v = stored(block_esr_[c.block], 0);
        const uint64_t first = v & b.errors;
        const uint64_t bit = uint64_t{1} << c.bit;
        if ((first & bit) != 0) {
            continue;
        }
        // The first error goes into its own bit, and a different one after it into the later-error
        // copy with the more-errors bit. With conditions on bits 3 and 5 and an empty register,
        // bit 3 is set first, then bit 5 of the later-error field. Running this again changes
        // nothing.
        v |= first == 0 ? bit : (bit << nuvaro_later_error_shift) | nuvaro_more_errors_bit;
    }
}

const nuvaro::slot* nuvaro::find(uint64_t offset) const {
    const auto it = slots_.find(static_cast<uint32_t>(offset));
    return it == slots_.end() ? nullptr : &it->second;
}

// Reading a link status advances the link's training, a side effect peek() must not have; the
// other registers read the same either way.
uint64_t nuvaro::load(const slot& s) {
    if (s.reg == link_status_reg_) {
        return link_status(s.element);
    }
    return peek(s.reg, s.element);
}

// Applies a full 64-bit store by role. Status, identity and clock registers ignore it. Other
// registers take their writable bits and keep the rest, and a link control store then acts on the
// merged value.
void nuvaro::store(const slot& s, uint64_t value) {
    const nuvaro_register& d = nuvaro_registers()[s.reg];
    uint64_t& v = stored(s.reg, s.element);
    switch (d.role) {
        case nuvaro_role::status:
        case nuvaro_role::summary:
        case nuvaro_role::ident:
        case nuvaro_role::reset_status:
        case nuvaro_role::stick:
            break;
        case nuvaro_role::esr:
            // Writing one clears: with 0x5 held and bit 2 writable, a store of 0x4 leaves 0x1.
            v &= ~(value & d.writable);
            break;
        case nuvaro_role::link_status:
            break;
        case nuvaro_role::link_control:
            v = (v & ~d.writable) | (value & d.writable);
            link_request(s.element, v);
            break;
        default:
            v = (v & ~d.writable) | (value & d.writable);
            break;
    }
}

uint64_t nuvaro::read(uint64_t addr, unsigned size, int) {
    const uint64_t off = addr - base_;
    const uint64_t reg = off & ~uint64_t{7};
    log_errors();
    const slot* s = find(reg);
    const uint64_t v = s == nullptr ? 0 : load(*s);
    if (size == 8) {
        return v;
    }
    // Bytes are numbered from the most significant end. A 4-byte load at offset 0 of a register
    // shifts by 32 and gets the upper half, at offset 4 it shifts by 0 and gets the lower half. An
    // offset without a register reads zero.
    return (v >> 8 * (8 - size - (off - reg))) & ((uint64_t{1} << 8 * size) - 1);
}

void nuvaro::write(uint64_t addr, unsigned size, uint64_t value, int) {
    const uint64_t off = addr - base_;
    const uint64_t reg = off & ~uint64_t{7};
    log_errors();
    const slot* s = find(reg);
    if (s == nullptr) {
        return;
    }
    uint64_t whole = value;
    if (size != 8) {
        // A narrower store changes its bytes of the register; the others keep what they hold.
        const unsigned shift = 8 * (8 - size - static_cast<unsigned>(off - reg));
        const uint64_t bytes = ((uint64_t{1} << 8 * size) - 1) << shift;
        const nuvaro_register& d = nuvaro_registers()[s->reg];
        // In a write-one-to-clear register the bytes not stored must go in as zero; merging the
        // held value would clear errors the store did not name.
        const uint64_t keep = d.role == nuvaro_role::esr ? 0 : load(*s);
        whole = (keep & ~bytes) | ((value << shift) & bytes);
    }
    store(*s, whole);
}

void nuvaro::set_reset_value(size_t reg, uint32_t element, uint64_t value) {
    if (element >= values_.at(reg).size()) {
        throw std::invalid_argument(std::string(nuvaro_registers()[reg].name) + " has " +
                                    std::to_string(values_[reg].size()) + " element(s)");
    }
    // The value takes effect at once and again at later resets that reload the register. Its
    // presence in reset_values_ also keeps reset() from writing the reset status or the straps
    // over it.
    reset_values_[{reg, element}] = value;
    values_[reg][element] = value;
}

// The SRAM size follows at once, but the contents stay: words past the small size read zero while
// the small size is set and show their old values when the large one returns.
void nuvaro::set_sram_pins(unsigned pins) { cfg_.sram_pins = pins & sram_pins; }

void nuvaro::add_error_condition(size_t reg, unsigned bit) {
    const auto blocks = nuvaro_error_blocks();
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (block_esr_[b] == reg) {
            // The range check comes first because shifting by more than 63 is undefined.
            if (bit > 63 || ((blocks[b].errors >> bit) & 1) == 0) {
                throw std::invalid_argument(std::string(blocks[b].esr) + " has no error bit " +
                                            std::to_string(bit) +
                                            " (its errors: " + hex(blocks[b].errors) + ")");
            }
            // Stored by block index; the error appears in the status register at the next register
            // access, when log_errors() runs.
            conditions_.push_back({b, bit});
            return;
        }
    }
    throw std::invalid_argument(std::string(nuvaro_registers()[reg].name) +
                                " is not an error status register");
}

void nuvaro::stick_bit(size_t reg, uint32_t element, unsigned bit, bool value) {
    if (element >= values_.at(reg).size()) {
        throw std::invalid_argument(std::string(nuvaro_registers()[reg].name) + " has " +
                                    std::to_string(values_[reg].size()) + " element(s)");
    }
    if (bit > 63) {
        throw std::invalid_argument("no bit " + std::to_string(bit) + " in a 64-bit register");
    }
    // The last call for a bit wins: sticking it at one removes an earlier stick at zero, and the
    // reverse, so the two masks never share a bit.
    stuck& s = stuck_[{reg, element}];
    const uint64_t m = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= m;
    (value ? s.zero : s.one) &= ~m;
}

// ---- Links.

void nuvaro::link_request(uint32_t link, uint64_t control) {
    link_state& l = links_[link];
    const uint64_t request = control & nuvaro_link_request_mask;
    if (request == nuvaro_link_off) {
        l.state = nuvaro_link_off;
    } else if (request == nuvaro_link_seek) {
        // A seek restarts training from zero reads and counts towards trains_at. A link that is
        // absent goes to off instead of seeking.
        ++l.seeks;
        l.reads = 0;
        l.state =
            cfg_.links[link] == nuvaro_link_fit::absent ? nuvaro_link_off : nuvaro_link_seeking;
    }
    // INUSE keeps the end state the link reached.
}

// Training progresses by status reads, not by time. It needs a loopback fit, a nonzero trains_at
// and at least that many seeks: with trains_at 2 the first seek stays seeking however often it is
// polled. After half of nuvaro_link_training_reads the link is found, after all of them all-ready,
// and it stays there until a new seek or off request.
uint64_t nuvaro::link_status(uint32_t link) {
    link_state& l = links_[link];
    const bool trains =
        cfg_.links[link] == nuvaro_link_fit::loopback && l.trains_at != 0 && l.seeks >= l.trains_at;
    if (trains && (l.state == nuvaro_link_seeking || l.state == nuvaro_link_found)) {
        ++l.reads;
        l.state = l.reads >= nuvaro_link_training_reads       ? nuvaro_link_allready
                  : l.reads >= nuvaro_link_training_reads / 2 ? nuvaro_link_found
                                                              : nuvaro_link_seeking;
    }
    return peek(link_status_reg_, link);
}

// Changes the fit but not the state the link has reached; an absent fit forces the state to off at
// the next seek.
void nuvaro::set_link_fit(unsigned link, nuvaro_link_fit fit) { cfg_.links.at(link) = fit; }

// Zero means the link does not train at all.
void nuvaro::train_link_after(unsigned link, unsigned seeks) { links_.at(link).trains_at = seeks; }

void nuvaro::stick_link_user_status(unsigned link, uint16_t value) {
    links_.at(link).user_stuck = true;
    links_.at(link).user_value = value;
}

// ---- The cluster slices.

uint64_t nuvaro::slice_offset(uint64_t addr) const {
    return (addr - nuvaro_cluster_space) & ((uint64_t{1} << nuvaro_slice_shift) - 1);
}

// Tells whether this controller claims the address. Below the cluster space the subtraction wraps
// around, so both bounds are tested before the slice number indexes the map, where peek() would
// throw.
bool nuvaro::answers(uint64_t addr) const {
    const uint64_t slice = (addr - nuvaro_cluster_space) >> nuvaro_slice_shift;
    if (addr < nuvaro_cluster_space || slice >= nuvaro_slices) {
        return false;
    }
    const uint64_t entry = peek(nc2nid_reg_, static_cast<uint32_t>(slice));
    if (entry == nuvaro_slice_sram) {
        const uint64_t off = slice_offset(addr);
        // The SRAM slice is split into halves by one address bit, which must equal bit 0 of the
        // agent id, so controllers with an even and an odd id can both show their SRAM in it.
        return off >= nuvaro_sram_offset &&
               ((off >> nuvaro_sram_half_shift) & 1) == (cfg_.aid & 1u);
    }
    return (entry & nuvaro_slice_kind_mask) == nuvaro_slice_loopback &&
           (entry & nuvaro_slice_node_mask) == node();
}

uint32_t nuvaro::sram_words() const {
    return cfg_.sram_pins == 0 ? nuvaro_sram_words_small : nuvaro_sram_words_large;
}

// Returns the backing word, allocating its chunk on first use: word 0x10001 is entry 1 of chunk 1.
// The caller checks the word against sram_words().
uint64_t& nuvaro::sram_word(uint32_t word) {
    std::unique_ptr<uint64_t[]>& chunk = sram_[word / sram_chunk];
    if (!chunk) {
        chunk = std::make_unique<uint64_t[]>(sram_chunk);  // zeroed
    }
    return chunk[word % sram_chunk];
}

// Reads a word as the hardware would show it, without allocating. Words past the fitted size are
// zero, and stuck bits are applied here rather than at the store, so the backing word keeps what
// was written.
uint64_t nuvaro::sram_peek(uint32_t word) const {
    if (word >= sram_words()) {
        return 0;
    }
    const std::unique_ptr<uint64_t[]>& chunk = sram_[word / sram_chunk];
    uint64_t v = chunk ? chunk[word % sram_chunk] : 0;
    const auto it = sram_stuck_.find(word);
    if (it != sram_stuck_.end()) {
        v = (v & ~it->second.zero) | it->second.one;
    }
    return v & nuvaro_sram_bits;
}

// Logs a single event under the same mask and first-or-later rules as log_errors(). Unlike a
// standing condition it is not repeated: once cleared, it returns at the next such event. A
// register that is not an error status register is ignored.
void nuvaro::log_error(size_t reg, unsigned bit) {
    for (size_t b = 0; b < block_esr_.size(); ++b) {
        if (block_esr_[b] != reg) {
            continue;
        }
        const nuvaro_error_block& d = nuvaro_error_blocks()[b];
        if (((peek(block_mask_[b]) >> (d.mask_shift + bit)) & 1) != 0) {
            return;
        }
        uint64_t& v = stored(reg, 0);
        const uint64_t first = v & d.errors;
        const uint64_t m = uint64_t{1} << bit;
        if ((first & m) == 0) {
            v |= first == 0 ? m : (m << nuvaro_later_error_shift) | nuvaro_more_errors_bit;
        }
        return;
    }
}

// Turns a slice offset into a local address using a pair of SRAM words: pair 3 is words 6 and 7,
// the first holding the valid bits and the second the frame. Pages beyond nuvaro_cmmu_pairs wrap
// round to the first pairs. A miss logs an error and leaves `local` unchanged.
bool nuvaro::translate(uint64_t off, uint64_t& local) {
    for (const auto& [a, b] : shorts_) {
        // Lines wired together both carry the AND of their levels: an offset with one of the two
        // bits set loses it, one with both keeps them.
        const uint64_t both = ((off >> a) & (off >> b)) & 1;
        off = (off & ~(uint64_t{1} << a | uint64_t{1} << b)) | both << a | both << b;
    }
    const uint64_t pair = (off >> nuvaro_cmmu_page_shift) % nuvaro_cmmu_pairs;
    const uint64_t word0 = sram_peek(static_cast<uint32_t>(2 * pair));
    const uint64_t word1 = sram_peek(static_cast<uint32_t>(2 * pair + 1));
    if ((word0 & nuvaro_cmmu_valid) != nuvaro_cmmu_valid) {
        log_error(ca_esr_reg_, nuvaro_cmmu_miss_bit);
        return false;
    }
    local = ((word1 & nuvaro_cmmu_frame) << nuvaro_cmmu_page_shift) + (off & nuvaro_cmmu_window);
    return true;
}

// Steps the performance counters for one loopback access. Callers run it before translating, so an
// access that misses is counted too.
void nuvaro::count(bool block, bool store) {
    const uint64_t cluster = peek(cluster_ctl_reg_);
    const uint64_t ctl = peek(lpbk_ctl_reg_);
    // A control field counts when it is enabled, selects the given event and names this
    // controller's node. The data counter's field starts at bit 0, the address counter's at bit
    // 16.
    const auto counts = [&](unsigned field, uint64_t event) {
        const uint64_t f = (ctl >> field) & ((uint64_t{1} << nuvaro_ctr_field_bits) - 1);
        return (f & nuvaro_ctr_enable) != 0 && (f & nuvaro_ctr_event_mask) == event &&
               ((f >> nuvaro_ctr_node_shift) & nuvaro_slice_node_mask) == node();
    };
    uint64_t& lpbk = stored(lpbk_ctr_reg_, 0);
    if ((cluster & nuvaro_cluster_ctr_lpbk) != 0) {
        // Two 32-bit counters share the register and wrap separately: a block at data count
        // 0xffffffff leaves 1 and does not carry into the address half. A block load adds 2 to
        // data and 1 to address, a block store 2 to both, a single access 1 to both.
        uint64_t data = lpbk & 0xffffffff;
        uint64_t addr = lpbk >> 32;
        if (counts(0, nuvaro_event_lpbk_data) &&
            !counter_stopped_[static_cast<size_t>(nuvaro_counter::data)]) {
            data = (data + (block ? 2 : 1)) & 0xffffffff;
        }
        if (counts(16, nuvaro_event_lpbk_addr) &&
            !counter_stopped_[static_cast<size_t>(nuvaro_counter::addr)]) {
            addr = (addr + (block && store ? 2 : 1)) & 0xffffffff;
        }
        lpbk = addr << 32 | data;
    }
    const uint64_t misc_ctl = peek(misc_ctl_reg_);
    if ((cluster & nuvaro_cluster_ctr_cmmu) != 0 && (misc_ctl & nuvaro_misc_enable) != 0 &&
        (misc_ctl & nuvaro_misc_event_mask) == nuvaro_event_cmmu_lookup &&
        !counter_stopped_[static_cast<size_t>(nuvaro_counter::cmmu)]) {
        uint64_t& misc = stored(misc_ctr_reg_, 0);
        // One lookup is counted per access, even for a block, and the upper half of the register
        // is preserved.
        misc = (misc & ~uint64_t{0xffffffff}) | ((misc + 1) & 0xffffffff);
    }
}

uint64_t nuvaro::loopback_word(unsigned word, uint64_t v) const {
    return (v & ~loopback_stuck_[word].zero) | loopback_stuck_[word].one;
}

// Expects an address answers() has accepted. The SRAM gives a word for an aligned 8-byte load
// within the fitted size and zero otherwise. A loopback load returns all ones when translation
// misses or the bus read fails.
uint64_t nuvaro::slice_read(uint64_t addr, unsigned size) {
    const uint64_t off = slice_offset(addr);
    const uint64_t entry = peek(
        nc2nid_reg_, static_cast<uint32_t>((addr - nuvaro_cluster_space) >> nuvaro_slice_shift));
    if (entry == nuvaro_slice_sram) {
        const uint64_t at = off & ((uint64_t{1} << nuvaro_sram_half_shift) - 1);
        if (size != 8 || at % nuvaro_sram_stride != 0 || at / nuvaro_sram_stride >= sram_words()) {
            return 0;
        }
        return sram_peek(static_cast<uint32_t>(at / nuvaro_sram_stride));
    }
    count(false, false);
    uint64_t local = 0;
    if (!translate(off, local)) {
        return ones(size);
    }
    const auto v = bus_->read(local, size, sc_initiator);
    if (!v) {
        return ones(size);
    }
    // The word's place in its 64-byte block selects the stuck data lines: an offset ending in 0x18
    // is word 3. Loads narrower than eight bytes pass without them.
    const unsigned word = static_cast<unsigned>((off % 64) / 8);
    return size == 8 ? loopback_word(word, *v) : *v;
}

void nuvaro::slice_write(uint64_t addr, unsigned size, uint64_t value) {
    const uint64_t off = slice_offset(addr);
    const uint64_t entry = peek(
        nc2nid_reg_, static_cast<uint32_t>((addr - nuvaro_cluster_space) >> nuvaro_slice_shift));
    if (entry == nuvaro_slice_sram) {
        const uint64_t at = off & ((uint64_t{1} << nuvaro_sram_half_shift) - 1);
        if (size == 8 && at % nuvaro_sram_stride == 0 && at / nuvaro_sram_stride < sram_words()) {
            sram_word(static_cast<uint32_t>(at / nuvaro_sram_stride)) = value & nuvaro_sram_bits;
        }
        return;
    }
    count(false, true);
    uint64_t local = 0;
    // On a miss the store is dropped; translate() has logged the error by then.
    if (translate(off, local)) {
        const unsigned word = static_cast<unsigned>((off % 64) / 8);
        bus_->write(local, size, size == 8 ? loopback_word(word, value) : value, sc_initiator);
    }
}

void nuvaro::slice_block(uint64_t addr, uint64_t* words, bool store) {
    const uint64_t entry = peek(
        nc2nid_reg_, static_cast<uint32_t>((addr - nuvaro_cluster_space) >> nuvaro_slice_shift));
    if (entry == nuvaro_slice_sram) {
        // The SRAM has no block access of its own, so the words go one at a time under the
        // single-access rules: those off the SRAM stride read zero or are dropped.
        for (unsigned i = 0; i < block_words; ++i) {
            if (store) {
                slice_write(addr + 8 * i, 8, words[i]);
            } else {
                words[i] = slice_read(addr + 8 * i, 8);
            }
        }
        return;
    }
    // Counting and translating once for the whole block makes it one counted access and at most
    // one logged miss.
    count(true, store);
    uint64_t local = 0;
    const bool hit = translate(slice_offset(addr), local);
    for (unsigned i = 0; i < block_words; ++i) {
        if (store) {
            if (hit) {
                bus_->write(local + 8 * i, 8, loopback_word(i, words[i]), sc_initiator);
            }
        } else {
            const auto v = hit ? bus_->read(local + 8 * i, 8, sc_initiator) : std::nullopt;
            words[i] = v ? loopback_word(i, *v) : all_ones;
        }
    }
}

void nuvaro::stick_sram_bit(uint32_t word, unsigned bit, bool value) {
    // The limit is the large size whatever the pins say, so a bit can be stuck in a word that
    // becomes visible when the large SRAM is selected.
    if (word >= nuvaro_sram_words_large) {
        throw std::invalid_argument("the SRAM has " + hex(nuvaro_sram_words_large) + " words");
    }
    if (bit > 63 || ((nuvaro_sram_bits >> bit) & 1) == 0) {
        throw std::invalid_argument("an SRAM word keeps bits " + hex(nuvaro_sram_bits) +
                                    ", not bit " + std::to_string(bit));
    }
    stuck& s = sram_stuck_[word];
    const uint64_t m = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= m;
    (value ? s.zero : s.one) &= ~m;
}

void nuvaro::stick_loopback_bit(unsigned bit, bool value) {
    if (bit >= 64 * block_words) {
        throw std::invalid_argument("a block has bits 0 ... 511, not " + std::to_string(bit));
    }
    // Bit 130 is bit 2 of word 2, counted from the word's least significant bit.
    stuck& s = loopback_stuck_[bit / 64];
    const uint64_t m = uint64_t{1} << (bit % 64);
    (value ? s.one : s.zero) |= m;
    (value ? s.zero : s.one) &= ~m;
}

void nuvaro::short_address_lines(unsigned a, unsigned b) {
    if (a == b || a >= nuvaro_slice_shift || b >= nuvaro_slice_shift) {
        throw std::invalid_argument("two different slice-offset lines 0 ... 33 are wired together");
    }
    // translate() applies the pairs in the order they were added, which matters when two pairs
    // share a line.
    shorts_.emplace_back(a, b);
}

// The counter no longer steps, and no reset starts it again.
void nuvaro::stop_counter(nuvaro_counter c) { counter_stopped_[static_cast<size_t>(c)] = true; }

}  // namespace sim
