// The tandrel platform's cross-board area: the PCI I/O controller's slice range and the power-on
// flags the SC leaves there, and the memory-controller settings the firmware hands back.
#include "dcb/pointers.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// Works on the memory area whose address xco_p holds for the running processor, through
// non-cacheable physical accesses. Two readers accept its contents only after checking a magic in
// the first doubleword; the other routines treat the same area as an array of per-port records and
// store memory-controller registers there. Both views start at offset 0, so storing port 0's
// settings overwrites the magic and the data behind it, and the reads must come first. An address
// of 0 means there is no area, and then it is not accessed.
constexpr uint64_t pon_magic = 0x00504f4e4f505400;    // "PONOPT"
constexpr uint64_t slice_magic = 0x4943534341534d00;  // "ICSCASM"
constexpr uint64_t slice_cpu = 0x08;                  // u16 agent ids
constexpr uint64_t slice_ioc = 0x0a;
constexpr uint64_t slice_low = 0x0c;  // u16 slice numbers
constexpr uint64_t slice_high = 0x0e;
constexpr uint32_t max_low_slice = 17;
constexpr uint32_t max_high_slice = 18;
constexpr uint64_t record_size = 0x28;  // per port: four decoding registers, the control register
constexpr uint64_t madr = 0x00;
constexpr uint64_t macr = 0x20;
constexpr uint64_t decoding_regs = 0x10;
constexpr uint64_t control_reg = 0x30;
// The same register offsets as 0x10 and 0x30 above, placed 0x400000 into another agent's window.
constexpr uint64_t remote_decoding = 0x400010;
constexpr uint64_t remote_control = 0x400030;
constexpr uint32_t banks = 4;
static_assert((0x1f + 1) * record_size == xco_area_bytes);

// A processor number of max_cpus or more yields 0, the same answer as an empty entry, so callers
// need to test only for 0.
uint64_t area() {
    const uint32_t pid = get_pid();
    return pid < max_cpus ? xco_p[pid] : 0;
}

// The low five bits of the agent id pick the record, so ids 0x02 and 0x22 share the one at offset
// 2 * 0x28 = 0x50. A missing area stays 0 rather than becoming a small address that would pass the
// callers' test.
uint64_t record_of(uint32_t aid) {
    const uint64_t bmcrp = area();
    tprintf("bmcrp: %L\n", bmcrp);
    return bmcrp == 0 ? 0 : bmcrp + (aid & 0x1f) * record_size;
}

}  // namespace

// Both outputs are written on every path: with a result of -1 they are 0, the null range.
int32_t xco_get_ioc_lpa_base(uint32_t ioc_aid, uint32_t* low, uint32_t* high) {
    const uint64_t rec = area();
    tprintf("sip: %L\n", rec);
    const uint32_t aid = get_aid();
    // No area at all reads as an area without the record: nothing is loaded from address 0.
    const uint64_t magic = rec == 0 ? 0 : ldxa(rec, asi::phys_io);
    const auto cpu = static_cast<uint32_t>(rec == 0 ? 0 : lduha(rec + slice_cpu, asi::phys_io));
    const auto ioc = static_cast<uint32_t>(rec == 0 ? 0 : lduha(rec + slice_ioc, asi::phys_io));
    int32_t rc = -1;
    if (magic != slice_magic || cpu != aid || ioc != ioc_aid) {
        printf("ERROR: ALERT: IOC CASM Slice checks failed:\n");
        printf("MAGIC:   Got %L Exp %L\n", magic, slice_magic);
        printf("CPU AID: Got %X Exp %X\n", cpu, aid);
        printf("IOC AID: Got %X Exp %X\n", ioc, ioc_aid);
        printf("Using NULL IOC LPA.\n");
        *low = 0;
        *high = 0;
    } else {
        const auto lo = static_cast<uint32_t>(lduha(rec + slice_low, asi::phys_io));
        const auto hi = static_cast<uint32_t>(lduha(rec + slice_high, asi::phys_io));
        if (lo > max_low_slice || hi > max_high_slice) {
            printf("ERROR: Bogus IOC Slice range: %d-%d\n", lo, hi);
            printf("Using NULL IOC LPA.\n");
            *low = 0;
            *high = 0;
        } else {
            *low = lo;
            *high = hi;
            rc = 0;
        }
    }
    tprintf("IOC LPA Range (%d - %d)\n", *low, *high);
    return rc;
}

// On -1 *flags is left untouched, so the caller must check the result or preset a default.
int32_t xco_get_pon_flags(uint64_t* flags) {
    const uint64_t rec = area();
    if (rec == 0 || ldxa(rec, asi::phys_io) != pon_magic) {
        return -1;
    }
    *flags = ldxa(rec + 8, asi::phys_io);
    return 0;
}

void xco_return_local_mcregs() {
    const uint32_t aid = get_aid();
    const uint64_t rec = record_of(aid);
    if (rec == 0) {
        return;
    }
    const uint32_t port = aid & 0x1f;
    for (uint32_t bank = 0; bank < banks; ++bank) {
        const uint64_t v = ldxa(decoding_regs + 8 * bank, asi::mem_controller);
        stxa(rec + madr + 8 * bank, asi::phys_io, v);
        tprintf("xcobm_mcregs[%d].xcom_madr[%d] = %L\n", port, bank, v);
    }
    const uint64_t v = ldxa(control_reg, asi::mem_controller);
    stxa(rec + macr, asi::phys_io, v);
    tprintf("xcobm_mcregs[%d].xcom_macr = %L\n", port, v);
}

void xco_return_bd_remote_mcregs(uint32_t aid) {
    // The processor's own controller is read through its on-chip address space; the physical
    // window below serves other agents.
    if (aid == get_aid()) {
        tprintf("xco_return_remote_mcregs() calling local routine\n");
        xco_return_local_mcregs();
        return;
    }
    const uint64_t rec = record_of(aid);
    if (rec == 0) {
        return;
    }
    const uint32_t port = aid & 0x1f;
    // Agent windows are 8 MB apart: agent 2 gives 0x40001000000, and its first decoding register
    // is at 0x40001400010. The id is widened before the shift because 0x3ff << 23 needs 33 bits.
    const uint64_t space = 0x40000000000 | uint64_t{aid & 0x3ff} << 23;
    for (uint32_t bank = 0; bank < banks; ++bank) {
        const uint64_t v = ldxa(space + remote_decoding + 8 * bank, asi::phys_io);
        stxa(rec + madr + 8 * bank, asi::phys_io, v);
        tprintf("AID 0x%x LPORT %d BANK%d MADR: %L\n", aid, port, bank, v);
    }
    const uint64_t v = ldxa(space + remote_control, asi::phys_io);
    stxa(rec + macr, asi::phys_io, v);
    tprintf("AID 0x%x LPORT %d MACR: %L\n", aid, port, v);
}

void xco_return_local_madr(uint32_t bank, uint64_t value) {
    const uint32_t aid = get_aid();
    // Bank 4 would give offset 0x20 and overwrite the control register's slot; bank 5 would
    // already reach the next port's record.
    if (bank >= banks) {
        printf("bank %d is not correct!\n", bank);
        return;
    }
    const uint64_t rec = record_of(aid);
    if (rec != 0) {
        stxa(rec + madr + 8 * bank, asi::phys_io, value);
        tprintf("xcobm_mcregs[%d].xcom_madr[%d] = %L\n", aid & 0x1f, bank, value);
    }
}

void xco_return_local_macr(uint64_t value) {
    const uint32_t aid = get_aid();
    const uint64_t rec = record_of(aid);
    if (rec != 0) {
        stxa(rec + macr, asi::phys_io, value);
        tprintf("xcobm_mcregs[%d].xcom_macr = %L\n", aid & 0x1f, value);
    }
}

}  // namespace fw
