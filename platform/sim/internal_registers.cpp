// The internal registers of the processor models, by address space. Registers that only hold
// what software writes are plain; the rest answer from the processor's identity or its
// interrupt unit.
#include "platform/sim/internal_registers.h"

#include "platform/sim/board.h"
#include "platform/sim/cache_registers.h"
#include "platform/sim/core_control.h"
#include "platform/sim/memory_controller.h"
#include "platform/sim/model_registers.h"

namespace sim {

namespace {

namespace A = fw::asi;

void install_identity(asi_map& r, const processor& cpu) {
    // System-bus configuration: the agent id in bits 26:17, so bit 17 (agent-id bit 0) is the
    // chip's index bit. The two-core models answer the core's id at 0x10 as well.
    const uint64_t sysbus = uint64_t{cpu.aid()} << 17;
    r.add_plain(A::sysbus_config, {0x00}, sysbus);
    if (!cpu.two_core()) {
        return;
    }
    r.add_plain(A::sysbus_config, {0x10}, sysbus);
    // Per-core registers: the interrupt id, and the core id whose bit 0 is the core (processors
    // 2 and 3 are core 1 of their chips).
    r.add_plain(A::core_regs, {0x00}, cpu.aid());
    const uint64_t core = cpu.index() >= 2 ? 1 : 0;
    r.add(A::core_regs, 0x10, 0x11,
          [core](uint64_t, uint64_t& v) {
              v = core;
              return true;
          },
          {});
}

void install_interrupts(asi_map& r, processor& cpu, board& b) {
    interrupt_unit& irq = cpu.interrupts();
    r.add(A::intr_dispatch_status, 0, 1,
          [&irq](uint64_t, uint64_t& v) {
              v = irq.read_dispatch_status();
              return true;
          },
          {});
    r.add(
        A::intr_receive_status, 0, 1,
        [&irq](uint64_t, uint64_t& v) {
            v = irq.receive_status();
            return true;
        },
        [&irq](uint64_t, uint64_t v) {
            irq.write_receive_status(v);
            return true;
        });
    r.add(A::intr_receive, 0, UINT64_MAX,
          [&irq](uint64_t a, uint64_t& v) {
              const auto i = interrupt_unit::data_index(a);
              if (i) {
                  v = irq.incoming(*i);
              }
              return i.has_value();
          },
          {});
    // Outgoing data registers, and the dispatch command: a store to (target aid << 14) | 0x70
    // sends the eight data words to the processor with that agent id.
    r.add(
        A::intr_dispatch, 0, UINT64_MAX,
        [&irq](uint64_t a, uint64_t& v) {
            const auto i = interrupt_unit::data_index(a);
            if (i) {
                v = irq.outgoing(*i);
            }
            return i.has_value();
        },
        [&irq, &b, &cpu](uint64_t a, uint64_t v) {
            if (const auto i = interrupt_unit::data_index(a)) {
                irq.outgoing(*i) = v;
                return true;
            }
            // (sender << 29) | (buffer << 24) | (target << 14) | 0x70: the hardware sends the
            // processor's own agent id whatever the sender field says.
            const uint64_t target = (a >> interrupt_unit::target_shift) & 0x3ff;
            const uint64_t buffer = (a >> interrupt_unit::buffer_shift) & 0x1f;
            if ((a & ((uint64_t{1} << interrupt_unit::target_shift) - 1)) !=
                    interrupt_unit::dispatch_command ||
                buffer >= interrupt_unit::buffers) {
                return false;
            }
            const std::optional<interrupt_message> m = irq.sent(cpu.aid());
            const bool taken = !m || b.dispatch_cross_call(static_cast<uint16_t>(target), *m) ==
                                         board::dispatch_result::taken;
            irq.dispatched(static_cast<unsigned>(buffer), taken);
            return true;
        });
}

// One MMU: its registers (contexts and tag access held by the TLB, the others plain) and its TLB
// spaces, which follow the MMU's register space in the order data-in, data access, tag read,
// demap.
void install_mmu(asi_map& r, tlb& t, uint16_t model, uint32_t regs, uint32_t data_in) {
    const auto field = [&t](uint64_t a) -> uint64_t* {
        switch (a) {
            case 0x08:
                return &t.primary_context;
            case 0x10:
                return &t.secondary_context;
            default:
                return &t.tag_access;
        }
    };
    for (const uint64_t a : {uint64_t{0x08}, uint64_t{0x10}, uint64_t{0x30}}) {
        r.add(
            regs, a, a + 1,
            [field](uint64_t addr, uint64_t& v) {
                v = *field(addr);
                return true;
            },
            [field](uint64_t addr, uint64_t v) {
                *field(addr) = v;
                return true;
            });
    }
    // Fault status and address, TSB base and extensions, watchpoints; 0x60 from the second
    // model on.
    r.add_plain(regs, {0x18, 0x20, 0x28, 0x38, 0x40, 0x48, 0x50, 0x58});
    if (model != 0x14) {
        r.add_plain(regs, {0x60});
    }
    const auto at = [&t](uint64_t a) { return t.slot_at(a); };
    r.add(data_in, 0, 1, {}, [&t](uint64_t, uint64_t v) {
        t.data_in(v);
        return true;
    });
    r.add(
        data_in + 1, 0, UINT64_MAX,
        [&t, at](uint64_t a, uint64_t& v) {
            const auto s = at(a);
            if (s) {
                v = t.entry(*s).data;
            }
            return s.has_value();
        },
        [&t, at](uint64_t a, uint64_t v) {
            const auto s = at(a);
            if (s) {
                t.write(*s, v);
            }
            return s.has_value();
        });
    r.add(data_in + 2, 0, UINT64_MAX,
          [&t, at](uint64_t a, uint64_t& v) {
              const auto s = at(a);
              if (s) {
                  v = t.entry(*s).tag;
              }
              return s.has_value();
          },
          {});
    r.add(data_in + 3, 0, UINT64_MAX, {}, [&t](uint64_t a, uint64_t) { return t.demap(a); });
}

}  // namespace

void install_internal_registers(processor& cpu, board& b) {
    asi_map& r = cpu.internal_registers();
    install_identity(r, cpu);
    install_interrupts(r, cpu, b);
    install_core_control(cpu, b);
    install_cache_registers(cpu);
    install_mmu(r, cpu.itlb(), cpu.model(), A::immu, A::itlb_data_in);
    install_mmu(r, cpu.dtlb(), cpu.model(), A::dmmu, A::dtlb_data_in);
    r.add_plain(A::inst_breakpoint, {0x00});
    // Error enable, asynchronous fault status and address, memory controller: registers the
    // reset path saves and clears.
    r.add_plain(A::error_enable, {0x00});
    install_model_registers(cpu);
    r.add_plain(A::mem_controller, {0x00, 0x08, 0x30, 0x38, 0x40});
    install_memory_controller(cpu, b);
    // Fast initialisation of the on-chip memories: a store of 0 at address 0 starts it, and the
    // model's memories are clear at once.
    const auto fast_init = [](uint64_t a, uint64_t v) { return a == 0 && v == 0; };
    r.add(A::sram_init, 0, 1, {}, fast_init);
    r.add(A::sram_init_shared, 0, 1, {}, fast_init);
}

}  // namespace sim
