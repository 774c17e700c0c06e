// Error reporting on and off, and the clearing of the logged errors: the error enable register,
// the cache ECC checking of each model, and the fault status and address registers.
#include "cpu/cache.h"
#include "cpu/features.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "cpu/util.h"
#include "dcb/dcb.h"
#include "errors/error_traps.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }

// Error enable register: CEEN, NCEEN and bit 3.
constexpr uint64_t error_enables = 0xb;
constexpr uint64_t ceen = 0x1;

// External-cache (on Zelvan the third-level cache) control: ECC checking bits.
constexpr uint64_t ec_check_low = bit(10);
constexpr uint64_t ec_check_high = bit(25);
// Zelvan's second-level control: bits 1:0.
constexpr uint64_t l2_checks = 0x3;

// Error bits that need the bus to settle before they are cleared: EMU, ISAP, IERR, PERR, TUE.
constexpr uint64_t slow_errors = bit(47) | bit(49) | bit(50) | bit(51) | bit(55);
constexpr int32_t settle_loops = 0x100000;
// Error bits 33..53 (first generation) or 33..59, and the extension's 14 bits.
constexpr uint64_t first_gen_errors = 0x3ffffe00000000;
constexpr uint64_t later_errors = 0xffffffe00000000;
constexpr uint64_t ext_errors = 0x3fff;
constexpr uint64_t afsr_ext1 = 0x10;

void clear_bits(uint32_t space, uint64_t bits) { write_sync(space, 0, read_sync(space) & ~bits); }

void set_bits(uint32_t space, uint64_t bits) { write_sync(space, 0, read_sync(space) | bits); }

}  // namespace

void clear_errors() {
    const uint32_t model = cpu_impl();
    if ((read_sync(asi::async_fault_status) & slow_errors) != 0) {
        delay_swloop(settle_loops);
    }
    write_sync(asi::async_fault_status, 0, model == impl::ostrel ? first_gen_errors : later_errors);
    if (model == impl::zelvan) {
        write_sync(asi::async_fault_status, afsr_ext1, ext_errors);
    }
    write_sync(asi::async_fault_addr, 0, 0);
}

void disable_err_checking() {
    const uint32_t model = cpu_impl();
    clear_bits(asi::error_enable, error_enables);
    if (model == impl::zelvan) {
        clear_bits(asi::l2_control, l2_checks);
        clear_bits(asi::ecache_control, ec_check_low | ec_check_high);
    } else if (model == impl::ostrel) {
        clear_bits(asi::ecache_control, ec_check_low);
    } else {
        clear_bits(asi::ecache_control, ec_check_low | ec_check_high);
    }
}

void enable_error_checking(uint32_t flag) {
    const uint32_t model = cpu_impl();
    clear_errors();
    set_bits(asi::error_enable, error_enables);
    if (flag != 0 && ignore_corrected_errors() != 0) {
        printf("Clearing CEEN in e$ error enable register.\n");
        clear_bits(asi::error_enable, ceen);
    }
    if (model == impl::zelvan) {
        write_sync(asi::async_fault_status, afsr_ext1, ext_errors);
        const uint64_t features = dcb_get_ostrel_features(get_pid());
        const bool l2 = l2cache_is_L2_enabled(features) != 0;
        if (l2) {
            set_bits(asi::l2_control, l2_checks);
        }
        if (l3cache_is_L3_enabled(features) != 0) {
            set_bits(asi::ecache_control, l2 ? ec_check_high | ec_check_low : ec_check_high);
        }
    } else if (model == impl::ostrel) {
        set_bits(asi::ecache_control, ec_check_low);
    } else {
        set_bits(asi::ecache_control, ec_check_low | ec_check_high);
    }
}

void enable_err_checking() { enable_error_checking(0); }

}  // namespace fw
