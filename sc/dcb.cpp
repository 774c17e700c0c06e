// The command protocol on a control block, from the SC's side.
#include "sc/dcb.h"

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

void dcb_channel::write_settings(const run_settings& s) {
    write(dcb::diag_level, s.diag_level);
    write(dcb::verbosity_level, s.verbosity_level);
    write(dcb::error_level, s.error_level);
    write(dcb::tcflags, s.tcflags);
    write(dcb::diag_pv, s.diag_pv);
    write(dcb::platform, s.platform);
    write(dcb::aid, s.aid);
    write(dcb::testee_aid, s.testee_aid);
    write(dcb::isrm_bd_num, s.isrm_bd_num);
    write(dcb::isrm_bd_type, s.isrm_bd_type);
    write(dcb::ostrel_features, s.ostrel_features);
    write(dcb::get_mem_1MB_slice, s.mem_slice);
    write(dcb::get_mem_mbytes, s.mem_mbytes);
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
