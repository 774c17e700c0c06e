// The register space of a system-bus port: 8 MB per agent id from 0x40000000000. Memory
// controllers and chips of other agents are addressed through it (space 0x15).
#pragma once

#include <cstdint>

namespace fw {

// 0x40000000000 OR (port << 23).
uint64_t get_scorvel_port_addr(uint32_t port);
// The space of the caller's own port: the low 10 bits of its control block's agent id.
uint64_t get_scorvel_addr();

}  // namespace fw
