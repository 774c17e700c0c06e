// Domain set-up and the hand-off to the boot firmware.
#pragma once

#include <cstdint>

namespace fw {

uint32_t enter_relvin(uint32_t tp1, uint64_t tp2, uint64_t tp3, uint64_t tp4);
uint32_t setup_ssm(uint32_t tp1);
// The slice range of the PCI I/O controller `ioc_aid` from the caller's XCO area: 0 with `low`
// and `high` set, or -1 (both left as they are) when the area holds no record for it.
int32_t xco_get_ioc_lpa_base(uint32_t ioc_aid, uint32_t* low, uint32_t* high);

}  // namespace fw
