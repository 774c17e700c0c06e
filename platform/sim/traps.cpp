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
        const bool common = !window_slot(tt);
        const uint64_t dcu = common ? enter_common_entry() : 0;
        answer = (*entry)(tt);
        if (common) {
            internal_.write(fw::asi::dcu_control, 0, dcu);
        }
    }
    pop_trap();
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
            return fault(fw::tt::inst_access_exception);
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
    attempt([] { return fault(fw::tt::illegal_instruction); });
}

void processor::halt(std::string reason) { throw halt_flow{std::move(reason)}; }

}  // namespace sim
