#include "testfw/components.h"

namespace fw {

const char* const scomponents[] = {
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
    "Expander",
    "NUVARO",
    "Global Domain",
    "Ethernet0",
    "Ethernet1",
    "SCSI Contoller",
    "IDE Controller",
};

const char* component_name(uint32_t test_id) {
    const uint32_t index = test_id / 10;
    return index < scomponents_count ? scomponents[index] : "Unknown";
}

}  // namespace fw
