// The internal registers a processor model answers through address spaces 0x3f ... 0x7f.
#pragma once

namespace sim {

class board;
class processor;

void install_internal_registers(processor& cpu, board& b);

}  // namespace sim
