#include "platform/sim/link/nuvaro.h"

#include <stdexcept>
#include <string>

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

std::vector<nuvaro_config> nuvaros_of(const board_config& cfg) {
    std::vector<nuvaro_config> out;
    std::vector<std::pair<uint16_t, std::string>> taken;
    for (const processor_config& p : cfg.processors) {
        taken.emplace_back(p.aid, "processor " + std::to_string(p.index) + "'s");
    }
    if (const std::optional<io_sram_config> io = io_sram_of(cfg)) {
        taken.emplace_back(io->controller_aid, "the I/O SRAM's controller's");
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
                kv.first != "sram" && kv.first != "reset" && kv.first != "mode") {
                throw std::invalid_argument(
                    "nuvaro: unknown setting '" + kv.first +
                    "' (expected \"controller\", \"aid\", \"revision\", \"sram\", \"reset\" or "
                    "\"mode\")");
            }
        }
        nuvaro_config n;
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

nuvaro::nuvaro(const nuvaro_config& cfg, system_clock& clock)
    : cfg_(cfg), clock_(clock), base_(space + static_cast<uint64_t>(cfg.aid & aid_mask) * window) {
    const auto regs = nuvaro_registers();
    values_.resize(regs.size());
    for (size_t r = 0; r < regs.size(); ++r) {
        const nuvaro_register& d = regs[r];
        values_[r].resize(d.elements);
        for (uint32_t e = 0; e < d.elements; ++e) {
            const uint32_t off = d.offset + e * static_cast<uint32_t>(nuvaro_element_stride);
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
            default:
                break;
        }
    }
    for (const nuvaro_error_block& b : nuvaro_error_blocks()) {
        block_esr_.push_back(index_of(b.esr));
        block_mask_.push_back(index_of(b.mask));
    }
    reset(nuvaro_reset::power_on);
    if (cfg_.reset != nuvaro_reset::power_on) {
        reset(cfg_.reset);
    }
    if (cfg_.cluster_mode) {
        stored(config_reg_, 0) |= uint64_t{1} << cluster_mode_bit;
    }
}

void nuvaro::map(bus& b) { b.map(base_, window, *this); }

size_t nuvaro::index_of(const std::string& name) const {
    const auto regs = nuvaro_registers();
    for (size_t r = 0; r < regs.size(); ++r) {
        if (name == regs[r].name) {
            return r;
        }
    }
    throw std::invalid_argument("no NUVARO register '" + name + "'");
}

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
}

uint64_t nuvaro::peek(size_t reg, uint32_t element) const {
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
        case nuvaro_role::config:
            v = (v & ~straps) | (uint64_t{cfg_.controller} << strap_shift & straps);
            break;
        default:
            break;
    }
    const auto it = stuck_.find({reg, element});
    if (it != stuck_.end()) {
        v = (v & ~it->second.zero) | it->second.one;
    }
    return v;
}

void nuvaro::poke(size_t reg, uint32_t element, uint64_t value) {
    values_.at(reg).at(element) = value;
}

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
        v |= first == 0 ? bit : (bit << nuvaro_later_error_shift) | nuvaro_more_errors_bit;
    }
}

const nuvaro::slot* nuvaro::find(uint64_t offset) const {
    const auto it = slots_.find(static_cast<uint32_t>(offset));
    return it == slots_.end() ? nullptr : &it->second;
}

uint64_t nuvaro::load(const slot& s) { return peek(s.reg, s.element); }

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
            v &= ~(value & d.writable);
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
    reset_values_[{reg, element}] = value;
    values_[reg][element] = value;
}

void nuvaro::set_sram_pins(unsigned pins) { cfg_.sram_pins = pins & sram_pins; }

void nuvaro::add_error_condition(size_t reg, unsigned bit) {
    const auto blocks = nuvaro_error_blocks();
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (block_esr_[b] == reg) {
            if (bit > 63 || ((blocks[b].errors >> bit) & 1) == 0) {
                throw std::invalid_argument(std::string(blocks[b].esr) + " has no error bit " +
                                            std::to_string(bit) +
                                            " (its errors: " + hex(blocks[b].errors) + ")");
            }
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
    stuck& s = stuck_[{reg, element}];
    const uint64_t m = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= m;
    (value ? s.zero : s.one) &= ~m;
}

}  // namespace sim
