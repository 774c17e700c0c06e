// Execution contexts of the board's schedule: the SC's (the host thread that calls the board's
// SC operations) and one fiber per processor. A switch saves the running context and resumes
// another on the same host thread, so handing the run token on costs a context switch instead
// of waking a host thread. AddressSanitizer is told about every switch, so it follows the
// stacks.
#pragma once

#include <ucontext.h>
#include <cstddef>

namespace sim {

class execution_context {
public:
    execution_context() = default;
    execution_context(const execution_context&) = delete;
    execution_context& operator=(const execution_context&) = delete;

    // Saves this context (the one running) and resumes `to`; returns when something switches
    // back to this one.
    void switch_to(execution_context& to);
    // Leaves this context for good (a fiber whose work is over) and resumes `to`.
    [[noreturn]] void leave_for(execution_context& to);

protected:
    // Called first on the stack of a newly started context.
    void arrived();

    ucontext_t uc_{};
    // The stack, for the sanitizer; learnt at the first switch away for the host thread's own.
    const void* stack_bottom_ = nullptr;
    size_t stack_size_ = 0;
    void* fake_stack_ = nullptr;
    // The context the last switch into this one came from.
    execution_context* from_ = nullptr;
};

// A context with a stack of its own that runs `entry(arg)` from its first resumption. The entry
// must not return: it ends with leave_for. The stack is mapped once and kept for later starts.
class fiber final : public execution_context {
public:
    using entry_fn = void (*)(void* arg);
    static constexpr size_t stack_bytes = size_t{8} << 20;

    fiber() = default;
    ~fiber();

    // Makes the next switch into this fiber start `entry(arg)` on a fresh stack.
    void prepare(entry_fn entry, void* arg);
    // The stack's lowest address and size (host memory the firmware addresses directly).
    const void* stack_base() const { return stack_; }
    size_t stack_size() const { return stack_bytes; }

private:
    static void trampoline(unsigned hi, unsigned lo);

    void* mapping_ = nullptr;  // guard page, then the stack
    void* stack_ = nullptr;
    entry_fn entry_ = nullptr;
    void* arg_ = nullptr;
};

}  // namespace sim
