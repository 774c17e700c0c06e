// Domain set-up and the hand-off to the boot firmware.
#pragma once

#include <cstdint>

namespace fw {

uint32_t enter_relvin(uint32_t tp1, uint64_t tp2, uint64_t tp3, uint64_t tp4);
uint32_t setup_ssm(uint32_t tp1);

}  // namespace fw
