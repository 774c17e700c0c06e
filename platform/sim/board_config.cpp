/*
 * Rejects a board description that cannot be built, throwing std::invalid_argument at the first
 * rule it breaks. Single fields come first, then each processor alone and against the ones before
 * it, then the device and memory bank descriptions, and the memory ranges last. The board's
 * constructor runs this before building anything, so later code can rely on these rules.
 */
#include "platform/sim/board_config.h"

#include <stdexcept>

#include "platform/sim/hex.h"
#include "platform/sim/io_sram.h"
#include "platform/sim/memory_controller.h"
#include "platform/sim/pci/keswin.h"
#include "platform/sim/pci/tavrik.h"
#include "platform/sim/pellux.h"

namespace sim {

namespace {
void fail(const std::string& why) { throw std::invalid_argument(why); }

void check_processor(const processor_config& p) {
    const std::string who = "processor " + std::to_string(p.index);
    if (p.index > 3) {
        fail(who + ": index must be 0..3");
    }
    if (p.model != 0x14 && p.model != 0x15 && p.model != 0x18 && p.model != 0x19) {
        fail(who + ": unknown model " + hex(p.model) + " (expected 0x14, 0x15, 0x18 or 0x19)");
    }
    // Bit 0 of the index is the chip and bit 1 the core, so processors 2 and 3 are second cores.
    if (p.index >= 2 && !two_core_model(p.model)) {
        fail(who + ": model " + hex(p.model) + " has one core, so no processor 2 or 3");
    }
    if (p.aid > 0x3ff) {
        fail(who + ": agent id " + hex(p.aid) + " is wider than 10 bits");
    }
    if ((p.aid & 1) != (p.index & 1)) {
        fail(who + ": agent id " + hex(p.aid) + " must have bit 0 = chip " +
             std::to_string(p.index & 1));
    }
}
}  // namespace

bool two_core_model(uint16_t model) { return model == 0x18 || model == 0x19; }

void check_config(const board_config& cfg) {
    if (cfg.platform < 1 || cfg.platform > 3) {
        fail("platform " + std::to_string(cfg.platform) + " is not 1, 2 or 3");
    }
    if (cfg.node > 31) {
        fail("node " + std::to_string(cfg.node) + " is not 0..31");
    }
    if (cfg.quantum == 0 || cfg.ticks_per_access == 0) {
        fail("quantum and ticks per access must be at least 1");
    }
    if (cfg.master_aid > 0x3ff) {
        fail("cross-call master: agent id " + hex(cfg.master_aid) + " is wider than 10 bits");
    }
    for (size_t i = 0; i < cfg.processors.size(); ++i) {
        const processor_config& p = cfg.processors[i];
        // Runs before the pair tests, which can then take the index to be 0..3.
        check_processor(p);
        if (p.aid == cfg.master_aid) {
            fail("processor " + std::to_string(p.index) + " has agent id " + hex(p.aid) +
                 ", the cross-call master's");
        }
        // Comparing only with earlier entries covers each pair once.
        for (size_t j = 0; j < i; ++j) {
            const processor_config& q = cfg.processors[j];
            if (q.index == p.index) {
                fail("processor " + std::to_string(p.index) + " is described twice");
            }
            if (q.aid == p.aid) {
                fail("processors " + std::to_string(q.index) + " and " + std::to_string(p.index) +
                     " share agent id " + hex(p.aid));
            }
            // Processors 0 and 2 must agree on the model, while 0 and 1 are on different chips and
            // may differ.
            if ((q.index & 1) == (p.index & 1) && q.model != p.model) {
                fail("processors " + std::to_string(q.index) + " and " + std::to_string(p.index) +
                     " are cores of one chip but have models " + hex(q.model) + " and " +
                     hex(p.model));
            }
        }
    }
    // The results are dropped; the calls are made so that a bad description throws here, before
    // the constructor asks for the same lists.
    pellux_expander(cfg);
    io_sram_of(cfg);
    tavriks_of(cfg);
    keswins_of(cfg);
    check_memory_banks(cfg);
    for (size_t i = 0; i < cfg.memory.size(); ++i) {
        const memory_range& m = cfg.memory[i];
        // The middle test catches wrap-around: base 0xfffffffffffff000 with size 0x2000 ends at
        // 0x1000, below its base.
        if (m.size == 0 || m.base + m.size < m.base || m.base + m.size > bootbus_base) {
            fail("memory at " + hex(m.base) + " size " + hex(m.size) +
                 " must be non-empty and end below the boot-bus space " + hex(bootbus_base));
        }
        for (size_t j = 0; j < i; ++j) {
            const memory_range& o = cfg.memory[j];
            // Ranges are half-open, so one ending at 0x1000 and another starting there do not
            // overlap. Neither sum wraps, as both ranges have passed the test above.
            if (m.base < o.base + o.size && o.base < m.base + m.size) {
                fail("memory at " + hex(m.base) + " overlaps memory at " + hex(o.base));
            }
        }
    }
}

}  // namespace sim
