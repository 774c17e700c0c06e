// torvel-sc run: the POST run of a board. Checks the options, runs the walk, streams every
// processor's console with its name in front and the SC's own progress lines ("[sc] ..."),
// keeps a status line on a terminal, and ends with the results table and the reports.
#include <csignal>

#include <atomic>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/console_printer.h"
#include "sc/cli/numbers.h"
#include "sc/cli/run_reports.h"
#include "sc/cli/run_results.h"
#include "sc/cli/status_line.h"
#include "sc/post_run.h"

namespace cli {

namespace {

// An empty text means that the option was not given, which differs from 0: --phase 0 selects the
// first phase. `max` must fit in T, since the cast would silently cut off larger values.
template <class T>
std::optional<T> optional_number(const std::string& text, std::string_view what, uint64_t max) {
    if (text.empty()) {
        return std::nullopt;
    }
    return static_cast<T>(parse_number(text, what, max));
}

constexpr uint32_t loop_flag = 1;
constexpr uint64_t max_time_limit = 1'000'000'000;    // seconds: far beyond any run
// 43 bits, so the highest address accepted is 0x7ffffffffff.
constexpr uint64_t max_pa = (uint64_t{1} << 43) - 1;  // the physical address space

// Ctrl-C asks the run to stop after the running pass; a second one ends the program at once.
std::atomic<bool> interrupt_seen{false};
// Does no more than store a flag, as little else is permitted in a signal handler. The run sees it
// through the stop_requested hook.
extern "C" void on_interrupt(int) { interrupt_seen = true; }

class interrupt_guard {
public:
    interrupt_guard() {
        // Cleared before the handler is installed, so that an interrupt left from an earlier run
        // in the same process does not stop this one.
        interrupt_seen = false;
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        // The default action comes back as soon as the first signal is delivered, which is what
        // lets a second Ctrl-C end the program.
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_);
    }
    ~interrupt_guard() { sigaction(SIGINT, &old_, nullptr); }
    interrupt_guard(const interrupt_guard&) = delete;
    interrupt_guard& operator=(const interrupt_guard&) = delete;

private:
    struct sigaction old_ {};
};

// The checked form of the options: how to boot the board and what to run on it. parse() fills both
// and run_board passes them to sc::run_post.
struct run_request {
    sc::boot_options boot;
    sc::post_selection selection;
};

// The options as the run takes them; a bad value throws input_error naming the option.
run_request parse(const run_options& o) {
    run_request r;
    r.boot = boot_options_of(o.board);
    // The limits match the width of the fields, so the casts are lossless. parse_number refuses an
    // empty text, so these options need a default that is a number.
    r.boot.settings.diag_level = static_cast<uint8_t>(parse_number(o.level, "--level", 0xff));
    r.boot.settings.verbosity_level =
        static_cast<uint8_t>(parse_number(o.verbosity, "--verbosity", 0xff));
    r.boot.settings.error_level =
        static_cast<uint8_t>(parse_number(o.error_level, "--error-level", 0xff));
    r.boot.settings.tcflags =
        static_cast<uint32_t>(parse_number(o.test_flags, "--test-flags", 0xffffffff));

    sc::post_selection& sel = r.selection;
    // The index is checked against the range 0 to 3 and not against the board, which has not been
    // loaded yet.
    sel.cpu = optional_number<unsigned>(o.cpu, "--cpu", 3);
    sel.phase = optional_number<size_t>(o.phase, "--phase", 0xffff);
    sel.test = optional_number<uint16_t>(o.test, "--test", 0xffff);
    sel.expanders_in_use =
        static_cast<uint32_t>(parse_number(o.expanders_in_use, "--expanders-in-use", 0xffffffff));
    sel.loops = optional_number<uint32_t>(o.loops, "--loops", 0xffffffff);
    if (sel.loops) {
        if (*sel.loops == 0) {
            throw input_error("--loops: a loop runs at least one pass");
        }
        // Added to the flags already given: --test-flags 0x10 with --loops 5 results in 0x11.
        r.boot.settings.tcflags |= loop_flag;
    }
    sel.time_limit_s = optional_number<uint64_t>(o.time_limit, "--time-limit", max_time_limit);
    if (sel.time_limit_s && *sel.time_limit_s == 0) {
        throw input_error("--time-limit: the limit is at least 1 s");
    }
    if (o.handoff) {
        if (emulated(o.board)) {
            throw input_error("--handoff: the emulated target cannot download the boot firmware");
        }
        sc::handoff_plan plan;
        plan.boot_cpu = static_cast<unsigned>(parse_number(o.boot_cpu, "--boot-cpu", 3));
        plan.text_pa = optional_number<uint64_t>(o.text_pa, "--text-pa", max_pa);
        plan.data_pa = optional_number<uint64_t>(o.data_pa, "--data-pa", max_pa);
        // The presence of a plan is what asks for the hand-off. Addresses that were not given stay
        // unset in it.
        sel.handoff = plan;
    } else if (o.boot_cpu != "0" || !o.text_pa.empty() || !o.data_pa.empty()) {
        // A boot_cpu text other than "0" counts as given, since "0" is what it holds by default.
        throw input_error("--boot-cpu, --text-pa and --data-pa go with --handoff");
    }
    if (!o.subtest.empty()) {
        const auto dot = o.subtest.find('.');
        if (dot == std::string::npos) {
            throw input_error(fmt::format(
                "--subtest: \"{}\" is not ID.N (a test id and a subtest number, as in 201.2)",
                o.subtest));
        }
        // The text is split at the first dot: 201.2 gives test 201 and subtest 2. With "201." or
        // ".2" one half is empty, and parse_number refuses it.
        const auto id =
            static_cast<uint16_t>(parse_number(o.subtest.substr(0, dot), "--subtest", 0xffff));
        // A --test beside --subtest has to name the same test: 201 agrees with 201.2, while 202 is
        // an error. Without --test the id is taken from here.
        if (sel.test && *sel.test != id) {
            throw input_error(
                fmt::format("--subtest {} is not a subtest of --test {}", o.subtest, *sel.test));
        }
        sel.test = id;
        sel.subtest =
            static_cast<uint8_t>(parse_number(o.subtest.substr(dot + 1), "--subtest", 0xff));
    }
    return r;
}

// A report file, opened before the run so that a path that cannot be written costs no run.
std::optional<std::ofstream> report_file(const std::string& path, std::string_view option) {
    // No path means no report, and the caller skips the writing. Otherwise the file is emptied
    // now, even if the run later fails.
    if (path.empty()) {
        return std::nullopt;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        throw input_error(fmt::format("{}: cannot write {}", option, path));
    }
    return f;
}

std::string step_title(const sc::post_report& r, const sc::post_step& s) {
    return fmt::format("cpu{} {} {} \"{}\"", s.cpu, s.subtest ? "subtest" : "test", step_id(r, s),
                       step_name(r, s));
}

// What the run shows while it goes: console and progress lines, and on a terminal the status
// line with the subtest each processor is in.
sc::post_hooks progress(status_line& status) {
    // The hooks keep a reference to the status line, so it must outlive them; run_board declares
    // it first for that reason.
    sc::post_hooks h;
    h.line = [&status](unsigned cpu, const std::string& line) {
        status.print(console_line(cpu, line));
    };
    h.broken = [&status](unsigned cpu, const std::string& problem) {
        status.print(console_line(cpu, "torvel-sc: " + problem));
    };
    h.started = [&status](const sc::post_report& r, const sc::post_step& s) {
        status.print(fmt::format("[sc] {}: aid {:#05x}{}\n", step_title(r, s), s.aid,
                                 s.testee ? fmt::format(", testee {:#05x}", *s.testee) : ""));
        status.show(step_title(r, s));
    };
    h.subtest = [&status](const sc::post_report& r, const sc::post_step& s,
                          const tables::subtest_entry* sub) {
        // Without a table entry for the subtest there is no number or name to show, and the status
        // stays as it was.
        if (sub != nullptr) {
            status.show(fmt::format("{}: {}.{} \"{}\"", step_title(r, s), r.test_of(s).id,
                                    sub->number, tables::printable(sub->name)));
        }
    };
    h.finished = [&status](const sc::post_report& r, const sc::post_step& s) {
        std::string line = fmt::format("[sc] {}: {}", step_title(r, s), outcome_word(s.result));
        if (s.result == sc::outcome::failed && s.failing) {
            line += " in " + failing_text(r, s);
        }
        if (!s.note.empty()) {
            line += " (" + s.note + ")";
        }
        // The step is over, so its status goes before the outcome is printed.
        status.clear();
        status.print(line + "\n");
    };
    return h;
}

}  // namespace

// What can be refused cheaply comes first: the options, the board file, the report paths and the
// hand-off plan are checked before the board is booted. The results table is written before the
// reports, so a report that fails does not take the results with it.
int run_board(const run_options& options, std::ostream& out) {
    const run_request request = parse(options);
    const sc::board_desc board = sc::load_board(options.board.board_file);
    auto json = report_file(options.json, "--json");
    auto junit = report_file(options.junit, "--junit");
    if (const auto& plan = request.selection.handoff) {
        // Refused before the run rather than after it.
        bool found = false;
        for (const sc::processor_desc& p : board.processors) {
            found = found || p.index == plan->boot_cpu;
        }
        if (!found) {
            throw input_error(
                fmt::format("--boot-cpu: the board has no processor {}", plan->boot_cpu));
        }
        // Called for its exception alone: the placement is thrown away, and a board without room
        // for the defaults is refused here. With both addresses given no default is needed, and
        // the check is skipped.
        if (!plan->text_pa || !plan->data_pa) {
            try {
                sc::handoff_placement(board);
            } catch (const std::invalid_argument& e) {
                throw input_error(std::string("--handoff: ") + e.what());
            }
        }
    }

    if (emulated(options.board)) {
        out << fmt::format(
            "[sc] target: the cross-built {} image on an emulated SPARC V9 (qemu-system-sparc64 "
            "-M sun4u), processor 0 only\n"
            "[sc] the emulator has no models of the board's chips (PELLUX, I/O SRAM, memory "
            "controllers) and no SC interrupt: tests of those chips fail there for want of the "
            "chips, not of the firmware\n",
            board.image);
    }
    status_line status(out, options.terminal);
    sc::post_hooks hooks = progress(status);
    // Lives until the function returns, so the previous Ctrl-C handling comes back on exceptions
    // too.
    const interrupt_guard guard;
    hooks.stop_requested = [] { return interrupt_seen.load(); };
    sc::post_report report;
    try {
        // Errors about the request or the image's tables are turned into input_error, so that main
        // reports them as bad input with code 2.
        report = sc::run_post(board, request.boot, request.selection, hooks);
    } catch (const std::invalid_argument& e) {
        throw input_error(e.what());
    } catch (const tables::listing_error& e) {
        throw input_error(fmt::format("{}: {}", board.image, e.what()));
    }
    status.clear();
    // Happens when the selection matches nothing, for example a --test id that the image lacks.
    // With problems reported, the empty list has another cause and this line would mislead.
    if (report.steps.empty() && report.problems.empty()) {
        out << "[sc] the selection holds no test record to run\n";
    }
    out << results_table(report);
    // Either the hand-off took place and its lines are printed, or it was skipped and the reason
    // is given. With neither, nothing is said.
    if (report.handoff) {
        for (const std::string& line : sc::handoff_lines(*report.handoff)) {
            out << "[sc] " << line << "\n";
        }
    } else if (!report.handoff_skipped.empty()) {
        out << "[sc] hand-off skipped: " << report.handoff_skipped << "\n";
    }
    // A report that cannot be written (a full disk) is lost: refuse to end as if it were there.
    const auto finish = [](std::ofstream& f, std::string_view option, const std::string& path) {
        // Closing writes out what is still buffered, so a full disk may show only here; testing
        // the stream before close() would miss it.
        f.close();
        if (!f) {
            throw input_error(fmt::format("{}: cannot write {}", option, path));
        }
    };
    if (json) {
        write_json_report(*json, report, options);
        finish(*json, "--json", options.json);
    }
    if (junit) {
        write_junit_report(*junit, report);
        finish(*junit, "--junit", options.junit);
    }
    return run_exit_code(report);
}

}  // namespace cli
