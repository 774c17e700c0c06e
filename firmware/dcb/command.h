// The command loop: poll the control block, acknowledge, execute, record the result.
#pragma once

#include <cstdint>

namespace fw {

// Command codes.
namespace cmd {
inline constexpr uint32_t noop = 0xa1;
inline constexpr uint32_t run_test = 0xa2;
inline constexpr uint32_t peek = 0xa3;
inline constexpr uint32_t poke = 0xa4;
inline constexpr uint32_t dload = 0xa5;
inline constexpr uint32_t jp_mem = 0xa6;
inline constexpr uint32_t enter_relvin = 0xa8;
inline constexpr uint32_t run_subtest = 0xa9;
inline constexpr uint32_t ssm = 0xaa;
inline constexpr uint32_t debug = 0xab;
inline constexpr uint32_t alloc_mem = 0xb1;
inline constexpr uint32_t dalloc_mem = 0xb2;
inline constexpr uint32_t halvex_dload = 0xb3;
inline constexpr uint32_t clear_mem = 0xb4;
inline constexpr uint32_t mem_call = 0xb5;
inline constexpr uint32_t relvin_call = 0xb6;
}  // namespace cmd

// The main loop's last step: cancel any expected interrupt, wait for a command, execute it,
// forever.
[[noreturn]] void command_loop();

uint32_t wait_for_cmd();
uint32_t decode_cmd(uint32_t code);
uint32_t exec_cmd(uint32_t code);
uint32_t peek();
uint32_t poke();
uint32_t dload();

// Leaves for code at an image address at trap level 0, privileged, default space 0x80.
[[noreturn]] void jump_2_mem(uint64_t address);
// Calls a function in memory with (its own address, a0, a1, a2, a3) and returns its result.
uint64_t mem_call(uint64_t function, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3);

// Command 0xab: enters the debugger and returns 1 once it gives the processor back; 2 when
// the image has no debugger.
uint32_t enter_debugger();

// Clears the loop's per-processor state (the next board boots).
void reset_command_state();

}  // namespace fw
