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
    if (next != owner_) {
        owner_ = next;
        cv_.notify_all();
    }
}

void scheduler::join(unsigned cpu) {
    std::lock_guard lk(m_);
    in_[cpu] = true;
}

bool scheduler::wait_turn(unsigned cpu) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return stopping_ || owner_ == static_cast<int>(cpu); });
    return !stopping_;
}

bool scheduler::pass_turn(unsigned cpu) {
    std::unique_lock lk(m_);
    hand_on(static_cast<int>(cpu));
    cv_.wait(lk, [&] { return stopping_ || owner_ == static_cast<int>(cpu); });
    return !stopping_;
}

void scheduler::leave(unsigned cpu) {
    std::lock_guard lk(m_);
    in_[cpu] = false;
    if (owner_ == static_cast<int>(cpu)) {
        hand_on(static_cast<int>(cpu));
    }
}

void scheduler::set_parked(unsigned cpu, bool parked) {
    std::lock_guard lk(m_);
    parked_[cpu] = parked;
}

void scheduler::run_rounds(uint64_t rounds) {
    std::unique_lock lk(m_);
    rounds_left_ = rounds;
    hand_on(sc);
    cv_.wait(lk, [&] { return owner_ == sc; });
}

void scheduler::stop() {
    std::lock_guard lk(m_);
    stopping_ = true;
    cv_.notify_all();
}

}  // namespace sim
