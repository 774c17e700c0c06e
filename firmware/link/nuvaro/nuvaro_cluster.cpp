// The controller set up for cluster loopback: the registers it changes, saved before each is
// written, the slice map, the cluster MMU in the controller's SRAM, the data TLB mappings of the
// test slice, the traffic counters, the restore, and the SRAM check.
#include "board/memory.h"
#include "cpu/model.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "link/nuvaro/nuvaro.h"
#include "link/nuvaro/nuvaro_messages.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace nuvaro {
// Programs a controller register by register so that cluster traffic loops back, and later puts
// the old values back. Most set-up functions share one path: check the revision, read the
// register, keep its first value, write the new one and read it back, with 1 for success and 2 for
// failure. nuvaro_cluster_init runs them in a fixed order and ends by mapping two pages of the
// test slice; init_clear_count then prepares the counters. The restore functions depend on `saved`
// and `saved_aid`, which describe one controller at a time, so a controller has to be restored
// before the next one is set up.
uint64_t org_nuvaro_config = 0;
// Indexed by slice number up to nuvaro_slice_count, both when saving and when restoring, so it may
// not be shorter than that count.
uint64_t org_nuvaro_nc2nid_array[256] = {};
uint64_t org_nuvaro_ca_config = 0;
uint64_t org_nuvaro_cluster_members_bits[4] = {};
uint64_t org_nuvaro_local_device_id = 0;
uint64_t org_nuvaro_generates_cesr_number = 0;
uint64_t org_nuvaro_nc_slice_config_array[8] = {};
uint64_t org_nuvaro_jnk_route_map0 = 0;
uint64_t org_nuvaro_jnk_route_map1 = 0;
uint64_t org_nuvaro_fo_tnid_map = 0;
uint64_t org_nuvaro_gnid_map0 = 0;
uint64_t org_nuvaro_gnid_map1 = 0;
uint64_t org_nuvaro_sw_config = 0;
uint64_t org_nuvaro_sram_config = 0;
uint64_t org_nuvaro_lpbk_ctr_ctl = 0;
uint64_t org_nuvaro_misc_ctr_ctl = 0;
uint64_t org_nuvaro_cluster_ctr_ctl = 0;
uint64_t org_nuvaro_sw_link_control[3] = {};
// Start of the block obtained from get_mem; setup_cmmu_entry puts its page number into the cluster
// MMU. It can hold no_memory after a failed set-up.
uint64_t local_page_addr = 0;
// Set only after the register steps of nuvaro_cluster_init have succeeded, so a failed set-up
// leaves the previous value here.
uint64_t cluster_addr = 0;
}  // namespace nuvaro

namespace {

using namespace nuvaro;

constexpr uint32_t members = 4;
constexpr uint32_t slice_configs = 8;
constexpr uint64_t sram_slice_offset = 0x200000000;
// Bit 0 of the controller's id picks the half: an even id uses offset 0x200000000 in the slice, an
// odd one 0x300000000.
constexpr uint64_t sram_half = 0x100000000;
// A pair is two words 0x20 apart, so pair 1 has its words at 0x40 and 0x60 from the base.
constexpr uint64_t cmmu_pair_stride = 0x40;
constexpr uint64_t cmmu_word1_offset = 0x20;
// Pages of 8 KB: the entry holds the physical address without its low 13 bits.
constexpr uint32_t cmmu_page_shift = 13;
constexpr uint64_t local_block_size = 0x1000000;
constexpr uint32_t local_block_share = 4;  // the share of core 1
constexpr uint64_t page_offset_mask = 0x1fff;
constexpr uint64_t tte_4mb_global_io = 0xe000000000000000;
// Keeps bits 42 to 13 of the address, so the offset in the page cannot spill into the attribute
// bits.
constexpr uint64_t tte_pa_mask = 0x7ffffffe000;
constexpr uint64_t tte_attributes = 0xb;  // side effects, writable, global
constexpr uint64_t tag_access_addr = 0x30;
constexpr uint64_t demap_nucleus = 0x20;
constexpr uint64_t cesr_id_addr = 0x40;
constexpr uint32_t dravin_old_mask = 0x30;
constexpr uint64_t dravin_cesr_id = 0x18;
constexpr uint64_t sram_type_4mbit = 0;
constexpr uint64_t sram_type_8mbit = 4;
// Counted in words that lie sram_stride apart: 0x280000 words span 0x5000000 bytes of address
// space, the large count twice that. Both fit in one sram_half.
constexpr uint32_t sram_words_small = 0x280000;
constexpr uint32_t sram_words_large = 0x500000;
constexpr uint64_t sram_stride = 0x20;
// The two patterns are complements in the low 29 bits (their exclusive or is 0x1fffffff), so each
// of those bits is tested as 0 and as 1.
constexpr uint64_t sram_pattern_a = 0x15555555;
constexpr uint64_t sram_pattern_b = 0x0aaaaaaa;
constexpr uint64_t sram_pins_mask = 0x3;
constexpr uint32_t own_aid_bits = 0xffff;
// Limits the processor's own number to 0 to 31, so that it can be a shift count within the low 32
// bits.
constexpr uint32_t own_device_bits = 0x1f;

// Which originals hold a value read from the controller `saved_aid`. The restore writes back
// only these: a set-up that failed, or never ran, saved nothing for the registers it did not
// reach, and their globals hold another controller's values or none. An original is kept until
// a restore has written it back: every processor of the board sets the same controller up in
// turn, and the second would otherwise save the first one's loopback settings as the values to
// restore.
enum saved_bit : uint32_t {
    s_config = 1u << 0,
    s_nc2nid = 1u << 1,
    s_ca_config = 1u << 2,
    s_members = 1u << 3,
    s_local_device = 1u << 4,
    s_cesr_number = 1u << 5,
    s_slice_config = 1u << 6,
    s_jnk0 = 1u << 7,
    s_jnk1 = 1u << 8,
    s_fo_tnid = 1u << 9,
    s_gnid0 = 1u << 10,
    s_gnid1 = 1u << 11,
    s_sw_config = 1u << 12,
    s_sram_config = 1u << 13,
    s_lpbk_ctl = 1u << 14,
    s_misc_ctl = 1u << 15,
    s_cluster_ctl = 1u << 16,
};
// A set of saved_bit values that means something only together with `saved_aid`.
uint32_t saved = 0;
// Zero can also be a real controller id, so this value alone does not show that something is held;
// the bit in `saved` has to be set too.
uint32_t saved_aid = 0;

#if !defined(TORVEL_SPARC64)
// The initialiser exists for its side effect: it hands the callback to on_board_boot, and the
// comma operator then yields true. Clearing `saved` is enough to retire the originals, because the
// restore ignores a global whose bit is not set.
const bool cluster_cleared_on_boot = (on_board_boot([] {
                                          saved = 0;
                                          saved_aid = 0;
                                          local_page_addr = 0;
                                          cluster_addr = 0;
                                      }),
                                      true);
#endif

bool was_saved(uint32_t aid, uint32_t bit) { return saved_aid == aid && (saved & bit) != 0; }

// Marks `bit` saved for `aid`; what was saved for another controller is forgotten.
void mark_saved(uint32_t aid, uint32_t bit) {
    // Switching controllers drops every bit at once. If controller 4 is set up and then controller
    // 5 before 4 was restored, the originals of 4 can no longer be written back.
    if (saved_aid != aid) {
        saved = 0;
        saved_aid = aid;
    }
    saved |= bit;
}

// Keeps `value` as the original of `bit` unless one is held for this controller already.
void save_original(uint32_t aid, uint32_t bit, uint64_t& original, uint64_t value) {
    // On a repeated set-up the value passed in is already the loopback setting, so it is ignored
    // and the first one stays.
    if (!was_saved(aid, bit)) {
        original = value;
        mark_saved(aid, bit);
    }
}

// The same for an array: all elements, or none.
void save_originals(uint32_t aid, uint32_t bit, uint64_t* originals, const uint64_t* values,
                    uint32_t count) {
    if (!was_saved(aid, bit)) {
        for (uint32_t i = 0; i < count; ++i) {
            originals[i] = values[i];
        }
        mark_saved(aid, bit);
    }
}

// The registers that restore_tnid_map puts back. restore_nuvaro3_state does not write them and
// therefore leaves their bits set.
constexpr uint32_t tnid_bits = s_fo_tnid | s_gnid0 | s_gnid1;

const char* name_of(nuvaro_reg reg) { return nuvaro3[reg].name; }

// The mask is applied before the shift, so node_mask is given in the bit positions of the id, not
// of the result.
uint64_t node_of(uint32_t aid) { return (aid & lpbk_setup.node_mask) >> lpbk_setup.node_shift; }

// Not shifted down: the callers use the result directly as a bit number.
uint64_t device_of(uint32_t aid) { return aid & lpbk_setup.device_bit_mask; }

bool halvex() { return dcb_get_platform() == platform_halvex; }

// Writes one register, reads it back and reports a difference: 1 or 2.
uint32_t write_checked(uint32_t aid, nuvaro_reg reg, uint64_t value, const char* fail_line) {
    nuvaro_write(aid, reg, value);
    // The whole 64 bits are compared, so a value may contain only bits that the register gives
    // back as written.
    if (nuvaro_read(aid, reg) != value) {
        if (fail_line != nullptr) {
            printf(fail_line);
        }
        Error_func(nuvaro_setup_error_txt, addr_of(name_of(reg)), aid);
        return 2;
    }
    printf(nuvaro_setup_done_txt, addr_of(name_of(reg)), value);
    return 1;
}

// The common set-up: revision check, the old value saved, the new one written and checked.
uint32_t setup_one(uint32_t aid, nuvaro_reg reg, uint64_t& original, uint32_t bit,
                   uint64_t (*value_of)(uint32_t aid, uint64_t old), const char* fail_line) {
    // Refused before the register is touched, so nothing is saved and the restore will leave this
    // register alone.
    if (!nuvaro_revision_ok(name_of(reg))) {
        return 2;
    }
    // One read serves both purposes: the value to keep and the base for the new one. On a second
    // set-up `old` is already the loopback setting, which does no harm because the functions that
    // use it only mask bits off or set fixed ones and reach the same result again.
    const uint64_t old = nuvaro_read(aid, reg);
    // Saved before the write, so a register that fails its read-back can still be restored.
    save_original(aid, bit, original, old);
    return write_checked(aid, reg, value_of(aid, old), fail_line);
}

// An array written element by element with one value, all elements saved first.
uint32_t setup_array(uint32_t aid, nuvaro_reg reg, uint64_t* originals, uint32_t count,
                     uint32_t bit, uint64_t value, const char* fail_line) {
    if (!nuvaro_revision_ok(name_of(reg))) {
        return 2;
    }
    // Bounds the arrays this function can handle: the callers pass 4 and 8 elements. `count` must
    // not exceed 8, because reading and saving stop there while the write loop runs to `count`.
    uint64_t found[8] = {};
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        found[i] = nuvaro_read(aid, reg, i);
    }
    save_originals(aid, bit, originals, found, count < 8 ? count : 8);
    // A mismatch ends the loop with the earlier elements already changed. The restore can still
    // undo them, since the whole array was saved before the first write.
    for (uint32_t i = 0; i < count; ++i) {
        nuvaro_write(aid, reg, value, i);
        if (nuvaro_read(aid, reg, i) != value) {
            printf(fail_line);
            Error_func(nuvaro_setup_element_error_txt, addr_of(name_of(reg)), i, aid);
            return 2;
        }
    }
    printf(nuvaro_setup_done_txt, addr_of(name_of(reg)), value);
    return 1;
}

// Builds two halves. The low 32 bits name devices: on the large-server platform just the bit of
// the running processor, elsewhere the configured set without the controller's own device. The
// high half gets own_device_value, shifted to that device's position. For device 3 off the
// large-server platform, bit 3 is removed below and own_device_value starts at bit 35.
uint64_t local_device_value(uint32_t aid, uint64_t) {
    const uint32_t own = get_aid() & own_aid_bits;
    const uint64_t dev = device_of(aid);
    uint64_t v = 0;
    if (halvex()) {
        v = uint64_t{1} << (own & lpbk_setup.device_bit_mask);
    } else {
        v = lpbk_setup.local_device_all & ~(uint64_t{1} << dev) & 0xffffffff;
    }
    return v | lpbk_setup.own_device_value << (dev + 32);
}

// Ignores both arguments; they are there to fit setup_one. Both route maps and both GNID maps use
// it.
uint64_t route_map_value(uint32_t, uint64_t) { return lpbk_setup.route_map_value; }

// Gives 0 for processors other than Dravin, and only the generate bit for Dravin on the
// large-server platform. Elsewhere the low 32 bits are added, with the running processor and the
// controller's device taken out: own number 2 and device 5 give 0xffffffff ^ 0x24 = 0xffffffdb.
uint64_t cesr_number_value(uint32_t aid, uint64_t) {
    if (cpu_impl() != impl::dravin) {
        return 0;
    }
    const uint64_t generate = uint64_t{1} << lpbk_setup.cesr_generate_bit;
    if (halvex()) {
        return generate;
    }
    const uint32_t own = get_aid() & own_aid_bits;
    // The two bits are joined with an or before the exclusive or, so if both numbers are the same
    // the bit is still cleared and not flipped back.
    return generate | (0xffffffff ^ ((uint64_t{1} << (own & own_device_bits)) |
                                     (uint64_t{1} << device_of(aid))));
}

// The barrier completes each MMU store before the next one, which the sequence in setup_tte_entry
// needs.
void tte_step(uint64_t addr, uint32_t space, uint64_t value) {
    stxa(addr, space, value);
    membar_sync();
}

// Writes without reading back; a restore that goes wrong shows only through the error registers
// checked at the end of restore_nuvaro3_state.
void restore_one(uint32_t aid, nuvaro_reg reg, uint64_t value) {
    printf(nuvaro_restoring_txt, addr_of(name_of(reg)), value);
    nuvaro_write(aid, reg, value);
}

// Writes back the original of `bit` when one is held for this controller.
void restore_saved(uint32_t aid, uint32_t bit, nuvaro_reg reg, uint64_t original) {
    if (was_saved(aid, bit)) {
        restore_one(aid, reg, original);
    }
}

// The same for an array, element by element.
void restore_saved_array(uint32_t aid, uint32_t bit, nuvaro_reg reg, const uint64_t* originals,
                         uint32_t count) {
    // The bit covers the array as a whole, so either each element is written back or none is.
    if (!was_saved(aid, bit)) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        printf(nuvaro_restoring_element_txt, addr_of(name_of(reg)), i, originals[i]);
        nuvaro_write(aid, reg, originals[i], i);
    }
}

void reset_counter(uint32_t aid, nuvaro_reg reg) {
    printf(nuvaro_reseting_txt, addr_of(name_of(reg)));
    nuvaro_write(aid, reg, 0);
}

// Errors logged in the loopback list are printed and cleared; false when something was logged.
void check_and_clear_lpbk(uint32_t aid) {
    printf(nuvaro_reading_esr_txt);
    // Errors from earlier work do not fail the caller. They are removed here so that the check at
    // the end of the caller's work sees only what was logged since.
    if (nuvaro_check_esr(aid, nuvaro_lpbk_esr_array) != 0) {
        nuvaro_clear_esr(aid, nuvaro_lpbk_esr_array);
    }
}

// On the large-server platform with the first Dravin masks, the processor's CESR id register
// names it to the controller while the cluster tests run.
bool old_dravin_on_halvex() {
    return halvex() && cpu_impl() == impl::dravin && cpu_mask_rev() < dravin_old_mask;
}

}  // namespace

// The slice is widened first, so the product is formed in 64 bits. The slice number is not
// range-checked.
uint64_t nuvaro_slice_addr(uint32_t slice) {
    return nuvaro_slice_base + uint64_t{slice} * nuvaro_slice_size;
}

// Adds up the start of the SRAM slice, the SRAM offset in it, the half for this controller and the
// table offset of the array. With id 5 the two middle terms come to 0x300000000. The address is
// reached through the slice map, so the SRAM slice has to be mapped before it is used.
uint64_t nuvaro_cmmu_base(uint32_t aid) {
    return nuvaro_slice_addr(get_sram_slice_number()) + sram_slice_offset +
           uint64_t{aid & 1} * sram_half + nuvaro3[NUVARO_SRAM_ARRAY].offset;
}

uint32_t setup_nuvaro_config(uint32_t aid) {
    return setup_one(
        aid, NUVARO_CONFIG, org_nuvaro_config, s_config,
        [](uint32_t, uint64_t old) {
            // Keeps the bits in config_keep_mask, clears the others and then turns on the fixed
            // ones.
            return (old & lpbk_setup.config_keep_mask) | lpbk_setup.config_set_bits;
        },
        nuvaro_config_fail_txt);
}

uint32_t setup_ca_config(uint32_t aid) {
    return setup_one(
        aid, NUVARO_CA_CONFIG, org_nuvaro_ca_config, s_ca_config,
        [](uint32_t, uint64_t old) { return old & lpbk_setup.ca_config_mask; },
        nuvaro_ca_config_fail_txt);
}

uint32_t setup_cluster_member_bits(uint32_t aid) {
    return setup_array(aid, NUVARO_CLUSTER_MEMBERS_BITS, org_nuvaro_cluster_members_bits, members,
                       s_members, lpbk_setup.cluster_members_value, nuvaro_members_fail_txt);
}

// The value depends on which processor runs this as well as on the controller, so get_aid()
// matters on the large-server platform.
uint32_t setup_local_device_id(uint32_t aid) {
    return setup_one(aid, NUVARO_LOCAL_DEVICE_ID, org_nuvaro_local_device_id, s_local_device,
                     local_device_value, nuvaro_local_device_fail_txt);
}

uint32_t setup_nuvaro_generates_cesr(uint32_t aid) {
    return setup_one(aid, NUVARO_GENERATES_CESR_NUMBER, org_nuvaro_generates_cesr_number,
                     s_cesr_number, cesr_number_value, nuvaro_cesr_number_fail_txt);
}

uint32_t setup_nc_slice_config_array(uint32_t aid) {
    return setup_array(aid, NUVARO_NC_SLICE_CONFIG_ARRAY, org_nuvaro_nc_slice_config_array,
                       slice_configs, s_slice_config, lpbk_setup.nc_slice_config_value,
                       nuvaro_slice_config_fail_txt);
}

uint32_t setup_nuvaro_route_map0(uint32_t aid) {
    return setup_one(aid, NUVARO_JNK_ROUTE_MAP0, org_nuvaro_jnk_route_map0, s_jnk0, route_map_value,
                     nuvaro_route_map0_fail_txt);
}

uint32_t setup_nuvaro_route_map1(uint32_t aid) {
    return setup_one(aid, NUVARO_JNK_ROUTE_MAP1, org_nuvaro_jnk_route_map1, s_jnk1, route_map_value,
                     nuvaro_route_map1_fail_txt);
}

// Writes the node number into three adjacent 4-bit fields: node 3 gives 0x333. A node above 15
// would run into the next field.
uint32_t setup_fo_tnid_map(uint32_t aid, uint64_t offset) {
    if (!nuvaro_revision_ok(name_of(NUVARO_FO_TNID_MAP))) {
        return 2;
    }
    // The entry is built around the caller's offset. restore_tnid_map writes through the table
    // entry instead, so the offset has to be the one in the table for the original to return to
    // the same register.
    const nuvaro_csr reg = {name_of(NUVARO_FO_TNID_MAP), offset, 0, 0, 1, 0};
    const uint64_t addr = nuvaro_csr_addr(aid, reg);
    save_original(aid, s_fo_tnid, org_nuvaro_fo_tnid_map, nuvaro_csr_read(addr));
    const uint64_t node = node_of(aid);
    const uint64_t value = node | node << 4 | node << 8;
    nuvaro_csr_write(addr, value);
    if (nuvaro_csr_read(addr) != value) {
        printf(nuvaro_fo_tnid_fail_txt);
        Error_func(nuvaro_setup_error_txt, addr_of(reg.name), aid);
        return 2;
    }
    printf(nuvaro_setup_done_txt, addr_of(reg.name), value);
    return 1;
}

// Map 1 is written only if map 0 was accepted. Each map has its own saved bit, so a failure
// between them still lets map 0 be restored.
uint32_t setup_gnid_map(uint32_t aid) {
    if (setup_one(aid, NUVARO_GNID_MAP0, org_nuvaro_gnid_map0, s_gnid0, route_map_value,
                  nuvaro_gnid_map0_fail_txt) == 2) {
        return 2;
    }
    return setup_one(aid, NUVARO_GNID_MAP1, org_nuvaro_gnid_map1, s_gnid1, route_map_value,
                     nuvaro_gnid_map1_fail_txt);
}

// Its originals are not put back by restore_nuvaro3_state; restore_tnid_map has to be called for
// them.
uint32_t setup_secondary_route_map(uint32_t aid) {
    if (!nuvaro_known_revision(idcode)) {
        Error_func(nuvaro_unsupported_csr_txt);
        return 2;
    }
    if (setup_fo_tnid_map(aid, nuvaro3[NUVARO_FO_TNID_MAP].offset) == 2) {
        return 2;
    }
    return setup_gnid_map(aid);
}

uint32_t setup_sw_config(uint32_t aid) {
    return setup_one(
        aid, NUVARO_SW_CONFIG, org_nuvaro_sw_config, s_sw_config,
        [](uint32_t a, uint64_t old) {
            uint64_t v = old | uint64_t{1} << lpbk_setup.sw_config_bit;
            // A negative shift means that no node number goes into this register. Otherwise the
            // number is added with an or and nothing is cleared first, so bits already set in the
            // old value remain.
            if (lpbk_setup.sw_config_node_shift >= 0) {
                v |= node_of(a) << lpbk_setup.sw_config_node_shift;
            }
            return v;
        },
        nuvaro_sw_config_fail_txt);
}

// Cannot use setup_one because the SRAM type has to be recognised first. With another type it
// fails before saving or writing, and the register keeps its value.
uint32_t setup_nuvaro_sram_config(uint32_t aid) {
    if (!nuvaro_revision_ok(name_of(NUVARO_SRAM_CONFIG))) {
        return 2;
    }
    const uint64_t old = nuvaro_read(aid, NUVARO_SRAM_CONFIG);
    const uint64_t type = old & lpbk_setup.sram_type_mask;
    if (type == sram_type_4mbit) {
        printf(nuvaro_sram_4mbit_txt);
    } else if (type == sram_type_8mbit) {
        printf(nuvaro_sram_8mbit_txt);
    } else {
        Error_func(nuvaro_sram_type_txt, aid);
        return 2;
    }
    save_original(aid, s_sram_config, org_nuvaro_sram_config, old);
    return write_checked(aid, NUVARO_SRAM_CONFIG, old | lpbk_setup.sram_config_set_bits, nullptr);
}

uint32_t setup_nuvaro_loopback_ctr_ctl(uint32_t aid) {
    return setup_one(
        aid, NUVARO_LPBK_CTR_CTL, org_nuvaro_lpbk_ctr_ctl, s_lpbk_ctl,
        [](uint32_t a, uint64_t) {
            // Replaces the whole register instead of building on the old value, and places the
            // node number in two fields.
            return lpbk_setup.lpbk_ctr_ctl_value | node_of(a) << lpbk_setup.lpbk_ctr_node_shift0 |
                   node_of(a) << lpbk_setup.lpbk_ctr_node_shift1;
        },
        nullptr);
}

uint32_t setup_nuvaro_misc_ctr_ctl(uint32_t aid) {
    return setup_one(
        aid, NUVARO_MISC_CTR_CTL, org_nuvaro_misc_ctr_ctl, s_misc_ctl,
        [](uint32_t, uint64_t) { return lpbk_setup.misc_ctr_ctl_value; }, nullptr);
}

uint32_t setup_nuvaro_cluster_ctr_ctl(uint32_t aid) {
    return setup_one(
        aid, NUVARO_CLUSTER_CTR_CTL, org_nuvaro_cluster_ctr_ctl, s_cluster_ctl,
        [](uint32_t, uint64_t) { return lpbk_setup.cluster_ctr_ctl_value; }, nullptr);
}

// Fills the slice map in passes: the first and last slices get 0, those between get the loopback
// value, and off the large-server platform the SRAM slice is then changed to its own value. On the
// large-server platform the middle value is 0 too, so slices are mapped one at a time by
// map_nc2nid_entry when needed.
uint32_t setup_nc2nid_array(uint32_t aid, uint32_t save) {
    const char* name = name_of(NUVARO_NC2NID_ARRAY);
    if (!nuvaro_revision_ok(name)) {
        return 2;
    }
    // Saved here directly, since the array is longer than the buffer in setup_array. The bit is
    // set after the last read, so a partly read array never counts as saved.
    if (save != 0 && !was_saved(aid, s_nc2nid)) {
        for (uint32_t i = 0; i < nuvaro_slice_count; ++i) {
            org_nuvaro_nc2nid_array[i] = nuvaro_read(aid, NUVARO_NC2NID_ARRAY, i);
        }
        mark_saved(aid, s_nc2nid);
    }
    nuvaro_write(aid, NUVARO_NC2NID_ARRAY, 0, 0);
    printf(nuvaro_nc2nid_first_txt, addr_of(name), 0);
    const uint64_t loopback = halvex() ? 0 : lpbk_setup.nc2nid_loopback_base | node_of(aid);
    // Starts at 1 and stops before the last slice; these two are written separately and are not
    // read back.
    for (uint32_t i = 1; i < nuvaro_slice_count - 1; ++i) {
        nuvaro_write(aid, NUVARO_NC2NID_ARRAY, loopback, i);
        if (nuvaro_read(aid, NUVARO_NC2NID_ARRAY, i) != loopback) {
            printf(nuvaro_nc2nid_fail_txt);
            Error_func(nuvaro_setup_element_error_txt, addr_of(name), i, aid);
            return 2;
        }
    }
    printf(nuvaro_nc2nid_middle_txt, addr_of(name), loopback);
    nuvaro_write(aid, NUVARO_NC2NID_ARRAY, 0, nuvaro_slice_count - 1);
    printf(nuvaro_nc2nid_last_txt, addr_of(name), 0);
    if (!halvex()) {
        // Has to follow the loop, which would otherwise overwrite the SRAM slice with the loopback
        // value and cut off access to the cluster MMU.
        const uint32_t slice = get_sram_slice_number();
        const uint64_t value = lpbk_setup.nc2nid_sram_value;
        printf(nuvaro_nc2nid_sram_txt, addr_of(name), slice, value);
        nuvaro_write(aid, NUVARO_NC2NID_ARRAY, value, slice);
        if (nuvaro_read(aid, NUVARO_NC2NID_ARRAY, slice) != value) {
            Error_func(nuvaro_setup_element_error_txt, addr_of(name), slice, aid);
            return 2;
        }
    }
    return 1;
}

// Kind 0 points the slice at loopback and also gives it a data TLB entry; another kind points it
// at the SRAM and leaves the TLB alone. The old entry is not saved, so undoing this through the
// restore depends on an earlier setup_nc2nid_array with `save` set.
uint32_t map_nc2nid_entry(uint32_t aid, uint32_t slice, uint32_t kind) {
    const char* name = name_of(NUVARO_NC2NID_ARRAY);
    if (!nuvaro_revision_ok(name)) {
        return 2;
    }
    uint64_t value = lpbk_setup.nc2nid_sram_value;
    if (kind == 0) {
        value = lpbk_setup.nc2nid_loopback_base | node_of(aid);
        printf(nuvaro_nc2nid_loopback_txt, addr_of(name), slice, value);
        setup_tte_entry(nuvaro_slice_addr(slice));
    } else {
        printf(nuvaro_nc2nid_sram_txt, addr_of(name), slice, value);
    }
    nuvaro_write(aid, NUVARO_NC2NID_ARRAY, value, slice);
    if (nuvaro_read(aid, NUVARO_NC2NID_ARRAY, slice) != value) {
        Error_func(nuvaro_setup_element_error_txt, addr_of(name), slice, aid);
        return 2;
    }
    return 1;
}

// Writes 0, not the saved original, and leaves a TLB entry made by map_nc2nid_entry in place;
// demap_tte_entry removes that.
uint32_t unmap_nc2nid_entry(uint32_t aid, uint32_t slice) {
    const char* name = name_of(NUVARO_NC2NID_ARRAY);
    if (!nuvaro_revision_ok(name)) {
        return 2;
    }
    printf(nuvaro_unmap_txt, addr_of(name), slice);
    nuvaro_write(aid, NUVARO_NC2NID_ARRAY, 0, slice);
    if (nuvaro_read(aid, NUVARO_NC2NID_ARRAY, slice) != 0) {
        Error_func(nuvaro_setup_element_error_txt, addr_of(name), slice, aid);
        return 2;
    }
    return 1;
}

// Maps the address to itself: the same number supplies the virtual page and the physical address.
// An old translation is removed first, so that two entries cannot match the page.
void setup_tte_entry(uint64_t address) {
    const uint64_t page = address & ~page_offset_mask;
    tte_step(page, asi::dtlb_demap, 0);
    // The tag has to be in place before the data is stored, because the store to the data-in
    // register takes the tag from here and creates the entry.
    tte_step(tag_access_addr, asi::dmmu, page);
    tte_step(0, asi::dtlb_data_in, tte_4mb_global_io | (address & tte_pa_mask) | tte_attributes);
}

// Removes only the translation; the slice map entry stays as it was.
void demap_tte_entry(uint64_t address) {
    tte_step((address & ~page_offset_mask) | demap_nucleus, asi::dtlb_demap, 0);
}

// Fills the cluster MMU with identical pairs, so that each entry leads to the same local page.
// Word 0 is fixed and word 1 is the page number: an address of 0x3000000 gives 0x1800. The SRAM
// slice must already be mapped.
uint32_t setup_cmmu_entry(uint32_t aid, uint64_t local_pa) {
    const uint64_t base = nuvaro_cmmu_base(aid);
    const uint64_t word1 = local_pa >> cmmu_page_shift;
    const uint64_t word0 = lpbk_setup.cmmu_entry0_value;
    const uint64_t mask = lpbk_setup.cmmu_readback_mask;
    printf(nuvaro_physical_addr_txt, local_pa);
    printf(nuvaro_cmmu_addr_txt, base);
    printf(nuvaro_cmmu_entry0_txt, word0);
    printf(nuvaro_cmmu_entry1_txt, word1);
    for (uint64_t k = 0; k < lpbk_setup.cmmu_entry_pairs; ++k) {
        const uint64_t at = base + k * cmmu_pair_stride;
        nuvaro_csr_write(at, word0);
        // Only the read value is masked, so the expected word must lie within the mask or the
        // comparison fails.
        if ((nuvaro_csr_read(at) & mask) != word0) {
            printf(nuvaro_cmmu0_fail_txt);
            Error_func(nuvaro_setup_element_error_txt, addr_of(nuvaro_cmmu_entry0_name), 2 * k,
                       aid);
            vprintf(nuvaro_bad_ecache_txt);
            return 2;
        }
        nuvaro_csr_write(at + cmmu_word1_offset, word1);
        if ((nuvaro_csr_read(at + cmmu_word1_offset) & mask) != word1) {
            printf(nuvaro_cmmu1_fail_txt);
            Error_func(nuvaro_setup_element_error_txt, addr_of(nuvaro_cmmu_entry1_name), 2 * k,
                       aid);
            vprintf(nuvaro_bad_ecache_txt);
            return 2;
        }
    }
    return 1;
}

// Data and address counts share one register: this takes the low part by mask,
// get_nuvaro_loopback_addr_ctr takes everything from its shift upwards.
uint64_t get_nuvaro_loopback_data_ctr(uint32_t aid) {
    if (!nuvaro_revision_ok(name_of(NUVARO_LPBK_CTR))) {
        return 2;
    }
    return nuvaro_read(aid, NUVARO_LPBK_CTR) & lpbk_setup.lpbk_data_ctr_mask;
}

uint64_t get_nuvaro_loopback_addr_ctr(uint32_t aid) {
    if (!nuvaro_revision_ok(name_of(NUVARO_LPBK_CTR))) {
        return 2;
    }
    return nuvaro_read(aid, NUVARO_LPBK_CTR) >> lpbk_setup.lpbk_addr_ctr_shift;
}

uint64_t get_nuvaro_misc_ctr(uint32_t aid) {
    if (!nuvaro_revision_ok(name_of(NUVARO_MISC_CTR))) {
        return 2;
    }
    return nuvaro_read(aid, NUVARO_MISC_CTR) & lpbk_setup.misc_ctr_mask;
}

// Works on the controller in `nuvaro::aid`, not on an argument. init_clear_count needs that to be
// the controller it has just programmed.
void reset_lpbk_counters() {
    if (!nuvaro_known_revision(idcode)) {
        Error_func(nuvaro_cannot_reset_counters_txt);
        return;
    }
    nuvaro_write(nuvaro::aid, NUVARO_LPBK_CTR, 0);
    nuvaro_write(nuvaro::aid, NUVARO_MISC_CTR, 0);
}

// Writes back only what is marked saved for this controller, so it can be called after a set-up
// that stopped half way, or when none was done. The result then tells whether the loopback error
// registers are clean.
uint32_t restore_nuvaro3_state(uint32_t aid) {
    if (!nuvaro_known_revision(idcode)) {
        Error_func(nuvaro_cannot_restore_txt);
        return 2;
    }
    restore_saved(aid, s_config, NUVARO_CONFIG, org_nuvaro_config);
    restore_saved(aid, s_ca_config, NUVARO_CA_CONFIG, org_nuvaro_ca_config);
    restore_saved_array(aid, s_members, NUVARO_CLUSTER_MEMBERS_BITS,
                        org_nuvaro_cluster_members_bits, members);
    restore_saved(aid, s_local_device, NUVARO_LOCAL_DEVICE_ID, org_nuvaro_local_device_id);
    restore_saved(aid, s_cesr_number, NUVARO_GENERATES_CESR_NUMBER,
                  org_nuvaro_generates_cesr_number);
    restore_saved_array(aid, s_slice_config, NUVARO_NC_SLICE_CONFIG_ARRAY,
                        org_nuvaro_nc_slice_config_array, slice_configs);
    restore_saved(aid, s_jnk0, NUVARO_JNK_ROUTE_MAP0, org_nuvaro_jnk_route_map0);
    restore_saved(aid, s_jnk1, NUVARO_JNK_ROUTE_MAP1, org_nuvaro_jnk_route_map1);
    restore_saved(aid, s_sram_config, NUVARO_SRAM_CONFIG, org_nuvaro_sram_config);
    // A counter's control goes back after the counter is cleared.
    if (was_saved(aid, s_lpbk_ctl)) {
        reset_counter(aid, NUVARO_LPBK_CTR);
        restore_one(aid, NUVARO_LPBK_CTR_CTL, org_nuvaro_lpbk_ctr_ctl);
    }
    if (was_saved(aid, s_misc_ctl)) {
        reset_counter(aid, NUVARO_MISC_CTR);
        restore_one(aid, NUVARO_MISC_CTR_CTL, org_nuvaro_misc_ctr_ctl);
    }
    restore_saved(aid, s_cluster_ctl, NUVARO_CLUSTER_CTR_CTL, org_nuvaro_cluster_ctr_ctl);
    restore_saved(aid, s_sw_config, NUVARO_SW_CONFIG, org_nuvaro_sw_config);
    // The slice map goes back after the other registers, replacing the loopback and SRAM entries
    // as well as zeros left by unmap_nc2nid_entry.
    restore_saved_array(aid, s_nc2nid, NUVARO_NC2NID_ARRAY, org_nuvaro_nc2nid_array,
                        nuvaro_slice_count);
    // What was written back is spent: a later set-up saves afresh.
    if (saved_aid == aid) {
        // The bits of the TNID and GNID maps survive, so restore_tnid_map can still find its
        // originals.
        saved &= tnid_bits;
    }
    return nuvaro_check_esr(aid, nuvaro_lpbk_esr_array) == 0 ? 1 : 2;
}

// Old errors are cleared first, so a result of 2 from the final check points to errors logged
// during the restore.
uint32_t stop_restore(uint16_t testee_aid) {
    const uint32_t aid = testee_aid;
    check_and_clear_lpbk(aid);
    return restore_nuvaro3_state(aid);
}

uint32_t platform_nuvaro_restore_state(uint32_t aid) {
    if (halvex()) {
        // Takes down the slices that were mapped one by one. If the array was saved, its originals
        // then replace these zeros; otherwise the zeros remain.
        for (uint32_t i = 0; i < nuvaro_slice_count; ++i) {
            unmap_nc2nid_entry(aid, i);
        }
    }
    return stop_restore(static_cast<uint16_t>(aid));
}

// May run before or after restore_nuvaro3_state, because each of the two clears only its own bits
// in `saved`.
void restore_tnid_map(uint32_t aid) {
    restore_saved(aid, s_fo_tnid, NUVARO_FO_TNID_MAP, org_nuvaro_fo_tnid_map);
    restore_saved(aid, s_gnid0, NUVARO_GNID_MAP0, org_nuvaro_gnid_map0);
    restore_saved(aid, s_gnid1, NUVARO_GNID_MAP1, org_nuvaro_gnid_map1);
    if (saved_aid == aid) {
        saved &= ~tnid_bits;
    }
}

uint32_t disable_ecc_checking(uint32_t aid) {
    const uint64_t bits = lpbk_setup.sram_ecc_disable_bits;
    const uint64_t v = nuvaro_read(aid, NUVARO_SRAM_CONFIG);
    // Nothing is written if the bits are already set. The old value is not kept here, so the
    // setting outlasts the SRAM check.
    if ((v & bits) == bits) {
        return 1;
    }
    nuvaro_write(aid, NUVARO_SRAM_CONFIG, v | bits);
    if (nuvaro_read(aid, NUVARO_SRAM_CONFIG) == (v | bits)) {
        return 1;
    }
    Error_func(nuvaro_ecc_off_txt, aid);
    return 2;
}

// Overwrites the SRAM from the cluster MMU base upwards, including entries made by
// setup_cmmu_entry, so the check cannot run between the cluster set-up and its traffic.
uint32_t check_nuvaro_sram(uint32_t aid) {
    const uint64_t base = nuvaro_cmmu_base(aid);
    printf(nuvaro_sram_start_txt, base);
    const uint32_t words = (nuvaro_read(aid, NUVARO_SRAM_CONFIG) & sram_pins_mask) == 0
                               ? sram_words_small
                               : sram_words_large;
    const uint32_t slice = get_sram_slice_number();
    // The mapping comes first because the SRAM address lies inside this slice.
    if (map_nc2nid_entry(aid, slice, 1) == 2 || disable_ecc_checking(aid) == 2) {
        return 2;
    }
    printf(nuvaro_sram_entries_txt, words);
    const uint64_t mask = lpbk_setup.cmmu_readback_mask;
    // Every word is tested, the last one too.
    for (uint32_t i = 0; i < words; ++i) {
        nuvaro_csr_write(base + i * sram_stride, sram_pattern_a);
    }
    const uint64_t patterns[] = {sram_pattern_a, sram_pattern_b};
    for (const uint64_t pattern : patterns) {
        // The first pass reads pattern A and at once replaces it with B, while the words after it
        // still hold A. If two addresses reach the same cell, the later one then reads B where A
        // is expected. The second pass checks that B was stored.
        for (uint32_t i = 0; i < words; ++i) {
            const uint64_t at = base + i * sram_stride;
            const uint64_t observed = nuvaro_csr_read(at) & mask;
            if (observed != pattern) {
                // The last argument shows the wrong bits: 0x15555555 expected and 0x15555554 read
                // gives 1.
                Error_func(nuvaro_sram_error_txt, i, pattern, observed, pattern ^ observed);
                unmap_nc2nid_entry(aid, slice);
                return 2;
            }
            if (pattern == sram_pattern_a) {
                nuvaro_csr_write(at, sram_pattern_b);
            }
        }
    }
    return unmap_nc2nid_entry(aid, slice) == 2 ? 2 : 1;
}

uint32_t checker_board_sram_test(uint16_t testee_aid) { return check_nuvaro_sram(testee_aid); }

// Order matters here: errors are cleared, memory is obtained, the slice map opens the way to the
// SRAM, and only then is the cluster MMU filled. A failure returns at once and undoes nothing; the
// caller has to run the restore, which knows from `saved` how far this got.
uint32_t nuvaro_cluster_init(uint16_t testee_aid) {
    const uint32_t aid = testee_aid;
    if (old_dravin_on_halvex()) {
        stxa(cesr_id_addr, asi::core_regs, dravin_cesr_id);
        membar_sync();
    }
    check_and_clear_lpbk(aid);
    printf(nuvaro_clearing_cesr_txt);
    printf(nuvaro_cpu_aid_txt, get_aid());
    if (clear_cesr(aid) == 2) {
        return 2;
    }
    local_page_addr = get_mem(local_block_size, local_block_share);
    printf(nuvaro_local_page_txt, local_page_addr);
    if (local_page_addr == no_memory) {
        Error_func(nuvaro_no_local_page_txt, local_block_size);
        return 2;
    }
    if (setup_nuvaro_config(aid) == 2 || setup_nc2nid_array(aid, 1) == 2) {
        return 2;
    }
    const uint32_t sram_slice = get_sram_slice_number();
    // On this platform setup_nc2nid_array left the SRAM slice at 0, so it is mapped just for the
    // cluster MMU writes and unmapped afterwards. Elsewhere the entry is already there and stays.
    if (halvex() && map_nc2nid_entry(nuvaro::aid, sram_slice, 1) == 2) {
        return 2;
    }
    if (setup_cmmu_entry(aid, local_page_addr) == 2) {
        return 2;
    }
    if (halvex() && unmap_nc2nid_entry(nuvaro::aid, sram_slice) == 2) {
        return 2;
    }
    uint32_t (*const steps[])(uint32_t) = {
        setup_ca_config,
        setup_cluster_member_bits,
        setup_local_device_id,
        setup_nuvaro_generates_cesr,
        setup_nc_slice_config_array,
        setup_nuvaro_route_map0,
        setup_nuvaro_route_map1,
        setup_secondary_route_map,
        setup_sw_config,
        setup_nuvaro_sram_config,
    };
    // The first failure stops the sequence, so later registers are neither saved nor changed.
    for (auto* step : steps) {
        if (step(aid) == 2) {
            return 2;
        }
    }
    cluster_addr = nuvaro_slice_addr(get_test_slice_number());
    printf(nuvaro_cluster_page_txt, cluster_addr);
    setup_tte_entry(cluster_addr);
    // setup_tte_entry tags a single 8 KB page, so the next page needs a call of its own.
    setup_tte_entry(cluster_addr + 0x2000);
    return nuvaro_check_esr(aid, nuvaro_lpbk_esr_array) == 0 ? 1 : 2;
}

// The controls are set before the counters are zeroed, so that counting under the new selection
// starts from 0.
uint32_t init_clear_count(uint16_t testee_aid) {
    const uint32_t aid = testee_aid;
    check_and_clear_lpbk(aid);
    if (setup_nuvaro_loopback_ctr_ctl(aid) == 2 || setup_nuvaro_misc_ctr_ctl(aid) == 2 ||
        setup_nuvaro_cluster_ctr_ctl(aid) == 2) {
        return 2;
    }
    reset_lpbk_counters();
    return nuvaro_check_esr(aid, nuvaro_lpbk_esr_array) == 0 ? 1 : 2;
}

}  // namespace fw
