// Control-block accessors. A processor whose control block the SC did not provide (dcb_p null)
// reads zeros and its writes go nowhere: without the area there is no SC to talk to, and a
// write through a null pointer would land on the image at physical address 0. A block that is
// not 8-byte aligned is treated the same way: its 64-bit fields could not be reached.
#include "dcb/dcb.h"

#include "dcb/pointers.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/builtin_records.h"

namespace fw {

namespace {

// Its low 28 bits are zero, so OR-ing it onto an image offset below 2^28 is the same as adding it.
constexpr uint64_t bootbus_base = 0x7fff0000000;
// bootbus_base lies above this floor and the image linked at 0 far below it, so one comparison of
// the program counter tells the two apart.
constexpr uint64_t bootbus_pc_floor = uint64_t{1} << 42;
constexpr uint64_t test_list_mask = 0x7ffffff;

// Serves both the control blocks and the records they point to.
constexpr uint64_t block_align = 8;

// Every accessor gets its address here, and 0 means there is no usable block. The index is checked
// before dcb_p is read, so an out-of-range pid never reaches the array. A block at 0x1004 is
// refused because 0x1004 % 8 is 4.
uint64_t field(uint32_t pid, uint32_t off) {
    if (pid >= max_cpus || dcb_p[pid] == 0 || dcb_p[pid] % block_align != 0) {
        return 0;
    }
    return dcb_p[pid] + off;
}

// A 0 from the read helpers can be a stored zero or a missing block; callers can't tell which. For
// the command byte both mean that nothing is waiting, so the command loop just goes on polling.
uint32_t rd8(uint32_t pid, uint32_t off) {
    const uint64_t a = field(pid, off);
    return a != 0 ? static_cast<uint32_t>(lduba(a, asi::phys_io)) : 0;
}
uint32_t rd16(uint32_t pid, uint32_t off) {
    const uint64_t a = field(pid, off);
    return a != 0 ? static_cast<uint32_t>(lduha(a, asi::phys_io)) : 0;
}
uint32_t rd32(uint32_t pid, uint32_t off) {
    const uint64_t a = field(pid, off);
    return a != 0 ? static_cast<uint32_t>(lduwa(a, asi::phys_io)) : 0;
}
uint64_t rd64(uint32_t pid, uint32_t off) {
    const uint64_t a = field(pid, off);
    return a != 0 ? ldxa(a, asi::phys_io) : 0;
}
// The write helpers drop the value silently when there is no block, and return nothing to show it.
void wr8(uint32_t pid, uint32_t off, uint64_t v) {
    if (const uint64_t a = field(pid, off); a != 0) {
        stba(a, asi::phys_io, v);
    }
}
void wr32(uint32_t pid, uint32_t off, uint64_t v) {
    if (const uint64_t a = field(pid, off); a != 0) {
        stwa(a, asi::phys_io, v);
    }
}
void wr64(uint32_t pid, uint32_t off, uint64_t v) {
    if (const uint64_t a = field(pid, off); a != 0) {
        stxa(a, asi::phys_io, v);
    }
}

bool executing_from_bootbus() { return rd_asr(asr::pc) >= bootbus_pc_floor; }

// A nonzero record pointer as the SC wrote it, where the processor reads it: relocated into
// the boot-bus space while the processor runs from there.
uint64_t relocated(uint64_t value) {
    // OR leaves an address that already carries the base unchanged: 0x1000 becomes 0x7fff0001000,
    // and relocating that gives 0x7fff0001000 again.
    return executing_from_bootbus() ? (value | bootbus_base) : value;
}

// The relocated pointer, when it names a whole record of the running image; else 0, which the
// callers treat as absent.
uint64_t record_pointer(uint64_t value, uint32_t record_size) {
    // Zero needs its own test: with the image at address 0, dcb_names_record would take 0 as the
    // aligned start of the image. The check gets the raw value because it relocates for itself.
    return value != 0 && dcb_names_record(value, record_size) ? relocated(value) : 0;
}

}  // namespace

uint32_t dcb_get_isrm_bd_num(uint32_t pid) { return rd8(pid, dcb_off::isrm_bd_num); }
uint32_t dcb_get_isrm_bd_type(uint32_t pid) { return rd8(pid, dcb_off::isrm_bd_type); }
uint32_t dcb_get_intlv_scope(uint32_t pid) { return rd8(pid, dcb_off::intlv_scope); }
uint32_t dcb_get_intlv_mode(uint32_t pid) { return rd8(pid, dcb_off::intlv_mode); }
uint32_t dcb_get_ssm(uint32_t pid) { return rd8(pid, dcb_off::ssm); }
uint32_t dcb_get_port_presence_mask(uint32_t pid) { return rd8(pid, dcb_off::port_presence_mask); }
// Takes no index, unlike its neighbours: it reads the block of the processor that calls it.
uint32_t dcb_get_platform() { return rd8(get_pid(), dcb_off::platform); }

// The meaning of tp1 to tp6 depends on the command. A poke takes its address from tp1, the access
// size and address space from tp2 and the value from tp3; a peek puts the value it loaded into
// tp3.
uint64_t dcb_get_tp1(uint32_t pid) { return rd64(pid, dcb_off::tp1); }
uint64_t dcb_get_tp2(uint32_t pid) { return rd64(pid, dcb_off::tp2); }
uint64_t dcb_get_tp3(uint32_t pid) { return rd64(pid, dcb_off::tp3); }
uint64_t dcb_get_tp4(uint32_t pid) { return rd64(pid, dcb_off::tp4); }
uint64_t dcb_get_tp5(uint32_t pid) { return rd64(pid, dcb_off::tp5); }
uint64_t dcb_get_tp6(uint32_t pid) { return rd64(pid, dcb_off::tp6); }
void dcb_set_tp1(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::tp1, value); }
void dcb_set_tp2(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::tp2, value); }
void dcb_set_tp3(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::tp3, value); }
void dcb_set_tp4(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::tp4, value); }
void dcb_set_tp5(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::tp5, value); }
void dcb_set_tp6(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::tp6, value); }

uint32_t dcb_get_aid(uint32_t pid) { return rd16(pid, dcb_off::aid); }
uint32_t dcb_get_testee_aid(uint32_t pid) { return rd16(pid, dcb_off::testee_aid); }

uint32_t dcb_get_diag_cmd(uint32_t pid) {
    // Each command is handed out once, so the caller must keep the returned code; a second call
    // reads 0.
    const uint32_t cmd = rd8(pid, dcb_off::diag_cmd);
    if (cmd != 0) {
        // Written only when a command was found, so an idle poll can't wipe out one that arrives
        // just after the read.
        wr8(pid, dcb_off::diag_cmd, 0);
    }
    return cmd;
}

uint32_t dcb_get_diag_pv(uint32_t pid) { return rd32(pid, dcb_off::diag_pv); }
uint32_t dcb_get_diag_cmd_arg(uint32_t pid) { return rd32(pid, dcb_off::diag_cmd_arg); }
uint32_t dcb_get_tcflags(uint32_t pid) { return rd32(pid, dcb_off::tcflags); }
uint32_t dcb_get_test_rc(uint32_t pid) { return rd32(pid, dcb_off::test_rc); }
uint32_t dcb_get_get_mem_1MB_slice(uint32_t pid) { return rd32(pid, dcb_off::get_mem_1MB_slice); }
uint32_t dcb_get_get_mem_mbytes(uint32_t pid) { return rd32(pid, dcb_off::get_mem_mbytes); }

uint32_t dcb_get_diag_level(uint32_t pid) { return rd8(pid, dcb_off::diag_level); }
uint32_t dcb_get_verbosity_level(uint32_t pid) { return rd8(pid, dcb_off::verbosity_level); }
uint32_t dcb_get_error_level(uint32_t pid) { return rd8(pid, dcb_off::error_level); }
uint32_t dcb_get_cpu_status(uint32_t pid) { return rd8(pid, dcb_off::cpu_status); }
void dcb_set_diag_level(uint32_t value, uint32_t pid) { wr8(pid, dcb_off::diag_level, value); }
void dcb_set_error_level(uint32_t value, uint32_t pid) { wr8(pid, dcb_off::error_level, value); }
void dcb_set_cpu_status(uint32_t value, uint32_t pid) { wr8(pid, dcb_off::cpu_status, value); }
void dcb_set_diag_cmd_ack(uint32_t value, uint32_t pid) { wr8(pid, dcb_off::diag_cmd_ack, value); }

void dcb_set_tcflags(uint32_t value, uint32_t pid) { wr32(pid, dcb_off::tcflags, value); }
void dcb_set_test_rc(uint32_t value, uint32_t pid) { wr32(pid, dcb_off::test_rc, value); }

void dcb_set_heartbeat(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::heartbeat, value); }
void dcb_set_test_rec(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::test_rec, value); }
void dcb_set_subtest_rec(uint64_t value, uint32_t pid) { wr64(pid, dcb_off::subtest_rec, value); }
void dcb_set_test_list(uint64_t value, uint32_t pid) {
    // Strips the boot-bus base: 0x7fff0001000 is stored as 0x1000.
    wr64(pid, dcb_off::test_list, value & test_list_mask);
}

uint64_t dcb_get_test_rec(uint32_t pid) {
    const uint64_t rec = record_pointer(rd64(pid, dcb_off::test_rec), layout::test_size);
    // An absent pointer and one that fails the check both end up here, so callers can load from
    // the result without testing for 0.
    return rec != 0 ? rec : image_addr(&null_trec);
}

// The raw fields let the command loop tell a 0 pointer, which it accepts as the empty record, from
// a bad one, which fails the command. The substituting getters hide that difference.
uint64_t dcb_get_test_rec_field(uint32_t pid) { return rd64(pid, dcb_off::test_rec); }
uint64_t dcb_get_subtest_rec_field(uint32_t pid) { return rd64(pid, dcb_off::subtest_rec); }

// The image runs at its link address 0, or from the boot-bus space at its base; a record must
// lie wholly between there and the image's end.
bool dcb_names_record(uint64_t value, uint32_t record_size) {
    const uint64_t at = relocated(value);
    // The offset below is counted from this start, so the same image limit serves for both places
    // the image can run from.
    const uint64_t start = executing_from_bootbus() ? bootbus_base : 0;
    const uint64_t limit = image_limit();
    if (at < start || at % block_align != 0) {
        return false;
    }
    const uint64_t offset = at - start;
    // Testing the offset first keeps the subtraction from wrapping. With a limit of 0x1000 and a
    // record of 0x40 bytes, offset 0xfc0 leaves exactly 0x40 and passes, while 0xfc8 leaves 0x38
    // and fails.
    return offset <= limit && limit - offset >= record_size;
}

void dcb_set_pass_count(uint32_t value, uint32_t pid) { wr32(pid, dcb_off::pass_count, value); }

uint64_t dcb_get_subtest_rec(uint32_t pid) {
    // Checked against the subtest record's size, which is separate from the test record's.
    const uint64_t rec = record_pointer(rd64(pid, dcb_off::subtest_rec), layout::sub_size);
    return rec != 0 ? rec : image_addr(&null_subrec);
}

uint64_t dcb_get_ostrel_features(uint32_t pid) { return rd64(pid, dcb_off::ostrel_features); }

uint32_t rd_tctl() { return dcb_get_tcflags(get_pid()); }
// Replaces the whole flag word, so a caller changing one flag must start from the value rd_tctl
// returns.
void wr_tctl(uint32_t value) { dcb_set_tcflags(value, get_pid()); }

// The command loop calls this before it serves a cross-call, so that the block no longer names the
// record of an earlier command.
void set_slave_subtest_rec() { dcb_set_subtest_rec(image_addr(&slave_subrec), get_pid()); }

uint64_t get_subtest_list(uint32_t pid) {
    const uint64_t rec = record_pointer(rd64(pid, dcb_off::test_rec), layout::test_size);
    // The list pointer is loaded only from a record that passed the check; otherwise the result is
    // 0, and the run-test command passes that on to the sequencer as its list.
    return rec != 0 ? ldx(rec + layout::test_subtests) : 0;
}

}  // namespace fw
