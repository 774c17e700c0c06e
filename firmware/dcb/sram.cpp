// Tag directories: lookup of the board-local SRAM areas and of the mailbox messages.
//
// The directories are written by the SC. Their counts and offsets are trusted only as far as the
// SRAM reaches: a count that runs past the SRAM is cut at its end, and an area or message that
// does not lie wholly inside the SRAM is treated as absent.
#include "dcb/sram.h"

#include "dcb/dcb.h"
#include "hw/hw.h"
#include "postdb/postdb.h"
#include "start/identity.h"
#include "start/save_state.h"
#include "testfw/console.h"
#include "testfw/printf.h"

namespace fw {

namespace {

constexpr uint64_t bootbus_base = 0x7fff0000000;
constexpr uint32_t dir_count = 0x0c;
constexpr uint32_t dir_entries = 0x10;
constexpr uint32_t entry_size = 16;
constexpr uint32_t entry_area_size = 0x08;
constexpr uint32_t entry_area_offset = 0x0c;
constexpr uint32_t key_len = 8;

constexpr uint32_t mbx_last_index = 0x09;
constexpr uint64_t mbx_align = 4;  // the directory's words
constexpr uint32_t mbx_room = 5;   // entries 0x10 .. 0x5f
constexpr uint32_t memfail_size = 0x88;
constexpr uint32_t dcb_area_min = dcb_off::get_mem_mbytes + 4;  // through the last field
constexpr uint32_t xclfail_size = 0xc2;
constexpr uint32_t debugger_area_min = dbg::request_entry + 8;

const char* const dcb_keys[max_cpus] = {"CPU0DCB", "CPU1DCB", "P0C1DCB", "P1C1DCB"};
const char* const con_keys[max_cpus] = {"CPU0CON", "CPU1CON", "P0C1CON", "P1C1CON"};
const char* const mbx_keys[max_cpus] = {"PST0MBX", "PST1MBX", "P0C1MBX", "P1C1MBX"};
const char* const xir_cmd_keys[max_cpus] = {"XIR0CMD", "XIR1CMD", "XIR2CMD", "XIR3CMD"};
const char* const xir_keys[max_cpus] = {"CPU0XIR", "CPU1XIR", "P0C1XIR", "P1C1XIR"};
const char* const dbg_keys[max_cpus] = {"CPU0DBG", "CPU1DBG", "P0C1DBG", "P1C1DBG"};
const char* const spd_keys[max_cpus] = {"PRT0SPD", "PRT1SPD", "PRT0SPD", "PRT1SPD"};
const char* const xco_keys[max_cpus] = {"CPU0XCO", "CPU1XCO", "P0C1XCO", "P1C1XCO"};

// Compares an 8-byte directory name with a key, byte by byte up to the NUL.
bool key_equal(uint64_t name, const char* key) {
    for (uint32_t i = 0; i < key_len; ++i) {
        const uint64_t c = sram_ld8(name + i);
        if (c != static_cast<uint8_t>(key[i])) {
            return false;
        }
        if (c == 0) {
            return true;
        }
    }
    return key[key_len] == 0;
}

bool inside_sram(uint32_t offset, uint32_t size) {
    return offset <= sram_size && size <= sram_size - offset;
}

// Walks entries 0..last of a directory and fills `out` from the first whose key matches.
bool find_entry(uint64_t entries, uint64_t last, const char* key, sram_entry& out) {
    for (uint64_t i = 0; i <= last; ++i) {
        const uint64_t e = entries + i * entry_size;
        if (key_equal(e, key)) {
            out.size = static_cast<uint32_t>(sram_ld32(e + entry_area_size));
            out.offset = static_cast<uint32_t>(sram_ld32(e + entry_area_offset));
            return inside_sram(out.offset, out.size);
        }
    }
    return false;
}

// The mailbox area of processor `pid`, or 0 when it has none whose directory words can be
// reached.
uint64_t mailbox(uint32_t pid) {
    const uint64_t mbx = pid < max_cpus ? mbx_p[pid] : 0;
    return mbx % mbx_align == 0 ? mbx : 0;
}

void not_found(const char* key) { printf("Can't find the key %s in tag list!", addr_of(key)); }

uint64_t lookup_or_null(const char* key, uint32_t* size) {
    return sram_lookup(sram_local_dir, key, size);
}

uint64_t lookup_or_null(const char* key) {
    uint32_t size = 0;
    return lookup_or_null(key, &size);
}

// The area of `key`, or 0 when it is missing or smaller than `min_size`.
uint64_t lookup_at_least(const char* key, uint64_t min_size) {
    uint32_t size = 0;
    const uint64_t area = lookup_or_null(key, &size);
    return size < min_size ? 0 : area;
}

}  // namespace

uint64_t sram_ld8(uint64_t a) { return a >= bootbus_base ? lduba(a, asi::phys_io) : ldub(a); }
uint64_t sram_ld16(uint64_t a) { return a >= bootbus_base ? lduha(a, asi::phys_io) : lduh(a); }
uint64_t sram_ld32(uint64_t a) { return a >= bootbus_base ? lduwa(a, asi::phys_io) : lduw(a); }
uint64_t sram_ld64(uint64_t a) { return a >= bootbus_base ? ldxa(a, asi::phys_io) : ldx(a); }

bool sram_find(uint64_t dir, const char* key, sram_entry& out) {
    const uint64_t base = dir & ~(sram_size - 1);
    const uint64_t dir_off = dir - base;
    if (dir_off + dir_entries + entry_size > sram_size) {
        return false;
    }
    const uint64_t room = (sram_size - dir_off - dir_entries) / entry_size;
    uint64_t last = sram_ld32(dir + dir_count);
    if (last >= room) {
        last = room - 1;
    }
    return find_entry(dir + dir_entries, last, key, out);
}

uint64_t sram_lookup(uint64_t dir, const char* key, uint32_t* size) {
    sram_entry e{};
    if (!sram_find(dir, key, e)) {
        not_found(key);
        *size = 0;
        return 0;
    }
    *size = e.size;
    return (dir & ~(sram_size - 1)) + e.offset;
}

void load_local_csrm_pointers() {
    const uint32_t pid = get_cid();
    if (pid >= max_cpus) {
        return;
    }
    uint32_t con_bytes = 0;
    con_p[pid] = lookup_or_null(con_keys[pid], &con_bytes);
    con_size[pid] = con_bytes;
    // A control block too small for its fields is no control block: its writes (the status at
    // 0x05 on) would land in whatever follows or precedes the area, the directory itself when
    // the SC gave offset 0.
    uint32_t dcb_bytes = 0;
    dcb_p[pid] = lookup_or_null(dcb_keys[pid], &dcb_bytes);
    if (dcb_bytes < dcb_area_min) {
        dcb_p[pid] = 0;
    }
    spd_p[pid] = lookup_or_null(spd_keys[pid]);
    mbx_p[pid] = lookup_or_null(mbx_keys[pid]);
    // The reset paths write the command byte and the whole saved-state record without looking
    // at sizes: an area too small for them counts as absent, as the control block does.
    xir_cmd_p[pid] = lookup_at_least(xir_cmd_keys[pid], saved::xir_command_byte + 1);
    xir_p[pid] = lookup_at_least(xir_keys[pid], saved::record_size);
    // The debugger writes its fields up to the request entry at 0x738; the cross-board area
    // takes a memory-controller record of 0x28 bytes for each of the 32 ports an agent id picks.
    // Smaller ones count as absent, so none of those stores lands past the area or the SRAM.
    debug_p[pid] = lookup_at_least(dbg_keys[pid], debugger_area_min);
    // The second cores share their chip's port descriptor with the first cores.
    if (pid >= 2) {
        spd_p[pid - 2] = spd_p[pid];
    }
    if (dcb_get_platform() != platform_halvex) {
        bspd_p = lookup_or_null("CPUBSPD");
        bd_slice_info_p = lookup_or_null("BDSLCIN");
    } else {
        xco_p[pid] = lookup_at_least(xco_keys[pid], xco_area_bytes);
    }
}

uint32_t get_cpumbx_offset(uint32_t index) {
    const char* key = mbx_keys[index % max_cpus];
    sram_entry e{};
    if (!sram_find(sram_local_dir, key, e)) {
        not_found(key);
        return 0;
    }
    return e.offset;
}

void init_cpumbx_tags() {
    const uint32_t pid = get_pid();
    const uint64_t mbx = mailbox(pid);
    if (mbx == 0) {
        printf("ERROR: Mailbox pointer(mbx_p) in cpu sram not init!\n");
        return;
    }
    const char* key = mbx_keys[pid % max_cpus];
    sram_entry area{};
    if (!sram_find(sram_local_dir, key, area)) {
        not_found(key);
        return;
    }
    const uint32_t memfail = (area.offset + 0x67) & ~uint32_t{7};
    const uint32_t xclfail = memfail + memfail_size;
    // Both messages lie inside the mailbox area; in a smaller area the SC gave, the reports
    // written into them later would overwrite whatever the SC placed after it.
    if (uint64_t{xclfail} + xclfail_size > uint64_t{area.offset} + area.size) {
        printf("ERROR: cpu mailbox of 0x%x bytes has no room for its messages\n", area.size);
        return;
    }
    const char magic[key_len] = {'P', 'O', 'S', 'T', 'M', 'B', 'X', 0};
    const char memfail_key[key_len] = {'M', 'E', 'M', 'F', 'A', 'I', 'L', 0};
    const char xclfail_key[key_len] = {'X', 'C', 'L', 'F', 'A', 'I', 'L', 0};
    for (uint32_t i = 0; i < key_len; ++i) {
        stba(mbx + i, asi::phys_io, static_cast<uint8_t>(magic[i]));
        stba(mbx + dir_entries + i, asi::phys_io, static_cast<uint8_t>(memfail_key[i]));
        stba(mbx + dir_entries + entry_size + i, asi::phys_io,
             static_cast<uint8_t>(xclfail_key[i]));
    }
    stba(mbx + 0x08, asi::phys_io, 1);
    stba(mbx + mbx_last_index, asi::phys_io, 0);
    stwa(mbx + dir_entries + entry_area_size, asi::phys_io, memfail_size);
    stwa(mbx + dir_entries + entry_area_offset, asi::phys_io, memfail);
    stba(mbx + mbx_last_index, asi::phys_io, 1);
    stwa(mbx + dir_entries + entry_size + entry_area_size, asi::phys_io, xclfail_size);
    stwa(mbx + dir_entries + entry_size + entry_area_offset, asi::phys_io, xclfail);
}

uint64_t mbx_lookup(uint32_t index, const char* key, uint32_t* size) {
    const uint64_t mbx = mailbox(index);
    sram_entry e{};
    // A mailbox near the SRAM's end has room only for the entries that fit before it: the SC's
    // last index cannot take the walk past the SRAM.
    const uint64_t mbx_off = mbx & (sram_size - 1);
    if (mbx != 0 && mbx_off + dir_entries + entry_size <= sram_size) {
        const uint64_t fit = (sram_size - mbx_off - dir_entries) / entry_size;
        const uint64_t room = fit < mbx_room ? fit : mbx_room;
        uint64_t last = lduba(mbx + mbx_last_index, asi::phys_io);
        if (last >= room) {
            last = room - 1;
        }
        if (find_entry(mbx + dir_entries, last, key, e)) {
            *size = e.size;
            return sram_local_dir + e.offset;
        }
    }
    printf("Can't find key %s in cpu mailbox \n", addr_of(key));
    *size = 0;
    return 0;
}

void load_mbx_msg_pointers() {
    const uint32_t pid = get_pid();
    if (pid >= max_cpus) {
        return;
    }
    uint32_t size = 0;
    mem_msg_p[pid] = mbx_lookup(pid, "MEMFAIL", &size);
    xcall_msg_p[pid] = mbx_lookup(pid, "XCLFAIL", &size);
    if (size < xcall_msg_bytes) {
        xcall_msg_p[pid] = 0;  // the code would land past it, or past the SRAM
    }
    ec_msg_p[pid] = mbx_lookup(pid, "ECHFAIL", &size);
    // The link and global-domain messages are read and written at fixed offsets, up to a
    // node's state byte that an SC-given address picks: one smaller than that counts as absent,
    // so no report lands past it or past the SRAM.
    nuvaro_msg_p[pid] = mbx_lookup(pid, "NVRINFO", &size);
    if (size < nuvaro_msg_bytes) {
        nuvaro_msg_p[pid] = 0;
    }
    gdomain_msg_p[pid] = mbx_lookup(pid, "SSMINFO", &size);
    if (size < gdomain_msg_bytes) {
        gdomain_msg_p[pid] = 0;
    }
}

void load_given_mbx_msg_pointers() {
    const uint32_t pid = get_pid();
    if (mailbox(pid) != 0) {
        load_mbx_msg_pointers();
    }
}

void update_cpu_xcall_mbx(uint32_t code, uint32_t aid) {
    const uint32_t pid = get_pid();
    // A null message pointer is a mailbox the SC did not provide: nothing is recorded (a write
    // through it would land on the image at address 0), but a missing entry is still reported.
    // An odd one is treated alike: the ids are 16-bit words.
    const uint64_t given = pid < max_cpus ? xcall_msg_p[pid] : 0;
    const uint64_t msg = given % 2 == 0 ? given : 0;
    if (msg != 0) {
        stba(msg, asi::phys_io, code);
    }
    uint32_t size = 0;
    if (mbx_lookup(pid, "XCLFAIL", &size) == 0) {
        printf("XCall MBX Lookup Failed: XCall to slave_aid 0x%X failed\n", aid);
        return;
    }
    if (msg == 0 || size < xcall_msg_bytes) {
        return;  // the count byte would lie past the message the directory now gives
    }
    const uint32_t room = (size - 2) / 2;
    uint32_t listed = static_cast<uint32_t>(lduba(msg + 1, asi::phys_io));
    if (listed > room) {
        listed = room;  // the SC's count cannot take the scan past the message
    }
    for (uint32_t i = 0; i < listed; ++i) {
        if (lduha(msg + 2 + 2 * i, asi::phys_io) == aid) {
            return;
        }
    }
    if (listed >= room) {
        printf("XCall MBX Full: XCall to slave_aid 0x%X failed\n", aid);
        return;
    }
    stha(msg + 2 + 2 * listed, asi::phys_io, aid);
    stba(msg + 1, asi::phys_io, listed + 1);
}

}  // namespace fw
