// save_state, save_nested and load_state over the hardware access interface. The record lies in
// SRAM and is written through space 0x15, big-endian as the SC reads it.
//
// The simulated processor does not model the global register sets (but for alternate global 3,
// the last-trap register), the contents of the register windows or the floating-point state
// register: their fields are written as 0 on the host. On the target these routines are
// assembly that reaches every register directly.
#include "start/save_state.h"

#include "cpu/model.h"
#include "hw/hw.h"
#include "start/identity.h"

namespace fw {

namespace {

constexpr uint64_t trap_level_size = 0x20;
constexpr uint64_t fp_regs = 0x5f0;
constexpr uint64_t fprs_field = 0x6f0;
constexpr uint64_t fsr_field = 0x6f8;
constexpr uint64_t graphics_status_field = 0x750;
constexpr uint64_t second_async_fault = 0x770;
constexpr uint64_t section_offset_field = 0x7c8;
constexpr uint64_t section_word = 0x830;
constexpr uint32_t section_value = 0x100;
constexpr uint64_t itlb_entries = 0x850;
constexpr uint64_t dtlb_entries = 0x950;
constexpr unsigned tlb_saved = 16;
constexpr uint64_t unmodelled_first = 0x050;  // normal globals up to the last window
constexpr uint64_t unmodelled_end = 0x550;
constexpr uint64_t primary_context = 0x08;
constexpr uint64_t fprs_fef = 4;

void put8(uint64_t at, uint64_t v) { stba(at, asi::phys_io, v); }
void put32(uint64_t at, uint64_t v) { stwa(at, asi::phys_io, v); }
void put64(uint64_t at, uint64_t v) { stxa(at, asi::phys_io, v); }
uint64_t get64(uint64_t at) { return ldxa(at, asi::phys_io); }

// An internal register saved at a record offset.
struct asi_field {
    uint16_t offset;
    uint8_t space;
    uint8_t addr;
};

constexpr asi_field asi_fields[] = {
    {0x700, asi::dmmu, 0x08},  // primary context
    {0x708, asi::dmmu, 0x10},  // secondary context
    {0x710, asi::async_fault_status, 0x00},
    {0x718, asi::async_fault_addr, 0x00},
    {0x720, asi::dcu_control, 0x00},
    {0x728, asi::dmmu, 0x40},  // physical-address watchpoint
    {0x730, asi::dmmu, 0x38},  // virtual-address watchpoint
    {0x738, asi::inst_breakpoint, 0x00},
    // Memory controller, in the order the SC reads them.
    {0x780, asi::mem_controller, 0x10},
    {0x788, asi::mem_controller, 0x18},
    {0x790, asi::mem_controller, 0x20},
    {0x798, asi::mem_controller, 0x28},
    {0x7a0, asi::mem_controller, 0x30},
    {0x7a8, asi::mem_controller, 0x00},
    {0x7b0, asi::mem_controller, 0x08},
    {0x7b8, asi::mem_controller, 0x38},
    {0x7c0, asi::mem_controller, 0x40},
    {0x7d0, asi::intr_dispatch_status, 0x00},
    // Incoming interrupt data.
    {0x7d8, asi::intr_receive, 0x40},
    {0x7e0, asi::intr_receive, 0x48},
    {0x7e8, asi::intr_receive, 0x50},
    {0x7f0, asi::intr_receive, 0x58},
    {0x7f8, asi::intr_receive, 0x60},
    {0x800, asi::intr_receive, 0x68},
    {0x808, asi::intr_receive, 0x80},
    {0x810, asi::intr_receive, 0x88},
    {0x818, asi::sysbus_config, 0x00},
    {0x820, asi::error_enable, 0x00},
    {0x828, asi::ecache_control, 0x00},
    {0x838, asi::immu, 0x18},  // fault status
    {0x840, asi::dmmu, 0x18},  // fault status
    {0x848, asi::dmmu, 0x20},  // fault address
};

// An ancillary register saved at a record offset.
struct asr_field {
    uint16_t offset;
    uint8_t number;
};

constexpr asr_field asr_fields[] = {
    {0x018, asr::tick_compare},  {0x020, asr::stick},
    {0x028, asr::stick_compare}, {0x048, asr::y},
    {0x740, asr::perf_counters}, {0x748, asr::perf_control},
    {0x758, asr::softint},       {0x760, asr::dispatch_control},
};

// The byte-wide window and interrupt registers at 0x041 ... 0x046, in record order.
constexpr pr byte_regs[] = {pr::pil,      pr::cansave,  pr::canrestore,
                            pr::cleanwin, pr::otherwin, pr::wstate};
constexpr uint64_t byte_regs_field = 0x041;

constexpr pr trap_regs[] = {pr::tpc, pr::tnpc, pr::tstate, pr::tt};

// Trap levels 5 down to 1 into `at`, level k at `at` + (k - 1) * 0x20; tl is left at 0.
void save_trap_stack(uint64_t at) {
    for (uint64_t k = 5; k >= 1; --k) {
        wrpr(pr::tl, k);
        for (uint64_t i = 0; i < 4; ++i) {
            put64(at + (k - 1) * trap_level_size + i * 8, rdpr(trap_regs[i]));
        }
    }
    wrpr(pr::tl, 0);
}

bool fp_enabled() {
    return (rd_asr(asr::fprs) & fprs_fef) != 0 && (rdpr(pr::pstate) & pstate::pef) != 0;
}

}  // namespace

void save_state(uint64_t r) {
    put64(r + saved::tick, rdpr(pr::tick));
    for (const asr_field& f : asr_fields) {
        put64(r + f.offset, rd_asr(f.number));
    }
    put64(r + 0x030, rdpr(pr::ver));
    put64(r + 0x038, rdpr(pr::tba));
    put8(r + saved::tl, rdpr(pr::tl));
    for (uint64_t i = 0; i < sizeof byte_regs / sizeof byte_regs[0]; ++i) {
        put8(r + byte_regs_field + i, rdpr(byte_regs[i]));
    }
    // Normal, MMU and interrupt globals and the windows (not modelled on the host); the
    // alternate globals are the handlers' to write.
    for (uint64_t at = unmodelled_first; at < unmodelled_end; at += 8) {
        if (at < saved::alt_globals || at >= saved::alt_globals + 0x40) {
            put64(r + at, 0);
        }
    }
    const bool fp = fp_enabled();
    if (fp) {
#define TORVEL_SAVE_FP(n) stdfa_f##n(r + fp_regs + (n)*4);
        TORVEL_FP_DOUBLES(TORVEL_SAVE_FP)
#undef TORVEL_SAVE_FP
        put64(r + fsr_field, 0);
        put64(r + graphics_status_field, rd_asr(asr::graphics_status));
    }
    put64(r + fprs_field, rd_asr(asr::fprs));
    for (const asi_field& f : asi_fields) {
        put64(r + f.offset, ldxa(f.addr, f.space));
    }
    stxa(primary_context, asi::dmmu, 0);
    if (cpu_impl() != impl::ostrel) {
        put64(r + second_async_fault, ldxa(8, asi::async_fault_status));
        put64(r + second_async_fault + 8, ldxa(8, asi::async_fault_addr));
    }
    put32(r + section_offset_field, section_word);
    put32(r + section_word, section_value);
    for (unsigned i = 0; i < tlb_saved; ++i) {
        put64(r + itlb_entries + i * 16, ldxa(i * 8, asi::itlb_tag_read));
        put64(r + itlb_entries + i * 16 + 8, ldxa(i * 8, asi::itlb_data_access));
        put64(r + dtlb_entries + i * 16, ldxa(i * 8, asi::dtlb_tag_read));
        put64(r + dtlb_entries + i * 16 + 8, ldxa(i * 8, asi::dtlb_data_access));
    }
    save_trap_stack(r + saved::trap_stack);
    put32(r + saved::size_word, saved::record_size);
    put32(r + saved::nested_offset, saved::nested_section);
    put32(r + saved::nested_count, 0);
    put32(r + saved::nested_marker, 0);
    put32(r + saved::state_word, saved::full_state);
}

void save_nested(uint64_t r) {
    if (lduba(r + saved::nested_off, asi::phys_io) != 0) {
        return;
    }
    put32(r + saved::nested_count, lduwa(r + saved::nested_count, asi::phys_io) + 1);
    put64(r + saved::nested_tick, rdpr(pr::tick));
    put64(r + saved::nested_stick, rd_asr(asr::stick));
    put8(r + saved::nested_tl, rdpr(pr::tl));
    save_trap_stack(r + saved::nested_trap_stack);
    stxa(primary_context, asi::dmmu, 0);
    put32(r + saved::nested_marker, saved::nested_recorded);
}

void load_state(uint64_t r) {
    wr_asr(asr::fprs, get64(r + fprs_field));
    if (fp_enabled()) {
#define TORVEL_LOAD_FP(n) lddfa_f##n(r + fp_regs + (n)*4);
        TORVEL_FP_DOUBLES(TORVEL_LOAD_FP)
#undef TORVEL_LOAD_FP
    }
    for (uint64_t i = 0; i < sizeof byte_regs / sizeof byte_regs[0]; ++i) {
        wrpr(byte_regs[i], lduba(r + byte_regs_field + i, asi::phys_io));
    }
    wr_asr(asr::y, get64(r + 0x048));
    for (uint64_t k = 5; k >= 1; --k) {
        wrpr(pr::tl, k);
        for (uint64_t i = 0; i < 4; ++i) {
            wrpr(trap_regs[i], get64(r + saved::trap_stack + (k - 1) * trap_level_size + i * 8));
        }
    }
    wrpr(pr::tl, lduba(r + saved::tl, asi::phys_io));
    stxa(primary_context, asi::dmmu, get64(r + 0x700));
    stxa(0x10, asi::dmmu, get64(r + 0x708));
    wrpr(pr::tba, get64(r + 0x038));
}

}  // namespace fw
