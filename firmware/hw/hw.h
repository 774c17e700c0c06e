// Hardware access interface: every contact of the firmware with the processor, its on-chip
// memories and MMUs, the board chips and the boot-bus SRAM goes through these primitives.
//
// Two backends implement it: platform/sim (host, the simulated board) and platform/sparc64
// (single instructions in inline asm). On the target the primitives are always-inline so that
// constant address-space numbers become immediate ASIs; on the host they are calls into the
// simulated processor that runs the calling code, except that the loads and stores take their
// common case inline (hw_host.h: plain memory within the processor's turn).
#pragma once

#include <cstdint>

#if defined(TORVEL_SPARC64)
#define TORVEL_HW inline __attribute__((always_inline))
#else
#define TORVEL_HW
#endif

namespace fw {

// Address-space identifiers used by the firmware.
namespace asi {
inline constexpr uint32_t phys_cached = 0x14;  // physical memory, cacheable
inline constexpr uint32_t phys_io = 0x15;      // physical, non-cacheable, side effects
inline constexpr uint32_t phys_io_le = 0x1d;   // as 0x15, little-endian
inline constexpr uint32_t wcache_valid = 0x38;
inline constexpr uint32_t wcache_data = 0x39;
inline constexpr uint32_t wcache_tag = 0x3a;
inline constexpr uint32_t wcache_snoop = 0x3b;
inline constexpr uint32_t sram_init_shared = 0x3f;
inline constexpr uint32_t sram_init = 0x40;
inline constexpr uint32_t core_control = 0x41;
inline constexpr uint32_t error_write = 0x42;
inline constexpr uint32_t dcache_utag = 0x43;
inline constexpr uint32_t dcache_snoop_tag = 0x44;
inline constexpr uint32_t dcu_control = 0x45;
inline constexpr uint32_t dcache_data = 0x46;
inline constexpr uint32_t dcache_tag = 0x47;
inline constexpr uint32_t intr_dispatch_status = 0x48;
inline constexpr uint32_t intr_receive_status = 0x49;
inline constexpr uint32_t sysbus_config = 0x4a;
inline constexpr uint32_t error_enable = 0x4b;
inline constexpr uint32_t async_fault_status = 0x4c;
inline constexpr uint32_t async_fault_addr = 0x4d;
inline constexpr uint32_t ecache_tag = 0x4e;
inline constexpr uint32_t immu = 0x50;
inline constexpr uint32_t sysbus_config_aux = 0x53;
inline constexpr uint32_t itlb_data_in = 0x54;
inline constexpr uint32_t itlb_data_access = 0x55;
inline constexpr uint32_t itlb_tag_read = 0x56;
inline constexpr uint32_t itlb_demap = 0x57;
inline constexpr uint32_t dmmu = 0x58;
inline constexpr uint32_t dtlb_data_in = 0x5c;
inline constexpr uint32_t dtlb_data_access = 0x5d;
inline constexpr uint32_t dtlb_tag_read = 0x5e;
inline constexpr uint32_t dtlb_demap = 0x5f;
inline constexpr uint32_t inst_breakpoint = 0x60;
inline constexpr uint32_t core_regs = 0x63;
inline constexpr uint32_t l2_data = 0x6b;
inline constexpr uint32_t l2_tag = 0x6c;
inline constexpr uint32_t l2_control = 0x6d;
inline constexpr uint32_t block = 0x70;
inline constexpr uint32_t mem_controller = 0x72;
inline constexpr uint32_t ecache_aux = 0x73;
inline constexpr uint32_t l3_data = 0x74;
inline constexpr uint32_t ecache_control = 0x75;
inline constexpr uint32_t ecache_staging = 0x76;
inline constexpr uint32_t intr_dispatch = 0x77;
inline constexpr uint32_t ecache_diag = 0x7e;
inline constexpr uint32_t intr_receive = 0x7f;
inline constexpr uint32_t primary = 0x80;
inline constexpr uint32_t block_commit = 0xe0;
inline constexpr uint32_t block_primary = 0xf0;
}  // namespace asi

// Privileged registers, numbered as the rdpr/wrpr instructions number them.
enum class pr : uint32_t {
    tpc = 0,
    tnpc = 1,
    tstate = 2,
    tt = 3,
    tick = 4,
    tba = 5,
    pstate = 6,
    tl = 7,
    pil = 8,
    cwp = 9,
    cansave = 10,
    canrestore = 11,
    cleanwin = 12,
    otherwin = 13,
    wstate = 14,
    ver = 31,
};

// Ancillary state registers used by the firmware.
namespace asr {
inline constexpr uint32_t y = 0;
inline constexpr uint32_t ccr = 2;
inline constexpr uint32_t asi_reg = 3;
inline constexpr uint32_t tick = 4;
inline constexpr uint32_t pc = 5;
inline constexpr uint32_t fprs = 6;
inline constexpr uint32_t perf_control = 16;
inline constexpr uint32_t perf_counters = 17;
inline constexpr uint32_t dispatch_control = 18;
inline constexpr uint32_t graphics_status = 19;
inline constexpr uint32_t set_softint = 20;
inline constexpr uint32_t clear_softint = 21;
inline constexpr uint32_t softint = 22;
inline constexpr uint32_t tick_compare = 23;
inline constexpr uint32_t stick = 24;
inline constexpr uint32_t stick_compare = 25;
}  // namespace asr

// pstate bits.
namespace pstate {
inline constexpr uint64_t ag = 0x001;    // alternate globals
inline constexpr uint64_t ie = 0x002;    // interrupt enable
inline constexpr uint64_t priv = 0x004;  // privileged
inline constexpr uint64_t pef = 0x010;   // floating point enable
inline constexpr uint64_t red = 0x020;   // RED state
inline constexpr uint64_t mg = 0x400;    // MMU globals
inline constexpr uint64_t ig = 0x800;    // interrupt globals
}  // namespace pstate

// Trap types the interface itself raises.
namespace tt {
inline constexpr uint32_t inst_access_exception = 0x08;
inline constexpr uint32_t illegal_instruction = 0x10;
inline constexpr uint32_t fp_disabled = 0x20;
inline constexpr uint32_t data_access_exception = 0x30;
inline constexpr uint32_t data_access_error = 0x32;
inline constexpr uint32_t mem_address_not_aligned = 0x34;
inline constexpr uint32_t interrupt_vector = 0x60;
}  // namespace tt

// ---- Alternate-space loads and stores (single accesses of the stated width; loads zero-extend).
TORVEL_HW uint64_t lduba(uint64_t addr, uint32_t asi);
TORVEL_HW uint64_t lduha(uint64_t addr, uint32_t asi);
TORVEL_HW uint64_t lduwa(uint64_t addr, uint32_t asi);
TORVEL_HW uint64_t ldxa(uint64_t addr, uint32_t asi);
TORVEL_HW void stba(uint64_t addr, uint32_t asi, uint64_t value);
TORVEL_HW void stha(uint64_t addr, uint32_t asi, uint64_t value);
TORVEL_HW void stwa(uint64_t addr, uint32_t asi, uint64_t value);
TORVEL_HW void stxa(uint64_t addr, uint32_t asi, uint64_t value);

// ---- The same through the default address space (processor register asi).
TORVEL_HW uint64_t lduba_asi(uint64_t addr);
TORVEL_HW uint64_t lduha_asi(uint64_t addr);
TORVEL_HW uint64_t lduwa_asi(uint64_t addr);
TORVEL_HW uint64_t ldxa_asi(uint64_t addr);
TORVEL_HW void stba_asi(uint64_t addr, uint64_t value);
TORVEL_HW void stha_asi(uint64_t addr, uint64_t value);
TORVEL_HW void stwa_asi(uint64_t addr, uint64_t value);
TORVEL_HW void stxa_asi(uint64_t addr, uint64_t value);
TORVEL_HW void set_asi(uint32_t asi);
TORVEL_HW uint32_t get_asi();

// ---- Ordinary (primary address space) loads and stores: the image's own records and any
// virtual address the MMU maps. On the host the firmware's own constants, data and stack are
// host objects: these plain accesses (and only these, never an explicit address space) reach
// them, where the simulated processor has no memory of its own at the address.
TORVEL_HW uint64_t ldub(uint64_t addr);
TORVEL_HW uint64_t lduh(uint64_t addr);
TORVEL_HW uint64_t lduw(uint64_t addr);
TORVEL_HW uint64_t ldx(uint64_t addr);
TORVEL_HW void stb(uint64_t addr, uint64_t value);
TORVEL_HW void sth(uint64_t addr, uint64_t value);
TORVEL_HW void stw(uint64_t addr, uint64_t value);
TORVEL_HW void stx(uint64_t addr, uint64_t value);

// ---- Barriers and the instruction stream.
TORVEL_HW void membar_sync();
TORVEL_HW void flush(uint64_t addr);
TORVEL_HW void flushw();

// ---- Processor registers.
TORVEL_HW uint64_t rdpr(pr reg);
TORVEL_HW void wrpr(pr reg, uint64_t value);
TORVEL_HW uint64_t rd_asr(uint32_t n);
TORVEL_HW void wr_asr(uint32_t n, uint64_t value);

// ---- Floating-point register transfers.
// lddfa_fN / stdfa_fN: 8 bytes between a physical address (space 0x15) and double register fN.
// lddfN_asi / stdfN_asi: the bank starting at fN through the default address space: 64 bytes
// when the default space is a block space (0x70, 0xe0), else 8 bytes into/from fN alone.
#define TORVEL_FP_DOUBLES(X)                                                                      \
    X(0)                                                                                          \
    X(2)                                                                                          \
    X(4)                                                                                          \
    X(6) X(8) X(10) X(12) X(14) X(16) X(18) X(20) X(22) X(24) X(26) X(28) X(30) X(32) X(34) X(36) \
        X(38) X(40) X(42) X(44) X(46) X(48) X(50) X(52) X(54) X(56) X(58) X(60) X(62)
#define TORVEL_DECLARE_FP(n)                  \
    TORVEL_HW void lddfa_f##n(uint64_t addr); \
    TORVEL_HW void stdfa_f##n(uint64_t addr);
TORVEL_FP_DOUBLES(TORVEL_DECLARE_FP)
#undef TORVEL_DECLARE_FP
TORVEL_HW void lddf0_asi(uint64_t addr);
TORVEL_HW void lddf16_asi(uint64_t addr);
TORVEL_HW void lddf32_asi(uint64_t addr);
TORVEL_HW void lddf48_asi(uint64_t addr);
TORVEL_HW void stdf0_asi(uint64_t addr);
TORVEL_HW void stdf16_asi(uint64_t addr);
TORVEL_HW void stdf32_asi(uint64_t addr);
TORVEL_HW void stdf48_asi(uint64_t addr);
// membar_sync; f(16+i) := f(i) XOR (XNOR) f(16+i) for i = 0, 2, ..., 14; membar_sync.
TORVEL_HW void xor_0_16();
TORVEL_HW void xnor_0_16();

// ---- Interrupt enable and trap bookkeeping.
TORVEL_HW void enable_interrupts();
TORVEL_HW void disable_interrupts();
// Clears the last-trap register (alternate global 3).
TORVEL_HW void clear_last_trap();
// Reads the last-trap register (alternate global 3).
TORVEL_HW uint64_t read_last_trap();
// Writes the last-trap register; the general trap entry records the type there.
TORVEL_HW void write_last_trap(uint64_t type);

// ---- Control transfers that are not loads or stores.
// How a trap entry wants the trapping instruction finished.
enum class trap_return : uint32_t {
    done = 0,    // continue after the trapping instruction
    retry = 1,   // execute the trapping instruction again
    unwind = 2,  // resume the innermost recovery point with result 2
};
// A subtest-style function reached through a recovery point.
using recovery_fn = uint64_t (*)(uint64_t arg);
// Calls fn(arg) as a recovery point: an unexpected trap anywhere below unwinds to here and the
// call returns 2, with interrupts enabled.
uint64_t recovery_call(recovery_fn fn, uint64_t arg);
// Calls the code at an image address with five arguments and returns its result. An address that
// holds no code raises the instruction access exception.
uint64_t call_image(uint64_t addr, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
// call_image(addr, arg, 0, 0, 0, 0) as a recovery point.
uint64_t recovery_call_image(uint64_t addr, uint64_t arg);
// Leaves the current flow for good and continues at an image address with the processor state
// the registers now hold (tl, tstate, tpc/tnpc set by the caller): the retry of jump_2_mem.
[[noreturn]] void jump_image(uint64_t addr);
// As jump_image, after loading alternate globals 3 ... 7 from the five doublewords at physical
// `slots` (space 0x15) and clearing alternate globals 1 and 2. The set is loaded last, right
// before the jump, because compiled code may use the alternate globals as scratch registers
// while pstate selects them.
[[noreturn]] void jump_image_alt_globals(uint64_t addr, uint64_t slots);
// A firmware object's address as a 64-bit value, the form in which addresses travel through
// printf arguments and registers.
inline uint64_t addr_of(const void* object) { return reinterpret_cast<uintptr_t>(object); }
// The image address of one of the image's own records, strings or functions. On the target this
// is the pointer itself (the image runs at its link address); on the host the image builder gave
// every such object an address in the image, and this returns it (0 for an object the image does
// not hold).
uint64_t image_addr(const void* object);
// One past the last byte of the running image: record addresses the SC hands over must lie below.
uint64_t image_limit();
// The two illegal instruction words of the debugger: the debugger entry and the step marker.
inline constexpr uint32_t debugger_entry_word = 0xfff;
inline constexpr uint32_t debugger_marker_word = 0xffe;
// Executes the debugger-entry instruction: an illegal instruction with the value 0xfff, which
// traps into the debugger; execution continues after it when the debugger returns.
void debugger_entry();
// The debugger's context switch: continues the other of the processor's two contexts (the
// stopped program and the monitor) as a return from its own call of switch_context, which
// returns in turn when something switches back. The first call after the processor started
// begins `monitor` in a context of its own; the register windows are flushed first (flushw).
void switch_context(uint64_t area, void (*monitor)());
// Whether the code that runs is the monitor's (a stop is in progress on this processor).
bool in_monitor_context();
// Whether this backend provides the monitor context (switch_context) at all.
bool monitor_context_available();
// Window-trap mode of the debugger around a trap. True when the backend's trap path sets the
// mode on the way out of the trap, entered (`on`) or not, and the caller must leave the window
// registers alone: the target's trap entry leaves the mode before it opens its register window
// (a `save` in that mode would trap again) and enters it after closing that window. False when
// the caller writes the window registers itself (the host).
bool window_mode_at_trap_exit(bool on);
// The normal global registers 1 ... 7 to and from seven doublewords at physical `at` (space
// 0x15), called while the alternate globals are selected: the debugger's monitor runs on the
// normal globals, so a stop keeps the stopped program's there. The host does not model the
// global sets and leaves the doublewords alone.
void store_normal_globals(uint64_t at);
void load_normal_globals(uint64_t at);
// The image address of the debugger's step marker (the illegal instruction 0xffe): the step
// over an instruction executes it once and then traps on the marker.
uint64_t step_marker();
// Stops this processor for good (an unrecoverable condition: a trap outside every recovery
// point, the end of the reset path).
[[noreturn]] void halt();

#if !defined(TORVEL_SPARC64)
// Host only: registers a function that clears firmware globals. Every simulated board calls the
// registered functions when it is built, so one process can boot boards one after another.
void on_board_boot(void (*reset)());
#endif

}  // namespace fw

#if defined(TORVEL_SPARC64)
#include "hw_sparc64.h"
#else
#include "hw_host.h"
#endif
