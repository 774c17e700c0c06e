// torvel-sc run: boot a board, bring every processor to its command loop, check that it
// answers a command, and report each processor's state. Console output is streamed line by
// line with the processor's name in front.
#include <iostream>

#include <fmt/format.h>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/console_printer.h"
#include "sc/session.h"

namespace cli {

namespace {

const char* status_text(uint64_t status) {
    switch (status) {
        case sc::cpu_waiting:
            return "waiting for a command";
        case sc::cpu_busy:
            return "busy";
        case sc::cpu_entering_relvin:
            return "entering the boot firmware";
        default:
            return "not in its command loop";
    }
}

// Brings one processor to its command loop and has it answer a no-op. Returns the problem,
// or "" when it answered.
std::string bring_up(sc::dcb_channel& cpu) {
    try {
        cpu.wait_ready(sc::boot_allowance);
        const auto r = cpu.run(sc::command{});
        if (r.ack != 1 || r.test_rc != 1) {
            return fmt::format("cpu {}: no-op answered with acknowledgement {} and result {}",
                               cpu.cpu(), r.ack, r.test_rc);
        }
        return "";
    } catch (const sc::cpu_error& e) {
        return e.what();
    }
}

}  // namespace

sc::boot_options boot_options_of(const run_options& options) {
    sc::boot_options boot;
    for (const auto& f : options.inject) {
        boot.faults.push_back(sc::parse_fault(f));
    }
    boot.seed = options.seed;
    return boot;
}

int run_board(const run_options& options) {
    const sc::board_desc board = sc::load_board(options.board_file);
    const sc::boot_options boot = boot_options_of(options);

    console_printer printer;
    sc::console_listener listener{
        [&](unsigned cpu, std::string_view bytes) { printer.text(cpu, bytes); },
        [&](unsigned cpu, const std::string& problem) { printer.broken(cpu, problem); }};
    const auto session = sc::boot_sim(board, boot, listener);

    std::vector<std::string> problems;
    for (auto& cpu : session->cpus()) {
        problems.push_back(bring_up(cpu));
    }
    session->drain();
    printer.flush();

    bool failed = printer.failed();
    std::cout << fmt::format("board {} ({}):\n", board.name, board.image);
    for (size_t i = 0; i < session->cpus().size(); ++i) {
        auto& cpu = session->cpus()[i];
        const bool running = session->port().cpu_running(cpu.cpu());
        std::string state = running ? status_text(cpu.read(sc::dcb::cpu_status))
                                    : "stopped: " + session->port().cpu_stop_reason(cpu.cpu());
        std::cout << fmt::format("  cpu{} aid {:#05x}: {}\n", cpu.cpu(), cpu.read(sc::dcb::aid),
                                 state);
        if (!problems[i].empty()) {
            failed = true;
            if (running) {  // a stopped processor's state already says why
                std::cout << fmt::format("  {}\n", problems[i]);
            }
        }
    }
    return failed ? 1 : 0;
}

}  // namespace cli
