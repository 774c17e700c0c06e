// The hand-off to the boot firmware: the identification check, the processor put into a known
// state, the firmware's fixed translations, the debugger hardware switched off, the console
// drained, the platform-information record that tells the boot processor where the domain's I/O
// SRAM is, and the call of the firmware's entry.
#include "board/mapping.h"
#include "board/memory.h"
#include "board/topology.h"
#include "cpu/features.h"
#include "cpu/model.h"
#include "dcb/dcb.h"
#include "errors/error_traps.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/console.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

uint64_t pif_info_p[2];

namespace {

constexpr uint64_t tag_access = 0x30;
constexpr uint64_t text_va = relvin_text_va;
constexpr uint64_t data_va = relvin_data_va;
// 512 KB, valid, locked, physically cacheable, privileged, read-only; and 4 MB writable.
constexpr uint64_t text_tte = 0xc000000000000064;
constexpr uint64_t data_tte = 0xe000000000000066;
constexpr uint64_t virtually_cacheable = 0x10;
// The page bits of each size: an address that is not on its page's boundary must not reach the
// attribute bits.
constexpr uint64_t page_512k = tte_pa_mask & ~uint64_t{0x7ffff};
constexpr uint64_t page_4m = tte_pa_mask & ~uint64_t{0x3fffff};
constexpr uint64_t watchpoint_enables = uint64_t{0xf} << 21;
constexpr uint64_t va_watchpoint = 0x38;
constexpr uint64_t pa_watchpoint = 0x40;
constexpr uint32_t first_io_board = 6;
constexpr uint32_t first_io_port = 0x18;
// The firmware's identification at text + 8: four zero bytes, then the image magic "VRDX".
constexpr uint64_t relvin_ident = 0x0000000056524458;
// Both MMUs on, both caches and every other enable off.
constexpr uint64_t handoff_dcu = 0xc;
// How long the console may take to drain before the jump, in flush units.
constexpr uint64_t flush_timeout = 30000;

}  // namespace

void setup_relvin_mapping(uint64_t text_pa, uint64_t data_pa, uint32_t cacheable) {
    const uint64_t cv = cacheable != 0 ? virtually_cacheable : 0;
    const uint64_t text = text_tte | (text_pa & page_512k) | cv;
    const uint64_t data = data_tte | (data_pa & page_4m) | cv;
    stxa(tag_access, asi::immu, text_va);
    stxa(8, asi::itlb_data_access, text);
    stxa(tag_access, asi::dmmu, data_va);
    stxa(0, asi::dtlb_data_access, data);
    stxa(tag_access, asi::dmmu, text_va);
    stxa(8, asi::dtlb_data_access, text);
}

void postdb_disable() {
    stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) & ~watchpoint_enables);
    membar_sync();
    stxa(va_watchpoint, asi::dmmu, 0);
    membar_sync();
    stxa(pa_watchpoint, asi::dmmu, 0);
    membar_sync();
    stxa(0, asi::inst_breakpoint, 0);
    membar_sync();
}

void setup_pif() {
    const uint32_t pid = get_pid();
    const uint32_t n = dcb_get_isrm_bd_num(pid);
    const uint32_t t = dcb_get_isrm_bd_type(pid);
    if (t != 1 && t != 2 && t != 3) {
        Error_func("iosram board type is not valid: %d\n", t);
        return;
    }
    if (t == 3) {
        Error_func("Can't use Nuvaro IO sram as global IO sram!\n");
        return;
    }
    const uint32_t node = get_nodeid();
    const uint32_t port = (first_io_port + 2 * (n - first_io_board)) & 0xff;
    pif_info_p[0] = t == 2 ? get_iosbus_sramadd(node, port, 1) : get_iopci_sramadd(node, port, 0);
    pif_info_p[1] = 0x10;
}

uint32_t enter_relvin(uint32_t boot_id, uint64_t arg, uint64_t text_pa, uint64_t data_pa) {
    const uint32_t pid = get_pid();
    // A second core takes the features of the first core of its own chip.
    const uint64_t features = dcb_get_ostrel_features(pid & 1);
    if (ldxa(text_pa + 8, asi::phys_cached) != relvin_ident) {
        printf("Relvin not found at PA=%L\n", text_pa);
        return 2;
    }
    reset_reset_reason();
    stxa(0, asi::dcu_control, handoff_dcu);
    membar_sync();
    enable_err_checking();
    membar_sync();
    tprintf("Estate = %L\n", ldxa(0, asi::error_enable));
    const uint32_t model = cpu_impl();
    if (model == impl::zelvan) {
        tprintf("L2CR: %L\n", ldxa(0, asi::l2_control));
        tprintf("L3CR: %L\n", ldxa(0, asi::ecache_control));
    } else {
        tprintf("Ecache control = %L\n", ldxa(0, asi::ecache_control));
    }
    set_ostrel_features();
    setup_relvin_mapping(text_pa, data_pa, static_cast<uint32_t>(features & 1));
    postdb_disable();
    const uint32_t my_id =
        model == impl::dravin || model == impl::zelvan ? get_iid() : get_aid() & 3;
    con_putchar_flush(flush_timeout);
    if (boot_id == my_id) {
        setup_pif();
        dcb_set_cpu_status(cpu_entering_relvin, pid);
        call_image(relvin_entry_va, text_pa, data_pa, arg, addr_of(pif_info_p), 0);
    } else {
        dcb_set_cpu_status(cpu_entering_relvin, pid);
        call_image(relvin_entry_va, 0, 0, 0, 0, 0);
    }
    return 2;
}

void reset_pif_info() {
    pif_info_p[0] = 0;
    pif_info_p[1] = 0;
}

}  // namespace fw
