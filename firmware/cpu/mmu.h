// The instruction and data MMUs: clearing every TLB entry and switching the MMUs on.
#pragma once

#include <cstdint>

namespace fw {

// Clear the tag access register and every instruction-TLB entry; 1.
uint32_t immu_init();
// Clear the tag access register and every data-TLB entry; 1.
uint32_t dmmu_init();
// Set the MMU's enable bit in the data-cache-unit control register and read it back; 1, or 2
// (reported) when the bit does not stick.
uint32_t immu_enable();
uint32_t dmmu_enable();

}  // namespace fw
