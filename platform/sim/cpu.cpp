// Processor construction, the privileged and ancillary registers, and the access boundary.
#include "platform/sim/cpu.h"

#include "platform/sim/board.h"
#include "platform/sim/internal_registers.h"

namespace sim {

namespace {
// Version register: manufacturer 63:48, implementation 47:32, mask 31:24, maxtl 15:8,
// maxwin 4:0 (eight windows).
uint64_t version(uint16_t model) {
    return (uint64_t{0x003e} << 48) | (uint64_t{model} << 32) | (uint64_t{max_tl} << 8) | 7;
}
}  // namespace

processor::processor(board& b, const processor_config& cfg) : board_(b), cfg_(cfg) {
    st_.ver = version(cfg.model);
    install_internal_registers(*this, b);
}

processor::~processor() { join(); }

void processor::take_pending_reset() {
    if (pending_reset_) {
        const reset_kind k = *pending_reset_;
        pending_reset_.reset();
        throw reset_flow{static_cast<unsigned>(k)};
    }
}

void processor::begin_access() {
    if (!board_.sched().step(cfg_.index)) {
        throw stop_flow{};
    }
    take_pending_reset();
    ++st_.accesses;
    st_.tick += board_.config().ticks_per_access;
    board_.clock().advance();
    irq_.deliver();
    if (irq_.busy() && (st_.pstate & fw::pstate::ie) != 0) {
        // Taken between instructions: after done or retry the access itself still happens.
        take_trap(fw::tt::interrupt_vector);
    }
}

uint64_t* processor::trap_field(fw::pr reg) {
    if (st_.tl == 0) {
        return nullptr;  // no trap state below trap level 1
    }
    trap_level& t = st_.trap[st_.tl];
    switch (reg) {
    case fw::pr::tpc: return &t.tpc;
    case fw::pr::tnpc: return &t.tnpc;
    case fw::pr::tstate: return &t.tstate;
    case fw::pr::tt: return &t.tt;
    default: return nullptr;
    }
}

uint64_t processor::rdpr(fw::pr reg) {
    begin_access();
    return attempt([&]() -> outcome {
        switch (reg) {
        case fw::pr::tpc:
        case fw::pr::tnpc:
        case fw::pr::tstate:
        case fw::pr::tt: {
            const uint64_t* field = trap_field(reg);
            return field != nullptr ? ok(*field) : fault(fw::tt::illegal_instruction);
        }
        case fw::pr::tick: return ok(st_.tick);
        case fw::pr::tba: return ok(st_.tba);
        case fw::pr::pstate: return ok(st_.pstate);
        case fw::pr::tl: return ok(st_.tl);
        case fw::pr::pil: return ok(st_.pil);
        case fw::pr::cwp: return ok(st_.cwp);
        case fw::pr::cansave: return ok(st_.cansave);
        case fw::pr::canrestore: return ok(st_.canrestore);
        case fw::pr::cleanwin: return ok(st_.cleanwin);
        case fw::pr::otherwin: return ok(st_.otherwin);
        case fw::pr::wstate: return ok(st_.wstate);
        case fw::pr::ver: return ok(st_.ver);
        }
        return fault(fw::tt::illegal_instruction);
    });
}

void processor::wrpr(fw::pr reg, uint64_t v) {
    begin_access();
    attempt([&]() -> outcome {
        switch (reg) {
        case fw::pr::tpc:
        case fw::pr::tnpc:
        case fw::pr::tstate:
        case fw::pr::tt: {
            uint64_t* field = trap_field(reg);
            if (field == nullptr) {
                return fault(fw::tt::illegal_instruction);
            }
            *field = reg == fw::pr::tt ? (v & 0x1ff) : v;
            return ok();
        }
        case fw::pr::tick: st_.tick = v; return ok();
        case fw::pr::tba: st_.tba = v & ~uint64_t{0x7fff}; return ok();
        case fw::pr::pstate: st_.pstate = v & 0xfff; return ok();
        case fw::pr::tl: st_.tl = v > max_tl ? max_tl : v; return ok();
        case fw::pr::pil: st_.pil = v & 0xf; return ok();
        case fw::pr::cwp: st_.cwp = v & 7; return ok();
        case fw::pr::cansave: st_.cansave = v & 7; return ok();
        case fw::pr::canrestore: st_.canrestore = v & 7; return ok();
        case fw::pr::cleanwin: st_.cleanwin = v & 7; return ok();
        case fw::pr::otherwin: st_.otherwin = v & 7; return ok();
        case fw::pr::wstate: st_.wstate = v & 0x3f; return ok();
        case fw::pr::ver: break;  // read only
        }
        return fault(fw::tt::illegal_instruction);
    });
}

uint64_t processor::rd_asr(uint32_t n) {
    begin_access();
    return attempt([&]() -> outcome {
        switch (n) {
        case fw::asr::ccr: return ok(st_.ccr);
        case fw::asr::asi_reg: return ok(st_.asi);
        case fw::asr::tick: return ok(st_.tick);
        case fw::asr::pc: return ok(st_.pc);
        case fw::asr::fprs: return ok(st_.fprs);
        case fw::asr::perf_control: return ok(st_.perf_control);
        case fw::asr::perf_counters: return ok(st_.perf_counters);
        case fw::asr::dispatch_control: return ok(st_.dispatch_control);
        case fw::asr::graphics_status: return ok(st_.graphics_status);
        case fw::asr::softint: return ok(st_.softint);
        case fw::asr::tick_compare: return ok(st_.tick_compare);
        case fw::asr::stick: return ok(board_.clock().read());
        case fw::asr::stick_compare: return ok(st_.stick_compare);
        default: return fault(fw::tt::illegal_instruction);  // write-only or absent
        }
    });
}

void processor::wr_asr(uint32_t n, uint64_t v) {
    begin_access();
    attempt([&]() -> outcome {
        switch (n) {
        case fw::asr::ccr: st_.ccr = v & 0xff; return ok();
        case fw::asr::asi_reg: st_.asi = v & 0xff; return ok();
        case fw::asr::tick: st_.tick = v; return ok();
        case fw::asr::fprs: st_.fprs = v & 7; return ok();
        case fw::asr::perf_control: st_.perf_control = v; return ok();
        case fw::asr::perf_counters: st_.perf_counters = v; return ok();
        case fw::asr::dispatch_control: st_.dispatch_control = v; return ok();
        case fw::asr::graphics_status: st_.graphics_status = v; return ok();
        case fw::asr::set_softint: st_.softint |= v; return ok();
        case fw::asr::clear_softint: st_.softint &= ~v; return ok();
        case fw::asr::softint: st_.softint = v; return ok();
        case fw::asr::tick_compare: st_.tick_compare = v; return ok();
        case fw::asr::stick: board_.clock().write(v); return ok();
        case fw::asr::stick_compare: st_.stick_compare = v; return ok();
        default: return fault(fw::tt::illegal_instruction);  // read-only or absent
        }
    });
}

void processor::set_asi(uint32_t asi) {
    begin_access();
    st_.asi = asi & 0xff;
}

uint32_t processor::get_asi() {
    begin_access();
    return static_cast<uint32_t>(st_.asi);
}

void processor::set_interrupt_enable(bool on) {
    begin_access();
    st_.pstate = on ? (st_.pstate | fw::pstate::ie) : (st_.pstate & ~fw::pstate::ie);
}

uint64_t processor::last_trap() {
    begin_access();
    return st_.last_trap;
}

void processor::set_last_trap(uint64_t v) {
    begin_access();
    st_.last_trap = v;
}

}  // namespace sim
