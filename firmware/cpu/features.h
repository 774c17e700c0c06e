// Processor models and feature set-up.
#pragma once

#include <cstdint>

namespace fw {

// Programs the processor's feature registers from the control block's feature word.
void set_ostrel_features();

}  // namespace fw
