#include "cpu/features.h"

#include "cpu/cache.h"
#include "cpu/core_control.h"
#include "cpu/fpu.h"
#include "cpu/model.h"
#include "cpu/sync_access.h"
#include "dcb/dcb.h"
#include "hw/hw.h"
#include "start/bringup.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t bit(uint32_t n) { return uint64_t{1} << n; }
constexpr bool has(uint64_t f, uint32_t n) { return (f & bit(n)) != 0; }
// Bits hi:lo of v, moved down to bit 0.
constexpr uint64_t field(uint64_t v, uint32_t hi, uint32_t lo) {
    return (v >> lo) & ((uint64_t{1} << (hi - lo + 1)) - 1);
}

// Feature word bits.
namespace feature {
constexpr uint32_t dcache = 0;  // with dcache_init: the data cache is initialised and enabled
constexpr uint32_t icache = 1;
constexpr uint32_t dcu_group = 2;  // DCU bits 45:42, adjusted by the code and bits 52 ... 57
constexpr uint32_t dcu_41 = 3;
constexpr uint32_t dcache_init = 5;
constexpr uint32_t l2_off = 12;
constexpr uint32_t l3_off = 14;
constexpr uint32_t dravin_dcu_4 = 26;
constexpr uint32_t dcr_2 = 33;
constexpr uint32_t dcr_12 = 34;
constexpr uint32_t zelvan_dcu_55 = 44;
constexpr uint32_t zelvan_dcu_54 = 50;
constexpr uint32_t zelvan_dcr_15 = 51;
constexpr uint32_t zelvan_tuning = 60;
constexpr uint32_t ignore_ce = 61;
}  // namespace feature

// Dispatch-control bits that a feature bit sets, each its own read-modify-write.
struct dcr_enable {
    uint32_t feature;
    uint64_t dcr_bits;
};
constexpr dcr_enable dcr_enables[] = {
    {4, 0x1}, {5, 0x8}, {6, 0x10}, {7, 0x20}, {32, 0x2},
};

// With the DCU group: feature bits 52 ... 57 set and clear DCU bits 44, 43, 42 in turn, each
// later one overriding an earlier one.
struct dcu_adjust {
    uint32_t feature;
    uint64_t dcu_bit;
    bool set;
};
constexpr dcu_adjust dcu_adjusts[] = {
    {52, bit(44), true},  {53, bit(44), false}, {54, bit(43), true},
    {55, bit(43), false}, {56, bit(42), true},  {57, bit(42), false},
};

constexpr uint64_t dcu_group_bits = 0x3C0000000000;  // 45:42
constexpr uint64_t dcu_bit_41 = 0x20000000000;
constexpr uint64_t dcu_always = 0xC00000000000;                // 47:46
constexpr uint64_t l3cr_tuning = 0x7E00000000000;              // 50:45
constexpr uint64_t zelvan_dcu_tuning_21 = 0x1F000000001FFE00;  // mask 0x21 on: 60:56, 20:9
constexpr uint64_t zelvan_dcu_tuning_20 = 0x1F0000000006BE00;  // mask 0x20: 60:56, 18, 17, 15, 13:9
constexpr uint64_t zelvan_dcr_fixed = 0x70000;                 // 18:16
constexpr uint64_t dcr_after_dcache_init = 0x8;
constexpr uint32_t zelvan_mask_20 = 0x20;
constexpr uint32_t zelvan_mask_21 = 0x21;

// Core Running status bits, and the mask that names core 1.
constexpr uint64_t core0_running = 0x1;
constexpr uint64_t core1_running = 0x2;
constexpr uint32_t core1_mask = 2;

void or_dcr(uint64_t bits) { wr_asr(asr::dispatch_control, rd_asr(asr::dispatch_control) | bits); }

// Step 2: Zelvan's second- and third-level caches.
void zelvan_caches(uint64_t f) {
    if (!has(f, feature::l2_off)) {
        tprintf("l2cache control: %L\n", read_sync(asi::l2_control));
        l2cache_enable();
        tprintf("l2cache control: %L\n", read_sync(asi::l2_control));
    }
    if (cpu_mask_rev() >= zelvan_mask_20 && has(f, feature::zelvan_tuning)) {
        write_sync(asi::ecache_control, 0, read_sync(asi::ecache_control) | l3cr_tuning);
    }
    if (!has(f, feature::l3_off)) {
        l3cache_enable();
        tprintf("L3cache CR: %L\n", read_sync(asi::ecache_control));
    }
}

// Step 5: DCU bits 45:42 and their adjustments.
void dcu_group(uint64_t f) {
    uint64_t v = read_sync(asi::dcu_control) | dcu_group_bits;
    const uint64_t code = field(f, 11, 8);
    if (code == 4 || code == 5) {
        v &= ~bit(44);
    }
    for (const dcu_adjust& a : dcu_adjusts) {
        if (has(f, a.feature)) {
            v = a.set ? (v | a.dcu_bit) : (v & ~a.dcu_bit);
        }
    }
    write_sync(asi::dcu_control, 0, v);
}

// Step 7: Zelvan's DCU fields and its revision-dependent group.
void zelvan_dcu(uint64_t f) {
    uint64_t v = read_sync(asi::dcu_control) | bit(49);
    if (has(f, feature::zelvan_dcu_55)) {
        v |= bit(55);
    }
    v = (v & ~(uint64_t{3} << 50)) | (field(f, 47, 46) << 50);
    v = (v & ~(uint64_t{3} << 52)) | (field(f, 49, 48) << 52);
    if (has(f, feature::zelvan_dcu_54)) {
        v |= bit(54);
    }
    if (has(f, feature::zelvan_tuning)) {
        const uint32_t mask = cpu_mask_rev();
        if (mask >= zelvan_mask_21) {
            v |= zelvan_dcu_tuning_21;
        } else if (mask == zelvan_mask_20) {
            v |= zelvan_dcu_tuning_20;
        }
    }
    write_sync(asi::dcu_control, 0, v);
}

// Steps 11 to 13: the dispatch control.
void dispatch_control(uint64_t f, uint32_t model) {
    for (const dcr_enable& e : dcr_enables) {
        if (has(f, e.feature)) {
            or_dcr(e.dcr_bits);
        }
    }
    if (model != impl::ostrel) {
        if (has(f, feature::dcr_2) && (model != impl::zelvan || cpu_mask_rev() >= zelvan_mask_20)) {
            or_dcr(0x4);
        }
        if (has(f, feature::dcr_12)) {
            or_dcr(0x1000);
        }
    }
    if (model == impl::zelvan) {
        uint64_t v = rd_asr(asr::dispatch_control) & ~(uint64_t{3} << 13);
        v |= field(f, 27, 26) << 13;
        if (has(f, feature::zelvan_dcr_15)) {
            v |= bit(15);
        }
        wr_asr(asr::dispatch_control, v | zelvan_dcr_fixed);
    }
}

// Step 14: the third-level cache's error reporting is the chip's, shared by both cores, and is
// enabled once: by core 0, or by core 1 when core 0 does not run. Core 0 holds a running core 1
// parked meanwhile; core 1 never parks itself.
void zelvan_l3_errors() {
    const uint64_t running = read_sync(asi::core_control, core_ctl::running_status);
    const bool core0 = is_core0() == 1;
    if (!core0 && (running & core0_running) != 0) {
        return;
    }
    const bool park = core0 && (running & core1_running) != 0;
    if (park) {
        cmp_park_core(core1_mask);
    }
    l3cache_error_enable();
    if (park) {
        cmp_unpark_core(core1_mask);
    }
}

}  // namespace

void set_ostrel_features() {
    const uint64_t f = dcb_get_ostrel_features(get_pid());
    const uint32_t model = cpu_impl();
    tprintf("CPU features = %L\n", f);
    if (model == impl::zelvan) {
        zelvan_caches(f);
    }
    if (has(f, feature::dcache) && has(f, feature::dcache_init)) {
        wr_asr(asr::dispatch_control, dcr_after_dcache_init);
        dcache_init();
        dcache_enable();
    }
    if (has(f, feature::icache)) {
        icache_enable();
    }
    if (has(f, feature::dcu_group)) {
        dcu_group(f);
    }
    if (model == impl::dravin && has(f, feature::dravin_dcu_4)) {
        write_sync(asi::dcu_control, 0, read_sync(asi::dcu_control) | 0x10);
    }
    if (model == impl::zelvan) {
        zelvan_dcu(f);
    }
    if (has(f, feature::dcu_41)) {
        write_sync(asi::dcu_control, 0, read_sync(asi::dcu_control) | dcu_bit_41);
    }
    init_ret_stack();
    write_sync(asi::dcu_control, 0, read_sync(asi::dcu_control) | dcu_always);
    dispatch_control(f, model);
    if (model == impl::zelvan) {
        zelvan_l3_errors();
    }
    fpu_enable();
    tprintf("After setting CPU features, DCU = %L \n", read_sync(asi::dcu_control));
    tprintf("DCR = %L\n", rd_asr(asr::dispatch_control));
    tprintf("FPRS = %L\n", rd_asr(asr::fprs));
    tprintf("PSTATE = %L\n", rdpr(pr::pstate));
}

uint32_t ignore_corrected_errors() {
    return has(dcb_get_ostrel_features(get_pid()), feature::ignore_ce) ? 1 : 0;
}

}  // namespace fw
