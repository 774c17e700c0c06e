// Access to the link controller's registers, identification of its revision and the selected
// controller's state.
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "link/nuvaro/nuvaro.h"
#include "link/nuvaro/nuvaro_messages.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace nuvaro {
// The state below is shared by the whole image, and nothing is selected until identification fills
// it in. The zero idcode matches none of the four revisions, so nuvaro_revision_ok refuses until
// then.
uint32_t aid = 0;
uint64_t idcode = 0;
const nuvaro_csr* csr_array = nullptr;
nuvaro_lpbk_setup lpbk_setup = {};
const nuvaro_esr* nuvaro_lpbk_esr_array = nullptr;
const nuvaro_esr* nuvaro_link_esr_array = nullptr;
const nuvaro_setting* nuvaro_esr_mask_array = nullptr;
const nuvaro_setting* nuvaro_timeout_config_array = nullptr;
const char* const* nuvaro_init_list = nullptr;
}  // namespace nuvaro

namespace {

constexpr uint32_t sram_slice_default = 254;
constexpr uint32_t test_slice_default = 1;
constexpr uint64_t slice_bits = 0xff;

#if !defined(TORVEL_SPARC64)
// Every simulated board starts with nothing identified.
const bool state_cleared_on_boot = (on_board_boot([] {
                                        // These globals outlive a single simulated boot, so the
                                        // hook puts back the values they are defined with; a field
                                        // added to the selection has to be cleared here too.
                                        nuvaro::aid = 0;
                                        nuvaro::idcode = 0;
                                        nuvaro::csr_array = nullptr;
                                        nuvaro::lpbk_setup = {};
                                        nuvaro::nuvaro_lpbk_esr_array = nullptr;
                                        nuvaro::nuvaro_link_esr_array = nullptr;
                                        nuvaro::nuvaro_esr_mask_array = nullptr;
                                        nuvaro::nuvaro_timeout_config_array = nullptr;
                                        nuvaro::nuvaro_init_list = nullptr;
                                    }),
                                    true);
#endif

}  // namespace

uint64_t nuvaro_csr_read(uint64_t pa) { return ldxa(pa, asi::phys_io); }

void nuvaro_csr_write(uint64_t pa, uint64_t value) { stxa(pa, asi::phys_io, value); }

uint64_t nuvaro_csr_addr(uint32_t aid, const nuvaro_csr& reg, uint32_t element) {
    // Agent 0x21, element 2 gives 0x40000000000 + 0x10800000 + 0x40 = 0x40010800040, plus the
    // register's offset. Agent bits above the low ten are dropped, and element is not compared
    // with reg.count.
    return nuvaro_space + uint64_t{aid & nuvaro_aid_mask} * nuvaro_window + reg.offset +
           uint64_t{element} * nuvaro_stride;
}

uint64_t nuvaro_read(uint32_t aid, nuvaro_reg reg, uint32_t element) {
    // Taking the offset from the revision-3.0 table instead of csr_array lets this work before a
    // revision is selected.
    return nuvaro_csr_read(nuvaro_csr_addr(aid, nuvaro3[reg], element));
}

void nuvaro_write(uint32_t aid, nuvaro_reg reg, uint64_t value, uint32_t element) {
    nuvaro_csr_write(nuvaro_csr_addr(aid, nuvaro3[reg], element), value);
}

bool nuvaro_known_revision(uint64_t id) {
    return id == nuvaro_id_v30 || id == nuvaro_id_v31 || id == nuvaro_id_v40 || id == nuvaro_id_v41;
}

bool nuvaro_revision_ok(const char* name) {
    if (nuvaro_known_revision(nuvaro::idcode)) {
        return true;
    }
    Error_func(nuvaro_cannot_setup_txt, addr_of(name));
    return false;
}

// Reads through nuvaro::aid, so that must be set first; the result is returned without updating
// idcode.
uint64_t get_nuvaro_id() { return nuvaro_read(nuvaro::aid, NUVARO_ID); }

uint32_t get_sram_slice_number() {
    if (dcb_get_platform() == platform_halvex) {
        // The low byte keeps the slice within 0 to 255, the range of nuvaro_slice_count.
        return static_cast<uint32_t>(dcb_get_tp1(get_pid()) & slice_bits);
    }
    return sram_slice_default;
}

uint32_t get_test_slice_number() {
    if (dcb_get_platform() == platform_halvex) {
        return static_cast<uint32_t>(dcb_get_tp2(get_pid()) & slice_bits);
    }
    return test_slice_default;
}

uint32_t is_cluster_nuvaro(uint32_t aid) {
    // This tests the selected idcode, not the aid argument. It must precede the read because
    // cluster_mode_bit is zero until a revision is selected, and bit 0 would be tested instead.
    if (!nuvaro_revision_ok(nuvaro3[NUVARO_CONFIG].name)) {
        return 2;
    }
    const uint64_t config = nuvaro_read(aid, NUVARO_CONFIG);
    if (((config >> nuvaro::lpbk_setup.cluster_mode_bit) & 1) == 0) {
        printf(nuvaro_ssm_found_txt, aid);
        return 0;
    }
    return 1;
}

uint32_t isInitialized(const char* name) {
    if (nuvaro::nuvaro_init_list == nullptr) {
        return 0;
    }
    for (const char* const* entry = nuvaro::nuvaro_init_list; *entry != nullptr; ++entry) {
        const char* a = *entry;
        const char* b = name;
        // A shorter name also stops the loop, as its terminator differs from the entry's
        // character, so neither string is overrun.
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        // Equal here means both strings ended together: entry "AB" against name "ABC" stops at 0
        // and 'C', so a prefix is no match.
        if (*a == *b) {
            return 1;
        }
    }
    return 0;
}

}  // namespace fw
