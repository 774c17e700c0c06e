// The host program's own memory as the firmware of the host build sees it.
//
// On the host the firmware's strings, tables and stack are host objects, and the firmware reads
// them with its plain loads (ldub ... ldx, the default space of no explicit address space). Host
// memory is exactly the set of ranges registered here:
//
//   - the program's own data: its loaded segments from the end of its code to the end of its
//     zero-initialised data (read-only data, relocated data, data, bss), registered once when
//     first asked; the ELF headers and the code are never host memory, and the part the dynamic
//     loader makes read-only after relocation is read-only here;
//   - the stack of every running processor (whoever runs a processor on a stack registers it for
//     as long as the processor runs there);
//   - anything else someone registers on purpose (a test handing a heap buffer to the firmware).
//
// The processor reaches host memory only through a plain access for which the simulated
// processor has no memory of its own (the data MMU off and nothing on the bus claims the
// address, or the data MMU on and no data TLB entry maps it), and only when the whole access
// lies inside one registered range, a store only inside a writable one. An explicit address
// space (0x80 given as an argument, or through register %asi) never reaches it, however large
// the address. Everything else behaves as on the processor: the access traps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Registers [base, base + size) as host memory the firmware may reach (size 0: nothing).
void add_host_range(const void* base, size_t size, bool writable);
// Forgets the range registered at `base` (nothing when none is).
void remove_host_range(const void* base);

// Goes up by one whenever a range is registered or forgotten: whoever keeps a decision about
// host memory checks it.
uint64_t host_ranges_version();

// The host bytes of an access of `size` bytes at `addr` when it lies wholly inside one
// registered range (a store: a writable one); nullptr otherwise.
void* host_bytes(uint64_t addr, unsigned size, bool store);

// A range registered for the lifetime of the object.
class host_range {
public:
    host_range(const void* base, size_t size, bool writable) : base_(base) {
        add_host_range(base, size, writable);
    }
    ~host_range() { remove_host_range(base_); }
    host_range(const host_range&) = delete;
    host_range& operator=(const host_range&) = delete;

private:
    const void* base_;
};

// The stack of the calling host thread as a registered writable range, for as long as the
// object lives.
class thread_stack_range {
public:
    thread_stack_range();
    ~thread_stack_range();
    thread_stack_range(const thread_stack_range&) = delete;
    thread_stack_range& operator=(const thread_stack_range&) = delete;

private:
    const void* base_ = nullptr;
};

}  // namespace sim
