// The cluster-link board's NUVARO link controllers: how a controller register is reached, the
// revision tables and constants, the state identification selects, and the subtests of the
// basic link test that check the reset state and load the error masks and time-outs.
//
// Every subtest gets the controller's agent id as its argument. "Nuvaro Check Reset State"
// identifies the controller and selects its revision data; every later operation works on the
// controller it identified last.
#pragma once

#include <cstdint>

#include "link/nuvaro/nuvaro_registers.def"

namespace fw {

// ---- Register window. Every register is a 64-bit word at
// nuvaro_space + (agent id & 0x3ff) * nuvaro_window + offset (+ element * nuvaro_stride), reached
// with single 64-bit accesses in address space 0x15.
inline constexpr uint64_t nuvaro_space = 0x40000000000;
inline constexpr uint64_t nuvaro_window = 0x800000;
inline constexpr uint64_t nuvaro_stride = 0x20;
inline constexpr uint32_t nuvaro_aid_mask = 0x3ff;

// ---- Revision tables: one entry per register, ended by an entry whose count is 0.
struct nuvaro_csr {
    const char* name;
    uint64_t offset;
    uint64_t reset_value;  // expected after reset, already masked
    uint64_t reset_mask;   // bits the reset check compares
    uint32_t count;        // elements; 0 ends the table
    uint32_t por_only;     // 1: the reset value holds only after a power-on reset
};

// Positions of the registers in every revision table.
enum nuvaro_reg : uint32_t {
#define NUVARO_INDEX(name, offset, count, reset, mask, por) name,
    NUVARO_REGISTERS(NUVARO_INDEX)
#undef NUVARO_INDEX
        nuvaro_reg_count
};

// Identification values of the four revisions.
inline constexpr uint64_t nuvaro_id_v30 = 0x14063049;
inline constexpr uint64_t nuvaro_id_v31 = 0x24063049;
inline constexpr uint64_t nuvaro_id_v40 = 0x14478049;
inline constexpr uint64_t nuvaro_id_v41 = 0x24478049;

extern const nuvaro_csr* const nuvaro3_csr_array;
extern const nuvaro_csr* const nuvaro31_csr_array;
extern const nuvaro_csr* const nuvaro4_csr_array;
extern const nuvaro_csr* const nuvaro41_csr_array;
// The revision-3.0 table: the operations take register names and offsets from it.
extern const nuvaro_csr* const nuvaro3;

// ---- Revision constants: what the set-up and test operations write into the controller or
// look for in it.
struct nuvaro_lpbk_setup {
    uint64_t config_keep_mask;
    uint64_t config_set_bits;
    uint32_t cluster_mode_bit;
    uint64_t nc2nid_loopback_base;
    uint64_t nc2nid_sram_value;
    uint64_t node_mask;
    uint8_t node_shift;
    uint64_t ca_config_mask;
    uint64_t cluster_members_value;
    uint64_t device_bit_mask;
    uint64_t local_device_all;
    uint64_t own_device_value;
    uint32_t cesr_generate_bit;
    uint64_t nc_slice_config_value;
    uint64_t cmmu_entry0_value;
    uint64_t cmmu_entry_pairs;
    uint64_t cmmu_readback_mask;
    uint64_t route_map_value;
    uint64_t sram_config_set_bits;
    uint64_t sram_type_mask;
    uint64_t sram_ecc_disable_bits;
    uint64_t lpbk_ctr_ctl_value;
    uint8_t lpbk_ctr_node_shift0;
    uint8_t lpbk_ctr_node_shift1;
    uint64_t lpbk_data_ctr_mask;
    uint32_t lpbk_addr_ctr_shift;
    uint64_t misc_ctr_ctl_value;
    uint64_t misc_ctr_mask;
    uint64_t cluster_ctr_ctl_value;
    uint64_t boxid_mask;
    uint8_t boxid_shift;
    uint64_t cesr_clear_mask;
    uint8_t sw_config_bit;
    int32_t sw_config_node_shift;  // -1: none
    uint8_t link_count;
    uint8_t link_attempts;
    uint64_t link_absent_bit;
    uint64_t link_ctl_seek;
    uint64_t link_ctl_inuse;
    uint64_t link_ctl_off;
    uint64_t link_state_mask;
    uint8_t link_state_allready;
    uint64_t usr_dat_keep_mask;
    uint64_t ustat_mask;
};
extern const nuvaro_lpbk_setup nuvaro3_lpbk_setup;

// ---- Error register lists, ended by an entry whose reg is null.
inline constexpr uint8_t esr_clear_zero = 0;      // cleared by writing 0
inline constexpr uint8_t esr_clear_readback = 1;  // write-one-to-clear: the value read is written
inline constexpr uint8_t esr_clear_none = 2;      // read by the check, never written
struct nuvaro_esr {
    const nuvaro_csr* reg;
    uint8_t clear_mode;
    uint8_t zero[7];
};
extern const nuvaro_esr nuvaro3_lpbk_esr_array[];
extern const nuvaro_esr nuvaro3_link_bringup_array[];
extern const nuvaro_esr nuvaro3_link_esr_array[];

// ---- Mask and time-out lists: (register, value) pairs ended by a null reg.
struct nuvaro_setting {
    const nuvaro_csr* reg;
    uint64_t value;
};
extern const nuvaro_setting nuvaro3_esr_mask_array[];
extern const nuvaro_setting nuvaro3_timeout_config_array[];

// Registers other firmware may already have set up, so that they differ from their reset
// values; ended by a null entry.
extern const char* const nuvaro3_init_list[];

// ---- The state identification selects: one controller at a time, shared by every
// link-controller operation of the image.
namespace nuvaro {
extern uint32_t aid;
extern uint64_t idcode;
extern const nuvaro_csr* csr_array;
extern nuvaro_lpbk_setup lpbk_setup;
extern const nuvaro_esr* nuvaro_lpbk_esr_array;
extern const nuvaro_esr* nuvaro_link_esr_array;
extern const nuvaro_setting* nuvaro_esr_mask_array;
extern const nuvaro_setting* nuvaro_timeout_config_array;
extern const char* const* nuvaro_init_list;
}  // namespace nuvaro

// ---- Access.
uint64_t nuvaro_csr_read(uint64_t pa);
void nuvaro_csr_write(uint64_t pa, uint64_t value);
// Physical address of element `element` of `reg` in the window of agent `aid`.
uint64_t nuvaro_csr_addr(uint32_t aid, const nuvaro_csr& reg, uint32_t element = 0);
// Element `element` of register `reg` (its offset from the revision-3.0 table) of agent `aid`.
uint64_t nuvaro_read(uint32_t aid, nuvaro_reg reg, uint32_t element = 0);
void nuvaro_write(uint32_t aid, nuvaro_reg reg, uint64_t value, uint32_t element = 0);
// Whether `id` is one of the four identification values.
bool nuvaro_known_revision(uint64_t id);
// Whether the identified controller's revision is known; otherwise reports that `name` could not
// be set up.
bool nuvaro_revision_ok(const char* name);

// NUVARO_ID of the controller at nuvaro::aid.
uint64_t get_nuvaro_id();
// The slices through which the controller's SRAM and the loopback traffic are reached.
uint32_t get_sram_slice_number();
uint32_t get_test_slice_number();
// 0 shared-memory mode, 1 cluster mode, 2 unknown revision.
uint32_t is_cluster_nuvaro(uint32_t aid);
// 1 after a power-on reset, 0 after a node or agent reset, 2 for an unknown revision.
uint32_t get_reset_status(uint32_t aid);
// The SRAM size pins (NUVARO_SRAM_CONFIG bits 1:0), copied into bits 3:2 except on the large
// server; 2 for an unknown revision.
uint64_t get_sram_size_pins(uint32_t aid);
// 1 for pins 0 (small module) and 1 (large module), otherwise 2.
uint32_t check_sram_size_pins(uint32_t aid);
// 1 when `name` is in nuvaro::nuvaro_init_list.
uint32_t isInitialized(const char* name);
// Compares every register with its reset value; 1 all match, 2 a mismatch was reported.
uint32_t check_nuvaro_reset_state(uint32_t aid);

// ---- Error registers.
// 1 when a listed register is nonzero (each such register is printed), else 0.
uint32_t nuvaro_check_esr(uint32_t aid, const nuvaro_esr* list);
void nuvaro_clear_esr(uint32_t aid, const nuvaro_esr* list);
// Load the mask and time-out lists; 1 done, 2 a register did not take its value or an error was
// logged.
uint32_t setup_nuvaro_esr_mask(uint32_t aid);
uint32_t setup_nuvaro_timeout_config(uint32_t aid);

// ---- Cluster error status array.
uint32_t get_cesr_index(uint32_t aid, uint32_t cpuid);
uint32_t clear_cesr(uint32_t aid);
uint32_t check_cesr(uint32_t aid, uint32_t cpuid);

// ---- Subtests (0 or 1 pass, 2 fail).
uint32_t check_reset_state(uint16_t testee_aid);
uint32_t nuvaro_register_init(uint16_t testee_aid);

}  // namespace fw
