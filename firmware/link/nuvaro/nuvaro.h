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

// ---- Cluster loopback configuration. The registers the set-up changes keep their values as
// found in these originals; each set-up overwrites its own on every run, and the restore writes
// them all back.
namespace nuvaro {
extern uint64_t org_nuvaro_config;
extern uint64_t org_nuvaro_nc2nid_array[256];
extern uint64_t org_nuvaro_ca_config;
extern uint64_t org_nuvaro_cluster_members_bits[4];
extern uint64_t org_nuvaro_local_device_id;
extern uint64_t org_nuvaro_generates_cesr_number;
extern uint64_t org_nuvaro_nc_slice_config_array[8];
extern uint64_t org_nuvaro_jnk_route_map0;
extern uint64_t org_nuvaro_jnk_route_map1;
extern uint64_t org_nuvaro_fo_tnid_map;
extern uint64_t org_nuvaro_gnid_map0;
extern uint64_t org_nuvaro_gnid_map1;
extern uint64_t org_nuvaro_sw_config;
extern uint64_t org_nuvaro_sram_config;
extern uint64_t org_nuvaro_lpbk_ctr_ctl;
extern uint64_t org_nuvaro_misc_ctr_ctl;
extern uint64_t org_nuvaro_cluster_ctr_ctl;
extern uint64_t org_nuvaro_sw_link_control[3];
// The local memory the loopback pages map to, and the test slice's base address.
extern uint64_t local_page_addr;
extern uint64_t cluster_addr;
}  // namespace nuvaro

inline constexpr uint64_t nuvaro_slice_base = 0x40000000000;
inline constexpr uint64_t nuvaro_slice_size = 0x400000000;
inline constexpr uint32_t nuvaro_slice_count = 256;

// Set-up operations: 1 done, 2 the register did not take its value (reported).
uint32_t setup_nuvaro_config(uint32_t aid);
uint32_t setup_ca_config(uint32_t aid);
uint32_t setup_cluster_member_bits(uint32_t aid);
uint32_t setup_local_device_id(uint32_t aid);
uint32_t setup_nuvaro_generates_cesr(uint32_t aid);
uint32_t setup_nc_slice_config_array(uint32_t aid);
uint32_t setup_nuvaro_route_map0(uint32_t aid);
uint32_t setup_nuvaro_route_map1(uint32_t aid);
uint32_t setup_fo_tnid_map(uint32_t aid, uint64_t offset);
uint32_t setup_gnid_map(uint32_t aid);
uint32_t setup_secondary_route_map(uint32_t aid);
uint32_t setup_sw_config(uint32_t aid);
uint32_t setup_nuvaro_sram_config(uint32_t aid);
uint32_t setup_nuvaro_loopback_ctr_ctl(uint32_t aid);
uint32_t setup_nuvaro_misc_ctr_ctl(uint32_t aid);
uint32_t setup_nuvaro_cluster_ctr_ctl(uint32_t aid);
uint32_t setup_nc2nid_array(uint32_t aid, uint32_t save);
// kind 0: the slice loops back (and is mapped in the data TLB); any other kind: the SRAM.
uint32_t map_nc2nid_entry(uint32_t aid, uint32_t slice, uint32_t kind);
uint32_t unmap_nc2nid_entry(uint32_t aid, uint32_t slice);
uint32_t setup_cmmu_entry(uint32_t aid, uint64_t local_pa);
// Maps the 4 MB page holding `address` to itself in this processor's data TLB.
void setup_tte_entry(uint64_t address);
// Removes the data TLB's translation of the page holding `address` (nucleus context).
void demap_tte_entry(uint64_t address);
// The base address of slice `slice` of the cluster space, and of the SRAM's cluster MMU.
uint64_t nuvaro_slice_addr(uint32_t slice);
uint64_t nuvaro_cmmu_base(uint32_t aid);
// Traffic counters; 2 (reported) for an unknown revision.
uint64_t get_nuvaro_loopback_data_ctr(uint32_t aid);
uint64_t get_nuvaro_loopback_addr_ctr(uint32_t aid);
uint64_t get_nuvaro_misc_ctr(uint32_t aid);
void reset_lpbk_counters();
uint32_t restore_nuvaro3_state(uint32_t aid);
uint32_t platform_nuvaro_restore_state(uint32_t aid);
void restore_tnid_map(uint32_t aid);
uint32_t disable_ecc_checking(uint32_t aid);
uint32_t check_nuvaro_sram(uint32_t aid);

// ---- Links.
void save_sw_link_control(uint64_t control_offset);
void restore_sw_link_control(uint64_t control_offset);
uint64_t isLinkPresent(uint32_t aid, uint64_t status_offset, uint32_t link);
uint32_t disable_laser(uint32_t aid, uint64_t control_offset, uint32_t link);
void reset_link_status(uint32_t aid);
uint32_t set_link(uint32_t aid, uint64_t control_offset, uint32_t link, uint64_t value);
bool end_state(uint32_t aid, uint64_t status_offset, uint32_t link);
uint32_t write_usr_dat_1(uint32_t aid, uint64_t control_offset, uint32_t link, uint64_t value);
uint64_t read_usr_dat_1(uint32_t aid, uint64_t status_offset, uint32_t link);
uint32_t data_transfer(uint32_t aid, uint64_t control_offset, uint64_t status_offset,
                       uint32_t link);

// ---- Subtests (0 or 1 pass, 2 fail).
uint32_t check_reset_state(uint16_t testee_aid);
uint32_t nuvaro_register_init(uint16_t testee_aid);
uint32_t nuvaro_cluster_init(uint16_t testee_aid);
uint32_t init_clear_count(uint16_t testee_aid);
uint32_t stop_restore(uint16_t testee_aid);
uint32_t checker_board_sram_test(uint16_t testee_aid);
uint32_t cmmu_confidence_test(uint16_t testee_aid);
uint32_t data_walks(uint16_t testee_aid);
uint32_t data_halves(uint16_t testee_aid);
uint32_t addr_12_to_6(uint16_t testee_aid);
uint32_t addr_21_to_13(uint16_t testee_aid);
uint32_t addr_33_to_22(uint16_t testee_aid);
uint32_t addr_41_to_34(uint16_t testee_aid);
uint32_t link_loopback(uint16_t testee_aid);
uint32_t disable_pio(uint16_t testee_aid);

}  // namespace fw
