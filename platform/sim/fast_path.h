// The simulator's side of the access fast path (the inline part is hw_host.h, which explains
// the access view). This is the one place that grants and drops a processor's credit and fills
// and drops its page slots; the processor calls it at its access boundary and after the accesses
// that went the long way, the board when a fault is set or a device's bytes change.
#pragma once

#include <cstdint>

#include "hw_host.h"

namespace sim {

class bus;
class processor;

namespace fast_path {

using view = fw::host::access_view;

// The view of the processor that runs on this host thread (null: none).
view* current();
void set_current(view* v);

// Accesses made through the view since the last call, which the processor now accounts for.
inline uint64_t made(const view& v) { return v.limit - v.left; }
inline uint64_t take_made(view& v, uint64_t& accounted) {
    const uint64_t n = made(v) - accounted;
    accounted = made(v);
    return n;
}
// Lets `n` more accesses through (and no more).
inline void grant(view& v, uint64_t n) {
    v.limit = made(v) + n;
    v.left = n;
}
inline void drop_credit(view& v) {
    v.limit = made(v);
    v.left = 0;
}

// Orders the fast path's streaming stores (block commits) before whatever the SC does next,
// possibly on another host thread.
inline void fence() {
#if defined(__x86_64__)
    __builtin_ia32_sfence();
#endif
}

// Page slots.
void drop_pages(view& v);
void drop_virtual(view& v);
void drop_host(view& v);
// After an access of `size` bytes at `addr` that reached the bus at physical `pa` (a physical
// space, or a block space when `virt`): fills the slot of its page when one device offers the
// page's bytes, for loads, and for stores too when `store` (a store that went through).
void learn(view& v, bus& b, bool virt, uint64_t addr, uint64_t pa, bool store);
// After a plain access at `addr` that reached host memory, on a page that is host memory from
// end to end (writable: for stores too) and where the simulated processor has no memory.
void learn_host(view& v, uint64_t addr, bool writable);

}  // namespace fast_path
}  // namespace sim
