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
using fw::host::page_slot;

view* current() {
    view* v = fw::host::current_view;
    return v->owner != nullptr ? v : nullptr;
}

void set_current(view* v) { fw::host::current_view = v != nullptr ? v : &fw::host::idle_view; }

void drop_pages(view& v) {
    for (page_slot& s : v.phys) {
        s = page_slot{};
    }
    drop_virtual(v);
}

void drop_virtual(view& v) {
    for (page_slot& s : v.virt) {
        s = page_slot{};
    }
    drop_host(v);  // what has no memory may have some now
}

void drop_host(view& v) {
    for (page_slot& s : v.host) {
        s = page_slot{};
    }
}

void learn_host(view& v, uint64_t addr, bool writable) {
    const uint64_t page = addr >> page_bits;
    page_slot& s = v.host[page % fw::host::view_slots];
    s.bias = 0;
    s.load_page = page;
    s.store_page = writable ? page : fw::host::no_page;
}

void learn(view& v, bus& b, bool virt, uint64_t addr, uint64_t pa, bool store) {
    const uint64_t page = addr >> page_bits;
    const uint64_t pa_page = pa & ~(fw::host::page_bytes - 1);
    uint8_t* bytes = b.page_bytes(pa_page, fw::host::page_bytes, store);
    if (bytes == nullptr) {
        return;
    }
    page_slot& s = (virt ? v.virt : v.phys)[page % fw::host::view_slots];
    const uintptr_t bias = reinterpret_cast<uintptr_t>(bytes) - (page << page_bits);
    if (s.bias != bias || (s.load_page != page && s.store_page != page)) {
        s = page_slot{};
    }
    s.bias = bias;
    s.load_page = page;
    if (store) {
        s.store_page = page;
    }
}

}  // namespace sim::fast_path
