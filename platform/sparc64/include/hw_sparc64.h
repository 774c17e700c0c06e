// The target backend of the hardware access interface: every primitive is one instruction or a
// short fixed sequence of inline assembly, always inlined into its caller.
//
// Address spaces. An immediate ASI is encoded in the instruction itself (`ldxa [%o0] 0x15`), so a
// call whose address space is a compile-time constant becomes that single instruction. Only a
// caller that passes a run-time address space (peek and poke with an SC-chosen space) gets the
// longer form: save %asi, write the requested space into it, access through %asi, put the saved
// value back. The choice is made with __builtin_constant_p on the inlined argument, which the
// compiler folds at -O2; the firmware is only ever built optimised for the target.
//
// Registers. rdpr/wrpr and rd/wr of an ancillary register name the register in the instruction;
// the switches below fold to the one instruction for the constant register the caller names.
//
// Global registers. clear/read/write_last_trap switch pstate to the alternate globals to reach
// alternate %g3. While that set is selected every %g register names a different register, so
// those sequences carry their values in %o3..%o5 only and declare them clobbered.
#pragma once

#include <cstdint>

namespace fw {

// ---- Alternate-space loads and stores.
#define TORVEL_ASI_LOAD(name)                                                              \
    TORVEL_HW uint64_t name(uint64_t addr, uint32_t asi) {                                 \
        uint64_t v;                                                                        \
        if (__builtin_constant_p(asi)) {                                                   \
            asm volatile(#name " [%1] %2, %0" : "=r"(v) : "r"(addr), "n"(asi) : "memory"); \
        } else {                                                                           \
            uint64_t saved;                                                                \
            asm volatile(                                                                  \
                "rd %%asi, %1\n\t"                                                         \
                "wr %3, 0, %%asi\n\t" #name                                                \
                " [%2] %%asi, %0\n\t"                                                      \
                "wr %1, 0, %%asi"                                                          \
                : "=r"(v), "=&r"(saved)                                                    \
                : "r"(addr), "r"(asi)                                                      \
                : "memory");                                                               \
        }                                                                                  \
        return v;                                                                          \
    }                                                                                      \
    TORVEL_HW uint64_t name##_asi(uint64_t addr) {                                         \
        uint64_t v;                                                                        \
        asm volatile(#name " [%1] %%asi, %0" : "=r"(v) : "r"(addr) : "memory");            \
        return v;                                                                          \
    }

#define TORVEL_ASI_STORE(name)                                                                 \
    TORVEL_HW void name(uint64_t addr, uint32_t asi, uint64_t value) {                         \
        if (__builtin_constant_p(asi)) {                                                       \
            asm volatile(#name " %0, [%1] %2" : : "r"(value), "r"(addr), "n"(asi) : "memory"); \
        } else {                                                                               \
            uint64_t saved;                                                                    \
            asm volatile(                                                                      \
                "rd %%asi, %0\n\t"                                                             \
                "wr %3, 0, %%asi\n\t" #name                                                    \
                " %1, [%2] %%asi\n\t"                                                          \
                "wr %0, 0, %%asi"                                                              \
                : "=&r"(saved)                                                                 \
                : "r"(value), "r"(addr), "r"(asi)                                              \
                : "memory");                                                                   \
        }                                                                                      \
    }                                                                                          \
    TORVEL_HW void name##_asi(uint64_t addr, uint64_t value) {                                 \
        asm volatile(#name " %0, [%1] %%asi" : : "r"(value), "r"(addr) : "memory");            \
    }

TORVEL_ASI_LOAD(lduba)
TORVEL_ASI_LOAD(lduha)
TORVEL_ASI_LOAD(lduwa)
TORVEL_ASI_LOAD(ldxa)
TORVEL_ASI_STORE(stba)
TORVEL_ASI_STORE(stha)
TORVEL_ASI_STORE(stwa)
TORVEL_ASI_STORE(stxa)
#undef TORVEL_ASI_LOAD
#undef TORVEL_ASI_STORE

TORVEL_HW void set_asi(uint32_t asi) {
    asm volatile("wr %%g0, %0, %%asi" : : "rI"(asi) : "memory");
}

TORVEL_HW uint32_t get_asi() {
    uint64_t v;
    asm volatile("rd %%asi, %0" : "=r"(v));
    return static_cast<uint32_t>(v);
}

// ---- Ordinary loads and stores (primary address space).
#define TORVEL_LOAD(name)                                                 \
    TORVEL_HW uint64_t name(uint64_t addr) {                              \
        uint64_t v;                                                       \
        asm volatile(#name " [%1], %0" : "=r"(v) : "r"(addr) : "memory"); \
        return v;                                                         \
    }
#define TORVEL_STORE(name)                                                    \
    TORVEL_HW void name(uint64_t addr, uint64_t value) {                      \
        asm volatile(#name " %0, [%1]" : : "r"(value), "r"(addr) : "memory"); \
    }
TORVEL_LOAD(ldub)
TORVEL_LOAD(lduh)
TORVEL_LOAD(lduw)
TORVEL_LOAD(ldx)
TORVEL_STORE(stb)
TORVEL_STORE(sth)
TORVEL_STORE(stw)
TORVEL_STORE(stx)
#undef TORVEL_LOAD
#undef TORVEL_STORE

// ---- Barriers and the instruction stream.
TORVEL_HW void membar_sync() { asm volatile("membar #Sync" : : : "memory"); }

TORVEL_HW void flush(uint64_t addr) { asm volatile("flush %0" : : "r"(addr) : "memory"); }

TORVEL_HW void flushw() { asm volatile("flushw" : : : "memory"); }

// ---- Processor registers.
// Privileged registers that wrpr can write; ver is read only.
#define TORVEL_WRITABLE_PR(X)                                                                     \
    X(tpc)                                                                                        \
    X(tnpc)                                                                                       \
    X(tstate)                                                                                     \
    X(tt)                                                                                         \
    X(tick) X(tba) X(pstate) X(tl) X(pil) X(cwp) X(cansave) X(canrestore) X(cleanwin) X(otherwin) \
        X(wstate)

TORVEL_HW uint64_t rdpr(pr reg) {
    uint64_t v = 0;
    switch (reg) {
#define TORVEL_RDPR(r)                                            \
    case pr::r:                                                   \
        asm volatile("rdpr %%" #r ", %0" : "=r"(v) : : "memory"); \
        break;
        TORVEL_WRITABLE_PR(TORVEL_RDPR)
        TORVEL_RDPR(ver)
#undef TORVEL_RDPR
    }
    return v;
}

TORVEL_HW void wrpr(pr reg, uint64_t value) {
    switch (reg) {
#define TORVEL_WRPR(r)                                               \
    case pr::r:                                                      \
        asm volatile("wrpr %0, 0, %%" #r : : "r"(value) : "memory"); \
        break;
        TORVEL_WRITABLE_PR(TORVEL_WRPR)
#undef TORVEL_WRPR
        case pr::ver:
            break;
    }
}
#undef TORVEL_WRITABLE_PR

// Ancillary registers by number and assembler name. Set and clear soft interrupt (20, 21) are
// write only; tick and the program counter (4, 5) are read only here (tick is written with wrpr).
// The emulator flavour (TORVEL_EMULATED) leaves out the performance control and counter and
// the dispatch control (16 ... 18), which the emulated processor does not have: they read 0
// and take no writes, like any number without a register.
#ifdef TORVEL_EMULATED
#define TORVEL_ASR_CONTROL(X)
#else
#define TORVEL_ASR_CONTROL(X) X(16, asr16) X(17, asr17) X(18, asr18)
#endif
#define TORVEL_ASR_READ_WRITE(X) \
    X(0, y)                      \
    X(2, ccr)                    \
    X(3, asi)                    \
    X(6, fprs)                   \
    TORVEL_ASR_CONTROL(X) X(19, asr19) X(22, asr22) X(23, asr23) X(24, asr24) X(25, asr25)
#define TORVEL_ASR_READ_ONLY(X) X(4, tick) X(5, pc)
#define TORVEL_ASR_WRITE_ONLY(X) X(20, asr20) X(21, asr21)

TORVEL_HW uint64_t rd_asr(uint32_t n) {
    uint64_t v = 0;
    switch (n) {
#define TORVEL_RDASR(num, name)                                    \
    case num:                                                      \
        asm volatile("rd %%" #name ", %0" : "=r"(v) : : "memory"); \
        break;
        TORVEL_ASR_READ_WRITE(TORVEL_RDASR)
        TORVEL_ASR_READ_ONLY(TORVEL_RDASR)
#undef TORVEL_RDASR
        default:
            break;
    }
    return v;
}

TORVEL_HW void wr_asr(uint32_t n, uint64_t value) {
    switch (n) {
#define TORVEL_WRASR(num, name)                                       \
    case num:                                                         \
        asm volatile("wr %0, 0, %%" #name : : "r"(value) : "memory"); \
        break;
        TORVEL_ASR_READ_WRITE(TORVEL_WRASR)
        TORVEL_ASR_WRITE_ONLY(TORVEL_WRASR)
#undef TORVEL_WRASR
        default:
            break;
    }
}
#undef TORVEL_ASR_READ_WRITE
#undef TORVEL_ASR_READ_ONLY
#undef TORVEL_ASR_WRITE_ONLY
#undef TORVEL_ASR_CONTROL

// ---- Floating-point register transfers.
// One double: 8 bytes through address space 0x15. The load tells the compiler that the double
// (both of its single halves) now holds the firmware's value.
#define TORVEL_DEFINE_FP(n)                                                      \
    TORVEL_HW void lddfa_f##n(uint64_t addr) {                                   \
        asm volatile("ldda [%0] 0x15, %%f" #n : : "r"(addr) : "memory", "f" #n); \
    }                                                                            \
    TORVEL_HW void stdfa_f##n(uint64_t addr) {                                   \
        asm volatile("stda %%f" #n ", [%0] 0x15" : : "r"(addr) : "memory");      \
    }
TORVEL_FP_DOUBLES(TORVEL_DEFINE_FP)
#undef TORVEL_DEFINE_FP

// A bank of eight doubles through %asi. A block address space (0x70 for loads, 0xe0 for stores)
// makes the processor move all 64 bytes into or out of the bank; any other space moves the
// bank's first double alone. The same instruction serves both: the hardware decides by the ASI.
#define TORVEL_BANK_0 "f0", "f2", "f4", "f6", "f8", "f10", "f12", "f14"
#define TORVEL_BANK_16 "f16", "f18", "f20", "f22", "f24", "f26", "f28", "f30"
#define TORVEL_BANK_32 "f32", "f34", "f36", "f38", "f40", "f42", "f44", "f46"
#define TORVEL_BANK_48 "f48", "f50", "f52", "f54", "f56", "f58", "f60", "f62"
#define TORVEL_DEFINE_BANK(n)                                                              \
    TORVEL_HW void lddf##n##_asi(uint64_t addr) {                                          \
        asm volatile("ldda [%0] %%asi, %%f" #n : : "r"(addr) : "memory", TORVEL_BANK_##n); \
    }                                                                                      \
    TORVEL_HW void stdf##n##_asi(uint64_t addr) {                                          \
        asm volatile("stda %%f" #n ", [%0] %%asi" : : "r"(addr) : "memory");               \
    }
TORVEL_DEFINE_BANK(0)
TORVEL_DEFINE_BANK(16)
TORVEL_DEFINE_BANK(32)
TORVEL_DEFINE_BANK(48)
#undef TORVEL_DEFINE_BANK
#undef TORVEL_BANK_0
#undef TORVEL_BANK_32
#undef TORVEL_BANK_48

// f(16+i) := f(i) OP f(16+i) for the eight doubles of the low bank, between two barriers.
#define TORVEL_BANK_COMPARE(op)                                                                  \
    asm volatile("membar #Sync\n\t" op " %%f0, %%f16, %%f16\n\t" op " %%f2, %%f18, %%f18\n\t" op \
                 " %%f4, %%f20, %%f20\n\t" op " %%f6, %%f22, %%f22\n\t" op                       \
                 " %%f8, %%f24, %%f24\n\t" op " %%f10, %%f26, %%f26\n\t" op                      \
                 " %%f12, %%f28, %%f28\n\t" op                                                   \
                 " %%f14, %%f30, %%f30\n\t"                                                      \
                 "membar #Sync"                                                                  \
                 :                                                                               \
                 :                                                                               \
                 : "memory", TORVEL_BANK_16)
TORVEL_HW void xor_0_16() { TORVEL_BANK_COMPARE("fxor"); }
TORVEL_HW void xnor_0_16() { TORVEL_BANK_COMPARE("fxnor"); }
#undef TORVEL_BANK_COMPARE
#undef TORVEL_BANK_16

// ---- Interrupt enable and trap bookkeeping.
TORVEL_HW void enable_interrupts() { wrpr(pr::pstate, rdpr(pr::pstate) | pstate::ie); }

TORVEL_HW void disable_interrupts() { wrpr(pr::pstate, rdpr(pr::pstate) & ~pstate::ie); }

// Runs `body` with the alternate globals selected and the caller's pstate restored afterwards;
// %o4 holds the caller's pstate, %o3 the pstate with the alternate globals, %o5 carries the
// value in or out. The assembler wants every use of %g3 in 64-bit code declared; the alternate
// %g3 is none of the compiler's registers.
#define TORVEL_WITH_ALT_GLOBALS(body)                                            \
    ".register %%g3, #scratch\n\t"                                               \
    "rdpr %%pstate, %%o4\n\tor %%o4, 1, %%o3\n\twrpr %%o3, 0, %%pstate\n\t" body \
    "\n\twrpr %%o4, 0, %%pstate"

TORVEL_HW void clear_last_trap() {
    asm volatile(TORVEL_WITH_ALT_GLOBALS("clr %%g3") : : : "memory", "o3", "o4", "o5");
}

TORVEL_HW uint64_t read_last_trap() {
    uint64_t v;
    asm volatile(TORVEL_WITH_ALT_GLOBALS("mov %%g3, %%o5") "\n\tmov %%o5, %0"
                 : "=r"(v)
                 :
                 : "memory", "o3", "o4", "o5");
    return v;
}

TORVEL_HW void write_last_trap(uint64_t type) {
    asm volatile("mov %0, %%o5\n\t" TORVEL_WITH_ALT_GLOBALS("mov %%o5, %%g3")
                 :
                 : "r"(type)
                 : "memory", "o3", "o4", "o5");
}
#undef TORVEL_WITH_ALT_GLOBALS

}  // namespace fw
