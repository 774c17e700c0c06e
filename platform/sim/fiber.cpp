#include "platform/sim/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// GCC says it builds with AddressSanitizer through __SANITIZE_ADDRESS__, clang 14 only through
// __has_feature; without the annotations the sanitizer takes a fiber's stack for the thread's.
#if defined(__SANITIZE_ADDRESS__)
#define TORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEL_ASAN 1
#endif
#endif

#if defined(TORVEL_ASAN)
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

namespace {

size_t host_page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

void before_switch([[maybe_unused]] void** fake_stack_save, [[maybe_unused]] const void* to_bottom,
                   [[maybe_unused]] size_t to_size) {
#if defined(TORVEL_ASAN)
    __sanitizer_start_switch_fiber(fake_stack_save, to_bottom, to_size);
#endif
}

void after_switch([[maybe_unused]] void* fake_stack, [[maybe_unused]] const void** from_bottom,
                  [[maybe_unused]] size_t* from_size) {
#if defined(TORVEL_ASAN)
    __sanitizer_finish_switch_fiber(fake_stack, from_bottom, from_size);
#endif
}

// The C library's own swapcontext. The sanitizer's stand-in for it warns on its first use and
// clears the shadow of the stack it switches to, which would hide faults in a suspended fiber's
// frames; the annotations above tell the sanitizer all it needs.
int swap(ucontext_t* from, const ucontext_t* to) {
#if defined(TORVEL_ASAN)
    using swap_fn = int (*)(ucontext_t*, const ucontext_t*);
    static const swap_fn libc_swap = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* f = libc != nullptr ? dlsym(libc, "swapcontext") : nullptr;
        return f != nullptr ? reinterpret_cast<swap_fn>(f) : &swapcontext;
    }();
    return libc_swap(from, to);
#else
    return swapcontext(from, to);
#endif
}

}  // namespace

void execution_context::switch_to(execution_context& to) {
    to.from_ = this;
    before_switch(&fake_stack_, to.stack_bottom_, to.stack_size_);
    swap(&uc_, &to.uc_);
    // Resumed: the context that switched here tells the sanitizer where its stack lies.
    after_switch(fake_stack_, &from_->stack_bottom_, &from_->stack_size_);
}

void execution_context::leave_for(execution_context& to) {
    to.from_ = this;
    before_switch(nullptr, to.stack_bottom_, to.stack_size_);
    setcontext(&to.uc_);
    std::abort();  // setcontext returns only when it fails
}

void execution_context::arrived() {
    after_switch(nullptr, &from_->stack_bottom_, &from_->stack_size_);
}

fiber::~fiber() {
    if (mapping_ != nullptr) {
#if defined(TORVEL_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(stack_, stack_bytes);
#endif
        munmap(mapping_, stack_bytes + host_page());
    }
}

void fiber::prepare(entry_fn entry, void* arg) {
    if (mapping_ == nullptr) {
        const size_t guard = host_page();
        void* m = mmap(nullptr, stack_bytes + guard, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (m == MAP_FAILED) {
            throw std::bad_alloc();
        }
        mprotect(m, guard, PROT_NONE);  // an overflow faults instead of writing past the stack
        mapping_ = m;
        stack_ = static_cast<char*>(m) + guard;
    }
#if defined(TORVEL_ASAN)
    // A fiber that left for good left its frames' shadow behind; the new start owns it all.
    ASAN_UNPOISON_MEMORY_REGION(stack_, stack_bytes);
#endif
    entry_ = entry;
    arg_ = arg;
    getcontext(&uc_);
    uc_.uc_stack.ss_sp = stack_;
    uc_.uc_stack.ss_size = stack_bytes;
    uc_.uc_link = nullptr;
    stack_bottom_ = stack_;
    stack_size_ = stack_bytes;
    fake_stack_ = nullptr;
    const auto self = reinterpret_cast<uintptr_t>(this);
    makecontext(&uc_, reinterpret_cast<void (*)()>(&fiber::trampoline), 2,
                static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xffffffffu));
}

void fiber::trampoline(unsigned hi, unsigned lo) {
    auto* f = reinterpret_cast<fiber*>((static_cast<uintptr_t>(hi) << 32) | lo);
    f->arrived();
    f->entry_(f->arg_);
    std::abort();  // an entry ends with leave_for
}

}  // namespace sim
