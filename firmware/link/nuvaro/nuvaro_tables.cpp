// The revision data of the link controller: the four register tables, the revision constants,
// the error register lists, the mask and time-out values and the initialised-register list. All
// four revisions share everything but the identification value in their tables.
#include "link/nuvaro/nuvaro.h"

namespace fw {

namespace {

// A map with more registers than this count would write past the array during constant evaluation,
// which stops the build.
constexpr uint32_t table_size = nuvaro_reg_count + 1;  // with the closing entry

// The wrapper exists because a function cannot return a plain array, while a struct holding one
// can be returned by value.
struct csr_table {
    nuvaro_csr entries[table_size];
};

// Expands the register map into one entry per register, in map order. Users index the result with
// nuvaro_reg values, so the enumeration must keep that same order. The results initialise
// constexpr objects, so the work is done during compilation.
constexpr csr_table make_table(uint64_t id) {
    csr_table t{};
    uint32_t i = 0;
// The map supplies count before reset and mask, while an entry stores reset and mask before count,
// so this macro reorders them. #name turns the identifier into the string used for messages and
// name lookups, and the braces in uint64_t{reset} reject a constant that does not fit, such as a
// negative one.
#define NUVARO_ENTRY(name, offset, count, reset, mask, por) \
    t.entries[i++] = {#name, offset, uint64_t{reset}, mask, count, por};
    // The map writes NUVARO_ID's reset value as `id`: this function's argument.
    NUVARO_REGISTERS(NUVARO_ENTRY)
#undef NUVARO_ENTRY
    t.entries[i] = {nullptr, 0, 0, 0, 0, 0};
    return t;
}

// Four full tables are built, although they differ only in one reset value, so that code using the
// selected table needs no special case for the revision.
constexpr csr_table nuvaro3_table = make_table(nuvaro_id_v30);
constexpr csr_table nuvaro31_table = make_table(nuvaro_id_v31);
constexpr csr_table nuvaro4_table = make_table(nuvaro_id_v40);
constexpr csr_table nuvaro41_table = make_table(nuvaro_id_v41);

// Checks that the enumerator really indexes its own register: a shift between map order and
// enumeration order at this point would find another offset.
static_assert(nuvaro3_table.entries[NUVARO_ID].offset == 0xe0);
// Checks that the function's argument reached the identification entry through the map.
static_assert(nuvaro41_table.entries[NUVARO_ID].reset_value == nuvaro_id_v41);
// Guarantees that a walk which stops at a zero count ends at this index at the latest.
static_assert(nuvaro3_table.entries[nuvaro_reg_count].count == 0);

// Points into the v30 table whichever revision is running. That works for the lists below because
// offsets, masks and counts are shared; code that needs the identification's reset value must use
// the selected table instead.
constexpr const nuvaro_csr* r(nuvaro_reg reg) { return &nuvaro3_table.entries[reg]; }

}  // namespace

const nuvaro_csr* const nuvaro3_csr_array = nuvaro3_table.entries;
const nuvaro_csr* const nuvaro31_csr_array = nuvaro31_table.entries;
const nuvaro_csr* const nuvaro4_csr_array = nuvaro4_table.entries;
const nuvaro_csr* const nuvaro41_csr_array = nuvaro41_table.entries;
// Same address as nuvaro3_csr_array. get_sram_size_pins takes a register name from it, which is
// valid for every revision because the names are identical in the four tables.
const nuvaro_csr* const nuvaro3 = nuvaro3_table.entries;

// Used for all four revisions. Masks and shifts work in pairs and must change together: 0x1e0
// shifted right by 5 leaves 0xf, and 0x7e00 shifted by 9 leaves 0x3f. Names ending in _bit do not
// all hold the same kind of value: link_absent_bit is a mask with bit 54 set, while the others are
// small numbers such as 27. Designated initialisers must follow the order in which the struct
// declares its members.
const nuvaro_lpbk_setup nuvaro3_lpbk_setup = {
    .config_keep_mask = 0xfffff,
    .config_set_bits = 0xc5008f00000,
    .cluster_mode_bit = 27,
    .nc2nid_loopback_base = 0xe0,
    .nc2nid_sram_value = 0x10,
    .node_mask = 0x1e0,
    .node_shift = 5,
    .ca_config_mask = 0x1f,
    .cluster_members_value = ~uint64_t{0},
    .device_bit_mask = 0x1f,
    .local_device_all = 0xffffffff,
    .own_device_value = 1,
    .cesr_generate_bit = 32,
    .nc_slice_config_value = ~uint64_t{0},
    .cmmu_entry0_value = 0x1c00000c,
    .cmmu_entry_pairs = 0x8002,
    .cmmu_readback_mask = 0x800000001fffffff,
    .route_map_value = 0x00006db6db6db6db,
    .sram_config_set_bits = 0x7c020,
    .sram_type_mask = 0x1c,
    .sram_ecc_disable_bits = 0x3800,
    .lpbk_ctr_ctl_value = 0x02060201,
    .lpbk_ctr_node_shift0 = 5,
    .lpbk_ctr_node_shift1 = 21,
    .lpbk_data_ctr_mask = 0xffffffff,
    .lpbk_addr_ctr_shift = 32,
    .misc_ctr_ctl_value = 0x6298a,
    .misc_ctr_mask = 0xffffffff,
    .cluster_ctr_ctl_value = 0x33,
    .boxid_mask = 0x7e00,
    .boxid_shift = 9,
    .cesr_clear_mask = 0x1f,
    .sw_config_bit = 6,
    .sw_config_node_shift = 8,
    .link_count = 3,
    .link_attempts = 5,
    .link_absent_bit = 0x0040000000000000,
    .link_ctl_seek = 0x004003fc00000092,
    .link_ctl_inuse = 0x004003fc00001083,
    .link_ctl_off = 0x004003fc00000000,
    .link_state_mask = 0x18,
    .link_state_allready = 3,
    .usr_dat_keep_mask = 0xffffffff0000ffff,
    .ustat_mask = 0xffff,
};

// Each row pairs a register with the way it is cleared. The summary register is left alone, the
// ESR rows use the readback method, and the rows holding captured state or counts are cleared with
// zero. A null register ends the list, so new rows must go before it.
const nuvaro_esr nuvaro3_lpbk_esr_array[] = {
    {r(NUVARO_ERROR_SUMMARY), esr_clear_none, {}},
    {r(NUVARO_CSRA_ESR), esr_clear_readback, {}},
    {r(NUVARO_CSRA_STATUS), esr_clear_zero, {}},
    {r(NUVARO_DC_ESR), esr_clear_readback, {}},
    {r(NUVARO_SFI_ESR), esr_clear_readback, {}},
    {r(NUVARO_SFI_STATE), esr_clear_zero, {}},
    {r(NUVARO_SFI_STATE1), esr_clear_zero, {}},
    {r(NUVARO_SFQ_ESR), esr_clear_readback, {}},
    {r(NUVARO_SFQ_STATE), esr_clear_zero, {}},
    {r(NUVARO_RA_ESR_0), esr_clear_readback, {}},
    {r(NUVARO_RA_ESR_1), esr_clear_readback, {}},
    {r(NUVARO_RA_FIRST_PACKET_0), esr_clear_zero, {}},
    {r(NUVARO_RA_FIRST_PACKET_1), esr_clear_zero, {}},
    {r(NUVARO_RA_ERROR_TRANSACTION_0), esr_clear_zero, {}},
    {r(NUVARO_RA_ERROR_TRANSACTION_1), esr_clear_zero, {}},
    {r(NUVARO_RA_ECC_ADDRESS), esr_clear_zero, {}},
    {r(NUVARO_RA_FREEZE), esr_clear_zero, {}},
    {r(NUVARO_RA_FIRST_ERROR_AGENT), esr_clear_zero, {}},
    {r(NUVARO_CA_ESR_0), esr_clear_readback, {}},
    {r(NUVARO_CA_ESR_1), esr_clear_readback, {}},
    {r(NUVARO_CA_FIRST_PACKET_0), esr_clear_zero, {}},
    {r(NUVARO_CA_FIRST_PACKET_1), esr_clear_zero, {}},
    {r(NUVARO_CA_ERROR_TRANSACTION), esr_clear_zero, {}},
    {r(NUVARO_CA_ERROR_TRANSACTION_2), esr_clear_zero, {}},
    {r(NUVARO_CA_ECC_ADDRESS), esr_clear_zero, {}},
    {r(NUVARO_CA_FREEZE), esr_clear_zero, {}},
    {r(NUVARO_CLUSTER_ERROR_COUNT), esr_clear_zero, {}},
    {nullptr, esr_clear_none, {}},
};

// select_revision does not install this list, so the clearing at the start of the reset check
// leaves these two link registers untouched.
const nuvaro_esr nuvaro3_link_bringup_array[] = {
    {r(NUVARO_SW_LINK_STATUS), esr_clear_readback, {}},
    {r(NUVARO_SW_LINK_ERROR_COUNT), esr_clear_zero, {}},
    {nullptr, esr_clear_none, {}},
};

// Installed as nuvaro_link_esr_array and cleared right after the loopback list. The two lists have
// no register in common.
const nuvaro_esr nuvaro3_link_esr_array[] = {
    {r(NUVARO_LINK_ESR), esr_clear_readback, {}},
    {r(NUVARO_SW_ESR), esr_clear_readback, {}},
    {nullptr, esr_clear_none, {}},
};

// Zero is a real setting here, as the CA, SFI and SFQ rows show, so a walk must end on the null
// register and not on a zero value.
const nuvaro_setting nuvaro3_esr_mask_array[] = {
    {r(NUVARO_RA_ESR_MASK), 0xd1000},
    {r(NUVARO_HA_ESR_MASK), 0xc38},
    {r(NUVARO_SA_ESR_MASK), 0x70},
    {r(NUVARO_CA_ESR_MASK), 0x0},
    {r(NUVARO_CSRA_ESR_MASK), 0xcc},
    {r(NUVARO_DC_ESR_MASK), 0x184},
    {r(NUVARO_SFI_ESR_MASK), 0x0},
    {r(NUVARO_SFQ_ESR_MASK), 0x0},
    {r(NUVARO_LINK_ESR_MASK), 0xdb},
    {r(NUVARO_SW_ESR_MASK), 0xe08},
    {nullptr, 0},
};

// Values are complete 64-bit register contents. The PIQ, NIQ and CIQ rows are identical and differ
// from the CAG row only in bit 20, so a change to one of them should be weighed against the
// others.
const nuvaro_setting nuvaro3_timeout_config_array[] = {
    {r(NUVARO_RA_TIMEOUT_CONFIG), 0x00000203fcff000d},
    {r(NUVARO_HA_TIMEOUT_CONFIG), 0xc},
    {r(NUVARO_SA_TIMEOUT_CONFIG), 0xb},
    {r(NUVARO_CSRA_TIMEOUT_CONFIG), 0x80808},
    {r(NUVARO_CA_TIMEOUT_CONFIG), 0x020ff0ff20ff47ff},
    {r(NUVARO_CA_TIMEOUT_CONFIG_2), 0x3007ff},
    {r(NUVARO_ERROR_PAUSE_TIMER_HOLD), 0x7},
    {r(NUVARO_QLIM_CONFIG_CAG), 0x401fff080001fff7},
    {r(NUVARO_QLIM_CONFIG_PIQ), 0x401fff080011fff7},
    {r(NUVARO_QLIM_CONFIG_NIQ), 0x401fff080011fff7},
    {r(NUVARO_QLIM_CONFIG_CIQ), 0x401fff080011fff7},
    {nullptr, 0},
};

// Holds names instead of table pointers, so each string must be spelled exactly as the register
// map spells the identifier; a misspelt one would still compile. The null pointer ends the list.
const char* const nuvaro3_init_list[] = {
    "NUVARO_CONFIG",
    "NUVARO_SRAM_CONFIG",
    "NUVARO_DOMAIN_CONFIG",
    "NUVARO_NC2NID_ARRAY",
    "NUVARO_NC_SLICE_CONFIG_ARRAY",
    "NUVARO_LOCAL_DEVICE_ID",
    "NUVARO_CSR_CONTROL",
    "NUVARO_SW_CONFIG",
    "NUVARO_SW_LINK_CONTROL",
    "NUVARO_SW_LINK_STATUS",
    "NUVARO_CA_CONFIG",
    "NUVARO_DC_ESR",
    "NUVARO_GENERATES_CESR_NUMBER",
    nullptr,
};

}  // namespace fw
