// The report of an asynchronous error: the failing address and status (with the secondary pair
// where the model has one), Zelvan's extension registers, the trap stack and one line per
// logged error bit; the running test is marked failed.
#include "cpu/dump.h"
#include "cpu/features.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "dcb/dcb.h"
#include "errors/error_report.h"
#include "errors/error_traps.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// Only the syndrome fields, CE, EMC, PRIV and ME: nothing to report when corrected errors are
// ignored.
constexpr uint64_t corrected_only = 0x00310002000f01ff;
constexpr unsigned last_bit_first_gen = 53;
constexpr unsigned last_bit = 59;

const char access_fmt[] = "\t%s Access Error from address %L. AFSR = %L\n";
const char access_fmt2[] =
    "\t%s Access Error from address %L. AFSR = %L\nSecondary AFAR %L, Secondary AFSR = %L\n";
const char fast_zero_fmt[] = "\tFast E$ ECC Error from addr %L. AFSR = 0. Cannot handle\n";
const char fast_fmt[] = "\tFast Ecache ECC Error from address %L. AFSR = %L\n";
const char fast_fmt2[] =
    "\tFast Ecache ECC Error from address %L. AFSR = %L\nSecondary AFAR %L, Secondary AFSR = %L\n";
const char data_word[] = "Data";
const char instruction_word[] = "Instruction";

}  // namespace

// Comparing pa - base with the size, after the pa >= base test, keeps the range check free of
// wrap-around at either end.
bool in_special_window(uint64_t pa) {
    return (pa >= special_window_0 && pa - special_window_0 < special_window_size) ||
           (pa >= special_window_1 && pa - special_window_1 < special_window_size);
}

// Reports only: the logged bits stay set in the registers, and the trap handlers clear them
// afterwards. The secondary pair at address 8 is read before any printing, and is skipped on
// ostrel.
void dump_async_error(uint32_t kind, uint64_t afsr, uint64_t afar) {
    const uint32_t model = cpu_impl();
    const bool secondary = model != impl::ostrel;
    const uint64_t afsr2 = secondary ? read_sync(asi::async_fault_status, 8) : 0;
    const uint64_t afar2 = secondary ? read_sync(asi::async_fault_addr, 8) : 0;
    // An AFSR of 0 also passes this test, so with corrected errors ignored a fast ECC trap without
    // a logged bit prints nothing here. The return also leaves the test result and the saved
    // status untouched.
    if ((afsr & ~corrected_only) == 0 && ignore_corrected_errors() == 1) {
        return;
    }
    switch (kind) {
        case report_data:
        case report_instruction: {
            const uint64_t word = addr_of(kind == report_data ? data_word : instruction_word);
            if (secondary) {
                Error_func(access_fmt2, word, afar, afsr, afar2, afsr2);
            } else {
                Error_func(access_fmt, word, afar, afsr);
            }
            break;
        }
        case report_fast_ecc:
            if (afsr == 0) {
                Error_func(fast_zero_fmt, afar);
            } else if (secondary) {
                Error_func(fast_fmt2, afar, afsr, afar2, afsr2);
            } else {
                Error_func(fast_fmt, afar, afsr);
            }
            break;
        // Other kinds get no heading line but still the trap stack, the bit lines and the test
        // result.
        default:
            break;
    }
    // Stays 0 on the other models; on zelvan it is kept for the extension lines below.
    uint64_t ext2 = 0;
    if (model == impl::zelvan) {
        const uint64_t ext1 = read_sync(asi::async_fault_status, afsr_ext1_addr);
        ext2 = read_sync(asi::async_fault_status, afsr_ext2_addr);
        printf(" AFSR1 EXT: %L  AFSR2 EXT: %L\n", ext1, ext2);
    }
    dump_tstate();
    // On ostrel the scan ends at bit 53, so bits 54 to 59 are not named there. Text entry 0
    // belongs to first_error_bit, hence the subtraction in the index.
    const unsigned last = model == impl::ostrel ? last_bit_first_gen : last_bit;
    for (unsigned b = first_error_bit; b <= last; ++b) {
        if ((afsr >> b & 1) != 0) {
            printf(async_err_txt[b - first_error_bit]);
        }
    }
    if (model == impl::zelvan) {
        for (unsigned b = 0; b < afsr_ext_lines; ++b) {
            if ((ext2 >> b & 1) != 0) {
                printf(afsr_ext_err_txt[b]);
            }
        }
    }
    // A set THCE bit with an address outside both special windows leaves the running test's result
    // as it is. Inside a window, or without THCE, the test is marked failed.
    const bool tag_corrected = (afsr >> afsr_thce & 1) != 0 && !in_special_window(afar);
    if (!tag_corrected) {
        dcb_set_test_rc(test_failed, get_pid());
    }
    // Slot 0 keeps the last reported status; the multibit locator uses slot 1 for its pattern
    // choice.
    my_bss().xir_scratch[0] = afsr;
}

}  // namespace fw
