// Test memory for the calling processor: on the halvex platform the slice the SC gave it in the
// control block; on the others its share of a bank that its own memory controller, or another
// agent's of its group, decodes.
#include "board/mapping.h"
#include "board/memory.h"
#include "board/topology.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "errors/error_traps.h"
#include "start/expect.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"
#include "testfw/record_reader.h"
#include "testfw/records.h"

namespace fw {

namespace {

constexpr uint64_t mbyte = 0x100000;
constexpr uint64_t halvex_memory_end = 0x24000000000;

// Memory-controller decoding registers (space 0x72): valid bit, base and size in 64 MB units.
constexpr uint64_t decode_regs[] = {0x10, 0x18, 0x20, 0x28};
constexpr uint64_t agent_decode_regs = 0x400010;  // the same four in an agent's configuration space
constexpr uint64_t decode_valid = uint64_t{1} << 63;
constexpr uint64_t decode_unit = 64 * mbyte;
constexpr uint32_t group_agents = 4;

// Another agent's registers: a read that traps with one of these fault status bits set (a
// time-out or a busy controller) is tried again, up to a hundred times.
constexpr uint64_t retry_status = 0x1800600000000;
constexpr uint32_t read_attempts = 100;
constexpr uint32_t trap_data_access_error = 0x32;
constexpr uint32_t trap_corrected_ecc = 0x63;

// Tests 90 to 149 spread the processors of a whole slot over a bank.
constexpr uint16_t wide_share_first = 0x5a;
constexpr uint16_t wide_share_last = 0x95;

uint64_t halvex_get_mem_slice(uint64_t size, uint32_t flags) {
    const uint32_t pid = get_pid();
    if (size > dcb_get_get_mem_mbytes(pid) * mbyte) {
        return no_memory;
    }
    const uint64_t addr = dcb_get_get_mem_1MB_slice(pid) * mbyte;
    if (addr >= halvex_memory_end) {
        Error_func("get_mem(0x%X, 0x%x): get_mem_addr exceeds Halvex memory: 0x%L\n", size, flags,
                   addr);
        return no_memory;
    }
    return addr;
}

// Agents of the caller's group that carry memory: four on a processor board, two on the hybrid
// kinds; 0 (reported) for any other board type.
uint32_t memory_agents(uint32_t group) {
    switch (table_ld8(spd_p[get_pid()], spd::btype)) {
        case 0x01:
        case 0x15:
            return 4;
        case 0x0c:
        case 0x07:
            return 2;
        default:
            Error_func(incorrect_board_type, group);
            return 0;
    }
}

// Register `reg` of another agent, through its configuration space while getmem_trap_handler
// is armed; false when the read still traps after its attempts, or traps for another reason.
bool read_agent_decode(uint64_t addr, uint64_t& value) {
    uint64_t info[2] = {0, 0};
    setup_trap(expect_any_trap, reinterpret_cast<uint64_t>(&getmem_trap_handler),
               reinterpret_cast<uint64_t>(info));
    bool read = false;
    for (uint32_t attempt = 0; attempt < read_attempts; ++attempt) {
        info[0] = 0;
        value = ldxa(addr, asi::phys_io);
        read = info[0] == 0;
        if (read || (info[1] & retry_status) == 0) {
            break;
        }
    }
    reset_trap();
    return read;
}

// The first bank of agent `aid` whose share holds `size` bytes: the address of share `index`.
uint64_t search_agent(uint32_t aid, uint64_t size, uint64_t index, uint64_t divisor) {
    const bool own = aid == get_aid();
    const uint64_t cs = get_scorveldev_config_space((aid >> 5) & 0x1f, aid & 0x1f);
    for (uint32_t i = 0; i < 4; ++i) {
        uint64_t v = 0;
        if (own) {
            v = ldxa(decode_regs[i], asi::mem_controller);
        } else if (!read_agent_decode(cs + agent_decode_regs + 8 * uint64_t{i}, v)) {
            return no_memory;
        }
        if ((v & decode_valid) == 0) {
            continue;
        }
        const uint64_t base = ((v >> 20) & 0x1ffff) * decode_unit;
        const uint64_t share = (((v >> 41) & 0xbff) + 1) * decode_unit / divisor;
        if (size <= share) {
            return base + index * share;
        }
    }
    return no_memory;
}

uint64_t ostavo_get_mem(uint64_t size, uint32_t flags) {
    const uint32_t aid = get_aid();
    const uint32_t group = aid & ~(group_agents - 1);
    const uint32_t agents = memory_agents(group);
    if (agents == 0) {
        return no_memory;
    }
    const uint32_t core = (get_iid() >> 9) & 1;
    const uint16_t test = test_view<image_reader>{{}, dcb_get_test_rec(get_pid())}.id();
    const bool wide = test >= wide_share_first && test <= wide_share_last;
    uint64_t index = 2 * (aid & (wide ? 0x1f : 0x3)) + core;
    uint64_t divisor = wide ? 64 : 8;
    if ((flags & 1) != 0) {
        index /= 2;
        divisor /= 2;
    } else if ((flags & 2) != 0) {
        index &= ~uint64_t{1};
    } else if ((flags & 4) != 0) {
        index |= 1;
    }
    // The caller's own controller first, then the others of the group in turn.
    for (uint32_t k = 0; k < group_agents; ++k) {
        const uint32_t candidate = group + (aid + k) % group_agents;
        if (candidate >= group + agents) {
            continue;
        }
        if (const uint64_t pa = search_agent(candidate, size, index, divisor); pa != no_memory) {
            return pa;
        }
    }
    tprintf("Can't find valid memory in the same board\n");
    return no_memory;
}

// Whether [start, end) lies in the union of the `count` ranges [base[i], top[i]): walked from
// the start through whichever range holds the next byte and reaches furthest.
bool covered(uint64_t start, uint64_t end, const uint64_t* base, const uint64_t* top,
             uint32_t count) {
    uint64_t at = start;
    while (at < end) {
        uint64_t next = at;
        for (uint32_t i = 0; i < count; ++i) {
            if (at >= base[i] && at < top[i] && top[i] > next) {
                next = top[i];
            }
        }
        if (next == at) {
            return false;
        }
        at = next;
    }
    return true;
}

// The halvex platform: its processors need not decode its memory, so what is there is what the
// SC describes in the domain descriptor's slice records, each below the platform's end.
bool halvex_range_is_memory(uint64_t start, uint64_t end) {
    if (end > halvex_memory_end) {
        return false;
    }
    if (slice_info_p == 0) {
        map_isrm();  // no command has mapped the domain tables yet
    }
    uint64_t base[max_sys_slots];
    uint64_t top[max_sys_slots];
    uint32_t slices = 0;
    for (uint32_t slot = 0; slot < max_sys_slots; ++slot) {
        const uint64_t size = get_slice_size(slot);
        if (size == 0) {
            continue;
        }
        base[slices] = get_slice_start_addr(slot);
        // A slice the SC wrote past the top of the address space ends there.
        top[slices] = size > ~base[slices] ? ~uint64_t{0} : base[slices] + size;
        ++slices;
    }
    return covered(start, end, base, top, slices);
}

}  // namespace

bool range_is_memory(uint64_t start, uint64_t end) {
    if (end <= start) {
        return false;
    }
    if (dcb_get_platform() == platform_halvex) {
        return halvex_range_is_memory(start, end);
    }
    // The group's banks, [base, end) each.
    constexpr uint32_t max_banks = group_agents * 4;
    uint64_t bank_base[max_banks];
    uint64_t bank_end[max_banks];
    uint32_t banks = 0;
    const uint32_t aid = get_aid();
    const uint32_t group = aid & ~(group_agents - 1);
    for (uint32_t k = 0; k < group_agents; ++k) {
        const uint32_t agent = group + (aid + k) % group_agents;
        const bool own = agent == aid;
        const uint64_t cs =
            own ? 0 : get_scorveldev_config_space((agent >> 5) & 0x1f, agent & 0x1f);
        for (uint32_t i = 0; i < 4; ++i) {
            uint64_t v = 0;
            if (own) {
                v = ldxa(decode_regs[i], asi::mem_controller);
            } else if (!read_agent_decode(cs + agent_decode_regs + 8 * uint64_t{i}, v)) {
                break;  // no such agent, or it does not answer
            }
            if ((v & decode_valid) == 0) {
                continue;
            }
            bank_base[banks] = ((v >> 20) & 0x1ffff) * decode_unit;
            bank_end[banks] = bank_base[banks] + (((v >> 41) & 0xbff) + 1) * decode_unit;
            ++banks;
        }
    }
    return covered(start, end, bank_base, bank_end, banks);
}

uint64_t getmem_trap_handler(uint64_t tt, uint64_t info) {
    uint64_t* const out = reinterpret_cast<uint64_t*>(info);
    out[0] = tt;
    out[1] = ldxa(0, asi::async_fault_status);
    if (tt == trap_data_access_error || tt == trap_corrected_ecc) {
        clear_errors();
        return 0;
    }
    return 2;
}

uint64_t get_mem(uint64_t size, uint32_t flags) {
    return dcb_get_platform() == platform_halvex ? halvex_get_mem_slice(size, flags)
                                                 : ostavo_get_mem(size, flags);
}

}  // namespace fw
