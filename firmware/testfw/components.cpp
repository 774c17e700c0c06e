/*
 * Maps a test id to a component name through a table indexed by the id's decade.
 */
#include "testfw/components.h"

namespace fw {

const char* const scomponents[] = {
    // 0
    "CPU",
    "CPU",
    "E-Cache",
    "E-Cache",
    "CPU",
    "Memory Controller",
    "Memory",
    "CPU",
    "System",
    "Domain",
    // 10
    "Domain",
    "Domain",
    "Domain",
    "Domain",
    "TBD",
    "PCI IOC",
    "ZARNET",
    "NUVARO",
    "NUVARO",
    "KESWIN",
    // 20
    "Expander",
    "NUVARO",
    "Global Domain",
    "Ethernet0",
    "Ethernet1",
    "SCSI Contoller",
    "IDE Controller",
};

const char* component_name(uint32_t test_id) {
    // Id 57 gives 5, "Memory Controller"; 269 gives 26, the last entry; 270 gives 27 and so
    // "Unknown".
    const uint32_t index = test_id / 10;
    return index < scomponents_count ? scomponents[index] : "Unknown";
}

}  // namespace fw
