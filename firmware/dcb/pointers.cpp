/*
 * Gives the SRAM area addresses their storage and sets every one back to 0, so an address found on
 * one board is not carried into the next boot unless a lookup fills it again.
 */
#include "dcb/pointers.h"

namespace fw {

uint64_t dcb_p[max_cpus];
uint64_t con_p[max_cpus];
uint64_t mbx_p[max_cpus];
uint64_t xir_p[max_cpus];
uint64_t xir_cmd_p[max_cpus];
uint64_t debug_p[max_cpus];
uint64_t spd_p[max_cpus];
uint64_t xco_p[max_cpus];
uint64_t mem_msg_p[max_cpus];
uint64_t xcall_msg_p[max_cpus];
uint64_t ec_msg_p[max_cpus];
uint64_t nuvaro_msg_p[max_cpus];
uint64_t gdomain_msg_p[max_cpus];

uint64_t pda_p;
uint64_t slice_info_p;
uint64_t retm_p;
uint64_t ldd_p;
uint64_t bspd_p;
uint64_t bd_slice_info_p;

void reset_pointers() {
    // A per-processor array left out of this list would keep its old addresses across a reset.
    uint64_t* const arrays[] = {dcb_p,    con_p,        mbx_p,        xir_p,     xir_cmd_p,
                                debug_p,  spd_p,        xco_p,        mem_msg_p, xcall_msg_p,
                                ec_msg_p, nuvaro_msg_p, gdomain_msg_p};
    for (uint64_t* a : arrays) {
        for (unsigned i = 0; i < max_cpus; ++i) {
            a[i] = 0;
        }
    }
    pda_p = slice_info_p = retm_p = ldd_p = bspd_p = bd_slice_info_p = 0;
}

}  // namespace fw
