// The run token of a board. Processors run on host threads, but only the holder of the token
// runs: a processor for a quantum of hardware accesses, then the next started processor in index
// order, and after the last one the SC. Every SC port operation is one SC turn followed by a
// round of the processors, so the interleaving depends only on the board, its seed and the
// sequence of SC operations, never on the host. A parked processor (core control) is passed
// over until it is released; when every processor is parked the rounds are the SC's alone.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sim {

class scheduler {
public:
    // `quantum` is the mean length of a processor's turn in accesses; `seed` varies the lengths.
    scheduler(uint64_t quantum, uint64_t seed);

    // Processor side. join() makes a processor a participant (in the SC's turn, before its thread
    // starts); wait_turn() blocks until it holds the token; step() accounts for one access and
    // passes the token on at the end of the turn; leave() drops it out for good. wait_turn and
    // step return false once the board shuts down.
    void join(unsigned cpu);
    bool wait_turn(unsigned cpu);
    bool step(unsigned cpu) {
        if (++used_ < budget_ && !parked_[cpu]) {
            return true;
        }
        return pass_turn(cpu);
    }
    void leave(unsigned cpu);
    // Core control, from inside an access of the token's holder: a parked processor gives up
    // the token at its next access (the holder itself included) and waits there until it is
    // released and its turn comes again.
    void set_parked(unsigned cpu, bool parked);
    bool parked(unsigned cpu) const { return parked_[cpu]; }

    // SC side: lets the processors run `rounds` rounds and returns when the token is back.
    void run_rounds(uint64_t rounds);
    // Wakes every waiting processor for good.
    void stop();

    uint64_t quantum() const { return quantum_; }

private:
    static constexpr int sc = -1;

    bool pass_turn(unsigned cpu);
    bool runnable(int cpu) const { return in_[cpu] && !parked_[cpu]; }
    // Gives the token to the participant after `from` (locked).
    void hand_on(int from);
    uint64_t draw_budget();

    std::mutex m_;
    std::condition_variable cv_;
    int owner_ = sc;
    std::array<bool, 4> in_{};
    // Changed only by the token's holder, so the holder reads it without the lock.
    std::array<bool, 4> parked_{};
    uint64_t rounds_left_ = 0;
    bool stopping_ = false;
    const uint64_t quantum_;
    uint64_t rng_;
    // The holder's turn; only the holder touches these between hand-overs.
    uint64_t used_ = 0;
    uint64_t budget_ = 0;
};

}  // namespace sim
