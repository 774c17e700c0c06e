// Addresses of the SRAM areas, filled from the tag directory at start-up. Per-processor arrays
// are indexed by processor index; 0 means the SC did not provide the area.
#pragma once

#include <cstdint>

namespace fw {

inline constexpr unsigned max_cpus = 4;

extern uint64_t dcb_p[max_cpus];
extern uint64_t con_p[max_cpus];
extern uint64_t mbx_p[max_cpus];
extern uint64_t xir_p[max_cpus];
extern uint64_t xir_cmd_p[max_cpus];
extern uint64_t debug_p[max_cpus];
extern uint64_t spd_p[max_cpus];
extern uint64_t xco_p[max_cpus];
extern uint64_t mem_msg_p[max_cpus];
extern uint64_t xcall_msg_p[max_cpus];
extern uint64_t ec_msg_p[max_cpus];
extern uint64_t nuvaro_msg_p[max_cpus];
extern uint64_t gdomain_msg_p[max_cpus];
// The bytes of the link message ("NVRINFO": three report bytes, three destination words from 4,
// the mode byte at 0x10) and of the global-domain message ("SSMINFO": the failure count, then a
// state byte for each of the 18 nodes); a smaller one is not loaded.
inline constexpr uint32_t nuvaro_msg_bytes = 0x11;
inline constexpr uint32_t gdomain_msg_bytes = 0x13;
// The cross-call failure message ("XCLFAIL") starts with the code byte and the count byte; one
// without room for both is not loaded.
inline constexpr uint32_t xcall_msg_bytes = 2;
// The cross-board area ("CPUnXCO") holds a memory-controller record of 0x28 bytes for each of
// the 32 ports the low five bits of an agent id pick; a smaller one is not loaded.
inline constexpr uint32_t xco_area_bytes = 32 * 0x28;

extern uint64_t pda_p;
extern uint64_t slice_info_p;
extern uint64_t retm_p;
extern uint64_t ldd_p;
extern uint64_t bspd_p;
extern uint64_t bd_slice_info_p;

// Clears every pointer (the next board boots).
void reset_pointers();

}  // namespace fw
