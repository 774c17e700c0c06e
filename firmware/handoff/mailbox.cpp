// The link-controller and global-domain mailboxes, through which link-test and memory-clear
// results reach the SC, and the walk over the domain's SSM nodes.
#include "board/topology.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "handoff/handoff.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

// The link-controller message ("NVRINFO").
constexpr uint64_t link_reports = 0x00;  // u8 per link
constexpr uint64_t dest_nodes = 0x04;    // u32 per entry
constexpr uint64_t link_mode = 0x10;
constexpr uint32_t links = 3;
// The global-domain message ("SSMINFO"): the failure count, then a state byte per node.
constexpr uint64_t failed_count = 0x00;
constexpr uint64_t node_states = 0x01;
constexpr uint8_t ptype_link_controller = 0x0a;
static_assert(link_mode + 1 <= nuvaro_msg_bytes && dest_nodes + 4 * links <= nuvaro_msg_bytes);
static_assert(node_states + max_sys_slots <= gdomain_msg_bytes);

// The caller's message, or 0 after the version-mismatch line: on the tandrel platform, or when
// the SC gave no such message, nothing is read or written.
uint64_t message(const uint64_t* pointers) {
    if (dcb_get_platform() == platform_halvex) {
        return 0;
    }
    const uint32_t pid = get_pid();
    const uint64_t msg = pid < max_cpus ? pointers[pid] : 0;
    if (msg == 0) {
        vprintf(version_mismatch_txt[0]);
    }
    return msg;
}

}  // namespace

void update_link_mbx(uint32_t value, uint32_t link) {
    const uint64_t msg = message(nuvaro_msg_p);
    // Three links have a report byte; any other number would write past them.
    if (msg != 0 && link < links) {
        stba(msg + link_reports + link, asi::phys_io, value);
    }
}

uint32_t get_dest_nodeid(uint32_t i) {
    const uint64_t msg = message(nuvaro_msg_p);
    if (msg == 0 || i >= links) {
        return 0xffffffff;
    }
    return static_cast<uint32_t>(lduwa(msg + dest_nodes + 4 * i, asi::phys_io));
}

uint32_t get_nuvaro_mode() {
    const uint64_t msg = message(nuvaro_msg_p);
    return msg == 0 ? 0xff : static_cast<uint32_t>(lduba(msg + link_mode, asi::phys_io));
}

void update_global_domain_mbx(uint32_t node, uint32_t state) {
    const uint64_t msg = message(gdomain_msg_p);
    // Node numbers come from an address's bits 45:38; only the domain's 18 nodes have a byte.
    if (msg == 0 || node >= max_sys_slots) {
        return;
    }
    const uint64_t at = msg + node_states + node;
    const uint64_t now = lduba(at, asi::phys_io);
    if (now == 2) {
        stba(at, asi::phys_io, 2);  // a failure stays
        return;
    }
    if (state == 2) {
        stba(msg + failed_count, asi::phys_io,
             (lduba(msg + failed_count, asi::phys_io) + 1) & 0xff);
    }
    stba(at, asi::phys_io, state);
}

uint32_t no_ssm_nuvaro(uint32_t node) {
    for (uint32_t port = 0; port < ports_per_slot; ++port) {
        const uint64_t d = get_spd_addr(node, port);
        if (table_ld8(d, spd::ptype) == ptype_link_controller && table_ld8(d, spd::agent) == 1) {
            tprintf("Found  good SSM NUVARO agent = %d node = %d \n", port, node);
            return 0;
        }
    }
    return 1;
}

uint32_t get_next_ssm_node(uint32_t node) {
    for (uint32_t k = 1; k < max_sys_slots; ++k) {
        const uint32_t candidate = (node + k) % max_sys_slots;
        for (uint32_t port = 0; port < ports_per_slot; ++port) {
            if (table_ld8(get_spd_addr(candidate, port), spd::ptype) != 0) {
                return candidate;
            }
        }
    }
    return node % max_sys_slots;
}

uint32_t check_global_domain() {
    const uint32_t node = (get_aid() >> 5) & 0x1f;
    if (dcb_get_ssm(get_pid()) == 0) {
        vprintf(gpost_err_txt[2]);
        return 0;
    }
    if (no_ssm_nuvaro(node) == 1) {
        Error_func(gpost_err_txt[3], node);
        return 2;
    }
    // At most one turn of the ring: the walk ends where it started.
    uint32_t n = node;
    for (uint32_t step = 0; step < max_sys_slots; ++step) {
        n = get_next_ssm_node(n);
        if (n == node % max_sys_slots) {
            return 1;
        }
        if (no_ssm_nuvaro(n) == 1) {
            Error_func(gpost_err_txt[3], n);
            return 2;
        }
    }
    return 1;
}

uint32_t get_nuvaro_slot(uint32_t aid) {
    if (dcb_get_platform() == platform_halvex) {
        return (aid >> 3) & 1;
    }
    const uint32_t port = aid & 0x1f;
    return port <= 0x18 ? (aid >> 2) & 7 : 6 + (port - 0x18) / 2;
}

}  // namespace fw
