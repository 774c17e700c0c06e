// The controller's interrupt test: every interrupt of each leaf raised by software through its
// clear register, taken as a mondo by the processor running the test through the expected-
// interrupt mechanism, and its state machine seen back at idle; on a Morrin also the parity
// errors injected in its registers, signalled through the bus-error interrupt.
#include "board/mapping.h"
#include "hw/hw.h"
#include "io/tavrik/tavrik.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t map_valid = uint64_t{1} << 31;
// Distance from an interrupt's map register to its clear register: map 0x11a0 has its clear
// register at 0x15a0. The handler and init_int rely on it, while verif_int and mondo_gen_int are
// given the clear address separately.
constexpr uint64_t clear_offset = 0x400;
constexpr uint32_t flag_reads = 2000;
constexpr uint32_t map_reads = 0x200;
constexpr uint32_t parity_idle = 200;
constexpr uint64_t interrupt_control = 0x410010;
constexpr uint64_t error_log = 0x410018;
constexpr uint64_t interrupt_control_enable = uint64_t{1} << 63;
const char* const bus_error_label = "ScorvelBusErr Int Clr Reg";

uint64_t rd(uint64_t a) { return tavrik_fenced_read(a); }
void wr(uint64_t a, uint64_t v) { tavrik_fenced_write(a, v); }

// The handler-to-test words: the state register the handler read, the received flag.
uint64_t& seen_state() { return my_bss().xir_scratch[0]; }
// Volatile because the handler sets it while mondo_gen_int spins on it; otherwise the compiler
// could keep one load for the whole loop.
volatile uint64_t& received() { return my_bss().xir_scratch[1]; }

void interrupts_on(bool on) {
    const uint64_t ps = rdpr(pr::pstate);
    wrpr(pr::pstate, on ? ps | pstate::ie : ps & ~pstate::ie);
}

void reg64_error(const char* label, uint64_t address, uint64_t expected, uint64_t observed) {
    Error_func(tavrik_reg64_err_fmt, addr_of(label), address, expected, observed,
               expected ^ observed);
}

// One interrupt's registers.
struct int_record {
    uint64_t map;
    uint64_t clear;
    uint64_t state;
    uint32_t ino;
    uint32_t shift;
};

// Only the valid bit decides the result, so other map bits may read back differently without
// failing. 1 when the bit reads as asked, 2 when it does not.
uint32_t set_valid(uint64_t map, bool on) {
    const uint64_t v = rd(map);
    const uint64_t wrote = on ? v | map_valid : v & ~map_valid;
    wr(map, wrote);
    const uint64_t back = rd(map);
    if (((back & map_valid) != 0) != on) {
        reg64_error("Imap Reg", map, wrote, back);
        return 2;
    }
    return 1;
}

}  // namespace

// Runs as the interrupt is taken. Clearing the valid bit is the evidence verif_int waits for, and
// writing 0 to the clear register puts the state machine back to idle. The state must be read
// before that write, or it would show only the idle value. The flag goes up last, so a test that
// sees it knows the register work is done.
uint64_t tavrik_mondo_handler(uint64_t, uint64_t map) {
    // Map offsets below 0x1180 have their state field in the register at 0xa800, the others in
    // 0xa808: map 0x11a0 gives 0xa808 on the same leaf. verif_int repeats this rule, so the two
    // have to change together.
    const uint64_t state = (map & ~uint64_t{0xffff}) | ((map & 0xffff) < 0x1180 ? 0xa800 : 0xa808);
    seen_state() = rd(state);
    wr(map, rd(map) & ~map_valid);
    wr(map + clear_offset, 0);
    received() = 1;
    return 1;
}

uint32_t enable_int(uint64_t map) { return set_valid(map, true); }
uint32_t disable_int(uint64_t map) { return set_valid(map, false); }

// The state is a two-bit field at `shift`, 0 meaning idle. An interrupt left busy gets one write
// of 0 to its clear register and a second look; if it is still not idle the map stays as it was
// and 2 comes back, otherwise the result is that of enable_int.
uint32_t init_int(uint64_t map, uint64_t state, uint32_t shift) {
    uint64_t s = (rd(state) >> shift) & 3;
    if (s != 0) {
        wr(map + clear_offset, 0);
        s = (rd(state) >> shift) & 3;
    }
    if (s != 0) {
        tprintf(tavrik_reg64_err_fmt, addr_of("ERROR :Can't put Int in Idle State"),
                map + clear_offset, 0, s, s);
        reg64_error("Can't put Int in Idle State", map + clear_offset, 0, s);
        return 2;
    }
    return enable_int(map);
}

// Judges a raise after the fact. A map still valid after 0x200 reads means the handler did not
// run; otherwise the low six bits of the number taken must equal `ino`. The idle check follows in
// both cases, so one call can report two faults.
uint32_t verif_int(const char* label, uint64_t map, uint64_t clear, uint32_t shift, uint32_t ino) {
    uint32_t rc = 1;
    uint64_t v = rd(map);
    for (uint32_t reads = 1; (v & map_valid) != 0 && reads < map_reads; ++reads) {
        v = rd(map);
    }
    if ((v & map_valid) != 0) {
        Error_func("%s\n\t%s\n\tInt Map addr     %L\n\tInt Set/Clr addr %L\n", addr_of(label),
                   addr_of("Failed to Generate Interrupt"), map, clear);
        // The handler did not clear the valid bit, so it is cleared here before the state machine
        // is forced idle.
        wr(map, v & ~map_valid);
        rc = 2;
    } else if ((get_interrupt_num() & 0x3f) != ino) {
        Error_func(
            "\tWrong interrupt number generated, \n\tinterrupt %s\n\taddress  %L\n\texpected "
            "%L\n\tobserved %L\n",
            addr_of(label), map, ino, get_interrupt_num() & 0x3f);
        rc = 2;
    }
    // Written whatever happened above, so that an interrupt which was not taken is also withdrawn
    // before the state is checked.
    wr(clear, 0);
    const uint64_t state_reg =
        (map & ~uint64_t{0xffff}) | ((map & 0xffff) < 0x1180 ? 0xa800 : 0xa808);
    const uint64_t state = rd(state_reg);
    if (((state >> shift) & 3) != 0) {
        Error_func(
            "%s\n\t%s\n\tInt Set/Clr addr %L\n\texp Int State    %d\n\tobs Int State    %d\n",
            addr_of(label), addr_of("Int State diag reg failed to transition to idle"), clear, 0,
            state);
        tprintf("ERROR(verif_int):Intr not Idle d_addr %L rd = %L\n", state_reg, rd(state_reg));
        rc = 2;
    }
    return rc;
}

namespace {

// The interrupt expected with the test's handler, forced idle and enabled, then processor
// interrupts off and pil 0, so that the raise is taken as soon as they are on again. 2 when the
// interrupt could not be made ready.
uint32_t arm_interrupt(uint64_t map, uint64_t state, uint32_t shift) {
    reset_interrupt();
    setup_interrupt(expect_any_device_intr, reinterpret_cast<uint64_t>(&tavrik_mondo_handler), map);
    // A failure is only remembered: the processor state below is still set, and both callers go on
    // to raise the interrupt and report 2 at the end.
    const uint32_t rc = init_int(map, state, shift) == 1 ? 1 : 2;
    // Has to precede the drop of pil to 0; in the other order a pending interrupt could be taken
    // before the test raises its own.
    interrupts_on(false);
    wrpr(pr::pil, 0);
    return rc;
}

uint32_t verified_and_disabled(const char* label, uint64_t map, uint64_t clear, uint32_t shift,
                               uint32_t ino) {
    const uint32_t verified = verif_int(label, map, clear, shift, ino);
    // disable_int stands on the left of the && so that it runs even when verification failed;
    // swapped, a failed interrupt would stay enabled.
    return disable_int(map) == 1 && verified == 1 ? 1 : 2;
}

}  // namespace

// Raises one interrupt by writing 1 to its clear register, then lets the processor take it.
// Running out of flag reads is not itself a failure, since verif_int decides from the map's valid
// bit. On return processor interrupts are off and the map is disabled.
uint32_t mondo_gen_int(const char* label, uint64_t map, uint64_t clear, uint64_t state,
                       uint32_t ino, uint32_t shift) {
    uint32_t rc = arm_interrupt(map, state, shift);
    wr(clear, 1);
    // Processor interrupts are still off, so the handler cannot have set the flag yet and no
    // arrival is lost by zeroing it after the raise.
    received() = 0;
    interrupts_on(true);
    for (uint32_t reads = 0; reads < flag_reads && received() == 0; ++reads) {
        membar_sync();
    }
    interrupts_on(false);
    if (verified_and_disabled(label, map, clear, shift, ino) != 1) {
        rc = 2;
    }
    return rc;
}

// Walks the map and clear tables in step, so entry n of each must describe the same interrupt; a
// zero offset in the clear table ends both. An entry's state_offset must also agree with the
// 0x1180 rule, because init_int uses the table and verif_int the rule. The first failure ends the
// leaf.
uint32_t mondo_gen_int_tst(uint32_t aid, uint32_t leaf) {
    if (!tavrik_leaf_ok(leaf)) {
        return 2;
    }
    const uint64_t pbm = tavrik_pbmbase(aid, leaf);
    const tavrik_int_entry* map = ioc_is_an_morrin != 0 ? morrin_int_map : int_map;
    const tavrik_int_entry* clr = ioc_is_an_morrin != 0 ? morrin_int_clr : int_clr;
    for (; clr->offset != 0; ++clr, ++map) {
        if (mondo_gen_int(clr->label, pbm | map->offset, pbm | clr->offset, pbm | clr->state_offset,
                          clr->ino, clr->state_shift) != 1) {
            return 2;
        }
    }
    return 1;
}

// ---- Parity injection on a Morrin.

// `pbm`: the leaf whose bus-error interrupt (INO 0x34) signals the group.
uint32_t morrin_inject_parity_err_gen_int(uint64_t bit, uint64_t trg, uint64_t base, uint64_t sts,
                                          uint64_t pbm, uint64_t* status) {
    const uint64_t map = pbm + 0x11a0;
    // The clear register is the map plus 0x400, and the state is in 0xa808 because 0x11a0 is not
    // below 0x1180, as the handler will work out for itself.
    const uint64_t clear = pbm + 0x15a0;
    const uint64_t state = pbm + 0xa808;
    const uint32_t shift = 40;
    uint32_t rc = arm_interrupt(map, state, shift);
    // The trigger is written with processor interrupts off, so the error is already injected when
    // they come on. A fixed number of barriers follows instead of a wait on the received flag,
    // which this path does not reset.
    wr(trg, bit);
    interrupts_on(true);
    for (uint32_t i = 0; i < parity_idle; ++i) {
        membar_sync();
    }
    *status = rd(sts);
    // Comes after the status was saved for the caller, which needs to find the injected bit in it.
    wr(sts, bit);
    (void)rd(sts);
    wr(base + error_log, 0x1ffffff);
    if (verified_and_disabled(bus_error_label, map, clear, shift, 0x34) != 1) {
        rc = 2;
    }
    return rc;
}

// Injects each bit of `mask` in turn, and each needs both a good interrupt and its own bit in the
// status. A failing bit is reported and the rest are still tried. The control register holds just
// the bit under test during an injection, 0 after it, and its first value at the end.
uint32_t morrin_inject_parity_err(uint64_t ctl, uint64_t sts, uint64_t mask, uint64_t enable,
                                  uint64_t trg, uint64_t base, uint64_t pbm) {
    const uint64_t kept = rd(ctl);
    // A group whose enable bit is off is skipped and counts as passed.
    if ((kept & enable) == 0) {
        return 1;
    }
    uint32_t rc = 1;
    for (uint32_t n = 0; n < 32; ++n) {
        const uint64_t bit = uint64_t{1} << n;
        if ((mask & bit) == 0) {
            continue;
        }
        wr(sts, bit);
        wr(ctl, bit);
        uint64_t status = 0;
        const uint32_t r = morrin_inject_parity_err_gen_int(bit, trg, base, sts, pbm, &status);
        wr(ctl, 0);
        if (r != 1 || (status & bit) == 0) {
            printf("Unable to inject parity error %L addr %L\n", bit, trg);
            rc = 2;
        }
    }
    wr(ctl, kept);
    return rc;
}

// `aid` splits into two five-bit halves for the configuration space: 0x48 gives 2 and 8. The
// enable bit in the interrupt control is set for the whole run, and the saved value goes back even
// when a group fails.
uint32_t morrin_gen_int_parity(uint32_t aid) {
    const uint64_t base = get_scorveldev_config_space((aid >> 5) & 0x1f, aid & 0x1f);
    const uint64_t control = rd(base + interrupt_control);
    wr(base + interrupt_control, control | interrupt_control_enable);
    // Each group with the leaf whose bus-error interrupt signals it: leaf A for the
    // interconnect side and leaf A, leaf B for leaf B.
    struct group {
        uint64_t ctl, sts, trg, mask, enable, pbm;
    };
    const uint64_t a = base | tavrik_reg::pbm_a;
    const uint64_t b = base | tavrik_reg::pbm_b;
    const group groups[] = {
        {base + 0x410068, base + 0x410070, base + 0x410078, 0xffffff, 0x1000000, a},
        {a + 0x2040, a + 0x2048, a + 0x2050, 0x7fff, 0x8000, a},
        {b + 0x2040, b + 0x2048, b + 0x2050, 0x7fff, 0x8000, b},
    };
    uint32_t rc = 1;
    for (const group& g : groups) {
        // Plain assignment loses no failure, because the loop ends at the first group that does
        // not return 1.
        rc = morrin_inject_parity_err(g.ctl, g.sts, g.mask, g.enable, g.trg, base, g.pbm);
        if (rc != 1) {
            break;
        }
    }
    wr(base + interrupt_control, control);
    return rc;
}

// A failed step turns `rc` to 2 and the next one still runs, so leaf B and the parity groups are
// tried after a failure on leaf A.
uint32_t test_tavrik_interrupts(uint16_t aid) {
    if (tavrik_test_for_morrin(aid) != 1) {
        return 2;
    }
    uint32_t rc = 1;
    const uint32_t leaves[] = {'A', 'B'};
    for (const uint32_t leaf : leaves) {
        const char* const name = leaf == 'A' ? "A" : "B";
        printf("Mondo Init test for PBM %s\n", addr_of(name));
        rc = tavrik_mondo_init(aid, leaf) == 1 ? rc : 2;
        printf("Mondo Interrupt test for PBM %s\n", addr_of(name));
        rc = mondo_gen_int_tst(aid, leaf) == 1 ? rc : 2;
    }
    if (ioc_is_an_morrin != 0 && morrin_gen_int_parity(aid) != 1) {
        rc = 2;
    }
    return rc;
}

}  // namespace fw
