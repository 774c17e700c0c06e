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
// Clears the asynchronous fault status and address.
void clear_errors();

}  // namespace fw
