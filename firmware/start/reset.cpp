// The reset path in C++. init_fpu_reg is the step of por_common that both backends run as
// compiled code. On the target the handlers and the rest of por_common are assembly
// (platform/sparc64/reset.S), which calls it once the processor has its stack; on the host the
// handlers and por_common below are functions over the hardware access interface. The host does not
// model the global register sets but for alternate global 3 (the last-trap register), so the
// registers its handlers park are that one and zeros, and the reset kind, which the target keeps in
// alternate global 6, travels as an argument; the host thread keeps its own stack, so por_common's
// stack step has nothing to set there.
#include "start/reset.h"

#include "cpu/model.h"
#include "dcb/pointers.h"
#include "hw/hw.h"
#include "start/bringup.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "start/save_state.h"
#include "testfw/printf.h"

namespace fw {

uint8_t sema_zarnet;

void init_fpu_reg() {
    wr_asr(asr::fprs, 4);
    const uint64_t ps = rdpr(pr::pstate);
    wrpr(pr::pstate, ps | pstate::pef);
    uint64_t& zero = post_bss[get_pid()].xir_scratch[0];
    zero = 0;
#if defined(TORVEL_SPARC64)
    // Space 0x15 reaches the word at its image address: the reset path runs with the MMUs off.
    // On the host the word lies in host memory, out of that space's reach, so there the double
    // registers keep their values.
    const uint64_t at = image_addr(&zero);
#define TORVEL_ZERO_FP(n) lddfa_f##n(at);
    TORVEL_FP_DOUBLES(TORVEL_ZERO_FP)
#undef TORVEL_ZERO_FP
#endif
    wr_asr(asr::graphics_status, 0);
    wrpr(pr::pstate, ps);
    wr_asr(asr::y, 0);
    wrpr(pr::pil, 0);
    wr_asr(asr::ccr, 0);
    set_asi(asi::phys_io);
    wr_asr(asr::perf_control, 0);
    wr_asr(asr::perf_counters, 0);
}

void torvel_main(uint64_t) { vprintf("Never should go to here!!\n"); }

#if !defined(TORVEL_SPARC64)

namespace {

constexpr uint64_t chip_position_reg = 0x7fff0800050;
constexpr uint64_t sysbus_chip_bit = uint64_t{1} << 17;

constexpr uint64_t red_state_alt_g1 = 0x098;
constexpr uint64_t parked_globals = 5;  // globals 3 ... 7
constexpr uint64_t bootbus_base = 0x7fff0000000;
constexpr uint64_t main_tstate = 0x80000400;  // asi 0x80, pstate privileged, cwp 0
constexpr uint64_t dcu_flush = 2;
constexpr uint64_t dispatch_flush = 0x1000;
constexpr unsigned windows = 8;

constexpr uint64_t outgoing_data[] = {0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x80, 0x88};
// Global sets in the order por_common clears them: alternate, MMU, interrupt, normal.
constexpr uint64_t global_sets[] = {0x25, 0x424, 0x824, 0x24};
constexpr uint64_t alternate_set = 0x25;

void stxa_sync(uint64_t addr, uint32_t space, uint64_t value) {
    stxa(addr, space, value);
    membar_sync();
}

// Steps 2 and 3 of the watchdog, software and RED-state handlers and of save_xir_state: a
// state already held records only the nested reset; otherwise the five parked globals go to
// alternate globals 3..7 and the full state is saved. Without a saved-state area nothing is
// written.
void save_reset_state(uint64_t kind, const uint64_t (&parked)[parked_globals]) {
    const uint64_t r = xir_p[get_pid()];
    if (r == 0) {
        return;
    }
    if (lduwa(r + saved::state_word, asi::phys_io) != 0) {
        save_nested(r);
        return;
    }
    for (uint64_t i = 0; i < parked_globals; ++i) {
        stxa(r + saved::alt_globals + (3 + i) * 8, asi::phys_io, parked[i]);
    }
    if (kind == reset::red_state) {
        stxa(r + red_state_alt_g1, asi::phys_io, 0);
    }
    save_state(r);
}

[[noreturn]] void reset_with_state(uint64_t kind, torvel_main_fn main) {
    save_reset_state(kind, {read_last_trap(), 0, 0, 0, 0});
    por_common(kind, main);
}

// Step 10: the chip-position bit of the boot-bus controller into the processor's own chip bit.
void ostrel_init() {
    const uint64_t chip = lduwa(chip_position_reg, asi::phys_io) & 0x1f & 1;
    if (cpu_impl() < impl::dravin) {
        const uint64_t v = ldxa(0, asi::sysbus_config);
        stxa_sync(0, asi::sysbus_config, (v & ~sysbus_chip_bit) | (chip << 17));
    } else {
        const uint64_t v = ldxa(0, asi::core_regs);
        stxa_sync(0, asi::core_regs, (v & ~uint64_t{1}) | chip);
    }
}

void init_window() {
    for (unsigned w = windows; w-- > 0;) {
        wrpr(pr::cwp, w);
    }
}

// The done of step 14: back to trap level 0 with the state tstate holds.
void done() {
    const uint64_t t = rdpr(pr::tstate);
    wr_asr(asr::ccr, (t >> 32) & 0xff);
    set_asi(static_cast<uint32_t>((t >> 24) & 0xff));
    wrpr(pr::pstate, (t >> 8) & 0xfff);
    wrpr(pr::cwp, t & 0x1f);
    wrpr(pr::tl, 0);
}

}  // namespace

void poweron_reset_handler(torvel_main_fn main) {
    if (cpu_impl() >= impl::zelvan) {
        stxa_sync(0, asi::sram_init, 0);
    }
    por_common(0, main);
}

void watchdog_reset_handler(torvel_main_fn main) { reset_with_state(reset::watchdog, main); }

void software_reset_handler(torvel_main_fn main) { reset_with_state(reset::software, main); }

void red_state_trap_handler(torvel_main_fn main) { reset_with_state(reset::red_state, main); }

void external_reset_handler(torvel_main_fn main) {
    post_bss_record& b = post_bss[get_pid()];
    for (uint64_t& g : b.xir_scratch) {
        g = 0;  // globals 3..7
    }
    const uint64_t cmd = xir_cmd_p[get_pid()];
    if (cmd != 0) {
        // Consumed whatever it says: the path is the same for every value.
        (void)lduba(cmd + saved::xir_command_byte, asi::phys_io);
        stba(cmd + saved::xir_command_byte, asi::phys_io, 0);
    }
    // save_xir_state
    save_reset_state(reset::external, b.xir_scratch);
    por_common(reset::external, main);
}

void por_common(uint64_t kind, torvel_main_fn main) {
    init_ret_stack();
    for (uint64_t level = 1; level <= 5; ++level) {
        wrpr(pr::tl, level);
        wrpr(pr::tstate, 0);
        wrpr(pr::tpc, 0);
        wrpr(pr::tnpc, 0);
    }
    stxa(0, asi::dcu_control, dcu_flush);
    wr_asr(asr::dispatch_control, dispatch_flush);
    membar_sync();
    stxa_sync(0, asi::dcu_control, 0);
    wr_asr(asr::dispatch_control, 0);
    for (const uint64_t a : outgoing_data) {
        stxa_sync(a, asi::intr_dispatch, 0);
    }
    for (const uint64_t set : global_sets) {
        wrpr(pr::pstate, set);
        if (set == alternate_set) {
            clear_last_trap();
        }
    }
    wrpr(pr::pstate, alternate_set);
    stxa_sync(0, asi::dcu_control, 0);
    stxa_sync(0x38, asi::dtlb_data_access, 0);
    stxa_sync(0x40, asi::dtlb_data_access, 0);
    stxa_sync(0, asi::inst_breakpoint, 0);
    stxa_sync(0, asi::error_enable, 0);
    wr_asr(asr::dispatch_control, 0);
    init_window();
    wr_asr(asr::tick_compare, ~uint64_t{0});
    wr_asr(asr::stick_compare, ~uint64_t{0});
    wr_asr(asr::clear_softint, ~uint64_t{0});
    wrpr(pr::tba, bootbus_base);
    wrpr(pr::wstate, 0);
    wrpr(pr::cansave, 6);
    wrpr(pr::canrestore, 0);
    wrpr(pr::cleanwin, 6);
    wrpr(pr::otherwin, 0);
    ostrel_init();
    init_fpu_reg();
    sema_zarnet = 0xff;
    wrpr(pr::tl, 1);
    wrpr(pr::tstate, main_tstate);
    wrpr(pr::tnpc, image_addr(reinterpret_cast<const void*>(main)));
    done();
    main(kind);
    halt();
}

#endif  // !TORVEL_SPARC64

}  // namespace fw
