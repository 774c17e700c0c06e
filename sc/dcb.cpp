// The command protocol on a control block, from the SC's side.
#include "sc/dcb.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "sc/big_endian.h"

namespace sc {

dcb_channel::dcb_channel(board_port& port, unsigned cpu, uint64_t address, wait_limits limits,
                         std::function<bool()> between_polls, std::shared_ptr<board_clock> clock)
    : port_(port),
      cpu_(cpu),
      address_(address),
      limits_(limits),
      between_polls_(std::move(between_polls)),
      clock_(clock ? std::move(clock)
                   : std::make_shared<board_clock>(port, limits.nominal_access_ns)) {}

uint64_t dcb_channel::read(dcb_field f) const {
    return read_be(port_, address_ + f.offset, f.width);
}

void dcb_channel::write(dcb_field f, uint64_t value) {
    write_be(port_, address_ + f.offset, f.width, value);
}

// Writes the settings, then reads them back: control-block memory that does not keep what the
// SC wrote (a stuck bit in diag_level would quietly run fewer tests) is a fault of the board.
// The processor does not write these fields (tcflags only loses its loop bits 1 and 11 at a
// loop's end, and no loop runs yet).
std::optional<std::string> dcb_channel::write_settings(const run_settings& s) {
    struct setting {
        const char* name;
        dcb_field field;
        uint64_t value;
    };
    const setting all[] = {
        {"diag_level", dcb::diag_level, s.diag_level},
        {"verbosity_level", dcb::verbosity_level, s.verbosity_level},
        {"error_level", dcb::error_level, s.error_level},
        {"tcflags", dcb::tcflags, s.tcflags},
        {"diag_pv", dcb::diag_pv, s.diag_pv},
        {"platform", dcb::platform, s.platform},
        {"aid", dcb::aid, s.aid},
        {"testee_aid", dcb::testee_aid, s.testee_aid},
        {"isrm_bd_num", dcb::isrm_bd_num, s.isrm_bd_num},
        {"isrm_bd_type", dcb::isrm_bd_type, s.isrm_bd_type},
        {"ostrel_features", dcb::ostrel_features, s.ostrel_features},
        {"get_mem_1MB_slice", dcb::get_mem_1MB_slice, s.mem_slice},
        {"get_mem_mbytes", dcb::get_mem_mbytes, s.mem_mbytes},
    };
    for (const setting& f : all) {
        write(f.field, f.value);
    }
    for (const setting& f : all) {
        const uint64_t mask =
            f.field.width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * f.field.width)) - 1;
        const uint64_t got = read(f.field);
        if (got != (f.value & mask)) {
            return fmt::format(
                "cpu {}: control block field {} at {:#x} reads {:#x} where the SC "
                "wrote {:#x}",
                cpu_, f.name, address_ + f.field.offset, got, f.value & mask);
        }
    }
    return std::nullopt;
}

// The processor posts only 1, 2 and 6; before it first posts, the field holds what the SC laid
// out (0). Any other value, or 0 once a status was posted, is control-block memory that does not
// keep what the processor wrote.
void dcb_channel::check_status(uint64_t status) {
    const bool posted_value =
        status == cpu_waiting || status == cpu_busy || status == cpu_entering_relvin;
    if (posted_value) {
        posted_ = true;
        return;
    }
    if (status != 0 || posted_) {
        throw cpu_error(cpu_, fmt::format("cpu {}: cpu_status reads {:#x}, which the firmware "
                                          "never posts",
                                          cpu_, status));
    }
}

// Polls until `done()` holds, measuring in board time. The processor rewrites its heartbeat on
// every turn of its poll loop, so a heartbeat that stands still while cpu_status says it polls
// means it hangs; while it is busy the heartbeat stands still legitimately, for at most the
// time allowance. The count starts afresh whenever the heartbeat or the status changes or the
// processor prints. A processor that shows life but never gets there is given the allowance in
// all; progress the caller's probe reports (a loop pass) restarts that allowance.
template <class Done>
void dcb_channel::wait_until(Done done, uint32_t time_allowance, const progress_probe& progress) {
    const uint64_t allowance_ns = uint64_t{time_allowance} * ns_per_second;
    uint64_t beat = read(dcb::heartbeat);
    uint64_t status = read(dcb::cpu_status);
    check_status(status);
    uint64_t begin = clock_->now_ns();
    uint64_t alive_at = begin;
    while (!done()) {
        const uint64_t now = clock_->now_ns();
        if (now - begin > allowance_ns + limits_.alive_ns) {
            throw cpu_error(cpu_,
                            fmt::format("cpu {}: no answer within {} s", cpu_, time_allowance));
        }
        if (!port_.cpu_running(cpu_)) {
            between_polls_();
            throw cpu_error(cpu_,
                            fmt::format("cpu {}: stopped: {}", cpu_, port_.cpu_stop_reason(cpu_)));
        }
        const bool printed = between_polls_();
        clock_->pass(limits_.pass_accesses);
        const bool advanced = progress && progress();
        const uint64_t new_beat = read(dcb::heartbeat);
        const uint64_t new_status = read(dcb::cpu_status);
        check_status(new_status);
        const uint64_t after = clock_->now_ns();
        if (advanced) {
            begin = after;
        }
        if (new_beat != beat || new_status != status || printed || advanced) {
            beat = new_beat;
            status = new_status;
            alive_at = after;
        } else if (after - alive_at > (status == cpu_waiting ? limits_.alive_ns : allowance_ns)) {
            throw cpu_error(cpu_, fmt::format("cpu {}: heartbeat stopped", cpu_));
        }
    }
}

void dcb_channel::wait_ready(uint32_t time_allowance) {
    wait_until(
        [&] {
            const uint64_t status = read(dcb::cpu_status);
            return status == cpu_waiting || (status == cpu_busy && read(dcb::diag_cmd_ack) == 2);
        },
        time_allowance);
}

// Writes the parameters, clears the acknowledgement so that the processor's answer to this
// command can be told from the last one, then writes the code, and waits for the answer: the
// processor clears diag_cmd when it takes the command and writes the acknowledgement after it.
void dcb_channel::send(const command& c) {
    wait_ready(c.time_allowance);
    for (size_t i = 0; i < c.tp.size(); ++i) {
        if (c.tp[i]) {
            write(dcb::tp[i], *c.tp[i]);
        }
    }
    if (c.test_rec) {
        write(dcb::test_rec, *c.test_rec);
    }
    if (c.subtest_rec) {
        write(dcb::subtest_rec, *c.subtest_rec);
    }
    write(dcb::diag_cmd_ack, 0);
    write(dcb::diag_cmd, c.code);
    wait_until([&] { return read(dcb::diag_cmd) == 0 && read(dcb::diag_cmd_ack) != 0; },
               c.time_allowance);
}

uint8_t dcb_channel::issue(const command& c) {
    send(c);
    return static_cast<uint8_t>(read(dcb::diag_cmd_ack));
}

uint32_t dcb_channel::wait_result(uint32_t time_allowance, const progress_probe& progress) {
    // cpu_status went to 2 before the acknowledgement; 1 again means the result is in.
    wait_until([&] { return read(dcb::cpu_status) == cpu_waiting; }, time_allowance, progress);
    return static_cast<uint32_t>(read(dcb::test_rc));
}

command_result dcb_channel::run(const command& c, const progress_probe& progress) {
    command_result r;
    r.ack = issue(c);
    r.test_rc = r.ack == 1 ? wait_result(c.time_allowance, progress)
                           : static_cast<uint32_t>(read(dcb::test_rc));
    return r;
}

}  // namespace sc
