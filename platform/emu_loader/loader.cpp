// The loader PROM of the emulated sun4u machine: what the board's own loader does before the
// image runs. It routes the emulator's PCI bridge and NVMe device so that the shared window
// appears at the boot-bus addresses, says on the UART and in the mailbox that it is ready,
// waits for the SC's go word, copies the staged image to physical 0 and gives it a stack in
// the processor's SRAM stack area. Runs from read-only PROM: no data, no bss, only constants.
#include <cstdint>

#include "emu_window.h"

namespace {

// Physical addresses on the emulated machine, which keeps 41 address bits.
constexpr uint64_t window_phys = 0x1fff0800000;
constexpr uint64_t pci_config = 0x1fe01000000;
constexpr uint64_t uart = 0x1fe020003f8;
constexpr uint64_t ram_image = 0;

// PCI: the bridge at 0:1.0 forwards bus 1 and the memory window 0xf0800000-0xf10fffff; the
// NVMe device at 1:2.0 gets its registers at 0xf1000000 and its persistent-memory region at
// 0xf0800000, which the host bridge shows at physical 0x1ff00000000 + PCI address.
constexpr uint64_t bridge = (0u << 16) | (1u << 11) | (0u << 8);
constexpr uint64_t nvme = (1u << 16) | (2u << 11) | (0u << 8);
constexpr uint32_t nvme_regs_pci = 0xf1000000;
constexpr uint32_t pmr_pci = 0xf0800000;
constexpr uint64_t pci_memory_phys = 0x1ff00000000;
constexpr uint64_t nvme_pmrctl = 0xe04;

constexpr uint32_t asi_phys = 0x15;      // physical, non-cacheable, big-endian
constexpr uint32_t asi_phys_mem = 0x14;  // physical, cacheable
constexpr uint32_t asi_phys_le = 0x1d;   // physical, non-cacheable, little-endian

// Stack for the image when the SRAM directory names no stack area, and the bias and minimum
// frame below a stack top.
constexpr uint64_t sram_firmware = emu_window::firmware_base + emu_window::sram_offset;
constexpr uint64_t default_stack_top = sram_firmware + 0x1f000;
constexpr uint64_t bias_and_frame = 0x8af;

inline uint64_t ld64(uint64_t a) {
    uint64_t v;
    asm volatile("ldxa [%1] 0x15, %0" : "=r"(v) : "r"(a) : "memory");
    return v;
}
inline void st64(uint64_t a, uint64_t v) {
    asm volatile("stxa %0, [%1] 0x15" : : "r"(v), "r"(a) : "memory");
}
inline void st64_mem(uint64_t a, uint64_t v) {
    asm volatile("stxa %0, [%1] 0x14" : : "r"(v), "r"(a) : "memory");
}
inline uint32_t ld32(uint64_t a) {
    uint32_t v;
    asm volatile("lduwa [%1] 0x15, %0" : "=r"(v) : "r"(a) : "memory");
    return v;
}
inline uint32_t ld8(uint64_t a) {
    uint32_t v;
    asm volatile("lduba [%1] 0x15, %0" : "=r"(v) : "r"(a) : "memory");
    return v;
}
inline void st8(uint64_t a, uint32_t v) {
    asm volatile("stba %0, [%1] 0x15" : : "r"(v), "r"(a) : "memory");
}
inline void st32_le(uint64_t a, uint32_t v) {
    asm volatile("stwa %0, [%1] 0x1d; membar #Sync" : : "r"(v), "r"(a) : "memory");
}
inline void st16_le(uint64_t a, uint32_t v) {
    asm volatile("stha %0, [%1] 0x1d; membar #Sync" : : "r"(v), "r"(a) : "memory");
}

static_assert(asi_phys == 0x15 && asi_phys_mem == 0x14 && asi_phys_le == 0x1d);

uint64_t mailbox(uint64_t offset) { return window_phys + offset; }

void put_char(char c) {
    // Transmitter holding register empty (line status bit 5); bounded, the UART never refuses
    // for long.
    for (unsigned i = 0; i < 100000 && (ld8(uart + 5) & 0x20) == 0; ++i) {
    }
    st8(uart, static_cast<uint8_t>(c));
}

void put_text(const char* s) {
    for (; *s != 0; ++s) {
        if (*s == '\n') {
            put_char('\r');
        }
        put_char(*s);
    }
}

void put_hex(uint64_t v) {
    put_text("0x");
    bool started = false;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const unsigned d = (v >> shift) & 0xf;
        started = started || d != 0 || shift == 0;
        if (started) {
            put_char(static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        }
    }
}

void config_write32(uint64_t dev, uint64_t reg, uint32_t v) { st32_le(pci_config + dev + reg, v); }
void config_write16(uint64_t dev, uint64_t reg, uint32_t v) { st16_le(pci_config + dev + reg, v); }

void set_up_pci() {
    // Bridge: primary bus 0, secondary and subordinate 1; memory window; no prefetchable
    // window (base above limit); memory decoding and bus mastering on.
    config_write32(bridge, 0x18, 0x00010100);
    config_write32(bridge, 0x20, ((nvme_regs_pci + 0x100000 - 1) & 0xfff00000) | (pmr_pci >> 16));
    config_write32(bridge, 0x24, 0x0000fff0);
    config_write32(bridge, 0x28, 0);
    config_write32(bridge, 0x2c, 0);
    config_write16(bridge, 0x04, 0x6);
    // NVMe: 64-bit BAR0 (registers) and BAR4 (persistent-memory region), memory decoding on.
    config_write32(nvme, 0x10, nvme_regs_pci);
    config_write32(nvme, 0x14, 0);
    config_write32(nvme, 0x20, pmr_pci);
    config_write32(nvme, 0x24, 0);
    config_write16(nvme, 0x04, 0x6);
    // The persistent-memory region answers once its control register enables it.
    st32_le(pci_memory_phys + nvme_regs_pci + nvme_pmrctl, 1);
}

bool key_is(uint64_t entry, const char* key) {
    for (unsigned i = 0; i < 8; ++i) {
        const uint32_t c = ld8(entry + i);
        if (c != static_cast<uint8_t>(key[i])) {
            return false;
        }
        if (c == 0) {
            return true;
        }
    }
    return true;
}

// The top of processor 0's stack area from the SRAM tag directory, as the firmware's own
// lookup finds it; the firmware's default when the directory has none.
uint64_t stack_top() {
    const uint64_t dir = window_phys + emu_window::sram_offset;
    uint32_t last = ld32(dir + 0x0c);
    const uint32_t room = (emu_window::sram_size - 0x10) / 16;
    if (last >= room) {
        last = room - 1;
    }
    for (uint32_t i = 0; i <= last; ++i) {
        const uint64_t e = dir + 0x10 + 16 * i;
        if (key_is(e, "CPU0STK")) {
            const uint32_t size = ld32(e + 0x08);
            const uint32_t offset = ld32(e + 0x0c);
            if (offset < emu_window::sram_size && size <= emu_window::sram_size - offset) {
                return sram_firmware + offset + size;
            }
        }
    }
    return default_stack_top;
}

}  // namespace

// Brings the window up, waits for the SC and copies the image (unless the SC asks memory to
// be kept, for a reset). Returns the offset to enter the image at (0x20 or a reset slot);
// loader_stack() gives the stack.
extern "C" uint64_t loader_main() {
    set_up_pci();
    st64(mailbox(emu_window::mb_go), 0);
    st64(mailbox(emu_window::mb_state), emu_window::state_ready);
    put_text("loader: ready\n");
    uint64_t go = 0;
    while (((go = ld64(mailbox(emu_window::mb_go))) & emu_window::go_flag) == 0) {
    }
    uint64_t size = ld64(mailbox(emu_window::mb_image_size));
    if (size > emu_window::image_room) {
        size = emu_window::image_room;
    }
    if ((go & emu_window::keep_memory) == 0) {
        const uint64_t src = window_phys + emu_window::image_offset;
        for (uint64_t i = 0; i < size; i += 8) {
            st64_mem(ram_image + i, ld64(src + i));
        }
        asm volatile("membar #Sync" ::: "memory");
    }
    const uint64_t entry = go & ~(emu_window::go_flag | emu_window::keep_memory);
    put_text("loader: entering the image at ");
    put_hex(entry);
    put_text("\n");
    st64(mailbox(emu_window::mb_state), emu_window::state_entered);
    return ram_image + entry;
}

extern "C" uint64_t loader_stack() {
    const uint64_t sp = (stack_top() & ~uint64_t{15}) - bias_and_frame;
    st64(mailbox(emu_window::mb_stack), sp);
    return sp;
}

// A trap reached the loader's table: into the mailbox and onto the UART, then the caller parks.
extern "C" void loader_trap_report(uint64_t tt, uint64_t tl, uint64_t tpc, uint64_t tnpc,
                                   uint64_t tstate) {
    st64(mailbox(emu_window::mb_trap_tt), tt);
    st64(mailbox(emu_window::mb_trap_tl), tl);
    st64(mailbox(emu_window::mb_trap_tpc), tpc);
    st64(mailbox(emu_window::mb_trap_tnpc), tnpc);
    st64(mailbox(emu_window::mb_trap_tstate), tstate);
    st64(mailbox(emu_window::mb_state), emu_window::state_trapped);
    put_text("loader: trap tt=");
    put_hex(tt);
    put_text(" tl=");
    put_hex(tl);
    put_text(" tpc=");
    put_hex(tpc);
    put_text(" tnpc=");
    put_hex(tnpc);
    put_text(" tstate=");
    put_hex(tstate);
    put_text("\n");
}
