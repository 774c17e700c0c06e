// The SC's side of a processor's control block: the fields it writes and reads, the run
// settings, and the command protocol with its heartbeat time-out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
// Passes of the running subtest done so far (the firmware counts them for the SC's loops).
inline constexpr dcb_field pass_count{0x1c, 4};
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

// How long the SC waits, in board time (board_clock). The board runs `pass_accesses` hardware
// accesses per processor between two SC polls. While a processor polls for commands
// (cpu_status 1) its heartbeat must move within `alive_ns`; while it is busy it may stand still
// for the command's time allowance. A processor that prints shows it is alive as well.
struct wait_limits {
    uint64_t pass_accesses = 1000;
    uint64_t alive_ns = 2'000'000'000;
    // Board time of one access, for a port without a clock of its own.
    uint64_t nominal_access_ns = 100'000;
};

inline constexpr uint64_t ns_per_second = 1'000'000'000;

// The board's time as the SC measures it: the port's own clock, or for a port without one the
// accesses the SC let the board run, at the nominal access time.
class board_clock {
public:
    board_clock(board_port& port, uint64_t nominal_access_ns)
        : port_(port), nominal_access_ns_(nominal_access_ns) {}
    uint64_t now_ns() {
        const std::optional<uint64_t> t = port_.board_time_ns();
        return t ? *t : counted_ns_;
    }
    // Lets the board run for `accesses` accesses per processor.
    void pass(uint64_t accesses) {
        port_.pass(accesses);
        counted_ns_ += accesses * nominal_access_ns_;
    }

private:
    board_port& port_;
    uint64_t nominal_access_ns_;
    uint64_t counted_ns_ = 0;
};

// A wait that ended without its condition: "cpu N: heartbeat stopped",
// "cpu N: stopped: <reason>" or "cpu N: no answer within S s".
class cpu_error : public std::runtime_error {
public:
    cpu_error(unsigned cpu, const std::string& what) : std::runtime_error(what), cpu_(cpu) {}
    unsigned cpu() const { return cpu_; }

private:
    unsigned cpu_;
};

// Called after every board pass of a wait on a command's result. Returns true when the
// processor made progress that restarts the command's time allowance (a loop pass of a looping
// subtest); it may also write the control block (the loop and stop flags).
using progress_probe = std::function<bool()>;

// One processor's control block as the SC drives it. `between_polls` runs before every pass of
// the board in every wait (the session drains the console rings there) and says whether the
// processor printed since the last call.
class dcb_channel {
public:
    dcb_channel(board_port& port, unsigned cpu, uint64_t address, wait_limits limits,
                std::function<bool()> between_polls, std::shared_ptr<board_clock> clock = nullptr);

    unsigned cpu() const { return cpu_; }
    uint64_t address() const { return address_; }

    uint64_t read(dcb_field f) const;
    void write(dcb_field f, uint64_t value);
    // Writes the run settings and reads them back; a field that does not keep its value is
    // named in the returned line (a board fault), else nothing.
    std::optional<std::string> write_settings(const run_settings& s);

    // Waits until the processor polls for a command: cpu_status 1, or 2 with a refused last
    // command (the poll loop then keeps polling with status 2).
    void wait_ready(uint32_t time_allowance);
    // Issues a command and waits until the processor has finished it and polls again.
    command_result run(const command& c, const progress_probe& progress = {});
    // Issues a command and returns once it is acknowledged, for the commands that may never
    // come back (0xa6, 0xa8, 0xb5, 0xb6). Returns the acknowledgement.
    uint8_t issue(const command& c);
    // After an accepted command: waits until the processor polls again (cpu_status 1) and
    // returns test_rc.
    uint32_t wait_result(uint32_t time_allowance, const progress_probe& progress = {});

private:
    template <class Done>
    void wait_until(Done done, uint32_t time_allowance, const progress_probe& progress = {});
    void send(const command& c);
    // Throws cpu_error for a cpu_status the firmware never posts.
    void check_status(uint64_t status);

    board_port& port_;
    unsigned cpu_;
    uint64_t address_;
    wait_limits limits_;
    std::function<bool()> between_polls_;
    std::shared_ptr<board_clock> clock_;
    bool posted_ = false;  // the processor has posted a status
};

}  // namespace sc
