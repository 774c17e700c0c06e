/*
 * Keeps one list of host address ranges for the whole process, behind a reader-writer lock, and
 * looks accesses up in it. The first use fills the list from the program's loaded segments; later
 * calls add and remove entries, and each such change raises a counter that tells callers when an
 * earlier answer may be stale.
 */
#include "platform/sim/host_memory.h"

#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

// Symbols the link editor defines: the end of the code and the end of the zero-initialised data.
extern "C" char _etext[];
extern "C" char _end[];

namespace sim {

namespace {

struct range {
    uintptr_t lo;
    uintptr_t hi;  // one past the last byte
    bool writable;
};

struct registry {
    std::shared_mutex lock;
    std::vector<range> ranges;
};

// Raised with the lock held exclusively but read without it. The initial fill from the segments
// does not raise it.
std::atomic<uint64_t> version{0};

// The program's own data, as the dynamic loader mapped it.
struct segments {
    uintptr_t data_lo;
    uintptr_t data_hi;
    std::vector<range> found;
};

void add_clipped(std::vector<range>& out, uintptr_t lo, uintptr_t hi, uintptr_t from, uintptr_t to,
                 bool writable) {
    lo = std::max(lo, from);
    hi = std::min(hi, to);
    if (lo < hi) {
        out.push_back({lo, hi, writable});
    }
}

// The part that turns read-only after relocation has a header of its own, which may follow the
// segment it lies in, so a first pass finds it before the second cuts the segments.
int program_segments(dl_phdr_info* info, size_t, void* arg) {
    auto& s = *static_cast<segments*>(arg);
    uintptr_t relro_lo = 0;
    uintptr_t relro_hi = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_GNU_RELRO) {
            relro_lo = info->dlpi_addr + p.p_vaddr;
            relro_hi = relro_lo + p.p_memsz;
        }
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD) {
            continue;
        }
        const uintptr_t start = info->dlpi_addr + p.p_vaddr;
        const uintptr_t lo = std::max(start, s.data_lo);
        const uintptr_t hi = std::min(start + p.p_memsz, s.data_hi);
        if ((p.p_flags & PF_W) == 0) {
            add_clipped(s.found, lo, hi, lo, hi, false);
            continue;
        }
        // Cuts a writable segment below, inside and above the relocated part. For 0x3000..0x5000
        // with 0x3000..0x4000 read-only, the first piece is empty and the third is 0x4000..0x5000.
        // Without such a part both bounds are 0 and the third call takes the whole segment.
        add_clipped(s.found, lo, hi, 0, relro_lo, true);
        add_clipped(s.found, lo, hi, relro_lo, relro_hi, false);
        add_clipped(s.found, lo, hi, relro_hi, UINTPTR_MAX, true);
    }
    return 1;  // the first object is the program itself
}

registry& ranges() {
    // Never deleted, so an object with static lifetime can still remove its range while the
    // program exits.
    static registry* r = [] {
        auto* reg = new registry;
        segments s{reinterpret_cast<uintptr_t>(_etext), reinterpret_cast<uintptr_t>(_end), {}};
        dl_iterate_phdr(program_segments, &s);
        reg->ranges = std::move(s.found);
        return reg;
    }();
    return *r;
}

}  // namespace

void add_host_range(const void* base, size_t size, bool writable) {
    if (size == 0) {
        return;
    }
    const auto lo = reinterpret_cast<uintptr_t>(base);
    if (size > UINTPTR_MAX - lo) {
        throw std::invalid_argument("host range wraps round the address space");
    }
    registry& r = ranges();
    std::unique_lock hold(r.lock);
    r.ranges.push_back({lo, lo + size, writable});
    version.fetch_add(1, std::memory_order_release);
}

void remove_host_range(const void* base) {
    registry& r = ranges();
    std::unique_lock hold(r.lock);
    const auto lo = reinterpret_cast<uintptr_t>(base);
    // Removes one entry per call, the earliest with this base; a base registered twice needs two
    // removals.
    const auto it =
        std::find_if(r.ranges.begin(), r.ranges.end(), [&](const range& e) { return e.lo == lo; });
    if (it != r.ranges.end()) {
        r.ranges.erase(it);
        version.fetch_add(1, std::memory_order_release);
    }
}

uint64_t host_ranges_version() { return version.load(std::memory_order_acquire); }

void* host_bytes(uint64_t addr, unsigned size, bool store) {
    // Compares by subtraction so that `lo + size` below cannot wrap.
    if (addr > UINTPTR_MAX || size > UINTPTR_MAX - addr) {
        return nullptr;
    }
    const auto lo = static_cast<uintptr_t>(addr);
    registry& r = ranges();
    std::shared_lock hold(r.lock);
    for (const range& e : r.ranges) {
        // One range has to hold the whole access: with 0x1000..0x2000, 8 bytes at 0x1ff8 fit but
        // at 0x1ffc do not, even if another range starts at 0x2000.
        if (lo >= e.lo && lo + size <= e.hi && (e.writable || !store)) {
            return reinterpret_cast<void*>(lo);
        }
    }
    return nullptr;
}

thread_stack_range::thread_stack_range() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        throw std::runtime_error("cannot find the thread's stack");
    }
    void* base = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &base, &size);
    // Destroyed before `rc` is tested, so the failing path releases it too.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        throw std::runtime_error("cannot find the thread's stack");
    }
    add_host_range(base, size, true);
    base_ = base;
}

thread_stack_range::~thread_stack_range() { remove_host_range(base_); }

}  // namespace sim
