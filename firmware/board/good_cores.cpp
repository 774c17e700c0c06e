// The next-good-core walks over the SC's tables: the component status array on the ostavo
// platforms, the domain descriptor's port records on the tandrel platform. Both walks are
// bounded by the tables' dimensions, whatever the tables hold.
#include "board/topology.h"

#include "cpu/model.h"
#include "dcb/dcb.h"
#include "start/identity.h"
#include "testfw/record_reader.h"
#include "testfw/records.h"

namespace fw {

namespace {

constexpr uint32_t second_core = 0x200;  // ostavo: a second core's id is its first core's + 0x200
// Zelvan's second core is left out while its first core is good, for the tests numbered below
// this one.
constexpr uint16_t zelvan_core1_first_test = 0x78;

// Tandrel positions: twelve per slot, the two cores of processors 0..3 and of the two slot-1
// agents, in this order.
constexpr uint32_t positions_per_slot = 12;
constexpr uint32_t positions = max_sys_slots * positions_per_slot;

uint32_t impl_of(uint64_t d) {
    return static_cast<uint32_t>((table_ld64(d, spd::version_reg) >> 32) & 0xffff);
}

uint16_t current_test_id() { return test_view<image_reader>{{}, dcb_get_test_rec(get_pid())}.id(); }

bool zelvan_core1_held_back(uint64_t d) {
    return impl_of(d) == impl::zelvan && is_good_core(d, 0) &&
           current_test_id() < zelvan_core1_first_test;
}

uint32_t position_of(uint32_t aid) {
    const uint32_t slot = (aid >> 5) & 0x1f;
    const uint32_t local = ((aid >> 3) & 0x3) * 8 + 2 * (aid & 0x3) + ((aid >> 2) & 1);
    return slot * positions_per_slot + local;
}

uint32_t aid_of_position(uint32_t q) {
    const uint32_t local = q % positions_per_slot;
    return (q / positions_per_slot) << 5 | ((local / 2) % 4) | ((local % 2) << 2) | (local & 8);
}

uint32_t nibble(uint8_t cstat, uint32_t core) { return (cstat >> (4 * core)) & 0xf; }

bool tandrel_accepts(uint32_t q, uint32_t version) {
    const uint32_t local = q % positions_per_slot;
    const uint64_t r = get_lspd_addr(q / positions_per_slot, local / 2);
    const uint32_t core = q % 2;
    const uint8_t ptype = table_ld8(r, lspd::ptype);
    if (ptype != ptype_dual_cpu && (ptype != ptype_cpu || core != 0)) {
        return false;
    }
    const uint8_t cstat = table_ld8(r, lspd::cstat);
    if (nibble(cstat, core) != status_good) {
        return false;
    }
    if (core == 0) {
        return true;
    }
    // A second core is taken only where its first core is not: always below version 2, from
    // version 2 on only for Zelvan.
    const bool holds_back = version < 2 || table_ld16(r, lspd::impl) == impl::zelvan;
    return !holds_back || nibble(cstat, 0) != status_good;
}

}  // namespace

bool is_good_core(uint64_t d, uint32_t core) {
    const uint8_t ptype = table_ld8(d, spd::ptype);
    if (ptype != ptype_cpu && ptype != ptype_dual_cpu) {
        return false;
    }
    if (table_ld8(d, spd::pstat) != status_good) {
        return false;
    }
    if (core == 0) {
        return table_ld8(d, spd::agent) == status_good;
    }
    return ptype == ptype_dual_cpu && table_ld8(d, spd::agent1) == status_good;
}

uint32_t traverse_core(uint32_t first_port, uint32_t end_port, uint32_t cur, uint32_t slot,
                       uint32_t core) {
    const uint32_t s = slot % max_sys_slots;
    const uint32_t end = end_port < ports_per_slot ? end_port : ports_per_slot;
    uint32_t result = cur;
    for (uint32_t port = first_port; port < end; ++port) {
        const uint64_t d = get_spd_addr(s, port);
        if (core == 1 && (table_ld8(d, spd::ptype) == ptype_cpu || zelvan_core1_held_back(d))) {
            continue;
        }
        if (is_good_core(d, core)) {
            result = (s << 5 | port) + (core == 1 ? second_core : 0);
            if (result != cur) {
                break;
            }
        }
    }
    return result;
}

// Visits the own slot from the port after the caller's, every other slot whole, and the own
// slot again up to the caller's port: 19 visits. In each, the caller's own core kind is looked
// for first, then the other kind from port 0.
uint32_t ostavo_get_next_good_core(uint32_t cur, uint32_t) {
    if (get_pda_addr() == no_addr) {
        return cur;
    }
    const uint32_t own_slot = (cur >> 5) & 0xf;
    const uint32_t own_port = cur & 0x1f;
    const uint32_t core = cur >= second_core ? 1 : 0;
    for (uint32_t visit = 0; visit <= max_sys_slots; ++visit) {
        const uint32_t slot = (own_slot + visit) % max_sys_slots;
        const uint32_t first = visit == 0 ? own_port + 1 : 0;
        const uint32_t end = visit == max_sys_slots ? own_port : ports_per_slot;
        uint32_t found = traverse_core(first, end, cur, slot, core);
        if (found == cur) {
            found = traverse_core(0, end, cur, slot, 1 - core);
        }
        if (found != cur) {
            return found;
        }
    }
    return cur;
}

uint32_t tandrel_get_next_good_core(uint32_t cur, uint32_t) {
    if (get_ldd_addr() == no_addr) {
        return cur;
    }
    const uint32_t version = get_ldd_ver();
    const uint32_t start = position_of(cur) % positions;
    for (uint32_t step = 1; step < positions; ++step) {
        const uint32_t q = (start + step) % positions;
        if (tandrel_accepts(q, version)) {
            return aid_of_position(q);
        }
    }
    return cur;
}

uint32_t get_next_good_core(uint32_t aid, uint32_t mode) {
    return dcb_get_platform() == platform_halvex ? tandrel_get_next_good_core(aid, mode)
                                                 : ostavo_get_next_good_core(aid, mode);
}

}  // namespace fw
