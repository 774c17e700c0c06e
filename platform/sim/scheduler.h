// The run token of a board. Each processor runs on a fiber of its own (fiber.h), but only the
// holder of the token runs: a processor for a quantum of hardware accesses, then the next started
// processor in index order, and after the last one the SC. Every SC port operation is one SC turn
// followed by a round of the processors, so the interleaving depends only on the board, its seed
// and the sequence of SC operations, never on the host. A parked processor (core control) is
// passed over until it is released; when every processor is parked the rounds are the SC's
// alone. Handing the token on is a switch of contexts on the host thread that called the SC
// operation.
#pragma once

#include <array>
#include <cstdint>

#include "platform/sim/fiber.h"

namespace sim {

class scheduler {
public:
    // `quantum` is the mean length of a processor's turn in accesses; `seed` varies the lengths.
    scheduler(uint64_t quantum, uint64_t seed);

    // Processor side. join() makes a processor a participant whose work runs on `ctx` (in the
    // SC's turn, before the context first runs); wait_turn() is true once it holds the token;
    // step() accounts for one access and passes the token on at the end of the turn; leave()
    // drops it out for good and leaves its context. wait_turn and step return false once the
    // board shuts down.
    void join(unsigned cpu, execution_context& ctx);
    // The processor's work goes on in `ctx` from now on (the debugger's second context): the
    // token comes back to `ctx` at its next turn.
    void rebind(unsigned cpu, execution_context& ctx) { contexts_[cpu] = &ctx; }
    bool wait_turn(unsigned) const { return !stopping_; }
    bool step(unsigned cpu) {
        if (++used_ < budget_ && !parked_[cpu]) {
            return true;
        }
        return pass_turn(cpu);
    }
    // `n` accesses of the holder that the access fast path let through: none of them ends the
    // turn (see accesses_left).
    void consumed(uint64_t n) { used_ += n; }
    // How many more accesses of the holder `cpu` step() lets through without passing the token.
    uint64_t accesses_left(unsigned cpu) const {
        return parked_[cpu] || used_ + 1 >= budget_ ? 0 : budget_ - used_ - 1;
    }
    [[noreturn]] void leave(unsigned cpu);
    // Core control, from inside an access of the token's holder: a parked processor gives up
    // the token at its next access (the holder itself included) and waits there until it is
    // released and its turn comes again.
    void set_parked(unsigned cpu, bool parked) { parked_[cpu] = parked; }
    bool parked(unsigned cpu) const { return parked_[cpu]; }

    // SC side: lets the processors run `rounds` rounds and returns when the token is back.
    void run_rounds(uint64_t rounds);
    // Resumes every processor once more so that it leaves (wait_turn and step give false), and
    // returns when all have left.
    void stop();

    uint64_t quantum() const { return quantum_; }

private:
    static constexpr int sc = -1;

    bool pass_turn(unsigned cpu);
    bool runnable(int cpu) const { return in_[cpu] && !parked_[cpu]; }
    // Gives the token to the participant after `from`.
    void hand_on(int from);
    execution_context& context_of(int who) { return who == sc ? sc_ : *contexts_[who]; }
    uint64_t draw_budget();

    execution_context sc_;  // the host thread in the SC's operation
    std::array<execution_context*, 4> contexts_{};
    std::array<bool, 4> live_{};  // its context runs or waits (joined, not yet left)
    int owner_ = sc;
    std::array<bool, 4> in_{};
    std::array<bool, 4> parked_{};
    uint64_t rounds_left_ = 0;
    bool stopping_ = false;
    const uint64_t quantum_;
    uint64_t rng_;
    // The holder's turn.
    uint64_t used_ = 0;
    uint64_t budget_ = 0;
};

}  // namespace sim
