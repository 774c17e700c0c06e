/*
 * Models one PCI I/O controller as a bus device and reads the controllers out of a board
 * configuration. tavriks_of() turns the board's chips into checked pairs of controller number and
 * agent id, and the agent id alone fixes a controller's base address and the agent fields in its
 * registers. Bus accesses arrive with full addresses, have the base taken off and end in the
 * register file. Stuck bits are kept apart from the stored values and laid over them on reads, so
 * writes need not know about them.
 */
#include "platform/sim/tavrik.h"

#include <stdexcept>
#include <string>

#include "platform/sim/faults.h"
#include "platform/sim/hex.h"
#include "platform/sim/io_sram.h"

namespace sim {

namespace {

constexpr uint64_t match_bits = tavrik::match_bits;
constexpr uint64_t mask_bits = tavrik::mask_bits;
constexpr uint64_t csr_bits = tavrik::csr_bits;
constexpr unsigned agent_shift_id = 17;
constexpr unsigned agent_shift_csr = 20;
constexpr uint64_t agent_mask = 0x1f;

// Only the low five bits of the agent id go into the registers. Agent 0x1c gives a device id of
// 0xfc00000000380000 and a reset csr of 0x1c00000.
std::vector<reg_def> register_table(uint16_t aid) {
    const uint64_t agent = aid & agent_mask;
    return {
        {"device_id", tavrik::device_id, 8, tavrik::tavrik_id | agent << agent_shift_id, 0},
        {"csr", tavrik::csr, 8, agent << agent_shift_csr, csr_bits},
        {"pcia_mem_admatch", 0x400040, 8, 0, match_bits},
        {"pcia_mem_admask", 0x400048, 8, 0, mask_bits},
        {"pcia_cfgio_admatch", 0x400050, 8, 0, match_bits},
        {"pcia_cfgio_admask", 0x400058, 8, 0, mask_bits},
        {"pcib_mem_admatch", 0x400060, 8, 0, match_bits},
        {"pcib_mem_admask", 0x400068, 8, 0, mask_bits},
        {"pcib_cfgio_admatch", 0x400070, 8, 0, match_bits},
        {"pcib_cfgio_admask", 0x400078, 8, 0, mask_bits},
    };
}

constexpr unsigned default_port = 0x1c;

// An absent key gives the fallback without a check against max. A parse error is thrown again with
// the key in front, so that the message tells which setting was bad.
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

std::vector<tavrik_config> tavriks_of(const board_config& cfg) {
    std::vector<tavrik_config> out;
    const std::optional<io_sram_config> io = io_sram_of(cfg);
    for (const chip_config& c : cfg.chips) {
        if (c.type != "tavrik") {
            continue;
        }
        // Runs before the check for a missing "ioc", so a misspelt key is reported by its name.
        for (const auto& kv : c.settings) {
            if (kv.first != "ioc" && kv.first != "port") {
                throw std::invalid_argument("tavrik: unknown setting '" + kv.first +
                                            "' (expected \"ioc\" or \"port\")");
            }
        }
        if (c.settings.count("ioc") == 0) {
            throw std::invalid_argument("tavrik: every controller needs its \"ioc\" (0 or 1)");
        }
        tavrik_config t;
        t.ioc = setting(c, "ioc", 1, 0);
        // The default follows the controller number, so controllers 0 and 1 get ports 0x1c and
        // 0x1d and don't collide when neither names a port.
        const unsigned port = setting(c, "port", agent_mask, default_port + t.ioc);
        // Node 1 with port 0x1d gives agent id 0x3d.
        t.aid = static_cast<uint16_t>(cfg.node << 5 | port);
        const std::string who = "tavrik " + std::to_string(t.ioc) + ": ";
        // Comparing with the earlier controllers is enough, since each pair meets when its later
        // member arrives.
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

// Bits 9:5 of the agent id go to address bits 32:28 and bits 4:0 to bits 27:23, so 0x3d has its
// base at 0x4001e800000. Each agent gets 8 MB, which holds the highest register offset used here.
// table_ has to stay declared before regs_, which is built from it.
tavrik::tavrik(uint16_t aid)
    : base_(config_space | uint64_t{(aid >> 5) & 0x1fu} << 28 | uint64_t{aid & 0x1fu} << 23),
      table_(register_table(aid)),
      regs_(table_) {}

void tavrik::map(bus& b) {
    b.map(base_ + device_id, 8, *this);
    b.map(base_ + pcia_mem_match, windows_end - pcia_mem_match, *this);
    b.map(base_ + csr, 8, *this);
}

uint64_t tavrik::read(uint64_t addr, unsigned size, int) {
    const uint64_t off = addr - base_;
    const uint64_t reg = off & ~uint64_t{7};
    // Faults are keyed by the offset of the whole register, so a narrow read must round down to
    // find them.
    const auto it = stuck_.find(reg);
    if (it == stuck_.end()) {
        return regs_.read(off, size);
    }
    // The stuck bits hold in every part of the register read, big-endian.
    const uint64_t v = it->second.apply(regs_.read(reg, 8));
    // Offset 0 holds the most significant byte: a 4-byte read at register offset 0 shifts by 32
    // and gets the high word, one at offset 4 shifts by 0. Size 8 is split off because a shift by
    // 64 is undefined.
    return size == 8 ? v : (v >> 8 * (8 - size - (off - reg))) & ((uint64_t{1} << 8 * size) - 1);
}

void tavrik::write(uint64_t addr, unsigned size, uint64_t value, int) {
    regs_.write(addr - base_, size, value);
}

// Takes a register offset, not a bus address. A bit stuck earlier still shows its stuck value when
// the register is read.
void tavrik::program(uint64_t offset, uint64_t value) { regs_.write(offset, 8, value); }

void tavrik::stick_bit(uint64_t offset, unsigned bit, bool value) {
    // Accepts the eight window registers at 0x400040 to 0x400078; the device id is refused. The
    // test of the bit number has to come before the shift that builds the mask.
    const bool window = offset >= pcia_mem_match && offset < windows_end && offset % 8 == 0;
    if (bit > 63 || (!window && offset != csr)) {
        throw std::invalid_argument("no TAVRIK register bit " + std::to_string(bit) + " at " +
                                    hex(offset));
    }
    stuck_bits& s = stuck_[offset];
    // Setting the bit in one mask and clearing it in the other keeps the two disjoint, so the last
    // call for a bit wins.
    const uint64_t mask = uint64_t{1} << bit;
    (value ? s.one : s.zero) |= mask;
    (value ? s.zero : s.one) &= ~mask;
}

}  // namespace sim
