// Agent-id arithmetic of the platforms: node, slot and board numbers, cores per board and the
// first core of an interrupt id.
//
// An agent id carries the node (expander or slot) in bits 9:5 and the port in bits 4:0. On the
// tandrel platform bit 2 of the port marks a second core and bit 3 a slot-1 board; on the other
// platforms a second core's id is its first core's plus 0x200.
#include "board/topology.h"

#include "dcb/dcb.h"
#include "start/identity.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint32_t node_of(uint32_t aid) { return (aid >> 5) & 0x1f; }

constexpr uint32_t tandrel_second_core = 0x4;
constexpr uint32_t tandrel_slot1_board = 0x8;
constexpr uint32_t ostavo_second_core = 0x200;

}  // namespace

uint32_t get_nodeid() { return node_of(get_aid()); }

uint32_t get_slotnum() {
    const uint32_t platform = dcb_get_platform();
    switch (platform) {
        case 1:
            return (get_aid() >> 2) & 0x7;
        case 2:
        case platform_halvex:
            return node_of(get_aid());
        default:
            tprintf("dcb platform %d is not valid!\n", platform);
            return no_id;
    }
}

uint32_t get_system_board_number(uint32_t aid) {
    return dcb_get_platform() == platform_halvex ? node_of(aid) : aid >> 2;
}

uint32_t cpus_on_board(uint32_t aid) {
    return dcb_get_platform() == platform_halvex && (aid & tandrel_slot1_board) != 0 ? 2 : 4;
}

uint32_t iid2aid(uint32_t iid) {
    if (dcb_get_platform() == platform_halvex) {
        return (iid & tandrel_second_core) != 0 ? iid - tandrel_second_core : iid;
    }
    return iid >= ostavo_second_core ? iid - ostavo_second_core : iid;
}

}  // namespace fw
