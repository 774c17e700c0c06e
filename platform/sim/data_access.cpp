// Loads and stores by address space: the physical spaces go to the bus (0x1d turned round to
// little-endian), the primary space goes through the data MMU (translate.h), the block spaces
// move 64 bytes through a floating-point bank, and every other space is the processor's internal
// registers. A plain access for which the simulated processor has no memory may reach the host
// program's own memory (host_memory.h); nothing else does.
#include <cstring>

#include "platform/sim/board.h"
#include "platform/sim/byte_order.h"
#include "platform/sim/cache_model.h"
#include "platform/sim/cpu.h"
#include "platform/sim/ecc.h"
#include "platform/sim/host_memory.h"
#include "platform/sim/injected_errors.h"
#include "platform/sim/translate.h"

namespace sim {

namespace {

constexpr unsigned block_bytes = 64;
constexpr unsigned bank_doubles = 8;
// The fault status bit of a bus error (the 11th of the asynchronous fault kinds, after the ten
// ECC kinds).

bool block_space(uint64_t asi) {
    return asi == fw::asi::block || asi == fw::asi::block_commit || asi == fw::asi::block_primary;
}

uint64_t low_bytes(uint64_t v, unsigned size) {
    return size == 8 ? v : v & ((uint64_t{1} << (8 * size)) - 1);
}

bool physical_space(uint64_t asi) {
    return asi == fw::asi::phys_cached || asi == fw::asi::phys_io || asi == fw::asi::phys_io_le;
}

// Registers whose stores change how a primary-space or block address translates.
bool translation_register(uint64_t asi) {
    return asi == fw::asi::dcu_control || (asi >= fw::asi::immu && asi <= fw::asi::dtlb_demap);
}

// Host memory, in the host's own byte order.
template <class T>
uint64_t host_get(const void* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

template <class T>
void host_put(void* at, uint64_t value) {
    const auto v = static_cast<T>(value);
    std::memcpy(at, &v, sizeof v);
}

uint64_t host_load(const void* at, unsigned size) {
    switch (size) {
        case 1:
            return host_get<uint8_t>(at);
        case 2:
            return host_get<uint16_t>(at);
        case 4:
            return host_get<uint32_t>(at);
        default:
            return host_get<uint64_t>(at);
    }
}

void host_store(void* at, unsigned size, uint64_t value) {
    switch (size) {
        case 1:
            host_put<uint8_t>(at, value);
            break;
        case 2:
            host_put<uint16_t>(at, value);
            break;
        case 4:
            host_put<uint32_t>(at, value);
            break;
        default:
            host_put<uint64_t>(at, value);
            break;
    }
}

// Where a primary-space access goes: a physical address, or the trap it raises. `host` is set
// when the simulated processor has no memory for a plain access there and the address is host
// memory instead.
struct primary_target {
    uint64_t pa = 0;
    uint32_t trap = 0;
    void* host = nullptr;
};

// The one place where a plain access may become a host access: the data MMU misses, or with the
// MMU off nothing on the bus (or in the caches, for a load) answers the physical address.
primary_target resolve_primary(processor& cpu, uint64_t addr, unsigned size, bool store,
                               bool plain) {
    const data_translation t = look_up_data(cpu, addr, store);
    const bool unanswered = t.trap == fast_data_mmu_miss ||
                            (t.trap == 0 && !t.mapped && !cpu.board_answers(addr, size, store));
    if (plain && unanswered) {
        if (void* h = host_bytes(addr, size, store)) {
            return {0, 0, h};
        }
    }
    if (t.trap != 0) {
        return {0, translate_data(cpu, addr, store).trap};
    }
    return {t.pa, 0};
}

// A load with this address bit set in the external-cache tag space flushes the line.
uint64_t ecache_tag_flush_bit(uint16_t model) { return model == 0x19 ? 1u << 26 : 1u << 24; }

constexpr uint32_t tt_corrected_error = 0x63;

}  // namespace

processor::outcome processor::meet_errors(uint64_t pa, unsigned size, bool cacheable,
                                          uint64_t value) {
    injected_errors& errors = board_.injected();
    if (cacheable) {
        errors.displace(pa);
    }
    const std::optional<met_error> m = errors.on_load(
        cfg_.model, pa, size, cacheable,
        [this](uint64_t a, uint8_t* d, size_t n) { board_.physical().sc_read(a, d, n); });
    if (!m) {
        return ok(value);
    }
    async_faults_.log(m->log);
    uint64_t enables = 0;
    internal_.read(fw::asi::error_enable, 0, enables);
    const bool trap = (enables & m->enable) != 0;
    if (m->tt == tt_corrected_error) {
        disrupting_pending_ = disrupting_pending_ || trap;
    } else if (trap) {
        return fault(m->tt);
    }
    if (m->all_ones) {
        return ok(low_bytes(~uint64_t{0}, size));
    }
    return ok(value ^ m->data_xor);
}

processor::outcome processor::bus_timeout(uint64_t pa) {
    logged_error e;
    e.status = uint64_t{1} << afsr_bit::to;
    e.afar = pa;
    async_faults_.log(e);
    return fault(fw::tt::data_access_error);
}

void processor::take_disrupting_trap() {
    if (!disrupting_pending_ || (st_.pstate & fw::pstate::ie) == 0) {
        return;
    }
    disrupting_pending_ = false;
    // Level-sensitive: an error cleared from the status while the trap waited raises nothing.
    constexpr uint64_t status_bits = uint64_t{1} << afsr_bit::ce | uint64_t{1} << afsr_bit::emc |
                                     uint64_t{1} << afsr_bit::thce | uint64_t{1} << afsr_bit::tue;
    constexpr uint64_t ext_bits =
        uint64_t{1} << afsr_ext_bit::l3_thce | uint64_t{1} << afsr_ext_bit::l3_tue;
    if ((async_faults_.status() & status_bits) != 0 || (async_faults_.ext1() & ext_bits) != 0) {
        take_trap(tt_corrected_error);
    }
}

uint32_t processor::watch_trap(bool virt, uint64_t va, uint64_t pa, unsigned size, bool store) {
    // Bits of the control register: the virtual watchpoint's write and read enables at 21 and 22
    // and its byte mask at 32:25, the physical one's at 23, 24 and 40:33. Mask bit 7 - i
    // watches byte i of the doubleword at the watched address.
    struct watchpoint {
        unsigned rw_shift;
        unsigned mask_shift;
        uint64_t reg;
        uint32_t trap;
    };
    const watchpoint points[] = {{21, 25, 0x38, 0x62}, {23, 33, 0x40, 0x61}};
    const uint64_t dcu = caches_.dcu;
    for (const watchpoint& w : points) {
        const bool is_virtual = w.trap == 0x62;
        if (is_virtual && !virt) {
            continue;
        }
        if (((dcu >> w.rw_shift) & (store ? 1 : 2)) == 0) {
            continue;
        }
        const uint64_t mask = (dcu >> w.mask_shift) & 0xff;
        uint64_t watched = 0;
        internal_.read(fw::asi::dmmu, w.reg, watched);
        const uint64_t addr = is_virtual ? va : pa;
        if ((addr & ~uint64_t{7}) != (watched & ~uint64_t{7})) {
            continue;
        }
        for (uint64_t b = addr & 7; b < (addr & 7) + size && b < 8; ++b) {
            if ((mask & (uint64_t{0x80} >> b)) != 0) {
                return w.trap;
            }
        }
    }
    return 0;
}

bool processor::board_touches(uint64_t pa, uint64_t n) { return board_.physical().touches(pa, n); }

bool processor::board_answers(uint64_t pa, unsigned size, bool store) {
    return board_.physical().claimed(pa, size) || (!store && cached_line(*this, pa));
}

processor::outcome processor::read_space(uint64_t addr, uint32_t asi, unsigned size) {
    const bool plain = asi == plain_asi;
    const uint64_t space = plain ? fw::asi::primary : asi == default_asi ? st_.asi : asi;
    if ((addr & (size - 1)) != 0) {  // sizes are powers of two
        return fault(fw::tt::mem_address_not_aligned);
    }
    const uint64_t va = addr;
    if (space == fw::asi::primary) {
        const primary_target t = resolve_primary(*this, addr, size, false, plain);
        if (t.host != nullptr) {
            learn_host(addr, false);
            return ok(host_load(t.host, size));
        }
        if (t.trap != 0) {
            return fault(t.trap);
        }
        addr = t.pa;
    }
    switch (space) {
        case fw::asi::phys_cached:
        case fw::asi::phys_io:
        case fw::asi::phys_io_le:
        case fw::asi::primary: {
            if ((caches_.dcu & watch_enable_bits) != 0) {
                if (const uint32_t w =
                        watch_trap(space == fw::asi::primary, va, addr, size, false)) {
                    return fault(w);
                }
            }
            auto v = board_.physical().read(addr, size, static_cast<int>(cfg_.index));
            const bool cacheable = space == fw::asi::primary || space == fw::asi::phys_cached;
            if (v && !board_.injected().empty() && board_.in_dram(addr)) {
                const outcome met = meet_errors(addr, size, cacheable, *v);
                if (met.trap != 0) {
                    return met;
                }
                v = met.value;
            }
            if (!v && cacheable) {
                v = cached_load(*this, addr, size);
            }
            if (!v) {
                if (board_.physical().read_aborted()) {
                    // A device ended the read with an error (a PCI abort): the fault status logs
                    // a bus error and the fault address the physical address.
                    logged_error e;
                    e.status = uint64_t{1} << afsr_bit::berr;
                    e.afar = addr;
                    async_faults_.log(e);
                    return fault(fw::tt::data_access_error);
                }
                return bus_timeout(addr);
            }
            learn(!physical_space(space), va, addr, false);
            return ok(space == fw::asi::phys_io_le ? swap_bytes(*v, size) : *v);
        }
        case fw::asi::block:
        case fw::asi::block_commit:
        case fw::asi::block_primary:
            return fault(fw::tt::data_access_exception);  // only through the bank transfers
        default: {
            uint64_t v = 0;
            if (!internal_.read(static_cast<uint32_t>(space), addr, v)) {
                return fault(fw::tt::data_access_exception);
            }
            if (space == fw::asi::ecache_tag && (addr & ecache_tag_flush_bit(cfg_.model)) != 0) {
                board_.injected().flush_index(addr);  // the flush empties that line
            }
            return ok(low_bytes(v, size));
        }
    }
}

processor::outcome processor::write_space(uint64_t addr, uint32_t asi, unsigned size,
                                          uint64_t value) {
    const bool plain = asi == plain_asi;
    const uint64_t space = plain ? fw::asi::primary : asi == default_asi ? st_.asi : asi;
    if ((addr & (size - 1)) != 0) {  // sizes are powers of two
        return fault(fw::tt::mem_address_not_aligned);
    }
    const uint64_t va = addr;
    if (space == fw::asi::primary) {
        const primary_target t = resolve_primary(*this, addr, size, true, plain);
        if (t.host != nullptr) {
            host_store(t.host, size, value);
            learn_host(addr, true);
            return ok();
        }
        if (t.trap != 0) {
            return fault(t.trap);
        }
        addr = t.pa;
    }
    value = low_bytes(value, size);
    switch (space) {
        case fw::asi::phys_cached:
        case fw::asi::phys_io:
        case fw::asi::phys_io_le:
        case fw::asi::primary: {
            if ((caches_.dcu & watch_enable_bits) != 0) {
                if (const uint32_t w =
                        watch_trap(space == fw::asi::primary, va, addr, size, true)) {
                    return fault(w);
                }
            }
            const uint64_t v = space == fw::asi::phys_io_le ? swap_bytes(value, size) : value;
            if (!board_.physical().write(addr, size, v, static_cast<int>(cfg_.index))) {
                return bus_timeout(addr);
            }
            learn(!physical_space(space), va, addr, true);
            return ok();
        }
        case fw::asi::block:
        case fw::asi::block_commit:
        case fw::asi::block_primary:
            return fault(fw::tt::data_access_exception);
        default:
            if (!internal_.write(static_cast<uint32_t>(space), addr, value)) {
                return fault(fw::tt::data_access_exception);
            }
            if (translation_register(space)) {
                fast_path::drop_virtual(view_);  // the very next access translates anew
            } else {
                fast_path::drop_host(view_);  // a cache line may answer there now
            }
            return ok();
    }
}

// The block spaces are virtual: with the data MMU on the block goes through the data TLB like
// any primary-space access (a block never crosses a page). Plain storage moves as one copy.
processor::outcome processor::block_transfer(uint64_t addr, unsigned reg, bool store) {
    if (addr % block_bytes != 0) {
        return fault(fw::tt::mem_address_not_aligned);
    }
    const data_translation t = translate_data(*this, addr, store);
    if (t.trap != 0) {
        return fault(t.trap);
    }
    const uint64_t pa = t.pa;
    bus& b = board_.physical();
    uint64_t* bank = &st_.fp[reg / 2];
    if (uint8_t* bytes = b.page_bytes(pa, block_bytes, store)) {
        for (unsigned i = 0; i < bank_doubles; ++i) {
            if (store) {
                store_big_endian(bytes + 8 * i, 8, bank[i]);
            } else {
                bank[i] = load_big_endian(bytes + 8 * i, 8);
            }
        }
        learn(true, addr, pa, store);
        return ok();
    }
    if (!b.claimed(pa, block_bytes)) {
        return bus_timeout(pa);
    }
    const int who = static_cast<int>(cfg_.index);
    if (store) {
        uint64_t enables = 0;
        internal_.read(fw::asi::error_enable, 0, enables);
        const bool forced = (enables & force_zero_check) != 0;
        uint16_t check[bank_doubles / 2];
        for (unsigned c = 0; c < bank_doubles / 2; ++c) {
            check[c] = forced ? 0 : ecc::check_bits(bank[2 * c], bank[2 * c + 1]);
        }
        if (b.checked_block_store(pa, bank, check, who)) {
            return ok();
        }
    }
    if (b.block(pa, bank, store, who)) {
        return ok();
    }
    const bool checked = !store && !board_.injected().empty() && board_.in_dram(pa);
    for (unsigned i = 0; i < bank_doubles; ++i) {
        if (store) {
            b.write(pa + 8 * i, 8, bank[i], who);
        } else {
            bank[i] = *b.read(pa + 8 * i, 8, who);
            if (checked) {
                const outcome met = meet_errors(pa + 8 * i, 8, true, bank[i]);
                if (met.trap != 0) {
                    return met;
                }
                bank[i] = met.value;
            }
        }
    }
    return ok();
}

uint64_t processor::load(uint64_t addr, uint32_t asi, unsigned size) {
    begin_access();
    const uint64_t v = attempt([&] { return read_space(addr, asi, size); });
    grant_credit();
    return v;
}

void processor::store(uint64_t addr, uint32_t asi, unsigned size, uint64_t value) {
    begin_access();
    attempt([&] { return write_space(addr, asi, size, value); });
    grant_credit();
}

void processor::load_fp(unsigned reg, uint64_t addr) {
    begin_access();
    st_.fp[reg / 2] = attempt([&] { return read_space(addr, fw::asi::phys_io, 8); });
    grant_credit();
}

void processor::store_fp(unsigned reg, uint64_t addr) {
    begin_access();
    attempt([&] { return write_space(addr, fw::asi::phys_io, 8, st_.fp[reg / 2]); });
    grant_credit();
}

void processor::load_bank(unsigned reg, uint64_t addr) {
    begin_access();
    if (block_space(st_.asi)) {
        attempt([&] { return block_transfer(addr, reg, false); });
    } else {
        st_.fp[reg / 2] = attempt([&] { return read_space(addr, default_asi, 8); });
    }
    grant_credit();
}

void processor::store_bank(unsigned reg, uint64_t addr) {
    begin_access();
    if (block_space(st_.asi)) {
        attempt([&] { return block_transfer(addr, reg, true); });
    } else {
        attempt([&] { return write_space(addr, default_asi, 8, st_.fp[reg / 2]); });
    }
    grant_credit();
}

void processor::combine_banks(bool xnor) {
    begin_access();
    for (unsigned i = 0; i < bank_doubles; ++i) {
        const uint64_t x = st_.fp[i] ^ st_.fp[bank_doubles + i];
        st_.fp[bank_doubles + i] = xnor ? ~x : x;
    }
}

}  // namespace sim
