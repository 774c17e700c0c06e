#include "platform/sim/tavrik.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {

// Window registers take the enable bit and address bits 42:13; mask registers the address bits.
constexpr uint64_t match_bits = tavrik::window_enable | 0x7ffffffe000;
constexpr uint64_t mask_bits = 0x7ffffffe000;
// Control and status: the agent number in bits 24:20 is read-only; the node field (33:25) and
// the low control bits are the firmware's.
constexpr uint64_t csr_bits = 0x3fe0fffff;
constexpr unsigned agent_shift_id = 17;
constexpr unsigned agent_shift_csr = 20;
constexpr uint64_t agent_mask = 0x1f;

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

}  // namespace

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
    const uint64_t v = regs_.read(off, size);
    return off == stuck_clear_offset_ && size == 8 ? (v & stuck_and_) | stuck_or_ : v;
}

void tavrik::write(uint64_t addr, unsigned size, uint64_t value, int) {
    regs_.write(addr - base_, size, value);
}

void tavrik::program(uint64_t offset, uint64_t value) { regs_.write(offset, 8, value); }

void tavrik::stick_bit(uint64_t offset, unsigned bit, bool value) {
    const bool window = offset >= pcia_mem_match && offset < windows_end && offset % 8 == 0;
    if (bit > 63 || (!window && offset != csr)) {
        throw std::invalid_argument("no TAVRIK register bit " + std::to_string(bit) + " at " +
                                    std::to_string(offset));
    }
    stuck_clear_offset_ = offset;
    stuck_and_ = value ? ~uint64_t{0} : ~(uint64_t{1} << bit);
    stuck_or_ = value ? uint64_t{1} << bit : 0;
}

}  // namespace sim
