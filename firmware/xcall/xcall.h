// Cross-calls: the slave side of the master/slave protocol.
#pragma once

#include <cstdint>

namespace fw {

// Serves the cross-call the poll loop's interrupt window received.
void slave_service_xcall();
// Serves an immediate cross-call inside the interrupt entry.
void slave_service_imm_xcall();

}  // namespace fw
