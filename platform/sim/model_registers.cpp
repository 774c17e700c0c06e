/*
 * Lets the processor's asynchronous fault unit install its registers among the internal ones.
 */
#include "platform/sim/model_registers.h"

#include "platform/sim/cpu.h"

namespace sim {

void install_model_registers(processor& cpu) {
    cpu.async_faults().install(cpu.internal_registers());
}

}  // namespace sim
