/*
 * Manages the access view of each host thread and the page slots through which accesses reach host
 * bytes directly. A thread with no processor points to an idle view without an owner, which
 * current() reports as null. The learn functions fill the one slot a page number maps to,
 * replacing what was there, and the drop functions empty whole groups of slots. Dropping physical
 * pages also drops virtual ones, and those take the host slots with them.
 */
#include "platform/sim/fast_path.h"

#include "platform/sim/bus.h"

namespace fw::host {

namespace {
uint64_t idle_registers[32] = {};
// No processor runs: grants nothing, so every primitive goes the long way (which refuses it).
access_view idle_view = {0, 0, &idle_registers[0], &idle_registers[0], nullptr, {}, {}, {}};
}  // namespace

constinit thread_local access_view* current_view = &idle_view;

}  // namespace fw::host

namespace sim::fast_path {

using fw::host::page_bits;

view* current() {
    view* v = fw::host::current_view;
    return v->owner != nullptr ? v : nullptr;
}

void set_current(view* v) { fw::host::current_view = v != nullptr ? v : &fw::host::idle_view; }

void drop_pages(view& v) {
    v.phys.clear();
    drop_virtual(v);
}

void drop_virtual(view& v) {
    v.virt.clear();
    drop_host(v);  // what has no memory may have some now
}

void drop_host(view& v) { v.host.clear(); }

void learn_host(view& v, uint64_t addr, bool writable) {
    const uint64_t page = addr >> page_bits;
    const unsigned i = page % fw::host::view_slots;
    v.host.bias[i] = 0;
    v.host.load_page[i] = page;
    v.host.store_page[i] = writable ? page : fw::host::no_page;
}

void learn(view& v, bus& b, bool virt, uint64_t addr, uint64_t pa, bool store) {
    const uint64_t page = addr >> page_bits;
    const uint64_t pa_page = pa & ~(fw::host::page_bytes - 1);
    uint8_t* bytes = b.page_bytes(pa_page, fw::host::page_bytes, store);
    if (bytes == nullptr) {
        return;
    }
    fw::host::page_slots& t = virt ? v.virt : v.phys;
    const unsigned i = page % fw::host::view_slots;
    // Adding the bias to an address gives its host address: bytes at 0x9000 for a page starting at
    // 0x2000 give 0x7000. Unsigned wraparound keeps this right when the bytes lie lower.
    const uintptr_t bias = reinterpret_cast<uintptr_t>(bytes) - (page << page_bits);
    // Loads and stores share the slot's bias, so a store page left from another mapping would send
    // stores to the wrong bytes. When page and bias are unchanged the slot is kept, and a load
    // does not lose a store permission learned earlier.
    if (t.bias[i] != bias || (t.load_page[i] != page && t.store_page[i] != page)) {
        t.clear(i);
    }
    t.bias[i] = bias;
    t.load_page[i] = page;
    if (store) {
        t.store_page[i] = page;
    }
}

}  // namespace sim::fast_path
