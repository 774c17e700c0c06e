// Processor construction, the privileged and ancillary registers, and the access boundary.
#include "platform/sim/cpu.h"
#include "platform/sim/flows.h"

#include "platform/sim/board.h"
#include "platform/sim/host_memory.h"
#include "platform/sim/internal_registers.h"
#include "platform/sim/translate.h"

namespace sim {

namespace {
constexpr uint64_t dcu_dmmu_bit = 8;  // data-cache-unit control: the data MMU is on

// Version register: manufacturer 63:48, implementation 47:32, mask 31:24, maxtl 15:8,
// maxwin 4:0 (eight windows).
uint64_t version(const processor_config& cfg) {
    return (uint64_t{0x003e} << 48) | (uint64_t{cfg.model} << 32) | (uint64_t{cfg.mask} << 24) |
           (uint64_t{max_tl} << 8) | 7;
}
}  // namespace

processor::processor(board& b, const processor_config& cfg)
    : board_(b), cfg_(cfg), fast_(b.config().fast_path) {
    st_.ver = version(cfg);
    view_.owner = this;
    view_.default_asi = &st_.asi;
    view_.fp = st_.fp.data();
    install_internal_registers(*this, b);
}

void processor::take_pending_reset() {
    if (pending_reset_) {
        const reset_kind k = *pending_reset_;
        pending_reset_.reset();
        throw reset_flow{static_cast<unsigned>(k)};
    }
}

void processor::settle() {
    if (const uint64_t n = fast_path::take_made(view_, accounted_); n != 0) {
        st_.accesses += n;
        st_.tick += n * board_.config().ticks_per_access;
        board_.clock().advance(n);
        board_.sched().consumed(n);
    }
}

void processor::grant_credit() {
    // Translated slots rest on the data MMU's state: whatever switched it since (a store to the
    // control register, the common trap entry), they are decided anew.
    if (const bool dmmu = (caches_.dcu & dcu_dmmu_bit) != 0; dmmu != dmmu_seen_) {
        dmmu_seen_ = dmmu;
        fast_path::drop_virtual(view_);
    }
    if (const uint64_t v = host_ranges_version(); v != host_ranges_) {
        host_ranges_ = v;  // a host range came or went: its pages are decided anew
        fast_path::drop_host(view_);
    }
    // An armed data watchpoint sees every access: none goes the inline way.
    if (fast_ && !pending_reset_ && !irq_.busy() && !irq_.waiting() && !disrupting_pending_ &&
        (caches_.dcu & watch_enable_bits) == 0) {
        fast_path::grant(view_, board_.sched().accesses_left(cfg_.index));
    }
}

void processor::learn(bool virt, uint64_t addr, uint64_t pa, bool store) {
    if (!fast_) {
        return;
    }
    // A virtual page is served as one piece only where one translation covers all of it.
    const uint64_t page = addr & ~(fw::host::page_bytes - 1);
    if (virt && !translates_whole(*this, page, fw::host::page_bytes)) {
        return;
    }
    fast_path::learn(view_, board_.physical(), virt, addr, pa, store);
}

void processor::learn_host(uint64_t addr, bool store) {
    if (!fast_) {
        return;
    }
    const uint64_t size = fw::host::page_bytes;
    const uint64_t page = addr & ~(size - 1);
    if (host_bytes(page, static_cast<unsigned>(size), false) == nullptr ||
        !has_no_memory(*this, page, size)) {
        return;
    }
    const bool writable = host_bytes(page, static_cast<unsigned>(size), true) != nullptr;
    if (store && !writable) {
        return;
    }
    fast_path::learn_host(view_, addr, writable);
}

void processor::begin_access() {
    settle();
    if (!board_.sched().step(cfg_.index)) {
        throw stop_flow{};
    }
    // The turn may have passed and come back, and this access may change what the credit
    // rests on: until it is done, every access goes the long way.
    fast_path::set_current(&view_);
    fast_path::drop_credit(view_);
    take_pending_reset();
    ++st_.accesses;
    st_.tick += board_.config().ticks_per_access;
    board_.clock().advance();
    irq_.deliver();
    if (irq_.busy() && (st_.pstate & fw::pstate::ie) != 0) {
        // Taken between instructions: after done or retry the access itself still happens.
        take_trap(fw::tt::interrupt_vector);
    }
    take_disrupting_trap();
}

uint64_t* processor::trap_field(fw::pr reg) {
    if (st_.tl == 0) {
        return nullptr;  // no trap state below trap level 1
    }
    trap_level& t = st_.trap[st_.tl];
    switch (reg) {
        case fw::pr::tpc:
            return &t.tpc;
        case fw::pr::tnpc:
            return &t.tnpc;
        case fw::pr::tstate:
            return &t.tstate;
        case fw::pr::tt:
            return &t.tt;
        default:
            return nullptr;
    }
}

namespace {

// A register that holds what software writes, within its implemented bits.
struct plain_reg {
    uint32_t number;
    uint64_t processor_state::*field;
    uint64_t bits;
};

constexpr uint64_t all = ~uint64_t{0};

constexpr plain_reg privileged[] = {
    {static_cast<uint32_t>(fw::pr::tick), &processor_state::tick, all},
    {static_cast<uint32_t>(fw::pr::tba), &processor_state::tba, ~uint64_t{0x7fff}},
    {static_cast<uint32_t>(fw::pr::pstate), &processor_state::pstate, 0xfff},
    {static_cast<uint32_t>(fw::pr::pil), &processor_state::pil, 0xf},
    {static_cast<uint32_t>(fw::pr::cwp), &processor_state::cwp, 7},
    {static_cast<uint32_t>(fw::pr::cansave), &processor_state::cansave, 7},
    {static_cast<uint32_t>(fw::pr::canrestore), &processor_state::canrestore, 7},
    {static_cast<uint32_t>(fw::pr::cleanwin), &processor_state::cleanwin, 7},
    {static_cast<uint32_t>(fw::pr::otherwin), &processor_state::otherwin, 7},
    {static_cast<uint32_t>(fw::pr::wstate), &processor_state::wstate, 0x3f},
};

constexpr plain_reg ancillary[] = {
    {fw::asr::y, &processor_state::y, 0xffffffff},
    {fw::asr::ccr, &processor_state::ccr, 0xff},
    {fw::asr::asi_reg, &processor_state::asi, 0xff},
    {fw::asr::tick, &processor_state::tick, all},
    {fw::asr::fprs, &processor_state::fprs, 7},
    {fw::asr::perf_control, &processor_state::perf_control, all},
    {fw::asr::perf_counters, &processor_state::perf_counters, all},
    {fw::asr::dispatch_control, &processor_state::dispatch_control, all},
    {fw::asr::graphics_status, &processor_state::graphics_status, all},
    {fw::asr::softint, &processor_state::softint, all},
    {fw::asr::tick_compare, &processor_state::tick_compare, all},
    {fw::asr::stick_compare, &processor_state::stick_compare, all},
};

template <size_t N>
const plain_reg* find_reg(const plain_reg (&table)[N], uint32_t number) {
    for (const plain_reg& r : table) {
        if (r.number == number) {
            return &r;
        }
    }
    return nullptr;
}

bool trap_level_reg(fw::pr reg) {
    return reg == fw::pr::tpc || reg == fw::pr::tnpc || reg == fw::pr::tstate || reg == fw::pr::tt;
}

}  // namespace

// Registers a table does not cover, or that are absent, trap as illegal instructions: the
// trap-level registers at trap level 0, a store to ver, rd/wr of an ancillary register in the
// wrong direction.
uint64_t processor::rdpr(fw::pr reg) {
    begin_access();
    return attempt([&]() -> outcome {
        if (trap_level_reg(reg)) {
            const uint64_t* field = trap_field(reg);
            return field != nullptr ? ok(*field) : fault(fw::tt::illegal_instruction);
        }
        if (reg == fw::pr::tl) {
            return ok(st_.tl);
        }
        if (reg == fw::pr::ver) {
            return ok(st_.ver);
        }
        const plain_reg* r = find_reg(privileged, static_cast<uint32_t>(reg));
        return r != nullptr ? ok(st_.*r->field) : fault(fw::tt::illegal_instruction);
    });
}

void processor::wrpr(fw::pr reg, uint64_t v) {
    begin_access();
    attempt([&]() -> outcome {
        if (trap_level_reg(reg)) {
            uint64_t* field = trap_field(reg);
            if (field == nullptr) {
                return fault(fw::tt::illegal_instruction);
            }
            *field = reg == fw::pr::tt ? (v & 0x1ff) : v;
            return ok();
        }
        if (reg == fw::pr::tl) {
            st_.tl = v > max_tl ? max_tl : v;
            return ok();
        }
        const plain_reg* r = find_reg(privileged, static_cast<uint32_t>(reg));
        if (r == nullptr) {
            return fault(fw::tt::illegal_instruction);
        }
        st_.*r->field = v & r->bits;
        return ok();
    });
}

uint64_t processor::rd_asr(uint32_t n) {
    begin_access();
    return attempt([&]() -> outcome {
        if (n == fw::asr::pc) {
            return ok(st_.pc);
        }
        if (n == fw::asr::stick) {
            return ok(board_.clock().read());
        }
        const plain_reg* r = find_reg(ancillary, n);
        return r != nullptr ? ok(st_.*r->field) : fault(fw::tt::illegal_instruction);
    });
}

void processor::wr_asr(uint32_t n, uint64_t v) {
    begin_access();
    attempt([&]() -> outcome {
        if (n == fw::asr::set_softint) {
            st_.softint |= v;
        } else if (n == fw::asr::clear_softint) {
            st_.softint &= ~v;
        } else if (n == fw::asr::stick) {
            board_.clock().write(v);
        } else if (const plain_reg* r = find_reg(ancillary, n)) {
            st_.*r->field = v & r->bits;
        } else {
            return fault(fw::tt::illegal_instruction);
        }
        return ok();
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
