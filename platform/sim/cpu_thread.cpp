// The host thread of a processor: it waits for its first turn, then runs one flow of control
// after another (a start point, a jump target, the reset path) until the processor halts or the
// board shuts down.
#include "platform/sim/board.h"
#include "platform/sim/cpu.h"
#include "platform/sim/flows.h"
#include "platform/sim/host_memory.h"

namespace sim {

namespace {
thread_local processor* current_cpu = nullptr;

// pstate on the reset path: RED state, floating point, privileged, alternate globals.
constexpr uint64_t reset_pstate =
    fw::pstate::red | fw::pstate::pef | fw::pstate::priv | fw::pstate::ag;
}  // namespace

processor* processor::current() { return current_cpu; }

void processor::launch(flow first) {
    join();
    running_ = true;
    stop_reason_.clear();
    thread_ = std::thread([this, first] { run(first); });
}

void processor::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void processor::run(flow f) {
    current_cpu = this;
    // The firmware's locals live on this thread's stack: its plain accesses may reach them.
    const thread_stack_range stack;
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
    board_.sched().leave(cfg_.index);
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
