// The reset path: the handlers behind the reset slots of the trap table, the common
// re-initialisation of the processor (por_common) and its continuation torvel_main.
#pragma once

#include <cstdint>

#include "images/image.h"

namespace fw {

// Reset kinds as the handlers hand them to torvel_main.
namespace reset {
inline constexpr uint64_t watchdog = 2;
inline constexpr uint64_t external = 3;
inline constexpr uint64_t software = 4;
inline constexpr uint64_t red_state = 5;
}  // namespace reset

// The continuation of the reset path, one per image.
using torvel_main_fn = void (*)(uint64_t reset_kind);

// torvel_main of the expander and PCI images: says that the reset path is not where these
// images are meant to run.
void torvel_main(uint64_t reset_kind);
namespace linkio {
// torvel_main of the link image: returns at once.
void torvel_main(uint64_t reset_kind);
}  // namespace linkio

// Set to 0xff on every reset path.
extern uint8_t sema_zarnet;

// The step of por_common that both backends run as compiled code: the floating-point,
// graphics-status, y, pil, ccr, asi and performance registers.
void init_fpu_reg();

// The handlers of the host, entered from the reset slots with alternate globals; each ends in
// por_common, which re-initialises the processor and continues in `main` at trap level 0. None
// returns: the processor halts when `main` returns. The target's handlers and por_common are
// assembly (platform/sparc64/reset.S) and continue in the torvel_main their image's link names.
[[noreturn]] void poweron_reset_handler(torvel_main_fn main);
[[noreturn]] void watchdog_reset_handler(torvel_main_fn main);
[[noreturn]] void external_reset_handler(torvel_main_fn main);
[[noreturn]] void software_reset_handler(torvel_main_fn main);
[[noreturn]] void red_state_trap_handler(torvel_main_fn main);
[[noreturn]] void por_common(uint64_t reset_kind, torvel_main_fn main);

// The reset slots of an image whose reset path continues in `Main`.
template <torvel_main_fn Main>
inline constexpr reset_entries reset_entries_of = {
    [] { poweron_reset_handler(Main); },  [] { watchdog_reset_handler(Main); },
    [] { external_reset_handler(Main); }, [] { software_reset_handler(Main); },
    [] { red_state_trap_handler(Main); },
};

}  // namespace fw
