// Cross-calls: interrupt vectors that carry a task word and seven data words from one processor
// (the master) to another (the slave). The images serve tasks as slaves, acknowledge them, and
// wait as a master until every other processor of the domain is idle.
#pragma once

#include <cstdint>

namespace fw {

// Task word (word 0) bits.
namespace xcall {
inline constexpr uint64_t code_mask = 0xfffff;     // 19:0 the task code
inline constexpr uint64_t ack_bit = 1u << 20;      // acknowledgement: the task was received
inline constexpr uint64_t unknown_bit = 1u << 21;  // acknowledgement: no such immediate task
inline constexpr uint64_t no_ack_bit = 1u << 22;   // set by the master: send no acknowledgement
inline constexpr uint64_t first_immediate = 0x80000;
inline constexpr uint64_t last_immediate = 0x800ff;
inline constexpr uint64_t first_loop_task = 0x80100;
inline constexpr uint32_t data_words = 7;

// Immediate tasks.
inline constexpr uint64_t echo = 0x80000;
inline constexpr uint64_t status = 0x80001;
inline constexpr uint64_t result = 0x80003;
inline constexpr uint64_t read_stick = 0x80004;
inline constexpr uint64_t write_stick = 0x80005;
inline constexpr uint64_t leave_cache_run = 0x80006;
inline constexpr uint64_t read_memory = 0x80007;
inline constexpr uint64_t write_memory = 0x80008;
// Waiting-loop tasks.
inline constexpr uint64_t clear_memory = 0x80101;
inline constexpr uint64_t saturation_0 = 0x80110;
inline constexpr uint64_t saturation_1 = 0x80111;
inline constexpr uint64_t saturation_2 = 0x80112;
inline constexpr uint64_t coherency_line = 0x80113;

// send_xcall gives up after this many refusals.
inline constexpr uint32_t nack_limit = 151;
// Polls of wait_slave_ack before the acknowledgement counts as missing.
inline constexpr uint32_t ack_polls = 0x80000;
// Status queries wait_while_slaves_busy sends one processor before it counts as hung.
inline constexpr uint32_t busy_tries = 500;
// The value written into memory by task 0x80008: this plus the writer's interrupt id.
inline constexpr uint64_t write_memory_mark = 0x12345600;
}  // namespace xcall

// Whether an incoming word is an immediate task: codes 0x80000 ... 0x800ff, with or without the
// no-acknowledgement flag; an acknowledgement (bit 20) never is.
constexpr bool is_immediate_xcall(uint64_t word) {
    const uint64_t w = word & ~xcall::no_ack_bit;
    return w >= xcall::first_immediate && w <= xcall::last_immediate;
}

// Per processor index: 2 once a waiting-loop task failed, until the result query reads it.
extern uint64_t xir_r[4];

// Sends the task word and data[7] from `sender` (its interrupt id) through dispatch buffer
// `buffer` to the processor with interrupt id `target`, retrying refusals after a pseudo-random
// back-off: 1 sent, 2 refused too often or a dispatch that never completed (reported).
uint32_t send_xcall(uint32_t sender, uint32_t buffer, uint32_t target, uint64_t task,
                    uint64_t* data);
// The received task word and data words; returns the sender's interrupt id.
uint32_t get_xcall_receive_data(uint64_t* task, uint64_t* data);
// Waits for the acknowledgement of `task` from `slave`: 1 it came (its data in data[7]), 2 it
// did not come, came from another processor or named another task (reported).
uint32_t wait_slave_ack(uint32_t slave, uint64_t task, uint64_t* data);
// Serves an immediate cross-call inside the interrupt entry.
void slave_service_imm_xcall();
// Serves the cross-call the poll loop's interrupt window received.
void slave_service_xcall();
// As a master: waits until every other usable core of the domain answers that it is not busy;
// 1 all idle, 2 one could not be reached or stayed busy (reported).
uint32_t wait_while_slaves_busy();

// The SC's entry point of wait_while_slaves_busy (called through the memory call, whose first
// argument is the called address itself).
uint64_t wait_while_slaves_busy_call(uint64_t self, uint64_t, uint64_t, uint64_t, uint64_t);

// The cache-resident routine of the memory-controller saturation tasks: it returns 2 at once.
extern "C" uint64_t mem_cntl_saturation(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
#if !defined(TORVEL_SPARC64)
// Its size on the host: that of the target's two instructions.
inline constexpr uint32_t mem_cntl_saturation_bytes = 8;
#endif

// Clears the per-processor flags (the next board boots).
void reset_xcall_state();

}  // namespace fw
