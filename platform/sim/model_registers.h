// Internal registers that only some processor models have, as the firmware's state dump and
// error paths read them: the asynchronous fault status and address registers.
#pragma once

namespace sim {

class processor;

// The primary fault status and address at 0 on every model; the secondary pair at 8 from
// implementation 0x15 on; Zelvan's (0x19) extended fault status at 0x10 and 0x18 (the
// processor's async_fault_unit, async_errors.h). An access to a register the model lacks is a
// data access exception.
void install_model_registers(processor& cpu);

}  // namespace sim
