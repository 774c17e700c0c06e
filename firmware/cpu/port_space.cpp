/*
 * Computes the base address of a port's register space from its agent id.
 */
#include "cpu/port_space.h"

#include "dcb/dcb.h"
#include "start/identity.h"

namespace fw {

namespace {
constexpr uint64_t port_space_base = 0x40000000000;
constexpr uint32_t port_space_shift = 23;
constexpr uint32_t aid_mask = 0x3ff;
}  // namespace

uint64_t get_scorvel_port_addr(uint32_t port) {
    // Widened before the shift: port 0x200 already gives 0x100000000, beyond 32 bits.
    return port_space_base | (uint64_t{port} << port_space_shift);
}

uint64_t get_scorvel_addr() { return get_scorvel_port_addr(dcb_get_aid(get_pid()) & aid_mask); }

}  // namespace fw
