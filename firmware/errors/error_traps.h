// Error-trap handlers: what the trap dispatch calls for the hardware-error trap types it does
// not expect, and the clearing of the logged errors after an expected one.
#pragma once

#include <cstdint>

namespace fw {

// Results to the dispatch: 0 continue after the trapping instruction, 1 execute it again,
// 5 a corrected error for the sequencer to judge (0x63 only), anything else unwind.
uint32_t inst_acc_err_handler();
uint32_t data_acc_err_handler();
uint32_t ecc_err_handler(uint32_t aid);
uint32_t fast_ecc_err_handler(uint32_t aid);
uint32_t dcache_parity_handler();
uint32_t icache_parity_handler();
// 1 floating point re-enabled, execute again; 2 an unexpected trap like any other.
uint32_t fp_disabled_handler();
// 1 the missing page is mapped, execute again; 2 not handled.
uint32_t fd_miss_handler();
// Clears the asynchronous fault status (and Zelvan's extension) and address, after letting the
// bus settle when a system-interface error is logged.
void clear_errors();
// Error reporting off: the error enable register's CEEN, NCEEN and bit 3, and the caches' ECC
// checking of the model.
void disable_err_checking();
// Clears the errors and switches reporting on again; with `flag` nonzero (the memory test) and
// corrected errors ignored, CEEN stays off.
void enable_error_checking(uint32_t flag);
void enable_err_checking();

}  // namespace fw
