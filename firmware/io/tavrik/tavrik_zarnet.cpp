// The boot-bus controller on leaf B: its PCI set-up, which opens the window to its I/O SRAM,
// and the SRAM test (an address-line pass and march C- passes over the first 128 KB).
#include "board/mapping.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "io/tavrik/pci_buses.h"
#include "start/identity.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t step_bytes = 8;
constexpr uint64_t all_ones = ~uint64_t{0};
constexpr uint64_t march_patterns[] = {0xffffffffffffffff, 0xaaaaaaaaaaaaaaaa, 0xa5a5a5a5a5a5a5a5,
                                       0x0f0f0f0f0f0f0f0f};
constexpr uint32_t level_bits = 0xff;
constexpr uint32_t one_pass_level = 0x10;
constexpr uint32_t two_pass_level = 0x20;
const char iosram_failed[] = "IOSRAM test failed\n";

uint64_t node_of(uint32_t aid) { return (aid >> 5) & 0x1f; }
uint64_t agent_of(uint32_t aid) { return aid & 0x1f; }

// Reads the word at `addr`; a difference from `expected` is reported and ends the march.
bool expect_word(uint64_t addr, uint64_t expected) {
    const uint64_t seen = ldxa(addr, asi::phys_io);
    if (seen != expected) {
        tavrik_zarnet_iosram_prt_err(addr, seen, expected);
        return false;
    }
    return true;
}

// The boot-bus controller enabled and its I/O SRAM's window opened; 2 when a register does not
// take its value.
uint32_t zarnet_set_up(uint32_t aid) {
    tprintf("Configuring ZARNET (targ 0x%02x)\n", aid);
    const uint32_t node = static_cast<uint32_t>(node_of(aid));
    const uint32_t agent = static_cast<uint32_t>(agent_of(aid));
    if (init_iopci_sramadd(node, agent) == 2) {
        return 2;
    }
    get_iopci_sramadd(node, agent, 0);
    return 1;
}

}  // namespace

uint32_t tavrik_zarnet_march_passes(uint32_t level) {
    level &= level_bits;
    if (level <= one_pass_level) {
        return 1;
    }
    return level <= two_pass_level ? 2 : 4;
}

void tavrik_zarnet_iosram_prt_err(uint64_t address, uint64_t observed, uint64_t expected) {
    printf(
        "IOSRAM test failed address = 0x%L,\t\nobserved = 0x%L,\t\nexpected = 0x%L,\t\nxor = "
        "0x%X\n",
        address, observed, expected, observed ^ expected);
}

uint32_t tavrik_zarnet_pci_init(uint16_t aid) {
    // Leaf B's bridge on the later controller variant first: the subtest may run without the
    // list's bridge set-up before it.
    if (init_tandrel_morrin_bridge(aid) != 1) {
        return 2;
    }
    return zarnet_set_up(aid);
}

uint32_t tavrik_zarnet_iosram_address_line_test(uint64_t sram) {
    stxa(sram, asi::phys_io, all_ones);
    for (uint64_t a = step_bytes; a < zarnet_sram_tested; a <<= 1) {
        stxa(sram + a, asi::phys_io, ~a);
    }
    if (!expect_word(sram, all_ones)) {
        return 2;
    }
    for (uint64_t a = step_bytes; a < zarnet_sram_tested; a <<= 1) {
        if (!expect_word(sram + a, ~a)) {
            return 2;
        }
    }
    return 1;
}

uint32_t tavrik_zarnet_iosram_march_c_minus(uint64_t sram, uint64_t step, uint64_t p) {
    const uint64_t q = ~p;
    if (step == 0) {
        return 2;  // no words to walk
    }
    for (uint64_t o = 0; o < zarnet_sram_tested; o += step) {
        stxa(sram + o, asi::phys_io, p);
    }
    for (uint64_t o = 0; o < zarnet_sram_tested; o += step) {
        if (!expect_word(sram + o, p)) {
            return 2;
        }
        stxa(sram + o, asi::phys_io, q);
    }
    for (uint64_t o = 0; o < zarnet_sram_tested; o += step) {
        if (!expect_word(sram + o, q)) {
            return 2;
        }
        stxa(sram + o, asi::phys_io, p);
    }
    const uint64_t top = (zarnet_sram_tested - step) / step * step;
    for (uint64_t o = top + step; o >= step;) {
        o -= step;
        if (!expect_word(sram + o, p)) {
            return 2;
        }
        stxa(sram + o, asi::phys_io, q);
    }
    for (uint64_t o = top + step; o >= step;) {
        o -= step;
        if (!expect_word(sram + o, q)) {
            return 2;
        }
        stxa(sram + o, asi::phys_io, p);
    }
    for (uint64_t o = 0; o < zarnet_sram_tested; o += step) {
        if (!expect_word(sram + o, p)) {
            return 2;
        }
    }
    return 1;
}

uint32_t tavrik_zarnet_iosram_mem_test(uint16_t aid) {
    if (init_tandrel_morrin_bridge(aid) != 1) {
        return 2;
    }
    // The SRAM is reached through the windows and the base address the register subtest sets
    // up. Run without it before (a board fresh from its reset), the windows are closed and the
    // address they would give is no SRAM: the subtest then does that set-up itself.
    if (!iopci_sram_set_up(static_cast<uint32_t>(node_of(aid)),
                           static_cast<uint32_t>(agent_of(aid))) &&
        zarnet_set_up(aid) != 1) {
        return 2;
    }
    const uint64_t sram = get_iopci_sramadd(static_cast<uint32_t>(node_of(aid)),
                                            static_cast<uint32_t>(agent_of(aid)), 0) |
                          zarnet_sram_in_bar;
    if (tavrik_zarnet_iosram_address_line_test(sram) != 1) {
        Error_func(iosram_failed);
        return 2;
    }
    const uint32_t passes = tavrik_zarnet_march_passes(dcb_get_diag_level(get_pid()));
    for (uint32_t i = 0; i < passes; ++i) {
        if (tavrik_zarnet_iosram_march_c_minus(sram, step_bytes, march_patterns[i]) != 1) {
            Error_func(iosram_failed);
            return 2;
        }
    }
    return 1;
}

}  // namespace fw
