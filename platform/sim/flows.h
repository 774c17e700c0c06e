// How the sim leaves a processor's current flow of control: host exceptions thrown by the sim
// and caught by the sim only. None derives from std::exception, so nothing in the firmware or
// the host libraries mistakes them for errors.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// A trap entry answered "unwind": the innermost recovery point returns 2.
struct unwind_flow {};
// jump_image: the processor continues at the start point at `addr`.
struct jump_flow {
    uint64_t addr;
};
// A reset was asserted: the processor enters the reset slot of its trap table.
struct reset_flow {
    unsigned kind;
};
// The processor stops for good, with a one-line reason.
struct halt_flow {
    std::string reason;
};
// The board shuts down.
struct stop_flow {};

}  // namespace sim
