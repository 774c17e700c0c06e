// The domain-wide tables: on the halvex platform inside the domain descriptor in local SRAM; on
// the others in the I/O SRAM of the I/O board the control block names, mapped at a fixed
// virtual window through a locked data-TLB entry.
#include "board/mapping.h"
#include "board/topology.h"
#include "cpu/mmu.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint32_t ldd_version = 0x04;
constexpr uint32_t ldd_v2 = 2;
// Offsets of the slice and retained tables from the descriptor's start, by structure version.
// Version 1 puts them at ldd + 0x5f0 and ldd + 0x7a0, version 2 and later at ldd + 0x15f8 and ldd
// + 0x17a8.
constexpr uint64_t ldd_slices_v1 = 0x5f0;
constexpr uint64_t ldd_retained_v1 = 0x7a0;
constexpr uint64_t ldd_slices_v2 = 0x15f8;
constexpr uint64_t ldd_retained_v2 = 0x17a8;

constexpr uint32_t board_pci = 1;
constexpr uint32_t board_older_bridge = 2;
constexpr uint32_t board_link = 3;
constexpr uint32_t first_io_board = 6;
constexpr uint32_t first_io_port = 0x18;
constexpr uint64_t tag_access = 0x30;
// Valid, 512 KB, locked, global, writable, side effect, uncached.
constexpr uint64_t iosram_tte = 0xc00000000000004b;
constexpr char magic[] = "TOCSRAM";

// Takes all three pointers from one directory entry, with no MMU set-up: sram_lookup gives a
// physical address in local SRAM, which sram_ld8 reads directly. When the entry is absent it
// returns 2 before any pointer changes.
uint32_t map_halvex_tables() {
    uint32_t size = 0;
    const uint64_t ldd = sram_lookup(sram_local_dir, "TDRLLDD", &size);
    if (ldd == 0) {
        printf("Unable to find LDD in TOC\n");
        return 2;
    }
    ldd_p = ldd;
    tprintf("map_isrm(): Halvex pointer setup\n");
    tprintf("\tSetting ldd_p = 0x%L\n", ldd);
    const uint32_t version = static_cast<uint32_t>(sram_ld8(ldd + ldd_version));
    tprintf("\tStructure version is %d\n", version);
    slice_info_p = ldd + (version < ldd_v2 ? ldd_slices_v1 : ldd_slices_v2);
    retm_p = ldd + (version < ldd_v2 ? ldd_retained_v1 : ldd_retained_v2);
    tprintf("\tSetting slice_info_p = 0x%L\n", slice_info_p);
    tprintf("\tSetting retm_p = 0x%L\n", retm_p);
    return 1;
}

bool magic_in_window() {
    // sizeof counts the closing NUL, so eight bytes must match and a longer name that starts with
    // TOCSRAM is refused.
    for (uint32_t i = 0; i < sizeof magic; ++i) {
        if (sram_ld8(isrm_window + i) != static_cast<uint8_t>(magic[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t map_isrm() {
    if (dcb_get_platform() == platform_halvex) {
        return map_halvex_tables();
    }
    const uint32_t pid = get_pid();
    const uint32_t type = dcb_get_isrm_bd_type(pid);
    if (type < board_pci || type > board_link) {
        Error_func("iosram board type is not valid: %d\n", type);
        return 2;
    }
    immu_enable();
    dmmu_enable();
    // Any older translation of the window is dropped before the new one goes in, since two TLB
    // entries must not match one address. The tag-access store then names the virtual page that
    // the later data-in store maps.
    stxa(isrm_window, asi::dtlb_demap, 0);
    membar_sync();
    stxa(tag_access, asi::dmmu, isrm_window);
    membar_sync();
    const uint32_t node = get_nodeid();
    // I/O boards count from 6 and step two ports each: board 6 gives 0x18, board 8 gives 0x18 + 2
    // * 2 = 0x1c.
    const uint32_t port = (first_io_port + 2 * (dcb_get_isrm_bd_num(pid) - first_io_board)) & 0xff;
    // The link type passes the range check above but is refused here, before a new translation is
    // entered.
    if (type == board_link) {
        Error_func("Can't use Nuvaro IO sram as global IO sram!\n");
        return 2;
    }
    const uint64_t pa = type == board_older_bridge ? get_iosbus_sramadd(node, port, 1)
                                                   : get_iopci_sramadd(node, port, 0);
    stxa(0, asi::dtlb_data_in, iosram_tte | (pa & tte_pa_mask));
    membar_sync();
    if (!magic_in_window()) {
        // At most the magic's eight bytes: the window may hold no NUL at all.
        tprintf("magic read from iosram is %8s\n", isrm_window);
        tprintf("IO sram access has fatal error!\n");
        return 2;
    }
    load_isrm_pointers();
    return 1;
}

void load_isrm_pointers() {
    if (!magic_in_window()) {
        pda_p = 0;
        slice_info_p = 0;
        return;
    }
    uint32_t size = 0;
    // A missing entry leaves its pointer 0 after a printed message, and map_isrm still returns 1.
    pda_p = sram_lookup(isrm_window, "PTDESCA", &size);
    slice_info_p = sram_lookup(isrm_window, "SLCINFO", &size);
    retm_p = sram_lookup(isrm_window, "RETAINM", &size);
}

}  // namespace fw
