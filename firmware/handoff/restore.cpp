// The way back into the boot firmware's processor state after a reset saved it.
#include "dcb/pointers.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "images/image.h"
#include "start/identity.h"
#include "start/save_state.h"

namespace fw {

namespace {
constexpr uint64_t restore_pstate = pstate::priv | pstate::pef | pstate::ag;  // 0x15
constexpr uint64_t first_slot = saved::alt_globals + 3 * 8;  // alternate globals 3 ... 7
}  // namespace

void restore_relvin(uint64_t address) {
    wrpr(pr::pstate, restore_pstate);
    const uint64_t record = xir_p[get_pid()];
    load_state(record);
    // Continue at `address` in the restored state: one trap level above the restored one, whose
    // retry leaves exactly that state (trap level, pstate, default space, ccr, window) behind.
    const uint64_t tstate =
        rd_asr(asr::ccr) << 32 | uint64_t{get_asi()} << 24 | rdpr(pr::pstate) << 8 | rdpr(pr::cwp);
    wrpr(pr::tl, rdpr(pr::tl) + 1);
    wrpr(pr::tpc, address);
    wrpr(pr::tnpc, address + 4);
    wrpr(pr::tstate, tstate);
    jump_image_alt_globals(address, record + first_slot);
}

TORVEL_SC_ENTRY(restore_relvin)
uint64_t restore_relvin_call(uint64_t, uint64_t address, uint64_t, uint64_t, uint64_t) {
    restore_relvin(address);
}

}  // namespace fw
