/*
 * Passes one token between the SC's context and the processors' contexts, so that one of them runs
 * at a time. run_rounds() hands it to the first runnable processor; each turn's end picks the next
 * through hand_on(), until the rounds are used up and the SC resumes. stop() instead resumes the
 * remaining processors one by one so that they leave.
 */
#include "platform/sim/scheduler.h"

namespace sim {

scheduler::scheduler(uint64_t quantum, uint64_t seed) : quantum_(quantum), rng_(seed) {}

uint64_t scheduler::draw_budget() {
    // splitmix64: a fixed sequence per seed, so turn lengths vary but repeat run after run.
    rng_ += 0x9e3779b97f4a7c15ull;
    uint64_t z = rng_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The quantum must be nonzero. A quantum of 100 gives budgets from 51 to 150.
    return quantum_ / 2 + 1 + z % quantum_;
}

void scheduler::hand_on(int from) {
    int next = sc;
    for (int c = from + 1; c < static_cast<int>(in_.size()); ++c) {
        if (runnable(c)) {
            next = c;
            break;
        }
    }
    // The count includes the current round: with 3 it drops to 2, then 1, and the next round end
    // returns to the SC.
    if (next == sc && rounds_left_ > 1) {
        // The round is over; start the next one with the first participant, if any is left.
        for (int c = 0; c < static_cast<int>(in_.size()); ++c) {
            if (runnable(c)) {
                next = c;
                break;
            }
        }
        rounds_left_ = next == sc ? 0 : rounds_left_ - 1;
    }
    used_ = 0;
    budget_ = next == sc ? 0 : draw_budget();
    owner_ = next;
}

void scheduler::join(unsigned cpu, execution_context& ctx) {
    in_[cpu] = true;
    live_[cpu] = true;
    contexts_[cpu] = &ctx;
}

bool scheduler::pass_turn(unsigned cpu) {
    if (stopping_) {
        return false;
    }
    const int self = static_cast<int>(cpu);
    hand_on(self);
    // A sole runnable processor can be handed its own next turn, which needs no switch.
    if (owner_ != self) {
        context_of(self).switch_to(context_of(owner_));
    }
    // Read again after the switch, because stop() may have run while this context waited.
    return !stopping_;
}

void scheduler::leave(unsigned cpu) {
    const int self = static_cast<int>(cpu);
    in_[cpu] = false;
    live_[cpu] = false;
    // During shutdown control must return to the loop in stop(), not to another processor.
    if (stopping_) {
        owner_ = sc;
    } else if (owner_ == self) {
        hand_on(self);
    }
    context_of(self).leave_for(context_of(owner_));
}

void scheduler::run_rounds(uint64_t rounds) {
    rounds_left_ = rounds;
    hand_on(sc);
    if (owner_ != sc) {
        sc_.switch_to(context_of(owner_));
    }
}

void scheduler::stop() {
    stopping_ = true;
    // With no budget left, the next step() goes to pass_turn(), which reports the shutdown.
    budget_ = 0;
    for (int c = 0; c < static_cast<int>(live_.size()); ++c) {
        if (live_[c]) {
            owner_ = c;
            sc_.switch_to(context_of(c));
        }
    }
    owner_ = sc;
}

}  // namespace sim
