// Traps and the control transfers of the interface: the trap table lookup, the trap stack, the
// entry's answer, recovery points, and calls and jumps to image addresses.
#include "platform/sim/board.h"
#include "platform/sim/cache_model.h"
#include "platform/sim/cpu.h"
#include "platform/sim/flows.h"
#include "platform/sim/translate.h"

namespace sim {

namespace {
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;
}  // namespace

processor::code_scope::code_scope(processor& p, uint64_t pc, std::shared_ptr<const placement> where)
    : p_(p), pc_(p.st_.pc), image_(p.running_image_) {
    p.st_.pc = pc;
    if (where) {
        p.running_image_ = std::move(where);
    }
}

processor::code_scope::~code_scope() {
    p_.st_.pc = pc_;
    p_.running_image_ = std::move(image_);
}

code_map::found processor::find_code(uint64_t addr) const {
    return board_.code().find(addr, running_image_);
}

code_map::found processor::find_mapped_code(uint64_t addr) {
    constexpr uint64_t dcu_immu = 1u << 2;
    if ((caches_.dcu & dcu_immu) == 0) {
        return {nullptr, nullptr};
    }
    const std::optional<translation> t =
        itlb_.lookup(addr, itlb_.primary_context & tag_context_mask);
    if (!t) {
        return {nullptr, nullptr};
    }
    return find_code(t->pa);
}

uint64_t processor::slot_of(uint64_t tt, uint64_t level) const {
    return st_.tba + (level > 0 ? fw::layout::trap_table_upper : 0) + tt * trap_slot_size;
}

uint64_t processor::tstate_now() const {
    return (st_.ccr << 32) | (st_.asi << 24) | (st_.pstate << 8) | st_.cwp;
}

void processor::push_trap(uint64_t tt, uint64_t new_pstate) {
    const uint64_t tstate = tstate_now();
    st_.tl = st_.tl < max_tl ? st_.tl + 1 : max_tl;
    st_.trap[st_.tl] = {st_.pc, st_.pc + 4, tstate, tt};
    st_.pstate = new_pstate;
}

void processor::pop_trap() {
    if (st_.tl == 0) {
        return;
    }
    const uint64_t t = st_.trap[st_.tl].tstate;
    st_.ccr = (t >> 32) & 0xff;
    st_.asi = (t >> 24) & 0xff;
    st_.pstate = (t >> 8) & 0xfff;
    st_.cwp = t & 7;
    --st_.tl;
}

namespace {
constexpr uint64_t dcu_dmmu = 8;
// The window the common entry opens (save %sp, -192, %sp) and the 64-bit stack bias.
constexpr uint64_t entry_frame = 192;
constexpr uint64_t stack_bias = 2047;

// The trap types whose slots lead to the window handlers or return at once rather than to the
// common entry: clean window, spill and fill of every set, trap instruction 1.
bool window_slot(uint32_t tt) { return tt == 0x24 || (tt >= 0x80 && tt < 0x100) || tt == 0x101; }

// The debugger's slots: the illegal instruction and the two data watchpoints. Their handlers
// run without a window on the trapped code's stack; the data MMU is off while they run and
// comes back as it was, while the rest of the control register (the watchpoint enables the
// handlers switch) stays as they leave it.
constexpr uint32_t spill_0_other = 0xa0;

bool debugger_slot(uint32_t tt) {
    return tt == fw::tt::illegal_instruction || tt == 0x61 || tt == 0x62;
}

// The instruction-breakpoint register: mask in 63:32, match in 31:0.
bool breakpoint_match(uint64_t reg, uint32_t word) {
    return reg != 0 && (word & static_cast<uint32_t>(reg >> 32)) == static_cast<uint32_t>(reg);
}
}  // namespace

uint64_t processor::enter_common_entry() {
    uint64_t dcu = 0;
    internal_.read(fw::asi::dcu_control, 0, dcu);
    internal_.write(fw::asi::dcu_control, 0, dcu & ~dcu_dmmu);
    // The window's registers go to the stack by plain stores, through the data MMU if it is on.
    const data_translation t = translate_data(*this, st_.sp - entry_frame + stack_bias, true);
    if (t.trap != 0) {
        take_trap(t.trap);
    }
    return dcu;
}

fw::trap_return processor::take_trap(uint32_t tt) {
    const uint64_t level = st_.tl;
    const std::string what = "trap " + hex(tt) + " at tl " + std::to_string(level);
    if (level >= max_tl) {
        halt(what + " with no trap level left");
    }
    const uint64_t slot = slot_of(tt, level);
    const code_map::found found = find_code(slot);
    const auto* entry = found.entry ? std::get_if<fw::trap_entry_fn>(found.entry) : nullptr;
    if (entry == nullptr) {
        halt(what + " with no trap entry");
    }
    push_trap(tt, fw::pstate::priv | fw::pstate::ag);
    fw::trap_return answer;
    {
        code_scope in_handler(*this, slot, found.where);
        const bool debugger = debugger_slot(tt);
        const bool common = !window_slot(tt) && !debugger;
        uint64_t dcu = 0;
        if (common) {
            dcu = enter_common_entry();
        } else if (debugger) {
            internal_.read(fw::asi::dcu_control, 0, dcu);
            internal_.write(fw::asi::dcu_control, 0, dcu & ~dcu_dmmu);
        }
        answer = (*entry)(tt);
        if (common) {
            internal_.write(fw::asi::dcu_control, 0, dcu);
        } else if (debugger) {
            uint64_t now = 0;
            internal_.read(fw::asi::dcu_control, 0, now);
            internal_.write(fw::asi::dcu_control, 0, (now & ~dcu_dmmu) | (dcu & dcu_dmmu));
        }
    }
    // A handler that has the instruction executed again with its next-PC at the step marker
    // gets the marker's trap once that instruction is through.
    const uint64_t next = st_.tl > 0 ? st_.trap[st_.tl].tnpc : 0;
    pop_trap();
    if (answer == fw::trap_return::retry && next != 0 && next == step_marker()) {
        marker_pending_ = next;
        marker_tl_ = st_.tl;
    }
    if (answer == fw::trap_return::done || answer == fw::trap_return::retry) {
        return answer;
    }
    if (recovery_depth_ == 0) {
        halt(what + " unwound with no recovery point");
    }
    throw unwind_flow{};
}

template <class F>
uint64_t processor::recover(F&& f) {
    const uint64_t tl = st_.tl;
    struct depth {
        unsigned& d;
        explicit depth(unsigned& v) : d(v) { ++d; }
        ~depth() { --d; }
    };
    code_scope here(*this, st_.pc, nullptr);
    try {
        depth in(recovery_depth_);
        return f();
    } catch (const unwind_flow&) {
        // The unwind left an access the trap entry's own accesses had granted credit in: the
        // next access goes the long way and grants afresh for the state resumed here.
        fast_path::drop_credit(view_);
        // Resume as if the call had returned 2, privileged with interrupts and floating point
        // enabled and the primary address space as default.
        st_.tl = tl;
        st_.pstate = fw::pstate::priv | fw::pstate::ie | fw::pstate::pef;
        st_.asi = fw::asi::primary;
        return 2;
    }
}

uint64_t processor::recovery_call(fw::recovery_fn fn, uint64_t arg) {
    begin_access();
    return recover([&] { return fn(arg); });
}

uint64_t processor::recovery_call_image(uint64_t addr, uint64_t arg) {
    return recover([&] { return call_image(addr, {arg, 0, 0, 0, 0}); });
}

uint64_t processor::call_image(uint64_t addr, const std::array<uint64_t, 5>& a) {
    begin_access();
    return attempt([&]() -> outcome {
        code_map::found found = find_code(addr);
        if (addr - cache_run_window < cache_run_window_size) {
            const cached_code cached = fetch_cached_routine(*this, addr);
            if (cached.trap != 0) {
                return fault(cached.trap);
            }
            found = find_code(cached.routine);
        }
        if (found.entry == nullptr) {
            found = find_mapped_code(addr);
        }
        if (found.entry == nullptr) {
            if (const std::optional<uint64_t> rc = enter_boot_firmware(addr, a)) {
                return ok(*rc);
            }
            return fault(fw::tt::inst_access_exception);
        }
        fetch_traps(addr, found);
        if (marker_pending_ != 0 && marker_tl_ == st_.tl) {
            step_marker_trap();
        }
        code_scope in_callee(*this, addr, found.where);
        return ok(std::visit(
            overloaded{
                [](fw::start_fn fn) -> uint64_t {
                    fn();
                    return 0;
                },
                [&](fw::trap_entry_fn fn) -> uint64_t {
                    return static_cast<uint64_t>(fn(static_cast<uint32_t>(a[0])));
                },
                [&](fw::subtest_fn fn) -> uint64_t { return fn(static_cast<uint16_t>(a[0])); },
                [&](fw::image_call_fn fn) -> uint64_t { return fn(a[0], a[1], a[2], a[3], a[4]); },
            },
            *found.entry));
    });
}

void processor::jump_image(uint64_t addr) {
    begin_access();
    bool found_start = false;
    attempt([&]() -> outcome {
        const code_map::found found = find_code(addr);
        found_start = found.entry != nullptr && std::holds_alternative<fw::start_fn>(*found.entry);
        return found_start ? ok() : fault(fw::tt::inst_access_exception);
    });
    if (!found_start) {
        halt("jump to " + hex(addr) + " found no start point");
    }
    // The retry that leaves the trap level the caller set up (tl, tstate, tpc/tnpc).
    pop_trap();
    throw jump_flow{addr};
}

void processor::jump_image_alt_globals(uint64_t addr, uint64_t slots) {
    std::array<uint64_t, 5> v{};
    for (unsigned i = 0; i < v.size(); ++i) {
        v[i] = load(slots + 8 * i, fw::asi::phys_io, 8);
    }
    settle();
    st_.last_trap = v[0];
    for (unsigned r = 4; r <= 7; ++r) {
        st_.alt_globals[r] = v[r - 3];
    }
    st_.alt_globals[1] = 0;
    st_.alt_globals[2] = 0;
    jump_image(addr);
}

uint64_t processor::image_addr(const void* object) const {
    if (!running_image_) {
        return 0;
    }
    const auto& addrs = running_image_->image->addresses;
    const auto it = addrs.find(object);
    return it != addrs.end() ? it->second : 0;
}

uint64_t processor::image_limit() const {
    return running_image_ ? running_image_->image->bytes.size() : 0;
}

void processor::debugger_entry() {
    begin_access();
    const uint64_t at = running_image_ ? running_image_->image->entry_instruction : 0;
    code_scope here(*this, at != 0 ? at : st_.pc, nullptr);
    attempt([] { return fault(fw::tt::illegal_instruction); });
}

uint64_t processor::step_marker() const {
    return running_image_ ? running_image_->image->step_marker : 0;
}

void processor::step_marker_trap() {
    const uint64_t at = marker_pending_;
    marker_pending_ = 0;
    code_scope here(*this, at, nullptr);
    take_trap(fw::tt::illegal_instruction);
}

bool processor::fetch_traps(uint64_t addr, const code_map::found& found) {
    bool trapped = false;
    for (unsigned tries = 0;; ++tries) {
        uint32_t word = 0;
        if (found.where) {
            const auto& bytes = found.where->image->bytes;
            const uint64_t off = found.where->holds(addr) ? addr - found.where->base : addr;
            if (off + 4 <= bytes.size()) {
                word = (uint32_t{bytes[off]} << 24) | (uint32_t{bytes[off + 1]} << 16) |
                       (uint32_t{bytes[off + 2]} << 8) | bytes[off + 3];
            }
        }
        uint64_t ibp = 0;
        internal_.read(fw::asi::inst_breakpoint, 0, ibp);
        uint32_t tt = 0;
        if (word == fw::debugger_entry_word || word == fw::debugger_marker_word ||
            breakpoint_match(ibp, word)) {
            tt = fw::tt::illegal_instruction;
        } else if (st_.otherwin != 0 && st_.cansave == 0) {
            // The code's first instruction is its `save`: with every window marked as another
            // context's, it takes the spill trap of the other windows.
            tt = spill_0_other + 4 * ((st_.wstate >> 3) & 7);
        }
        if (tt == 0) {
            return trapped;
        }
        if (tries == retry_limit) {
            halt("trap " + hex(tt) + " retried " + std::to_string(retry_limit) + " times");
        }
        trapped = true;
        fw::trap_return answer;
        {
            code_scope here(*this, addr, found.where);
            answer = take_trap(tt);
        }
        if (answer == fw::trap_return::done) {
            return trapped;
        }
    }
}

void processor::switch_context(void (*monitor)()) {
    begin_access();
    settle();
    fast_path::drop_credit(view_);
    const context_regs mine{st_.pc, running_image_, recovery_depth_};
    if (!in_monitor_ && !monitor_live_) {
        monitor_entry_ = monitor;
        monitor_live_ = true;
        monitor_flow_ = std::monostate{};
        other_ = mine;
        other_.recovery_depth = 0;
        monitor_fiber_.prepare(&processor::monitor_main, this);
        if (!monitor_stack_) {
            monitor_stack_ = std::make_unique<host_range>(monitor_fiber_.stack_base(),
                                                          monitor_fiber_.stack_size(), true);
        }
    }
    st_.pc = other_.pc;
    running_image_ = other_.image;
    recovery_depth_ = other_.recovery_depth;
    other_ = mine;
    execution_context& from =
        in_monitor_ ? static_cast<execution_context&>(monitor_fiber_) : fiber_;
    execution_context& to = in_monitor_ ? static_cast<execution_context&>(fiber_) : monitor_fiber_;
    in_monitor_ = !in_monitor_;
    board_.sched().rebind(cfg_.index, to);
    from.switch_to(to);
    if (monitor_abort_) {
        throw stop_flow{};
    }
    // Back in this context. A flow of control that left the monitor goes on here.
    if (!in_monitor_ && !std::holds_alternative<std::monostate>(monitor_flow_)) {
        auto f = std::exchange(monitor_flow_, std::monostate{});
        std::visit(overloaded{[](std::monostate) {}, [](auto& flow) { throw flow; }}, f);
    }
}

void processor::monitor_main(void* self) {
    auto* p = static_cast<processor*>(self);
    try {
        p->monitor_entry_();
        p->monitor_flow_ = halt_flow{"the debugger's monitor returned"};
    } catch (const jump_flow& f) {
        p->monitor_flow_ = f;
    } catch (const reset_flow& f) {
        p->monitor_flow_ = f;
    } catch (const halt_flow& f) {
        p->monitor_flow_ = f;
    } catch (const stop_flow& f) {
        p->monitor_flow_ = f;
    } catch (const unwind_flow&) {
        p->monitor_flow_ =
            halt_flow{"trap in the debugger's monitor unwound with no recovery point"};
    } catch (const std::exception& e) {
        p->monitor_flow_ = halt_flow{std::string("host error: ") + e.what()};
    } catch (...) {
        p->monitor_flow_ = halt_flow{"host error"};
    }
    p->monitor_live_ = false;
    p->in_monitor_ = false;
    p->st_.pc = p->other_.pc;
    p->running_image_ = p->other_.image;
    p->recovery_depth_ = p->other_.recovery_depth;
    p->board_.sched().rebind(p->cfg_.index, p->fiber_);
    p->monitor_fiber_.leave_for(p->fiber_);
}

void processor::halt(std::string reason) { throw halt_flow{std::move(reason)}; }

}  // namespace sim
