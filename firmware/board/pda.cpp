// The SC's domain tables: component status array, domain descriptor, slice information; their
// address helpers, field reads and the array dump.
#include "board/topology.h"

#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "hw/hw.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t ulvo_reset_cntrl = 0x7fff0800060;

constexpr uint32_t pda_header = 0x10;
constexpr uint32_t pda_slot_size = ports_per_slot * spd::size;  // 0xe00

constexpr uint32_t ldd_version = 0x04;
constexpr uint32_t ldd_ports = 0x06;
struct ldd_stride {
    uint32_t slot;
    uint32_t port;
};
// Each slot stride is six port strides: 6 * 0x0e = 0x54 here, 6 * 0x34 = 0x138 in version 2.
// Change both numbers together.
constexpr ldd_stride ldd_v1{0x54, 0x0e};
constexpr ldd_stride ldd_v2{0x138, 0x34};
constexpr uint32_t ldd_v2_lspd_size = 0x12;  // the fields read, up to `impl`
constexpr uint32_t ldd_v1_lspd_size = 0x02;

constexpr uint32_t slice_size = 0x18;
constexpr uint32_t slice_valid = 0x01;
constexpr uint32_t slice_base = 0x08;
constexpr uint32_t slice_length = 0x10;

// The address of `len` bytes at `off` in the table at `table`, or no_addr when there is no table
// or they would pass the end of the SRAM the table lies in.
uint64_t in_table(uint64_t table, uint64_t off, uint64_t len) {
    if (table == 0 || table == no_addr) {
        return no_addr;
    }
    return (table & (sram_size - 1)) + off + len <= sram_size ? table + off : no_addr;
}

uint64_t slice_record(uint32_t slot) {
    return slot < max_sys_slots ? in_table(slice_info_p, uint64_t{slot} * slice_size, slice_size)
                                : no_addr;
}

// Only the value 1 counts as valid. A record at no_addr reads 0 here, so callers need no separate
// check for a slot out of range.
bool slice_is_valid(uint64_t rec) { return table_ld8(rec, slice_valid) == 1; }

void display_port(uint32_t slot, uint32_t port, uint64_t d) {
    vprintf("PDA[%d.%d]\n", slot, port);
    vprintf("   pstat=%2X, ptype=%2X, agent=%2X \n", table_ld8(d, spd::pstat),
            table_ld8(d, spd::ptype), table_ld8(d, spd::agent));
    if (table_ld8(d, spd::ptype) != ptype_cpu) {
        return;
    }
    vprintf("   rfreq=%d, afreq=%d, cache=%2X, version_reg=%L\n", table_ld16(d, spd::rfreq),
            table_ld16(d, spd::afreq), table_ld8(d, spd::cache), table_ld64(d, spd::version_reg));
    for (uint32_t bank = 0; bank < spd::banks; ++bank) {
        // Status is one byte per bank and size two, so bank 3 is read at 0x1a and 0x22.
        vprintf("   bank %d status=%d size=%d\n", bank, table_ld8(d, spd::bank_stat + bank),
                table_ld16(d, spd::bank_size + 2 * bank));
    }
}

}  // namespace

// A field of a table record; a record that is not there reads 0.
uint8_t table_ld8(uint64_t rec, uint32_t off) {
    // The test has to come before the addition: no_addr + 5 would wrap round to address 4.
    return rec == no_addr ? 0 : static_cast<uint8_t>(sram_ld8(rec + off));
}

uint16_t table_ld16(uint64_t rec, uint32_t off) {
    return rec == no_addr ? 0 : static_cast<uint16_t>(sram_ld16(rec + off));
}

uint64_t table_ld64(uint64_t rec, uint32_t off) {
    return rec == no_addr ? 0 : sram_ld64(rec + off);
}

// pda_p is read again after map_isrm, which may have set it. get_spd_addr does not map the tables,
// so until pda_p is set it answers no_addr.
uint64_t get_pda_addr() {
    if (pda_p == 0) {
        map_isrm();
    }
    return pda_p != 0 ? pda_p : no_addr;
}

uint64_t get_spd_addr(uint32_t slot, uint32_t port) {
    if (slot >= max_sys_slots || port >= ports_per_slot) {
        return no_addr;
    }
    // Slot 1, port 2 lies at 0x10 + 0xe00 + 0xe0 = 0xef0 from pda_p.
    return in_table(pda_p, pda_header + uint64_t{slot} * pda_slot_size + uint64_t{port} * spd::size,
                    spd::size);
}

uint64_t get_ldd_addr() { return ldd_p != 0 ? ldd_p : no_addr; }

// The version's offset is already in the checked address, hence field offset 0.
uint32_t get_ldd_ver() { return table_ld8(in_table(ldd_p, ldd_version, 1), 0); }

uint64_t get_lspd_addr(uint32_t slot, uint32_t port) {
    if (slot >= max_sys_slots || port >= ldd_ports_per_slot) {
        return no_addr;
    }
    // Versions 0 and 1 share the first layout; without a descriptor the version is 0 and in_table
    // then rejects the null ldd_p.
    const bool v2 = get_ldd_ver() >= 2;
    const ldd_stride s = v2 ? ldd_v2 : ldd_v1;
    // Slot 1, port 2 lies at 6 + 0x54 + 0x1c = 0x76 in the first layout and at 6 + 0x138 + 0x68 =
    // 0x1a6 in the second.
    return in_table(ldd_p, ldd_ports + uint64_t{slot} * s.slot + uint64_t{port} * s.port,
                    v2 ? ldd_v2_lspd_size : ldd_v1_lspd_size);
}

uint64_t get_slice_size(uint32_t slot) {
    const uint64_t rec = slice_record(slot);
    return slice_is_valid(rec) ? table_ld64(rec, slice_length) : 0;
}

// The failure value differs from get_slice_size's 0, because 0 could be a real base.
uint64_t get_slice_start_addr(uint32_t slot) {
    const uint64_t rec = slice_record(slot);
    return slice_is_valid(rec) ? table_ld64(rec, slice_base) : no_addr;
}

uint32_t get_max_sys_slots() { return max_sys_slots; }

uint32_t get_ulvo_reset_cntrl_reg() {
    return static_cast<uint32_t>(lduwa(ulvo_reset_cntrl, asi::phys_io));
}

void display_pda() {
    for (uint32_t slot = 0; slot < max_sys_slots; ++slot) {
        for (uint32_t port = 0; port < ports_per_slot; ++port) {
            const uint64_t d = get_spd_addr(slot, port);
            // A descriptor without an address also reads pstat 0, so this one test skips both
            // absent and empty ports.
            if (table_ld8(d, spd::pstat) != 0) {
                display_port(slot, port, d);
            }
        }
    }
}

}  // namespace fw
