// The writer side of the console ring.
#include "testfw/console.h"

#include "hw/hw.h"
#include "start/identity.h"

namespace fw {

uint32_t forward_wrptr[max_cpus];
uint32_t con_size[max_cpus];

namespace {

// The caller's ring as its header describes it, once the header has passed the checks.
struct ring {
    uint64_t record;  // address of the console record
    uint32_t base;
    uint32_t limit;
};

uint32_t load(const ring& r, uint32_t off) {
    return static_cast<uint32_t>(lduwa(r.record + off, asi::phys_io));
}

// The ring of processor `pid`, or false when it has none the firmware may write: no record, a
// record whose header words are not word-aligned (their loads would trap) or too small for its
// header, or a ring that is empty, holds no byte (one byte is always kept free), overlaps the
// header or reaches past the area.
bool open_ring(uint32_t pid, ring& r) {
    if (pid >= max_cpus || con_p[pid] == 0 || (con_p[pid] & 3) != 0 ||
        con_size[pid] < con_off::header_end) {
        return false;
    }
    r.record = con_p[pid];
    r.base = load(r, con_off::ring_base);
    r.limit = load(r, con_off::ring_limit);
    return r.base >= con_off::header_end && r.base < r.limit && r.limit - r.base >= 2 &&
           r.limit <= con_size[pid];
}

bool holds(const ring& r, uint32_t off) { return off >= r.base && off < r.limit; }

uint32_t successor(const ring& r, uint32_t off) {
    return r.base + (off + 1 - r.base) % (r.limit - r.base);
}

void publish(const ring& r, uint32_t off) {
    membar_sync();  // the data bytes must reach SRAM before the SC can see the moved wrptr
    stwa(r.record + con_off::wrptr, asi::phys_io, off);
}

}  // namespace

void con_putchar_dup(uint32_t c) {
    const uint32_t pid = get_pid();
    ring r{};
    if (!open_ring(pid, r) || !holds(r, forward_wrptr[pid])) {
        return;
    }
    const uint32_t off = forward_wrptr[pid];
    const uint32_t next = successor(r, off);
    // Full: wait for the SC to read. When it has read everything published, the bytes that fill
    // the ring are this call's own, so they are published now or the SC could never make room.
    for (uint32_t rd = load(r, con_off::rdptr); rd == next; rd = load(r, con_off::rdptr)) {
        if (load(r, con_off::wrptr) == rd) {
            publish(r, off);
        }
    }
    stba(r.record + off, asi::phys_io, c & 0xff);
    forward_wrptr[pid] = next;
}

void init_forward_wrptr() {
    const uint32_t pid = get_pid();
    if (ring r{}; open_ring(pid, r)) {
        forward_wrptr[pid] = load(r, con_off::wrptr);
    }
}

void set_writeptr() {
    const uint32_t pid = get_pid();
    if (ring r{}; open_ring(pid, r) && holds(r, forward_wrptr[pid])) {
        publish(r, forward_wrptr[pid]);
    }
}

uint32_t get_writeptr() {
    ring r{};
    return open_ring(get_pid(), r) ? load(r, con_off::wrptr) : 0;
}

uint64_t con_putchar_flush(uint64_t timeout) {
    ring r{};
    if (!open_ring(get_pid(), r)) {
        return 0;
    }
    const uint64_t begin = rd_asr(asr::stick);
    for (;;) {
        const bool drained = load(r, con_off::rdptr) == load(r, con_off::wrptr);
        const uint64_t elapsed = rd_asr(asr::stick) - begin;
        if (drained) {
            return elapsed / flush_stick_unit;
        }
        if (elapsed > timeout * flush_stick_unit) {
            return flush_timed_out;
        }
    }
}

uint32_t getchar() { return 0; }

void reset_console_state() {
    for (unsigned i = 0; i < max_cpus; ++i) {
        forward_wrptr[i] = 0;
        con_size[i] = 0;
    }
}

}  // namespace fw
