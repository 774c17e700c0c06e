#include "cpu/dump.h"

#include "board/mapping.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint32_t tt_fast_data_protection = 0x6c;
// The second fault status/address pair, and Zelvan's extended fault status registers.
constexpr uint64_t secondary_fault = 0x08;
constexpr uint64_t afsr1_ext = 0x10;
constexpr uint64_t afsr2_ext = 0x18;
constexpr uint64_t dmmu_tag_access = 0x30;
// The 8 KB-page data TLB: 512 entries from 0x20000 in the data access and tag read spaces.
constexpr uint64_t dtlb_8k_base = 0x20000;
constexpr uint32_t dtlb_8k_entries = 512;

// One internal register and the line that shows it.
struct register_line {
    const char* text;
    uint32_t asi;
    uint64_t addr;
};

void dump(const register_line& r) { vprintf(r.text, read_sync(r.asi, r.addr)); }

constexpr register_line afsr = {afsr_txt, asi::async_fault_status, 0};
constexpr register_line afar = {afar_txt, asi::async_fault_addr, 0};
constexpr register_line immu_sfsr = {immu_sfsr_txt, asi::immu, 0x18};
constexpr register_line dmmu_sfsr = {dmmu_sfsr_txt, asi::dmmu, 0x18};
constexpr register_line dmmu_sfar = {dmmu_sfar_txt, asi::dmmu, 0x20};
constexpr register_line dcu_control = {dcu_txt, asi::dcu_control, 0};
constexpr register_line scorvel_config = {scorvel_config_txt, asi::sysbus_config, 0};
constexpr register_line estate = {estate_txt, asi::error_enable, 0};

// After a fast data protection trap: the tag access register and both data TLBs.
void dump_data_tlbs() {
    vprintf("DTLB tag access reg = %L\n", read_sync(asi::dmmu, dmmu_tag_access));
    dump_dtlb_entry();
    tprintf("Dump 8K DTLB\n");
    for (uint32_t e = 0; e < dtlb_8k_entries; ++e) {
        const uint64_t addr = dtlb_8k_base + 8 * uint64_t{e};
        const uint64_t data = read_sync(asi::dtlb_data_access, addr);
        tprintf("entry: %3d, data: %L, tag: %L\n", e, data, read_sync(asi::dtlb_tag_read, addr));
    }
}

}  // namespace

void ae_event() {
    Error_func(ae_event_txt);
    dcb_set_test_rc(2, get_pid());
}

void dump_ino(uint64_t word, uint64_t receive_status) {
    vprintf(ino_txt, word, ((receive_status & 0x7c0) >> 1) | (receive_status & 0x1f));
}

void dump_tstate() {
    const uint64_t level = rdpr(pr::tl);
    if (level == 0) {
        return;
    }
    vprintf(" tl  tt         tstate                 tpc               tnpc\n");
    for (uint64_t l = level; l >= 1; --l) {
        wrpr(pr::tl, l);
        vprintf("%2L  %2L  %L  %L  %L\n", l, rdpr(pr::tt), rdpr(pr::tstate), rdpr(pr::tpc),
                rdpr(pr::tnpc));
    }
    wrpr(pr::tl, level);
}

void dump_afsr() { dump(afsr); }
void dump_afar() { dump(afar); }
void dump_immu_sfsr() { dump(immu_sfsr); }
void dump_dmmu_sfsr() { dump(dmmu_sfsr); }
void dump_dmmu_sfar() { dump(dmmu_sfar); }
void dump_fprs() { vprintf(fprs_txt, rd_asr(asr::fprs)); }
void dump_pstate() { vprintf(pstate_txt, rdpr(pr::pstate)); }
void dump_dcr() { vprintf(dcr_txt, rd_asr(asr::dispatch_control)); }
void dump_dcu_control() { dump(dcu_control); }
void dump_scorvel_config() { dump(scorvel_config); }
void dump_estate() { dump(estate); }

namespace {
// Nonzero while a processor prints its register dump.
uint32_t dumping[max_cpus];
}  // namespace

void reset_dump_state() {
    for (uint32_t& d : dumping) {
        d = 0;
    }
}

// A register the processor lacks traps inside the dump, and that trap is reported with a dump
// of its own: the dump is not started again. The nested report unwinds past the first dump,
// so the processor is marked free to dump once more.
void dump_cpu() {
    const uint32_t pid = get_pid() % max_cpus;
    if (dumping[pid] != 0) {
        dumping[pid] = 0;
        vprintf("The register dump trapped: it stops here\n");
        return;
    }
    dumping[pid] = 1;
    dump_tstate();
    dump_afsr();
    dump_afar();
    const uint32_t model = cpu_impl();
    if (model != impl::ostrel) {
        const uint64_t status = read_sync(asi::async_fault_status, secondary_fault);
        vprintf(secondary_afsr_afar_txt, status, read_sync(asi::async_fault_addr, secondary_fault));
    }
    if (model == impl::zelvan) {
        const uint64_t ext1 = read_sync(asi::async_fault_status, afsr1_ext);
        vprintf(afsr_ext_txt, ext1, read_sync(asi::async_fault_status, afsr2_ext));
    }
    dump_immu_sfsr();
    dump_dmmu_sfsr();
    dump_dmmu_sfar();
    // The trap type exists only inside a trap; at trap level 0 there is none to look at.
    const uint64_t trap_type = rdpr(pr::tl) > 0 ? rdpr(pr::tt) : 0;
    if (trap_type == tt_fast_data_protection) {
        dump_data_tlbs();
    }
    if (trap_type == tt::fp_disabled) {
        dump_fprs();
    }
    dump_pstate();
    dump_dcr();
    dump_dcu_control();
    dump_scorvel_config();
    dump_estate();
    dumping[pid] = 0;
}

}  // namespace fw
