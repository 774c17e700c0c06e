// The bank search behind the allocate command's address check: the memory-controller decoding
// registers of the agents of a board, read under an expected trap so that an agent without a
// controller only drops out of the search.
#include "board/halvex.h"
#include "board/mapping.h"
#include "board/topology.h"
#include "dcb/pointers.h"
#include "start/expect.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr char name[] = "halvex_get_mem():";

constexpr uint64_t default_length = 0x800000;
constexpr uint64_t own_regs[] = {0x10, 0x18, 0x20, 0x28};  // space 0x72
constexpr uint64_t agent_regs = 0x400010;                  // in the agent's configuration space
constexpr uint64_t decode_valid = uint64_t{1} << 63;
constexpr uint64_t decode_unit = 0x4000000;  // 64 MB
constexpr uint32_t decode_regs = 4;
constexpr uint32_t pause_barriers = 100;

struct bank {
    uint64_t base;
    uint64_t size;
};

bank bank_of(uint64_t decode) {
    return {((decode >> 20) & 0x1ffff) * decode_unit, (((decode >> 41) & 0xbff) + 1) * decode_unit};
}

// Agents of the caller's board that carry memory: four on a processor board, two on the hybrid
// kinds; 0 (reported) for any other board type.
uint32_t board_agents(uint32_t group) {
    switch (table_ld8(spd_p[get_pid()], spd::btype)) {
        case 0x01:
            return 4;
        case 0x0c:
        case 0x07:
            return 2;
        default:
            Error_func(incorrect_board_type, group);
            return 0;
    }
}

// Register `i` of agent `aid`: the caller's own controller directly, another agent's through its
// configuration space, followed by a pause in which a trap of the read lands. False when the
// read trapped.
bool read_decode(uint32_t aid, uint32_t i, uint64_t& value) {
    if (aid == get_aid()) {
        value = ldxa(own_regs[i], asi::mem_controller);
        return true;
    }
    const uint64_t cs = get_scorveldev_config_space((aid >> 5) & 0x1f, aid & 0x1f);
    value = ldxa(cs + agent_regs + 8 * uint64_t{i}, asi::phys_io);
    for (uint32_t b = 0; b < pause_barriers; ++b) {
        membar_sync();
    }
    return get_trap_type() == 0;
}

// The start of the range inside one of `aid`'s banks, or 0.
uint64_t search_agent(uint32_t aid, uint64_t pa, uint64_t len) {
    uint64_t found = 0;
    setup_trap(expect_any_trap, 0, 0);
    clear_trap_type();
    for (uint32_t i = 0; i < decode_regs && found == 0; ++i) {
        uint64_t decode = 0;
        if (!read_decode(aid, i, decode)) {
            break;
        }
        if ((decode & decode_valid) == 0) {
            continue;
        }
        const bank b = bank_of(decode);
        printf("%s mem_addr 0x%L mem_end 0x%L mem_size 0x%L\n", addr_of(name), b.base,
               b.base + b.size - 1, b.size);
        const uint64_t start = pa != halvex_absent ? pa : b.base | (aid & 0x1f) * len;
        if (start >= b.base && range_below(start - b.base, len, b.size)) {
            found = start;
        }
    }
    reset_trap();
    return found;
}

}  // namespace

uint64_t halvex_get_mem(uint32_t aid, uint64_t pa, uint64_t len, uint64_t flags) {
    if (len == halvex_absent) {
        len = default_length;
    }
    uint32_t first = aid;
    uint32_t n = 1;
    if ((flags & halvex_flag::local) == 0) {
        if ((flags & halvex_flag::aid_board) == 0) {
            if ((flags & (halvex_flag::own_board_a | halvex_flag::own_board_b)) == 0) {
                printf("%s Unknown Affinity flag 0x%L\n", addr_of(name), flags);
                return 0;
            }
            first = get_aid() & ~3u;
        }
        n = board_agents(first & ~3u);
        if (n == 0) {
            return 0;
        }
    }
    const uint32_t group = first & ~3u;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t candidate = group + (first - group + k) % n;
        if (const uint64_t start = search_agent(candidate, pa, len); start != 0) {
            return start;
        }
    }
    tprintf("Can't find valid memory in the same board\n");
    return 0;
}

}  // namespace fw
