/*
 * Turns the board's memory ranges into the bank registers of one controller and checks that those
 * ranges can be expressed there. The constructors pick ranges by chip or by agent and lay out the
 * table; after that the register file alone holds the state, shared by bus accesses and the
 * processor handlers. Building a table never reports an error: ranges past the fourth are left
 * out, and it is check_memory_banks that throws for them.
 */
#include "platform/sim/memory_controller.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "hw/hw.h"
#include "platform/sim/board.h"
#include "platform/sim/hex.h"

namespace sim {

namespace {

constexpr uint64_t valid = uint64_t{1} << 63;
constexpr unsigned match_shift = 20;
constexpr unsigned mask_shift = 41;
constexpr unsigned lower_mask_shift = 14;
constexpr uint64_t lower_all = 0xf;           // no interleave: address bits 9:6 do not matter
constexpr uint64_t max_base_units = 0x20000;  // 17 bits of match
constexpr uint64_t max_size_units = 0x400;    // the mask's low ten bits, up to 64 GB
constexpr uint64_t register_bytes = banks_per_controller * 8;

// The low bit of a processor's index is its chip, so processors 0 and 2 both count for chip 0.
bool has_chip(const board_config& cfg, unsigned chip) {
    for (const processor_config& p : cfg.processors) {
        if ((p.index & 1) == chip) {
            return true;
        }
    }
    return false;
}

// Writable registers, reset to the banks `mine` picks and then invalid.
template <typename Pick>
std::vector<reg_def> bank_table(const board_config& cfg, Pick mine) {
    std::vector<reg_def> t;
    const auto add = [&t](uint64_t reset) {
        // The address follows from the entries already present, giving 0x10, 0x18, 0x20 and 0x28
        // in turn.
        t.push_back(
            {"decoding", memory_controller::first_register + 8 * t.size(), 8, reset, ~uint64_t{0}});
    };
    for (const memory_range& m : cfg.memory) {
        if (mine(m) && t.size() < banks_per_controller) {
            add(decoding_register(m.base, m.size));
        }
    }
    // Every controller has all four registers; a reset value of 0 leaves bit 63 clear, so the
    // unused banks are invalid.
    while (t.size() < banks_per_controller) {
        add(0);
    }
    return t;
}

}  // namespace

uint64_t decoding_register(uint64_t base, uint64_t size) {
    // For 1 GB at 0x40000000, both size and base are 16 units: the mask field gets 15, the match
    // field 16, and the result is 0x80001e000103c000. The modulo keeps an oversized base from
    // spilling out of the 17-bit match into the mask.
    return valid | (size / bank_unit - 1) << mask_shift |
           (base / bank_unit % max_base_units) << match_shift | lower_all << lower_mask_shift;
}

// regs_ is built from table_, which therefore has to stay declared ahead of it in the class.
memory_controller::memory_controller(const board_config& cfg, unsigned chip)
    : table_(bank_table(cfg, [chip](const memory_range& m) { return m.controller == chip; })),
      regs_(table_) {}

// Only the type of the second argument tells this constructor from the chip one, so a caller must
// pass a real uint16_t to select by agent.
memory_controller::memory_controller(const board_config& cfg, uint16_t aid)
    : table_(bank_table(cfg, [aid](const memory_range& m) { return m.agent == aid; })),
      regs_(table_) {}

std::vector<uint16_t> remote_agents(const board_config& cfg) {
    std::vector<uint16_t> out;
    for (const memory_range& m : cfg.memory) {
        if (m.agent && std::find(out.begin(), out.end(), *m.agent) == out.end()) {
            out.push_back(*m.agent);
        }
    }
    return out;
}

void memory_controller::map(bus& b, uint16_t aid) {
    b.map(config_space_of(aid) + config_registers, register_bytes, *this);
}

// The configuration spaces are 8 MB apart, so the offset inside one names the register.
uint64_t memory_controller::read(uint64_t addr, unsigned size, int) {
    // The mask drops the agent's part of the address, so one controller can be mapped for several
    // agents. Offset 0x400018 becomes 0x18, the second register.
    return regs_.read((addr & 0x7fffff) - config_registers + first_register, size);
}

void memory_controller::write(uint64_t addr, unsigned size, uint64_t value, int) {
    regs_.write((addr & 0x7fffff) - config_registers + first_register, size, value);
}

void check_memory_banks(const board_config& cfg) {
    unsigned banks[2] = {0, 0};
    std::map<uint16_t, unsigned> remote;
    for (const memory_range& m : cfg.memory) {
        // A range with neither a chip nor an agent fills no decoding register, so the unit and
        // size rules below do not bind it.
        if (!m.controller && !m.agent) {
            continue;
        }
        const std::string what = "memory at " + hex(m.base) + ": ";
        if (m.controller && m.agent) {
            throw std::invalid_argument(what + "a bank has one controller, a chip or an agent");
        }
        // These limits keep each value inside its field: a base below 8 TB fits the 17 match bits,
        // and 0x400 units less one is 0x3ff, which just fills ten mask bits.
        if (m.base % bank_unit != 0 || m.size % bank_unit != 0 ||
            m.base / bank_unit >= max_base_units || m.size / bank_unit > max_size_units) {
            throw std::invalid_argument(what +
                                        "a bank needs a base and size in whole 64 MB "
                                        "units, at most 64 GB");
        }
        if (m.agent) {
            const uint16_t aid = *m.agent;
            if (aid > 0x3ff) {
                throw std::invalid_argument(what + "agent " + hex(aid) + " is not 0..0x3ff");
            }
            for (const processor_config& p : cfg.processors) {
                if (p.aid == aid) {
                    throw std::invalid_argument(what + "agent " + hex(aid) +
                                                " is a processor of the board; name its chip");
                }
            }
            // The count rises before the comparison, so the fourth bank passes and the fifth
            // throws.
            if (++remote[aid] > banks_per_controller) {
                throw std::invalid_argument(what + "agent " + hex(aid) +
                                            " decodes four banks at most");
            }
            continue;
        }
        const unsigned chip = *m.controller;
        // Testing chip > 1 first also keeps the index into the two-element banks array in range.
        if (chip > 1 || !has_chip(cfg, chip)) {
            throw std::invalid_argument(what + "controller " + std::to_string(chip) +
                                        " is not a chip of the board");
        }
        if (++banks[chip] > banks_per_controller) {
            throw std::invalid_argument(what + "controller " + std::to_string(chip) +
                                        " decodes four banks at most");
        }
    }
}

void install_memory_controller(processor& cpu, board& b) {
    // Processors whose indices share the low bit get the same controller, so a store by one is
    // seen by the other. The handlers keep a reference to it, so it must live as long as they can
    // be called; i is copied because the loop variable ends.
    memory_controller& mc = b.controller(cpu.index() & 1);
    for (unsigned i = 0; i < banks_per_controller; ++i) {
        cpu.internal_registers().add(
            fw::asi::mem_controller, memory_controller::first_register + 8 * i,
            memory_controller::first_register + 8 * i + 1,
            [&mc, i](uint64_t, uint64_t& v) {
                v = mc.decoding(i);
                return true;
            },
            [&mc, i](uint64_t, uint64_t v) {
                mc.set_decoding(i, v);
                return true;
            });
    }
}

}  // namespace sim
