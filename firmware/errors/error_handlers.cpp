// The hardware-error trap handlers the dispatch calls for error traps no test expected: access
// errors, corrected and fast ECC errors, cache parity, floating point disabled. Each reads the
// fault status and address, reports, names the failing part, clears what it handled and tells
// the dispatch how the trapped instruction ends.
//
// The handlers run at trap level 1 with interrupts off. An error trap taken while one of them
// runs (trap level 2 or more) is not handled again: its errors are cleared and the dispatch
// unwinds, so a fault that every access meets cannot nest traps without bound.
#include "cpu/cache.h"
#include "cpu/cache_run.h"
#include "cpu/dump.h"
#include "cpu/features.h"
#include "cpu/fpu.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "errors/error_report.h"
#include "errors/error_traps.h"
#include "errors/locate.h"
#include "errors/syndrome.h"
#include "hw/hw.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/errors.h"
#include "testfw/printf.h"
#include "testfw/sequencer.h"

namespace fw {

namespace {

constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }
bool has(uint64_t v, unsigned n) { return (v >> n & 1) != 0; }

// Results to the dispatch.
constexpr uint32_t rc_retry = 1;
constexpr uint32_t rc_not_handled = 2;
constexpr uint32_t rc_unwind = 3;
constexpr uint32_t rc_corrected = 5;
constexpr uint32_t rc_failed = 6;
// Neither 5 nor 6: nothing matched, the dispatch unwinds.
constexpr uint32_t rc_unknown = 7;

constexpr uint64_t error_enables = 0xb;  // CEEN, NCEEN, bit 3
// Memory ends below this address; above it the scrub has nothing to rewrite.
constexpr uint64_t memory_limit = 0x7fffffff00;
constexpr uint64_t block_bytes = 64;
constexpr uint64_t chunk_bytes = 16;
// Where the memory-test locator keeps the 64 failing-bit bytes: past the processor's 0xb10-byte
// reset record in its XIR area (0xc00 bytes as the SC lays it out), which no one else writes.
constexpr uint64_t locator_scratch = 0xb40;
// The handlers run at trap level 1; more means an error trap inside one of them.
constexpr uint64_t handler_tl = 1;

// tstate: the saved pstate's floating-point enable; fprs: FEF.
constexpr uint64_t tstate_pef = bit(12);
constexpr uint64_t fprs_fef = bit(2);

uint64_t read_afsr() { return read_sync(asi::async_fault_status); }
uint64_t read_afar() { return read_sync(asi::async_fault_addr); }
uint64_t read_ext1() {
    return cpu_impl() == impl::zelvan ? read_sync(asi::async_fault_status, afsr_ext1_addr) : 0;
}

void set_enables() {
    write_sync(asi::error_enable, 0, read_sync(asi::error_enable) | error_enables);
}
void clear_enables() {
    write_sync(asi::error_enable, 0, read_sync(asi::error_enable) & ~error_enables);
}

void invalidate_dcache_line(uint64_t pa) { write_sync(asi::error_write, pa, 0); }

// "\tEcache dimm J%d\n": the external-cache module of this processor that holds the error.
void name_ecache_module(uint32_t aid, uint64_t afsr, uint64_t afar) {
    printf("\tEcache dimm J%d\n", locate_ecache_DIMM(aid, get_ecc_afar(afsr, afar)));
}

// An error trap inside a handler: cleared, and the dispatch unwinds.
bool nested() {
    if (rdpr(pr::tl) <= handler_tl) {
        return false;
    }
    printf("Error trap at trap level %d inside an error handler: not handled\n", rdpr(pr::tl));
    clear_errors();
    return true;
}

uint32_t access_error(uint32_t kind) {
    if (nested()) {
        return rc_unwind;
    }
    const uint64_t afsr = read_afsr();
    const uint64_t afar = read_afar();
    if (kind == report_data) {
        printf("DCU = %L\n", read_sync(asi::dcu_control));
    }
    dump_async_error(kind, afsr, afar);
    dump_inst_data_ecc_error(afsr, afar);
    return rc_unwind;
}

// The block of `afar` read and written back through the block-commit space, which stores fresh
// check bits; then its data-cache line invalidated.
void scrub_block(uint64_t afar) {
    const uint64_t block = afar & ~(block_bytes - 1);
    const uint32_t saved = get_asi();
    set_asi(asi::block);
    lddf0_asi(block);
    set_asi(asi::block_commit);
    stdf0_asi(block);
    set_asi(saved);
    membar_sync();
    invalidate_dcache_line(afar);
}

uint32_t rearm_after_scrub(uint64_t afar, bool scrub) {
    clear_errors();
    disable_err_checking();
    if (scrub && afar < memory_limit) {
        scrub_block(afar);
    }
    const uint32_t flag = check_if_mem_tests();
    enable_error_checking(flag);
    return flag;
}

// The 64 bytes past the reset record in the processor's XIR area, when the SC's directory gives
// the area room for them; else 0.
uint64_t locator_scratch_area(uint32_t pid) {
    static const char* const keys[max_cpus] = {"CPU0XIR", "CPU1XIR", "P0C1XIR", "P1C1XIR"};
    sram_entry e{};
    if (pid >= max_cpus || !sram_find(sram_local_dir, keys[pid], e) ||
        e.size < locator_scratch + block_bytes) {
        return 0;
    }
    return (sram_local_dir & ~(sram_size - 1)) + e.offset + locator_scratch;
}

uint32_t cache_parity(const char* what) {
    Error_func(what);
    dump_tstate();
    dcb_set_test_rc(test_failed, get_pid());
    return rc_failed;
}

}  // namespace

uint32_t deferred_trap_handler(uint64_t afar) { return rearm_after_scrub(afar, true); }

void dump_inst_data_ecc_error(uint64_t afsr, uint64_t afar) {
    if (has(afsr, afsr_ue) || has(afsr, afsr_edu)) {
        if (check_if_mem_tests() == 1 && check_if_mem_row_col() == 0) {
            locate_DIMM_mem_test_multibit_error(afar, afsr);
        } else if (has(afsr, afsr_edu)) {
            if (cpu_impl() == impl::zelvan) {
                printf("L2-cache failed\n");
            } else {
                name_ecache_module(get_aid(), afsr, afar);
            }
        } else {
            locate_DIMM(afar, bit_uncorrectable, afsr);
        }
    } else if (has(afsr, afsr_emu)) {
        locate_DIMM(afar, bit_uncorrectable, afsr);
    }
    // A bus error or time-out read nothing from memory: rewriting the block would store
    // whatever the failed read gave as good data.
    const bool bus_only = (afsr & (bit(afsr_berr) | bit(afsr_to))) != 0 &&
                          (afsr & (bit(afsr_ue) | bit(afsr_edu) | bit(afsr_emu))) == 0;
    rearm_after_scrub(afar, !bus_only);
}

uint32_t inst_acc_err_handler() { return access_error(report_instruction); }

uint32_t data_acc_err_handler() { return access_error(report_data); }

uint32_t ecc_err_handler(uint32_t aid) {
    if (nested()) {
        return rc_failed;
    }
    const uint64_t afsr = read_afsr();
    const uint64_t afar = read_afar();
    dump_async_error(report_data, afsr, afar);
    const uint64_t ext1 = read_ext1();
    const bool zelvan = cpu_impl() == impl::zelvan;
    if (has(afsr, afsr_edu) || has(afsr, afsr_wdu) || has(afsr, afsr_cpu)) {
        if (zelvan) {
            printf("L2-cache failed\n");
        } else {
            name_ecache_module(aid, afsr, afar);
        }
        write_sync(asi::async_fault_status, 0, bit(afsr_edu) | bit(afsr_wdu) | bit(afsr_cpu));
        return rc_failed;
    }
    const uint64_t l3_uncorrectable = bit(ext_l3_wdu) | bit(ext_l3_cpu) | bit(ext_l3_edu);
    if ((ext1 & l3_uncorrectable) != 0) {
        name_ecache_module(aid, afsr, afar);
        write_sync(asi::async_fault_status, afsr_ext1_addr, l3_uncorrectable);
        return rc_failed;
    }
    if (has(afsr, afsr_ivu)) {
        Error_func("\tUncorrectable multibit error occurred. Cannot handle.\n");
        write_sync(asi::async_fault_status, 0, bit(afsr_ivu));
        return rc_failed;
    }
    const uint64_t corrected =
        bit(afsr_ce) | bit(afsr_edc) | bit(afsr_wdc) | bit(afsr_cpc) | bit(afsr_ivc);
    const uint64_t l3_corrected = bit(ext_l3_wdc) | bit(ext_l3_cpc) | bit(ext_l3_edc);
    if ((afsr & corrected) != 0 || (ext1 & l3_corrected) != 0) {
        // Syndrome, CE, PRIV and ME only.
        constexpr uint64_t ce_only = 0x00300002000001ff;
        if (ignore_corrected_errors() == 1 && (afsr & ~ce_only) == 0) {
            clear_errors();
            clear_trap_type();
            return rc_corrected;
        }
        return decode_esynd_dimm(afsr, afar) == rc_failed ? rc_failed : rc_corrected;
    }
    if (has(afsr, afsr_emc)) {
        if (ignore_corrected_errors() == 1) {
            clear_trap_type();
        } else {
            const int32_t index =
                lookup_mtag_synd_table(afsr >> afsr_mtag_shift & afsr_mtag_syndrome);
            if (index < 0) {
                clear_errors();
                return rc_failed;
            }
            if (index < static_cast<int32_t>(mtag_data_bits)) {
                Error_func("Corrected MTAG data bit %L\n", static_cast<uint64_t>(index));
            } else {
                Error_func("Corrected MTAG ECC bit %L\n",
                           static_cast<uint64_t>(index) - mtag_data_bits);
            }
            locate_DIMM(afar, index, afsr);
        }
        write_sync(asi::async_fault_status, 0, bit(afsr_emc));
        return rc_corrected;
    }
    if (has(afsr, afsr_thce) || has(ext1, ext_l3_thce)) {
        return rc_corrected;
    }
    if (has(afsr, afsr_tue) || has(ext1, ext_l3_tue)) {
        return rc_failed;
    }
    return rc_unknown;
}

uint32_t fast_ecc_err_handler(uint32_t aid) {
    if (nested()) {
        return rc_failed;
    }
    const uint64_t afsr = read_afsr();
    const uint64_t afar = read_afar();
    dump_async_error(report_fast_ecc, afsr, afar);
    if (afsr == 0) {
        return rc_retry;
    }
    const uint64_t ext1 = read_ext1();
    const uint32_t model = cpu_impl();
    clear_enables();
    invalidate_dcache_line(afar);
    if (!in_special_window(afar)) {
        post_bss_record& b = my_bss();
        if (b.ec_size == 0) {
            ecache_geometry_init();  // the displacement needs the cache's size
        }
        // A load of the same line index at the next cache-size step pushes the failing line out.
        ldxa(afar + b.ec_size, asi::phys_cached);
    }
    if (has(afsr, afsr_ucu) || has(ext1, ext_l3_ucu)) {
        if (model == impl::dravin) {
            mark_both_ecache_fail(aid);
        } else if (model == impl::zelvan) {
            if (has(afsr, afsr_ucu)) {
                printf("L2-cache failed\n");
            } else {
                mark_both_ecache_fail(aid);
            }
        } else {
            name_ecache_module(aid, afsr, afar);
        }
        clear_errors();
        set_enables();
        return rc_failed;
    }
    if (has(afsr, afsr_ucc) || has(ext1, ext_l3_ucc)) {
        const uint32_t decoded = decode_esynd_dimm(afsr, afar);
        set_enables();
        return decoded == rc_failed || in_special_window(afar) ? rc_failed : rc_retry;
    }
    if (has(afsr, afsr_tsce)) {
        flush_ecache_line(afar);
        dcache_init();
        clear_errors();
        set_enables();
        return rc_retry;
    }
    set_enables();
    return rc_failed;
}

uint32_t dcache_parity_handler() { return cache_parity("Data Cache Parity Error"); }

uint32_t icache_parity_handler() { return cache_parity("Instruction Cache Parity Error"); }

uint32_t fp_disabled_handler() {
    if ((rdpr(pr::tstate) & tstate_pef) != 0 && (rd_asr(asr::fprs) & fprs_fef) != 0) {
        wrpr(pr::pstate, rdpr(pr::pstate) | pstate::pef | pstate::ie);
        return rc_retry;
    }
    return rc_not_handled;
}

void locate_DIMM_mem_test_multibit_error(uint64_t afar, uint64_t afsr) {
    post_bss_record& b = my_bss();
    if (check_if_mem_masest() == 1) {
        b.xir_scratch[1] = afar >> 6 & 1;
    }
    if (b.xir_scratch[1] == 0) {
        xor_0_16();
    } else {
        xnor_0_16();
    }
    const uint64_t scratch = locator_scratch_area(get_pid());
    if (scratch == 0) {
        printf("\tNo XIR area to locate the failing bits in\n");
        return;
    }
    fregs_fill_block(scratch);
    const uint64_t chunk = scratch + (afar >> 4 & 3) * chunk_bytes;
    bool found = false;
    // The chunk's first doubleword holds data bits 127:64, its second bits 63:0.
    for (unsigned half = 0; half < 2 && !found; ++half) {
        const uint64_t failing = ldxa(chunk + 8 * half, asi::phys_io);
        for (unsigned i = 0; i < 64; ++i) {
            if ((failing >> i & 1) != 0) {
                locate_DIMM(afar, static_cast<int32_t>(half == 0 ? i + 64 : i), afsr);
                found = true;
            }
        }
    }
    if (found) {
        disable_local_bank(afar);
    } else {
        Error_func("\tMultibit error occurred in the ECC check bits\n");
    }
}

}  // namespace fw
