/*
 * Zeroes a memory range with a loop that is first installed in a cache and then called at the
 * address the set-up returns. The set-up, the call and the clean-up share one flag byte and one
 * size, so the clean-up undoes what was installed. Builds for the target use the assembly loop,
 * others a C++ equivalent.
 */
#include "cpu/cache_run_clear.h"

#include "board/block_clear.h"
#include "cpu/cache.h"
#include "cpu/cache_run.h"
#include "hw/hw.h"

#if defined(TORVEL_SPARC64)
// The loop is copied into the cache and run there, so it is position-independent and ends at a
// label that gives its size.
asm(R"(
    .pushsection .text
    .align 4
    .global mem_clear_loop
    .type mem_clear_loop, #function
mem_clear_loop:
    cmp     %o0, %o1
    bge,pn  %xcc, 1f
     nop
0:  stda    %f16, [%o0] 0xe0
    add     %o0, 64, %o0
    cmp     %o0, %o1
    bl,pt   %xcc, 0b
     nop
1:  membar  #Sync
    retl
     nop
    .global mem_clear_loop_c2e_end
mem_clear_loop_c2e_end:
    .size mem_clear_loop, . - mem_clear_loop
    .popsection
)");
extern "C" const uint32_t mem_clear_loop_c2e_end[];
#endif

namespace fw {

namespace {

constexpr uint64_t block_bytes = 64;

// Byte distance between the two labels; eleven four-byte instructions make 0x2C.
uint64_t loop_size() {
#if defined(TORVEL_SPARC64)
    return addr_of(mem_clear_loop_c2e_end) - addr_of(reinterpret_cast<const void*>(mem_clear_loop));
#else
    return mem_clear_loop_bytes;
#endif
}

}  // namespace

#if !defined(TORVEL_SPARC64)
uint64_t mem_clear_loop(uint64_t start, uint64_t end, uint64_t, uint64_t, uint64_t) {
    const uint32_t saved = get_asi();
    set_asi(asi::block_commit);
    // Tested before each store, so an empty range writes nothing. Blocks are whole: from 0 to 0x50
    // the stores reach 0x7F.
    for (uint64_t a = start; static_cast<int64_t>(a) < static_cast<int64_t>(end);
         a += block_bytes) {
        stdf16_asi(a);
    }
    membar_sync();
    set_asi(saved);
    return 0;
}
#endif

uint32_t mem_clear_flag(uint64_t start, uint64_t end, uint32_t flag) {
    // The loop stores these registers without loading them, so they must be zero before it runs.
    zero_block_bank();
    uint8_t flags = 0;
    uint64_t entry = 0;
    const uint64_t size = loop_size();
    setup_for_cache_run(image_addr(reinterpret_cast<const void*>(mem_clear_loop)), size, &flags,
                        &entry, "mem_clear_loop");
    // The set-up left before parking or installing anything and entry is still 0, so neither call
    // nor clean-up may follow.
    if ((flags & cache_run_flag::skipped) != 0) {
        return 1;
    }
    call_image(entry, start, end, 0, 0, 0);
    dcache_invalidate();
    cleanup_after_cache_run(size, &flags, flag, "mem_clear_loop");
    wcache_invalidate();
    return 1;
}

uint32_t mem_clear(uint64_t start, uint64_t end) { return mem_clear_flag(start, end, 1); }

}  // namespace fw
