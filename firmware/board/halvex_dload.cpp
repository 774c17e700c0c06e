// The download command: bytes the SC left in the board-local SRAM (by default in its download
// buffer) copied doubleword by doubleword to a physical or a virtual destination.
#include "board/halvex.h"
#include "board/mapping.h"
#include "board/memory.h"
#include "dcb/dcb.h"
#include "dcb/sram.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr char dload_name[] = "halvex_dload():";
constexpr char to_pa_name[] = "halvex_dload_to_pa():";
constexpr char to_va_name[] = "halvex_dload_to_va():";
// Name under which the SRAM directory is searched for the download buffer.
constexpr char buffer_key[] = "DLDBUFR";

// One copy, handed to the recovery point as its argument.
struct copy_job {
    // sa is the physical address in the SRAM and len counts bytes, which need not be a multiple of
    // 8. physical chooses between stores to a physical address and ordinary ones through the data
    // TLB.
    uint64_t sa;
    uint64_t dst;
    uint64_t len;
    bool physical;
};

// The destination doubleword at `dst`: whole, or its first `bytes` (1 ... 7) in the widest
// stores that fit, so that nothing past the requested length is written.
void store_part(const copy_job& job, uint64_t dst, uint64_t value, uint64_t bytes) {
    if (bytes == 8) {
        job.physical ? stxa(dst, asi::phys_cached, value) : stx(dst, value);
        return;
    }
    // The first byte in memory is the top byte of value, so each part is shifted down from the
    // top. For 7 bytes: a word at 0 with shift 32, a halfword at 4 with shift 16, a byte at 6 with
    // shift 8. For 3 bytes: a halfword at 0 with shift 48 and a byte at 2 with shift 40.
    for (uint64_t size = 4, done = 0; size > 0; size /= 2) {
        if (bytes - done < size) {
            continue;
        }
        const uint64_t part = value >> (8 * (8 - done - size));
        switch (size) {
            case 4:
                job.physical ? stwa(dst + done, asi::phys_cached, part) : stw(dst + done, part);
                break;
            case 2:
                job.physical ? stha(dst + done, asi::phys_cached, part) : sth(dst + done, part);
                break;
            default:
                job.physical ? stba(dst + done, asi::phys_cached, part) : stb(dst + done, part);
                break;
        }
        done += size;
    }
}

uint64_t copy_loop(uint64_t arg) {
    const copy_job& job = *reinterpret_cast<const copy_job*>(arg);
    // The source is read in whole doublewords even at the tail, and store_part trims the store. A
    // length of 13 stores 8 bytes at offset 0 and then 5 at offset 8, as a word and a byte.
    for (uint64_t off = 0; off < job.len; off += 8) {
        const uint64_t left = job.len - off;
        store_part(job, job.dst + off, ldxa(job.sa + off, asi::phys_io), left < 8 ? left : 8);
    }
    return 1;
}

// The worker both destinations share: checks, mapping, the copy.
uint32_t dload_to(const char* name, const char* dst_name, copy_job job) {
    if (job.sa == halvex_absent || job.dst == halvex_absent) {
        printf("%s Invalid address SA 0x%L %s 0x%L\n", addr_of(name), job.sa, addr_of(dst_name),
               job.dst);
        return 2;
    }
    // Tests the start address only; the range check below covers the end as well.
    if (job.physical && (job.dst >> 43) != 0) {
        printf("%s Invalid PA 0x%L\n", addr_of(name), job.dst);
        return 2;
    }
    if (job.len == 0) {
        printf("%s NULL Length\n", addr_of(name));
        return 2;
    }
    // Doubleword accesses trap on other addresses. The alignment also keeps the word and halfword
    // stores of the tail naturally aligned.
    if ((job.sa | job.dst) % 8 != 0) {
        printf("%s SA 0x%L and %s 0x%L must be doubleword aligned\n", addr_of(name), job.sa,
               addr_of(dst_name), job.dst);
        return 2;
    }
    // The first comparison keeps the unsigned subtraction from wrapping for an address below the
    // SRAM.
    if (job.sa < sram_local_dir || !range_below(job.sa - sram_local_dir, job.len, sram_size)) {
        printf("%s Source 0x%L length 0x%L runs outside the SRAM\n", addr_of(name), job.sa,
               job.len);
        return 2;
    }
    if (!range_below(job.dst, job.len, job.physical ? phys_limit : virt_limit)) {
        printf("%s Invalid %s range 0x%L length 0x%L\n", addr_of(name), addr_of(dst_name), job.dst,
               job.len);
        return 2;
    }
    // This comes before the TLB lookup below, so that the lookup sees the translations the copy
    // will run with.
    if (my_bss().mapped == 0 && map_torvel() == 2) {
        vprintf("Failed in mapping CPU prom and sram\n");
        return 2;
    }
    // Relies on the range check above, which makes sure that dst + len does not wrap.
    if (!job.physical && !dtlb_maps_range(job.dst, job.len)) {
        printf("%s VA range 0x%L length 0x%L is not mapped\n", addr_of(name), job.dst, job.len);
        return 2;
    }
    tprintf(job.physical ? "%s Dload 0x%L bytes from sa 0x%L to pa 0x%L\n"
                         : "%s Dload 0x%L bytes from sa 0x%L to va 0x%L\n",
            addr_of(name), job.len, job.sa, job.dst);
    // job is this function's own copy and stays alive until the guarded call returns.
    return halvex_guarded(copy_loop, addr_of(&job));
}

}  // namespace

uint32_t halvex_dload_to_pa(uint64_t sa, uint64_t pa, uint64_t len) {
    return dload_to(to_pa_name, "PA", {sa, pa, len, true});
}

uint32_t halvex_dload_to_va(uint64_t sa, uint64_t va, uint64_t len) {
    return dload_to(to_va_name, "VA", {sa, va, len, false});
}

uint32_t halvex_dload() {
    const uint32_t pid = get_pid();
    uint64_t sa = dcb_get_tp1(pid);
    const uint64_t va = dcb_get_tp2(pid);
    const uint64_t pa = dcb_get_tp3(pid);
    const uint64_t len = dcb_get_tp4(pid);
    if (len == 0) {
        printf("%s NULL length\n", addr_of(dload_name));
        return 2;
    }
    // Without an SA the source is the download buffer, and the length is held to that buffer's
    // size. An SA from the SC is bounded by the whole SRAM instead, in dload_to.
    if (sa == halvex_absent) {
        sram_entry buffer{};
        if (!sram_find(sram_local_dir, buffer_key, buffer)) {
            printf("%s sram_lookup for key %s failed\n", addr_of(dload_name), addr_of(buffer_key));
            return 2;
        }
        // The directory gives offsets from the start of the SRAM, so its base is added to get a
        // physical address.
        sa = sram_local_dir + buffer.offset;
        vprintf("%s Using BBSRAM Address 0x%L\n", addr_of(dload_name), sa);
        if (len > buffer.size) {
            printf("%s Length 0x%L runs past the %s area of 0x%x bytes\n", addr_of(dload_name), len,
                   addr_of(buffer_key), buffer.size);
            return 2;
        }
    }
    // The VA wins when both destinations are given, and a failure there does not fall back to the
    // PA.
    if (va != halvex_absent) {
        if (halvex_dload_to_va(sa, va, len) == 2) {
            vprintf("%s halvex_dload_to_va (0x%L, 0x%L, 0x%L) failed\n", addr_of(dload_name), sa,
                    va, len);
            return 2;
        }
        return 1;
    }
    if (pa != halvex_absent) {
        if (halvex_dload_to_pa(sa, pa, len) == 2) {
            vprintf("%s halvex_dload_to_pa (0x%L, 0x%L, 0x%L) failed\n", addr_of(dload_name), sa,
                    pa, len);
            return 2;
        }
        return 1;
    }
    printf("%s Both PA and VA are invalid\n", addr_of(dload_name));
    return 2;
}

}  // namespace fw
