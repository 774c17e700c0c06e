// Processor models and feature set-up.
#pragma once

#include <cstdint>

namespace fw {

// Programs the processor's feature registers from the control block's feature word.
void set_ostrel_features();
// 1 when corrected memory errors are to be ignored (a bit of the feature word), else 0.
uint32_t ignore_corrected_errors();

}  // namespace fw
