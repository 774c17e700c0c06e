#include "platform/sim/memory_controller.h"

#include <stdexcept>
#include <string>

#include "hw/hw.h"
#include "platform/sim/board.h"
#include "platform/sim/hex.h"

namespace sim {

namespace {

constexpr uint64_t valid = uint64_t{1} << 63;
constexpr unsigned base_shift = 20;
constexpr unsigned size_shift = 41;
constexpr uint64_t max_base_units = 0x20000;  // 17 bits of base
constexpr uint64_t max_size_units = 0x400;    // the size field's low ten bits, up to 64 GB
constexpr uint64_t register_bytes = banks_per_controller * 8;

bool has_chip(const board_config& cfg, unsigned chip) {
    for (const processor_config& p : cfg.processors) {
        if ((p.index & 1) == chip) {
            return true;
        }
    }
    return false;
}

// Writable registers, reset to the chip's banks and then invalid.
std::vector<reg_def> bank_table(const board_config& cfg, unsigned chip) {
    std::vector<reg_def> t;
    const auto add = [&t](uint64_t reset) {
        t.push_back(
            {"decoding", memory_controller::first_register + 8 * t.size(), 8, reset, ~uint64_t{0}});
    };
    for (const memory_range& m : cfg.memory) {
        if (m.controller == chip && t.size() < banks_per_controller) {
            add(decoding_register(m.base, m.size));
        }
    }
    while (t.size() < banks_per_controller) {
        add(0);
    }
    return t;
}

}  // namespace

uint64_t decoding_register(uint64_t base, uint64_t size) {
    return valid | (base / bank_unit) << base_shift | (size / bank_unit - 1) << size_shift;
}

memory_controller::memory_controller(const board_config& cfg, unsigned chip)
    : table_(bank_table(cfg, chip)), regs_(table_) {}

void memory_controller::map(bus& b, uint16_t aid) {
    b.map(config_space_of(aid) + config_registers, register_bytes, *this);
}

// The configuration spaces are 8 MB apart, so the offset inside one names the register.
uint64_t memory_controller::read(uint64_t addr, unsigned size, int) {
    return regs_.read((addr & 0x7fffff) - config_registers + first_register, size);
}

void memory_controller::write(uint64_t addr, unsigned size, uint64_t value, int) {
    regs_.write((addr & 0x7fffff) - config_registers + first_register, size, value);
}

void check_memory_banks(const board_config& cfg) {
    unsigned banks[2] = {0, 0};
    for (const memory_range& m : cfg.memory) {
        if (!m.controller) {
            continue;
        }
        const std::string what = "memory at " + hex(m.base) + ": ";
        const unsigned chip = *m.controller;
        if (chip > 1 || !has_chip(cfg, chip)) {
            throw std::invalid_argument(what + "controller " + std::to_string(chip) +
                                        " is not a chip of the board");
        }
        if (m.base % bank_unit != 0 || m.size % bank_unit != 0 ||
            m.base / bank_unit >= max_base_units || m.size / bank_unit > max_size_units) {
            throw std::invalid_argument(what +
                                        "a bank needs a base and size in whole 64 MB "
                                        "units, at most 64 GB");
        }
        if (++banks[chip] > banks_per_controller) {
            throw std::invalid_argument(what + "controller " + std::to_string(chip) +
                                        " decodes four banks at most");
        }
    }
}

void install_memory_controller(processor& cpu, board& b) {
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
