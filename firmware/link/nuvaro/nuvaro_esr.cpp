// The controller's error status registers: checking and clearing the lists the tests bracket
// their traffic with, loading the error masks and time-outs ("Nuvaro Register Initialization"),
// and the cluster error status array.
#include "cpu/model.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "link/nuvaro/nuvaro.h"
#include "link/nuvaro/nuvaro_messages.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// Walks tables of registers that end at an entry with a null register, either to report and clear
// logged errors or to load settings and verify them. nuvaro_check_esr only reads, so callers who
// want a fresh start follow it with nuvaro_clear_esr. Its result is 0 for clean and 1 for trouble,
// whereas the set-up and cluster array functions return 1 for success and 2 for failure. For the
// cluster array, clear_cesr empties each element before a test, and check_cesr afterwards looks at
// the one element that belongs to a processor.
constexpr uint32_t cesr_index_bits = 0xff;
constexpr uint64_t cesr_error_code = 0xf;
constexpr uint64_t cesr_id_addr = 0x40;
constexpr uint32_t cpuid_bits = 0xffff;
constexpr uint64_t boxid_bits = 0x3f;

// Loads a (register, value) list: each value is written and read back whole, then the loopback
// error registers must be clean.
uint32_t load_settings(uint32_t aid, const nuvaro_setting* list, const char* const* fail) {
    // A null list counts as empty and succeeds.
    for (const nuvaro_setting* s = list; s != nullptr && s->reg != nullptr; ++s) {
        if (!nuvaro_revision_ok(s->reg->name)) {
            return 2;
        }
        const uint64_t addr = nuvaro_csr_addr(aid, *s->reg);
        nuvaro_csr_write(addr, s->value);
        if (nuvaro_csr_read(addr) != s->value) {
            // The failure lines are walked up to a null pointer, so an array passed as `fail` must
            // end with one.
            for (const char* const* line = fail; *line != nullptr; ++line) {
                printf(*line);
            }
            Error_func(nuvaro_setup_error_txt, addr_of(s->reg->name), aid);
            return 2;
        }
        // Checked after each setting, so an error is noticed next to the write that raised it, and
        // the remaining settings are not loaded.
        if (nuvaro_check_esr(aid, nuvaro::nuvaro_lpbk_esr_array) != 0) {
            return 2;
        }
        printf(nuvaro_setup_done_txt, addr_of(s->reg->name), s->value);
    }
    return 1;
}

const char* const mask_fail_lines[] = {nuvaro_mask_fail_txt, nullptr};
const char* const timeout_fail_lines[] = {nuvaro_timeout_fail_txt, nuvaro_fail_txt, nullptr};

// The cluster error status array's entry in the selected revision's table.
const nuvaro_csr& cesr_entry() { return nuvaro::csr_array[NUVARO_CLUSTER_ERROR_STATUS_ARRAY]; }

}  // namespace

// Goes through the whole list even after a hit, so each logged register is printed. A refused
// revision also gives 1, so that it cannot pass for a clean result.
uint32_t nuvaro_check_esr(uint32_t aid, const nuvaro_esr* list) {
    uint32_t logged = 0;
    for (const nuvaro_esr* e = list; e != nullptr && e->reg != nullptr; ++e) {
        if (!nuvaro_revision_ok(e->reg->name)) {
            return 1;
        }
        const uint64_t value = nuvaro_csr_read(nuvaro_csr_addr(aid, *e->reg));
        if (value != 0) {
            vprintf(nuvaro_esr_logged_txt);
            vprintf(nuvaro_esr_value_txt, addr_of(e->reg->name), value);
            logged = 1;
        }
    }
    if (logged == 0) {
        printf(nuvaro_esr_pass_txt);
    }
    return logged;
}

void nuvaro_clear_esr(uint32_t aid, const nuvaro_esr* list) {
    for (const nuvaro_esr* e = list; e != nullptr && e->reg != nullptr; ++e) {
        if (!nuvaro_revision_ok(e->reg->name)) {
            return;
        }
        const uint64_t addr = nuvaro_csr_addr(aid, *e->reg);
        // The mode in the list decides how a register is cleared: by writing 0, or by writing back
        // what it reads, which touches only the bits that are set. With another mode the register
        // is left alone.
        if (e->clear_mode == esr_clear_zero) {
            nuvaro_csr_write(addr, 0);
        } else if (e->clear_mode == esr_clear_readback) {
            nuvaro_csr_write(addr, nuvaro_csr_read(addr));
        }
    }
}

uint32_t setup_nuvaro_esr_mask(uint32_t aid) {
    return load_settings(aid, nuvaro::nuvaro_esr_mask_array, mask_fail_lines);
}

uint32_t setup_nuvaro_timeout_config(uint32_t aid) {
    return load_settings(aid, nuvaro::nuvaro_timeout_config_array, timeout_fail_lines);
}

// Loads the masks and time-outs only when the mode check gives 0. The large-server platform and a
// controller in another mode skip this and count as success.
uint32_t nuvaro_register_init(uint16_t testee_aid) {
    const uint32_t aid = testee_aid;
    if (dcb_get_platform() == platform_halvex) {
        return 1;
    }
    const uint32_t mode = is_cluster_nuvaro(aid);
    // An unknown revision was reported by the mode check and fails the subtest.
    if (mode == 2) {
        return 2;
    }
    if (mode != 0) {
        printf(nuvaro_skip_init_txt);
        return 1;
    }
    if (setup_nuvaro_esr_mask(aid) == 2) {
        return 2;
    }
    printf(nuvaro_logging_enabled_txt, aid);
    if (setup_nuvaro_timeout_config(aid) == 2) {
        return 2;
    }
    printf(nuvaro_timeouts_enabled_txt, aid);
    return 1;
}

// Dravin reads its index from a processor register; for the others it is put together from the box
// number and the processor number. The result is cut to 8 bits, and check_cesr still compares it
// with the array size.
uint32_t get_cesr_index(uint32_t aid, uint32_t cpuid) {
    uint64_t boxid = 0;
    uint32_t index = 0;
    if (cpu_impl() == impl::dravin) {
        // The processor support gave every core its own index.
        membar_sync();
        index = static_cast<uint32_t>(ldxa(cesr_id_addr, asi::core_regs)) & cesr_index_bits;
    } else {
        if (!nuvaro_known_revision(nuvaro::idcode)) {
            Error_func(nuvaro_no_boxid_txt);
            return 2;
        }
        const uint64_t config = nuvaro_read(aid, NUVARO_CONFIG);
        boxid = (config & nuvaro::lpbk_setup.boxid_mask) >> nuvaro::lpbk_setup.boxid_shift;
        // Processor bits 0 and 1 stay in place, bits 3, 4 and 2 move to index bits 2, 3 and 4, and
        // the box number is added from bit 2 upwards. Processor 0x0a in box 8 gives 2, then 0x22,
        // then 0x26.
        index = (cpuid & 3) & cesr_index_bits;
        index = (index | static_cast<uint32_t>((boxid & boxid_bits) << 2)) & cesr_index_bits;
        index = (index | ((cpuid >> 3) & 1) << 2) & cesr_index_bits;
        index = (index | ((cpuid >> 4) & 1) << 3) & cesr_index_bits;
        index = (index | ((cpuid >> 2) & 1) << 4) & cesr_index_bits;
    }
    printf(nuvaro_cesr_index_txt, boxid, cpuid & cpuid_bits, index);
    return index;
}

uint32_t clear_cesr(uint32_t aid) {
    if (!nuvaro_known_revision(nuvaro::idcode)) {
        Error_func(nuvaro_cesr_cannot_clear_txt, addr_of(nuvaro_cesr_name_txt));
        return 2;
    }
    const nuvaro_csr& e = cesr_entry();
    for (uint32_t i = 0; i < e.count; ++i) {
        const uint64_t addr = nuvaro_csr_addr(aid, e, i);
        nuvaro_csr_write(addr, 0);
        // Bits outside cesr_clear_mask may stay set without failing the clear.
        if ((nuvaro_csr_read(addr) & nuvaro::lpbk_setup.cesr_clear_mask) != 0) {
            Error_func(nuvaro_cesr_not_cleared_txt, i);
            return 2;
        }
    }
    printf(nuvaro_cesr_clear_pass_txt);
    return 1;
}

uint32_t check_cesr(uint32_t aid, uint32_t cpuid) {
    // Tested before the index is computed, since get_cesr_index returns 2 for an unknown revision
    // and that would look like a real index.
    if (!nuvaro_known_revision(nuvaro::idcode)) {
        Error_func(nuvaro_cesr_cannot_check_txt, addr_of(nuvaro_cesr_name_txt));
        return 2;
    }
    const nuvaro_csr& e = cesr_entry();
    const uint32_t index = get_cesr_index(aid, cpuid) & cesr_index_bits;
    // Element `count` is already past the array.
    if (index >= e.count) {
        Error_func(nuvaro_cesr_overflow_txt, index, e.count);
        return 2;
    }
    const uint64_t value = nuvaro_csr_read(nuvaro_csr_addr(aid, e, index));
    if (value == 0) {
        printf(nuvaro_cesr_clean_txt, index);
        return 1;
    }
    // A single set bit fails the check, but only the low four are reported: 0x10 fails with code
    // 0. The element is not cleared here.
    Error_func(nuvaro_cesr_errors_txt, index, value & cesr_error_code);
    return 2;
}

}  // namespace fw
