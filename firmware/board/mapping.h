// The processor's own translations: boot-bus space, SRAM and the download window.
#pragma once

#include <cstdint>

namespace fw {

// Maps the boot-bus space and the board-local SRAM, turns both MMUs on, sets `mapped`; 1.
uint32_t map_torvel();
// Maps a 4 MB window of the board's memory at virtual address 0; 1, or 2 without memory.
uint32_t map_iopost();

}  // namespace fw
