// The SC's side of a processor's control block: the fields it writes and reads, the run
// settings, and the command protocol with its heartbeat time-out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "sc/port.h"

namespace sc {

// A control-block field: byte offset and width (1, 2, 4 or 8 bytes, big-endian).
struct dcb_field {
    uint32_t offset;
    unsigned width;
};

namespace dcb {
inline constexpr dcb_field cpu_status{0x05, 1};
inline constexpr dcb_field diag_cmd{0x06, 1};
inline constexpr dcb_field diag_cmd_ack{0x07, 1};
inline constexpr dcb_field test_rc{0x0c, 4};
inline constexpr dcb_field diag_level{0x10, 1};
inline constexpr dcb_field verbosity_level{0x11, 1};
inline constexpr dcb_field error_level{0x12, 1};
inline constexpr dcb_field tcflags{0x14, 4};
inline constexpr dcb_field diag_pv{0x18, 4};
inline constexpr dcb_field test_list{0x20, 8};
inline constexpr dcb_field test_rec{0x28, 8};
inline constexpr dcb_field subtest_rec{0x30, 8};
inline constexpr dcb_field heartbeat{0x38, 8};
inline constexpr std::array<dcb_field, 6> tp{
    {{0x40, 8}, {0x48, 8}, {0x50, 8}, {0x58, 8}, {0x60, 8}, {0x68, 8}}};
inline constexpr dcb_field aid{0x76, 2};
inline constexpr dcb_field platform{0x85, 1};
inline constexpr dcb_field isrm_bd_num{0x88, 1};
inline constexpr dcb_field isrm_bd_type{0x89, 1};
inline constexpr dcb_field testee_aid{0x8c, 2};
inline constexpr dcb_field ostrel_features{0x90, 8};
inline constexpr dcb_field get_mem_1MB_slice{0x98, 4};
inline constexpr dcb_field get_mem_mbytes{0x9c, 4};
}  // namespace dcb

// cpu_status values.
inline constexpr uint8_t cpu_waiting = 1;
inline constexpr uint8_t cpu_busy = 2;
inline constexpr uint8_t cpu_entering_relvin = 6;

// Command codes.
inline constexpr uint8_t DCB_NOOP = 0xa1;
inline constexpr uint8_t DCB_RUN_TEST = 0xa2;
inline constexpr uint8_t DCB_PEEK = 0xa3;
inline constexpr uint8_t DCB_POKE = 0xa4;
inline constexpr uint8_t DCB_DLOAD = 0xa5;
inline constexpr uint8_t DCB_JP_MEM = 0xa6;
inline constexpr uint8_t DCB_ENTER_RELVIN = 0xa8;
inline constexpr uint8_t DCB_RUN_SUBTEST = 0xa9;
inline constexpr uint8_t DCB_SSM = 0xaa;
inline constexpr uint8_t DCB_DEBUG = 0xab;
inline constexpr uint8_t DCB_ALLOC_MEM = 0xb1;
inline constexpr uint8_t DCB_DALLOC_MEM = 0xb2;
inline constexpr uint8_t DCB_HALVEX_DLOAD = 0xb3;
inline constexpr uint8_t DCB_CLEAR_MEM = 0xb4;
inline constexpr uint8_t DCB_MEM_CALL = 0xb5;
inline constexpr uint8_t DCB_RELVIN_CALL = 0xb6;

// tp2 of a peek or poke: the access size in bytes (1, 2, 4, 8) in bits 3:0, the address space
// in bits 11:4.
constexpr uint64_t access_tp2(uint8_t size, uint8_t asi) {
    return (uint64_t{asi} << 4) | (size & 0xfu);
}

// What the SC sets up in a control block before it starts a processor or runs a test.
struct run_settings {
    uint8_t diag_level = 0x10;
    uint8_t verbosity_level = 0x10;
    uint8_t error_level = 0x40;
    uint32_t tcflags = 0;
    uint32_t diag_pv = 0;
    uint8_t platform = 2;
    uint16_t aid = 0;
    uint16_t testee_aid = 0;
    uint8_t isrm_bd_num = 0;
    uint8_t isrm_bd_type = 0;
    uint64_t ostrel_features = 0;
    uint32_t mem_slice = 0;   // get_mem_1MB_slice, in 1 MB units
    uint32_t mem_mbytes = 0;  // get_mem_mbytes
};

// One command: its code, the parameters and records it needs (fields left unset are not
// written), and the time it may take.
struct command {
    uint8_t code = DCB_NOOP;
    std::array<std::optional<uint64_t>, 6> tp{};
    std::optional<uint64_t> test_rec;
    std::optional<uint64_t> subtest_rec;
    uint32_t time_allowance = 4;  // seconds, as the test records give it
};

struct command_result {
    uint8_t ack = 0;       // 1 accepted, 2 refused
    uint32_t test_rc = 0;  // after a refusal: the value the field kept
};

// How long the SC waits. The board runs `pass_accesses` hardware accesses per processor
// between two SC polls. While a processor polls for commands (cpu_status 1) its heartbeat
// must move within `alive_polls` polls; while it is busy it may stay still for the time
// allowance, at `polls_per_second` polls a second.
struct wait_limits {
    uint64_t pass_accesses = 1000;
    uint32_t alive_polls = 200;
    uint32_t polls_per_second = 250;
};

// A wait that ended without its condition: "cpu N: heartbeat stopped" or
// "cpu N: stopped: <reason>".
class cpu_error : public std::runtime_error {
public:
    cpu_error(unsigned cpu, const std::string& what) : std::runtime_error(what), cpu_(cpu) {}
    unsigned cpu() const { return cpu_; }

private:
    unsigned cpu_;
};

// One processor's control block as the SC drives it. `between_polls` runs before every
// pass of the board in every wait (the session drains the console rings there).
class dcb_channel {
public:
    dcb_channel(board_port& port, unsigned cpu, uint64_t address, wait_limits limits,
                std::function<void()> between_polls);

    unsigned cpu() const { return cpu_; }
    uint64_t address() const { return address_; }

    uint64_t read(dcb_field f) const;
    void write(dcb_field f, uint64_t value);
    void write_settings(const run_settings& s);

    // Waits until the processor polls for a command: cpu_status 1, or 2 with a refused last
    // command (the poll loop then keeps polling with status 2).
    void wait_ready(uint32_t time_allowance);
    // Issues a command and waits until the processor has finished it and polls again.
    command_result run(const command& c);
    // Issues a command and returns once it is acknowledged, for the commands that may never
    // come back (0xa6, 0xa8, 0xb5, 0xb6). Returns the acknowledgement.
    uint8_t issue(const command& c);
    // After an accepted command: waits until the processor polls again (cpu_status 1) and
    // returns test_rc.
    uint32_t wait_result(uint32_t time_allowance);

private:
    template <class Done>
    void wait_until(Done done, uint32_t time_allowance);
    void send(const command& c);

    board_port& port_;
    unsigned cpu_;
    uint64_t address_;
    wait_limits limits_;
    std::function<void()> between_polls_;
};

}  // namespace sc
