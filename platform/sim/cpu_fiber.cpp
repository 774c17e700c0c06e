// The fiber of a processor: from its first turn it runs one flow of control after another (a
// start point, a jump target, the reset path) until the processor halts or the board shuts
// down.
#include "platform/sim/board.h"
#include "platform/sim/cpu.h"
#include "platform/sim/flows.h"
#include "platform/sim/host_memory.h"

namespace sim {

namespace {
// The stack a start point gets from the board's loader: in the board-local SRAM, at the top
// of its stack area.
constexpr uint64_t loader_stack_top = sram_base + 0x1f000;

// pstate on the reset path: RED state, floating point, privileged, alternate globals.
constexpr uint64_t reset_pstate =
    fw::pstate::red | fw::pstate::pef | fw::pstate::priv | fw::pstate::ag;
}  // namespace

processor* processor::current() {
    fast_path::view* v = fast_path::current();
    return v != nullptr ? static_cast<processor*>(v->owner) : nullptr;
}

void processor::launch(flow first) {
    running_ = true;
    stop_reason_.clear();
    first_ = first;
    monitor_live_ = false;
    in_monitor_ = false;
    marker_pending_ = 0;
    monitor_flow_ = std::monostate{};
    fiber_.prepare(&processor::fiber_main, this);
    board_.sched().join(cfg_.index, fiber_);
}

void processor::fiber_main(void* self) {
    auto* p = static_cast<processor*>(self);
    fast_path::set_current(&p->view_);
    p->run(p->first_);
}

void processor::run(flow f) {
    // The firmware's locals live on the fiber's stack: its plain accesses may reach them while
    // it runs there (the scope ends before the fiber leaves for good).
    {
        const host_range stack(fiber_.stack_base(), fiber_.stack_size(), true);
        run_flows(f);
    }
    // A monitor context left waiting for the next stop is unwound before the processor goes.
    if (monitor_live_) {
        monitor_abort_ = true;
        board_.sched().rebind(cfg_.index, monitor_fiber_);
        fiber_.switch_to(monitor_fiber_);
        monitor_abort_ = false;
    }
    settle();
    fast_path::drop_credit(view_);
    board_.sched().leave(cfg_.index);
}

void processor::run_flows(flow f) {
    bool first_turn = true;
    for (;;) {
        try {
            if (first_turn) {
                first_turn = false;
                if (!board_.sched().wait_turn(cfg_.index)) {
                    throw stop_flow{};
                }
                take_pending_reset();
            }
            recovery_depth_ = 0;
            enter(f);
        } catch (const jump_flow& j) {
            f = start_at{j.addr};
        } catch (const reset_flow& r) {
            f = static_cast<reset_kind>(r.kind);
        } catch (const halt_flow& h) {
            stop_reason_ = h.reason;
            break;
        } catch (const stop_flow&) {
            stop_reason_ = "shut down";
            break;
        } catch (const std::exception& e) {
            stop_reason_ = std::string("host error: ") + e.what();
            break;
        } catch (...) {
            stop_reason_ = "host error";
            break;
        }
    }
    running_ = false;
}

void processor::enter(const flow& f) {
    if (const auto* kind = std::get_if<reset_kind>(&f)) {
        enter_reset(*kind);
    }
    const uint64_t addr = std::get<start_at>(f).addr;
    const code_map::found found = find_code(addr);
    const auto* start = found.entry ? std::get_if<fw::start_fn>(found.entry) : nullptr;
    if (start == nullptr) {
        halt("no start point at " + hex(addr));
    }
    running_image_ = found.where;
    st_.pc = addr;
    st_.sp = loader_stack_top;
    (*start)();
    halt("start point at " + hex(addr) + " returned");
}

void processor::enter_reset(reset_kind kind) {
    const auto tt = static_cast<uint64_t>(kind);
    uint64_t slot = 0;
    if (kind == reset_kind::power_on) {
        // Power-on: every register to its reset value (virtual time runs on), at the top
        // trap level.
        const processor_state old = st_;
        st_ = processor_state{};
        st_.ver = old.ver;
        st_.tick = old.tick;
        st_.accesses = old.accesses;
        st_.tl = max_tl - 1;
        slot = st_.tba + upper_power_on_slot;
    } else {
        slot = slot_of(tt, st_.tl);
    }
    push_trap(tt, reset_pstate);
    const std::string what = "reset " + hex(tt);
    // The slot holds the image's trap entry, or a start-point-like reset handler.
    const code_map::found found = find_code(slot);
    const auto* trap = found.entry ? std::get_if<fw::trap_entry_fn>(found.entry) : nullptr;
    const auto* handler = found.entry ? std::get_if<fw::start_fn>(found.entry) : nullptr;
    if (trap == nullptr && handler == nullptr) {
        halt(what + " with no entry at " + hex(slot));
    }
    running_image_ = found.where;
    st_.pc = slot;
    if (trap != nullptr) {
        (*trap)(static_cast<uint32_t>(tt));
    } else {
        (*handler)();
    }
    halt(what + " handler returned");
}

}  // namespace sim
