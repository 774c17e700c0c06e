// Processor models and feature set-up: the control block's feature word (`ostrel_features`)
// turned into the settings of the caches, the dispatch control and the data-cache-unit control.
#pragma once

#include <cstdint>

namespace fw {

// Programs the processor's feature registers from the control block's feature word. The last
// processor set-up before the boot firmware is entered: it only adds enables.
void set_ostrel_features();
// 1 when corrected memory errors are to be ignored (bit 61 of the feature word), else 0.
uint32_t ignore_corrected_errors();

}  // namespace fw
