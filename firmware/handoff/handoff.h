// Domain set-up and the hand-off to the boot firmware.
#pragma once

#include <cstdint>

namespace fw {

// Command 0xa8: checks the boot firmware's identification at physical `text_pa` + 8, puts the
// processor into the state the firmware expects (MMUs on, caches off, error checking on, its
// translations loaded, the debugger hardware off, the console drained), sets cpu_status 6 and
// calls the firmware's entry: the processor whose id is `boot_id` with (text_pa, data_pa, arg,
// the platform-information record), every other one with zeros. Returns 2 when the firmware is
// not there ("Relvin not found at PA=...") or when it returns.
uint32_t enter_relvin(uint32_t boot_id, uint64_t arg, uint64_t text_pa, uint64_t data_pa);

// The boot firmware's entry point: its text, mapped at 0xf0000000, from offset 0xc0.
inline constexpr uint64_t relvin_text_va = 0xf0000000;
inline constexpr uint64_t relvin_data_va = 0xf0400000;
inline constexpr uint64_t relvin_entry_va = relvin_text_va + 0xc0;

// ---- What the hand-off prepares.
// The boot firmware's fixed translations: its text (512 KB page at 0xf0000000) in instruction-TLB
// entry 1 and data-TLB entry 1, its data (4 MB page at 0xf0400000) in data-TLB entry 0, all
// locked and privileged, virtually cacheable when `cacheable` is nonzero. Writes only.
void setup_relvin_mapping(uint64_t text_pa, uint64_t data_pa, uint32_t cacheable);
// Every watchpoint and the instruction breakpoint off.
void postdb_disable();
// The platform-information record the boot processor is handed: the domain's I/O SRAM address
// and 0x10; left as it was after the error report when the control block's I/O SRAM board type
// is not one whose SRAM holds the domain tables.
extern uint64_t pif_info_p[2];
void setup_pif();
void reset_pif_info();

// ---- SSM mode (command 0xaa): when the control block's ssm byte is 1, the node numbers into
// the system-bus configuration of this processor and, on the master (agent id `master_aid`), of
// the node's PCI I/O controllers, then the coherent-memory bit of this processor's good banks;
// 1, or 2 after the error report of a register that did not take its value.
uint32_t setup_ssm(uint32_t master_aid);

// ---- The link-controller mailbox ("NVRINFO") and the global-domain mailbox ("SSMINFO"). On the
// tandrel platform, or without the message (after the version-mismatch line), nothing is
// written and the readers give all ones.
void update_link_mbx(uint32_t value, uint32_t link);  // links 0 ... 2
uint32_t get_dest_nodeid(uint32_t i);
uint32_t get_nuvaro_mode();
// State 1 passed or 2 failed for node 0 ... 17; a failure stays, and counts once.
void update_global_domain_mbx(uint32_t node, uint32_t state);
// 0 when the node has a good link controller, else 1.
uint32_t no_ssm_nuvaro(uint32_t node);
// The next node after `node` in ring order that has a port descriptor, or `node` itself.
uint32_t get_next_ssm_node(uint32_t node);
// 1 every populated node of the ring has a good link controller, 2 one has none, 0 not SSM.
uint32_t check_global_domain();
// The board slot of a link controller from its agent id.
uint32_t get_nuvaro_slot(uint32_t aid);

// ---- The tandrel platform's cross-board (XCO) area.
// The slice range of the PCI I/O controller `ioc_aid` from the caller's XCO area: 0 with `low`
// and `high` set from the record, or -1 with both 0 after the alert lines when the area holds
// no record for this processor and controller or its range is out of bounds.
int32_t xco_get_ioc_lpa_base(uint32_t ioc_aid, uint32_t* low, uint32_t* high);
// 0 and the power-on flags, or -1 (flags unchanged) when the area holds no such record.
int32_t xco_get_pon_flags(uint64_t* flags);
// The memory-controller record of this processor's port: its decoding and control registers,
// another agent's through its configuration space, or one value given.
void xco_return_local_mcregs();
void xco_return_bd_remote_mcregs(uint32_t aid);
void xco_return_local_madr(uint32_t bank, uint64_t value);
void xco_return_local_macr(uint64_t value);

}  // namespace fw
