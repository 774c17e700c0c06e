// Core control of a two-core chip. The chip-wide state is the board's: which cores the board
// description holds, which processors run, and which the scheduler holds parked. Core 0 of chip
// c is processor c, core 1 is processor c + 2.
//
// - Core Available, Core Enabled, Core Enable, Core Xir Steering: the chip's present cores as a
//   mask. Core cmp err Steering: the number of its first present core. These read what the chip
//   was built with; this model takes no stores to them (a store is a data access exception).
// - Core Running: a present core whose bit is clear is parked; its thread stops at its next
//   access and resumes there when a store sets the bit again. Bits of absent cores and above
//   bit 1 read 0 and are dropped on a store. The chip parks whatever the store names, the
//   writer included: keeping a core from parking itself is the firmware's business.
// - Core Running status: a present core that runs (started, not stopped) and is not parked.
#include "platform/sim/core_control.h"

#include <cstdint>
#include <initializer_list>

#include "platform/sim/board.h"

namespace sim {

namespace {

namespace A = fw::asi;

constexpr uint64_t reg_available = 0x00;
constexpr uint64_t reg_enabled = 0x10;
constexpr uint64_t reg_enable = 0x20;
constexpr uint64_t reg_xir_steering = 0x30;
constexpr uint64_t reg_err_steering = 0x40;
constexpr uint64_t reg_running = 0x50;
constexpr uint64_t reg_running_status = 0x58;
constexpr uint64_t reg_cesr_id = 0x40;  // per core, address space 0x63
constexpr unsigned cores_per_chip = 2;

unsigned processor_of(unsigned chip, unsigned core) { return chip + 2 * core; }

uint64_t present_cores(const board_config& cfg, unsigned chip) {
    uint64_t mask = 0;
    for (const processor_config& p : cfg.processors) {
        if ((p.index & 1) == chip) {
            mask |= uint64_t{1} << (p.index / 2);
        }
    }
    return mask;
}

// The present cores of the chip for which `pick(processor index)` holds, as a mask.
template <class Pick>
uint64_t cores_where(unsigned chip, uint64_t present, Pick pick) {
    uint64_t mask = 0;
    for (unsigned core = 0; core < cores_per_chip; ++core) {
        if ((present >> core & 1) != 0 && pick(processor_of(chip, core))) {
            mask |= uint64_t{1} << core;
        }
    }
    return mask;
}

void add_constant(asi_map& r, uint64_t addr, uint64_t value) {
    r.add(A::core_control, addr, addr + 1,
          [value](uint64_t, uint64_t& v) {
              v = value;
              return true;
          },
          {});
}

}  // namespace

void install_core_control(processor& cpu, board& b) {
    if (!cpu.two_core()) {
        return;
    }
    asi_map& r = cpu.internal_registers();
    const unsigned chip = cpu.index() & 1;
    const uint64_t present = present_cores(b.config(), chip);
    for (const uint64_t addr : {reg_available, reg_enabled, reg_enable, reg_xir_steering}) {
        add_constant(r, addr, present);
    }
    add_constant(r, reg_err_steering, (present & 1) != 0 ? 0 : 1);

    scheduler& sched = b.sched();
    r.add(
        A::core_control, reg_running, reg_running + 1,
        [&sched, chip, present](uint64_t, uint64_t& v) {
            v = cores_where(chip, present, [&sched](unsigned p) { return !sched.parked(p); });
            return true;
        },
        [&sched, chip, present](uint64_t, uint64_t v) {
            for (unsigned core = 0; core < cores_per_chip; ++core) {
                if ((present >> core & 1) != 0) {
                    sched.set_parked(processor_of(chip, core), (v >> core & 1) == 0);
                }
            }
            return true;
        });
    r.add(A::core_control, reg_running_status, reg_running_status + 1,
          [&b, chip, present](uint64_t, uint64_t& v) {
              v = cores_where(chip, present,
                              [&b](unsigned p) { return b.running(p) && !b.sched().parked(p); });
              return true;
          },
          {});

    // The CESR id: per core, holds what the processor support writes.
    r.add_plain(A::core_regs, {reg_cesr_id});
}

}  // namespace sim
