// The core-control registers of the two-core models (0x18, 0x19): the chip-wide registers of
// address space 0x41, which both cores of a chip (processors i and i + 2) see alike, and the
// per-core CESR id at 0x40 of address space 0x63. The single-core models have none of them: an
// access there is a data access exception.
#pragma once

namespace sim {

class board;
class processor;

void install_core_control(processor& cpu, board& b);

}  // namespace sim
