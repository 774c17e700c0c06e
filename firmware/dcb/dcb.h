// The diagnostic control block: the record in SRAM through which the SC drives one processor.
// Every accessor takes the processor index of the caller; a processor touches only its own.
#pragma once

#include <cstdint>

namespace fw {

// Field offsets of the control block (big-endian).
namespace dcb_off {
inline constexpr uint32_t cpu_status = 0x05;
inline constexpr uint32_t diag_cmd = 0x06;
inline constexpr uint32_t diag_cmd_ack = 0x07;
inline constexpr uint32_t diag_cmd_arg = 0x08;
inline constexpr uint32_t test_rc = 0x0c;
inline constexpr uint32_t diag_level = 0x10;
inline constexpr uint32_t verbosity_level = 0x11;
inline constexpr uint32_t error_level = 0x12;
inline constexpr uint32_t tcflags = 0x14;
inline constexpr uint32_t diag_pv = 0x18;
inline constexpr uint32_t pass_count = 0x1c;
inline constexpr uint32_t test_list = 0x20;
inline constexpr uint32_t test_rec = 0x28;
inline constexpr uint32_t subtest_rec = 0x30;
inline constexpr uint32_t heartbeat = 0x38;
inline constexpr uint32_t tp1 = 0x40;
inline constexpr uint32_t tp2 = 0x48;
inline constexpr uint32_t tp3 = 0x50;
inline constexpr uint32_t tp4 = 0x58;
inline constexpr uint32_t tp5 = 0x60;
inline constexpr uint32_t tp6 = 0x68;
inline constexpr uint32_t ssm = 0x70;
inline constexpr uint32_t aid = 0x76;
inline constexpr uint32_t platform = 0x85;
inline constexpr uint32_t intlv_scope = 0x86;
inline constexpr uint32_t intlv_mode = 0x87;
inline constexpr uint32_t isrm_bd_num = 0x88;
inline constexpr uint32_t isrm_bd_type = 0x89;
inline constexpr uint32_t port_presence_mask = 0x8a;
inline constexpr uint32_t testee_aid = 0x8c;
inline constexpr uint32_t ostrel_features = 0x90;
inline constexpr uint32_t get_mem_1MB_slice = 0x98;
inline constexpr uint32_t get_mem_mbytes = 0x9c;
}  // namespace dcb_off

// cpu_status values.
inline constexpr uint32_t cpu_waiting = 1;
inline constexpr uint32_t cpu_busy = 2;
inline constexpr uint32_t cpu_entering_relvin = 6;

// Test control flags.
namespace tcf {
inline constexpr uint32_t loop = 1u << 0;
inline constexpr uint32_t end_loop = 1u << 1;
inline constexpr uint32_t loop_query_4 = 1u << 2;
inline constexpr uint32_t loop_query_8 = 1u << 3;
inline constexpr uint32_t abort = 1u << 5;
inline constexpr uint32_t every_error = 1u << 7;
inline constexpr uint32_t hold = 1u << 8;
inline constexpr uint32_t loop_end_companion = 1u << 11;
}  // namespace tcf

uint32_t dcb_get_isrm_bd_num(uint32_t pid);
uint32_t dcb_get_isrm_bd_type(uint32_t pid);
uint32_t dcb_get_intlv_scope(uint32_t pid);
uint32_t dcb_get_intlv_mode(uint32_t pid);
uint32_t dcb_get_ssm(uint32_t pid);
uint32_t dcb_get_port_presence_mask(uint32_t pid);
uint32_t dcb_get_platform();
// The platform code of the tandrel platform (the halvex server); 1 and 2 are the others.
inline constexpr uint32_t platform_halvex = 3;

uint64_t dcb_get_tp1(uint32_t pid);
uint64_t dcb_get_tp2(uint32_t pid);
uint64_t dcb_get_tp3(uint32_t pid);
uint64_t dcb_get_tp4(uint32_t pid);
uint64_t dcb_get_tp5(uint32_t pid);
uint64_t dcb_get_tp6(uint32_t pid);
void dcb_set_tp1(uint64_t value, uint32_t pid);
void dcb_set_tp2(uint64_t value, uint32_t pid);
void dcb_set_tp3(uint64_t value, uint32_t pid);
void dcb_set_tp4(uint64_t value, uint32_t pid);
void dcb_set_tp5(uint64_t value, uint32_t pid);
void dcb_set_tp6(uint64_t value, uint32_t pid);

uint32_t dcb_get_aid(uint32_t pid);
uint32_t dcb_get_testee_aid(uint32_t pid);
// Returns the command byte and clears it when it is nonzero.
uint32_t dcb_get_diag_cmd(uint32_t pid);

uint32_t dcb_get_diag_pv(uint32_t pid);
uint32_t dcb_get_diag_cmd_arg(uint32_t pid);
uint32_t dcb_get_tcflags(uint32_t pid);
uint32_t dcb_get_test_rc(uint32_t pid);
uint32_t dcb_get_get_mem_1MB_slice(uint32_t pid);
uint32_t dcb_get_get_mem_mbytes(uint32_t pid);

uint32_t dcb_get_diag_level(uint32_t pid);
uint32_t dcb_get_verbosity_level(uint32_t pid);
uint32_t dcb_get_error_level(uint32_t pid);
uint32_t dcb_get_cpu_status(uint32_t pid);
void dcb_set_diag_level(uint32_t value, uint32_t pid);
void dcb_set_error_level(uint32_t value, uint32_t pid);
void dcb_set_cpu_status(uint32_t value, uint32_t pid);
void dcb_set_diag_cmd_ack(uint32_t value, uint32_t pid);

void dcb_set_tcflags(uint32_t value, uint32_t pid);
void dcb_set_test_rc(uint32_t value, uint32_t pid);

void dcb_set_heartbeat(uint64_t value, uint32_t pid);
void dcb_set_test_rec(uint64_t value, uint32_t pid);
void dcb_set_subtest_rec(uint64_t value, uint32_t pid);
// Stores the list's image offset: the low 27 bits of its address.
void dcb_set_test_list(uint64_t value, uint32_t pid);

// The current records, with the empty-record substitution for 0 and the boot-bus relocation
// while the processor executes from the boot-bus space.
uint64_t dcb_get_test_rec(uint32_t pid);
// The record pointers as the SC wrote them, before any substitution or relocation.
uint64_t dcb_get_test_rec_field(uint32_t pid);
uint64_t dcb_get_subtest_rec_field(uint32_t pid);
// Whether a nonzero record pointer the SC wrote names a whole record of `record_size` bytes of
// the running image once relocated (8-byte aligned, inside the image).
bool dcb_names_record(uint64_t value, uint32_t record_size);
// The passes of the current subtest completed so far, for the SC that loops it.
void dcb_set_pass_count(uint32_t value, uint32_t pid);
uint64_t dcb_get_subtest_rec(uint32_t pid);

uint64_t dcb_get_ostrel_features(uint32_t pid);

uint32_t rd_tctl();
void wr_tctl(uint32_t value);

void set_slave_subtest_rec();
// The subtest-list field of the current test record (relocated, no empty-record substitution).
uint64_t get_subtest_list(uint32_t pid);

}  // namespace fw
