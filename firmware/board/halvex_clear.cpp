// The clear command: a range of the domain's memory zeroed by virtual or by physical address
// with block-commit stores.
#include <limits>

#include "board/block_clear.h"
#include "board/halvex.h"
#include "board/memory.h"
#include "dcb/dcb.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr char clear_name[] = "halvex_mem_clear():";
constexpr char bzero_name[] = "halvex_bzero_mem():";

// Carries the three arguments of block_clear through the single 64-bit argument of a recovery
// function.
struct clear_job {
    uint64_t addr;
    uint64_t len;
    store_path path;
};

uint64_t clear_loop(uint64_t arg) {
    const clear_job& job = *reinterpret_cast<const clear_job*>(arg);
    block_clear(job.addr, job.len, job.path);
    // halvex_guarded takes exactly 1 as success; another result becomes 2.
    return 1;
}

// The range to clear and how, or false (reported) when the SC's addresses give none that may be
// written.
bool choose_range(uint64_t va, uint64_t pa, uint64_t len, clear_job& job) {
    const uint64_t name = addr_of(bzero_name);
    // The VA wins when the SC gives both addresses, and the PA is then only printed.
    if (va != halvex_absent) {
        printf("%s VA: 0x%L  Length: %d bytes\n", name, va, len);
        if (pa != halvex_absent) {
            printf("%s PA: 0x%L\n", name, pa);
            printf("%s PA & VA Valid; using VA\n", name);
        }
        // The range test must come first: it rules out a wrap of va + len, on which the page walk
        // in dtlb_maps_range relies.
        if (!range_below(va, len, virt_limit) || !dtlb_maps_range(va, len)) {
            printf("%s VA range 0x%L length 0x%L is not mapped\n", name, va, len);
            return false;
        }
        job = {va, len, store_path::virtual_addr};
        return true;
    }
    if (pa != halvex_absent) {
        printf("%s PA: 0x%L  Length: %d bytes\n", name, pa, len);
        // A physical range needs no TLB lookup, only the address limit.
        if (!range_below(pa, len, phys_limit)) {
            printf("%s Invalid PA range 0x%L length 0x%L\n", name, pa, len);
            return false;
        }
        job = {pa, len, store_path::physical_addr};
        return true;
    }
    printf("%s No valid address\n", name);
    return false;
}

}  // namespace

uint32_t halvex_bzero_mem(uint64_t va, uint64_t pa, int32_t len) {
    const uint64_t name = addr_of(bzero_name);
    if (len == 0) {
        printf("%s NULL length\n", name);
        return 2;
    }
    // A negative count has to stop here, because the cast to 64 unsigned bits further down would
    // turn it into a huge length.
    if (len < 0) {
        printf("%s Invalid length %d\n", name, static_cast<uint64_t>(static_cast<int64_t>(len)));
        return 2;
    }
    tprintf("%s VA:  0x%L\n", name, va);
    tprintf("%s PA:  0x%L\n", name, pa);
    tprintf("%s LEN: 0x%L\n", name, static_cast<uint64_t>(len));
    // The bank is cleared before the guarded loop starts, ahead of the first block store.
    zero_block_bank();
    clear_job job{};
    if (!choose_range(va, pa, static_cast<uint64_t>(len), job)) {
        return 2;
    }
    // job lives in this frame, which outlasts the guarded call, so passing its address is enough.
    return halvex_guarded(clear_loop, addr_of(&job));
}

uint32_t halvex_mem_clear() {
    const uint32_t pid = get_pid();
    const uint64_t va = dcb_get_tp1(pid);
    const uint64_t pa = dcb_get_tp2(pid);
    const uint64_t len = dcb_get_tp3(pid);
    const uint64_t name = addr_of(clear_name);
    if (va == halvex_absent && pa == halvex_absent) {
        printf("%s Both VA and PA are invalid\n", name);
        return 2;
    }
    // The PA is checked only when it will be used, that is, without a VA. This looks at the start
    // address alone; choose_range later checks the whole range against the same limit, bit 43.
    if (va == halvex_absent && (pa >> 43) != 0) {
        printf("%s Invalid PA 0x%L\n", name, pa);
        return 2;
    }
    if (len == 0) {
        printf("%s NULL length\n", name);
        return 2;
    }
    // The clear counts in 32 signed bits; a longer length is no count it could take.
    if (len > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        printf("%s Invalid length 0x%L\n", name, len);
        return 2;
    }
    // The cast cannot change the value, as the length was just held to the largest int32_t. The
    // worker returns only 1 or 2.
    if (halvex_bzero_mem(va, pa, static_cast<int32_t>(len)) == 2) {
        printf("%s halvex_bzero_mem(0x%L, 0x%L, %d) failed\n", name, va, pa, len);
        return 2;
    }
    return 1;
}

}  // namespace fw
