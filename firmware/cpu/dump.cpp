#include "cpu/dump.h"

#include "dcb/dcb.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint32_t tt_fp_disabled = 0x20;

// One internal register and the line that shows it; every read is ordered behind a barrier.
struct register_line {
    const char* text;
    uint32_t asi;
    uint64_t addr;
};

void dump(const register_line& r) {
    membar_sync();
    vprintf(r.text, ldxa(r.addr, r.asi));
}

constexpr register_line immu_sfsr = {immu_sfsr_txt, asi::immu, 0x18};
constexpr register_line dmmu_sfsr = {dmmu_sfsr_txt, asi::dmmu, 0x18};
constexpr register_line dmmu_sfar = {dmmu_sfar_txt, asi::dmmu, 0x20};
constexpr register_line dcu_control = {dcu_txt, asi::dcu_control, 0};
constexpr register_line scorvel_config = {scorvel_config_txt, asi::sysbus_config, 0};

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

void dump_immu_sfsr() { dump(immu_sfsr); }
void dump_dmmu_sfsr() { dump(dmmu_sfsr); }
void dump_dmmu_sfar() { dump(dmmu_sfar); }
void dump_fprs() { vprintf(fprs_txt, rd_asr(asr::fprs)); }
void dump_pstate() { vprintf(pstate_txt, rdpr(pr::pstate)); }
void dump_dcr() { vprintf(dcr_txt, rd_asr(asr::dispatch_control)); }
void dump_dcu_control() { dump(dcu_control); }
void dump_scorvel_config() { dump(scorvel_config); }

void dump_cpu() {
    dump_tstate();
    // The asynchronous fault status and address lines (primary, secondary and the extended
    // status of the two-core models) join with the error-trap registers.
    dump_immu_sfsr();
    dump_dmmu_sfsr();
    dump_dmmu_sfar();
    // The data-TLB dump after a fast data protection trap (0x6c) joins with the TLB
    // diagnostic arrays.
    if (rdpr(pr::tl) > 0 && rdpr(pr::tt) == tt_fp_disabled) {
        dump_fprs();
    }
    dump_pstate();
    dump_dcr();
    dump_dcu_control();
    dump_scorvel_config();
    // The error enable line ("EState") joins with the error-trap registers.
}

}  // namespace fw
