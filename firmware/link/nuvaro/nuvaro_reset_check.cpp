// "Nuvaro Check Reset State": identify the controller and select its revision data, clear its
// error registers, compare every register with its reset value and check the SRAM size pins.
#include "cpu/fpu.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "link/nuvaro/nuvaro.h"
#include "link/nuvaro/nuvaro_messages.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// The size pins are the two lowest bits of the SRAM configuration register, giving values 0 to 3.
constexpr uint64_t sram_pins_mask = 0x3;
// Moves the pin value into bits 2 and 3, directly above the pins themselves.
constexpr unsigned sram_pins_copy_shift = 2;
// Pin values 0 and 1 pass the check; 2 and 3 fail it.
constexpr uint64_t sram_pins_largest = 1;
// Longest register name kept. The buffer is one byte larger for the terminator, and a longer name
// is cut, which would also make comparisons by name miss.
constexpr uint32_t name_limit = 127;

// The table member points at the exported table pointer rather than at the table, so a row needs
// only that variable's address. The pointer itself is read when a row is selected.
struct revision {
    uint64_t id;
    const nuvaro_csr* const* table;
    const char* found;
};

// A new revision needs a row here and must also be accepted by nuvaro_known_revision, which
// get_reset_status asks separately.
const revision revisions[] = {
    {nuvaro_id_v30, &nuvaro3_csr_array, nuvaro_v30_found_txt},
    {nuvaro_id_v31, &nuvaro31_csr_array, nuvaro_v31_found_txt},
    {nuvaro_id_v40, &nuvaro4_csr_array, nuvaro_v40_found_txt},
    {nuvaro_id_v41, &nuvaro41_csr_array, nuvaro_v41_found_txt},
};

// The loop stops at the first difference or at the end of `a`, and the final comparison is true
// only when both strings end there: "AB" against "ABC" compares 0 with 'C' and gives false.
// Comparing pointers would not do, since the caller passes a copy on its stack.
bool same_name(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Selects the revision data for `id`; false for an unknown value.
bool select_revision(uint64_t id) {
    for (const revision& r : revisions) {
        if (r.id == id) {
            // Only the register table depends on the revision. The assignments below give the same
            // nuvaro3 data to all four, so a revision that needs other masks or time-outs needs
            // further members in the row.
            nuvaro::csr_array = *r.table;
            nuvaro::lpbk_setup = nuvaro3_lpbk_setup;
            nuvaro::nuvaro_esr_mask_array = nuvaro3_esr_mask_array;
            nuvaro::nuvaro_timeout_config_array = nuvaro3_timeout_config_array;
            nuvaro::nuvaro_lpbk_esr_array = nuvaro3_lpbk_esr_array;
            nuvaro::nuvaro_link_esr_array = nuvaro3_link_esr_array;
            nuvaro::nuvaro_init_list = nuvaro3_init_list;
            printf(r.found, nuvaro::aid);
            return true;
        }
    }
    // Nothing has been assigned on this path, so the shared pointers keep whatever they held
    // before and the caller must not go on to use them.
    return false;
}

// Compares one value read with the entry's reset value; reports a difference unless other
// firmware may have set the register up. False when a mismatch was reported.
bool compare(const nuvaro_csr& e, const char* name, uint64_t value, int32_t element) {
    // Only the value read is masked, so a table entry's reset value must have no bits outside its
    // mask or it could never match. With mask 0xff00, a reading of 0x1234 is compared as 0x1200.
    const uint64_t observed = value & e.reset_mask;
    // isInitialized is asked only after a difference, and a nonzero answer makes that difference
    // acceptable.
    if (observed == e.reset_value || isInitialized(name) != 0) {
        return true;
    }
    // A negative element stands for a register that is not an array and selects the text without
    // an index.
    if (element < 0) {
        Error_func(nuvaro_reset_mismatch_txt, addr_of(name), e.reset_value, observed,
                   e.reset_value ^ observed);
    } else {
        Error_func(nuvaro_reset_element_mismatch_txt, addr_of(name), static_cast<uint64_t>(element),
                   e.reset_value, observed, e.reset_value ^ observed);
    }
    return false;
}

}  // namespace

// Returns 1 after a power-on reset, 0 after a warm one and 2 for an unknown revision.
// select_revision must have run first, because the expected value comes from the selected table,
// indexed by the register's enumerator.
uint32_t get_reset_status(uint32_t aid) {
    if (!nuvaro_known_revision(nuvaro::idcode)) {
        Error_func(nuvaro_unknown_version_txt, aid);
        return 2;
    }
    const uint64_t status = nuvaro_read(aid, NUVARO_RESET_STATUS);
    if (status == nuvaro::csr_array[NUVARO_RESET_STATUS].reset_value) {
        printf(nuvaro_reset_por_txt);
        return 1;
    }
    printf(nuvaro_reset_warm_txt);
    return 0;
}

// Returns the pins, 0 to 3, or 2 when the revision is refused. That 2 is also a possible pin
// value, but the caller treats both as failures, so it need not tell them apart.
uint64_t get_sram_size_pins(uint32_t aid) {
    if (!nuvaro_revision_ok(nuvaro3[NUVARO_SRAM_CONFIG].name)) {
        return 2;
    }
    const uint64_t config = nuvaro_read(aid, NUVARO_SRAM_CONFIG);
    const uint64_t pins = config & sram_pins_mask;
    if (dcb_get_platform() != platform_halvex) {
        // The shift binds tighter than the OR: a configuration of 0x1 has pins 1 and is written
        // back as 0x5. The other bits are written back as they were read.
        nuvaro_write(aid, NUVARO_SRAM_CONFIG, config | pins << sram_pins_copy_shift);
    }
    return pins;
}

uint32_t check_sram_size_pins(uint32_t aid) {
    if (get_sram_size_pins(aid) <= sram_pins_largest) {
        return 1;
    }
    Error_func(nuvaro_sram_size_txt, aid);
    return 2;
}

// Returns 1 when no mismatch was reported and 2 otherwise. A mismatch does not end the walk, so
// one run reports every differing register it compares.
uint32_t check_nuvaro_reset_state(uint32_t aid) {
    const uint32_t kind = get_reset_status(aid);
    if (kind == 2) {
        return 2;
    }
    const bool power_on = kind == 1;
    uint32_t result = 1;
    printf(nuvaro_register_display_txt);
    // The closing entry is recognised by its zero count. Its name is null, so the count has to be
    // tested before the name is copied.
    for (const nuvaro_csr* e = nuvaro::csr_array; e->count != 0; ++e) {
        char name[name_limit + 1];
        uint32_t n = 0;
        for (; n < name_limit && e->name[n] != 0; ++n) {
            name[n] = e->name[n];
        }
        name[n] = 0;
        // Registers marked por_only are expected to hold their reset values only after a power-on
        // reset, so a warm reset excludes them from the comparison.
        const bool skip = !power_on && e->por_only != 0;
        if (e->count == 1) {
            // Tested before the read, so this register is neither displayed nor compared.
            if (same_name(name, "NUVARO_STICK")) {
                continue;  // a running counter
            }
            const uint64_t value = nuvaro_csr_read(nuvaro_csr_addr(aid, *e));
            if (skip) {
                printf(nuvaro_skip_register_txt, addr_of(name));
                printf(nuvaro_value_txt, addr_of(name), value);
                continue;
            }
            printf(nuvaro_value_txt, addr_of(name), value);
            if (!compare(*e, name, value, -1)) {
                result = 2;
            }
            continue;
        }
        if (same_name(name, "NUVARO_SRAM_ARRAY")) {
            continue;  // the SRAM itself, reached through its slice
        }
        if (skip) {
            printf(nuvaro_skip_register_txt, addr_of(name));
        }
        // A skipped array is still read and displayed element by element; only the comparison is
        // left out.
        for (uint32_t i = 0; i < e->count; ++i) {
            const uint64_t value = nuvaro_csr_read(nuvaro_csr_addr(aid, *e, i));
            printf(nuvaro_element_value_txt, addr_of(name), i, value);
            if (!skip && !compare(*e, name, value, static_cast<int32_t>(i))) {
                result = 2;
            }
        }
    }
    return result;
}

// Returns 0 when the platform ends the test early, 1 on success and 2 on failure. The aid is
// stored first because select_revision prints it, and the revision must be selected before
// anything uses the shared lists or the register table.
uint32_t check_reset_state(uint16_t testee_aid) {
    nuvaro::aid = testee_aid;
    fpu_enable();
    nuvaro::idcode = get_nuvaro_id();
    if (!select_revision(nuvaro::idcode)) {
        Error_func(nuvaro_unknown_version_txt, nuvaro::idcode);
        return 2;
    }
    // Both lists were set by select_revision just above. Clearing comes before the comparison, so
    // errors logged earlier are not mistaken for wrong reset values.
    nuvaro_clear_esr(nuvaro::aid, nuvaro::nuvaro_lpbk_esr_array);
    nuvaro_clear_esr(nuvaro::aid, nuvaro::nuvaro_link_esr_array);
    // On this platform the error registers have been cleared by now, but neither the registers nor
    // the size pins are checked.
    if (dcb_get_platform() == platform_halvex) {
        return 0;
    }
    // A register that differs from its reset value fails the subtest as well as being reported.
    uint32_t compared = 1;
    if (dcb_get_tp3(get_pid()) == 0) {
        compared = check_nuvaro_reset_state(nuvaro::aid);
    } else {
        vprintf(nuvaro_skip_reset_check_txt);
    }
    // Runs even after a register mismatch, so both kinds of error are reported in one pass. A
    // failed comparison then decides the result; otherwise the pin check does.
    const uint32_t pins = check_sram_size_pins(nuvaro::aid);
    return compared == 2 ? 2 : pins;
}

}  // namespace fw
