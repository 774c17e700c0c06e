// torvel-sc xcall: boot a board and send one processor a cross-call from the scripted master on
// another board; report the acknowledgement, the reply data and, for a task the processor
// serves from its poll loop, the result it keeps for the result query.
#include <algorithm>
#include <array>
#include <iostream>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/console_printer.h"
#include "sc/cli/numbers.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

namespace cli {

namespace {

// The three flags lie just above the 20 bits of a task code, so they share word 0 with it without
// overlap. For task 0x80003 an acknowledgement is 0x180003, an unknown task 0x280003, and a call
// that asks for no answer 0x480003.
constexpr uint64_t ack_bit = 1u << 20;
constexpr uint64_t unknown_bit = 1u << 21;
constexpr uint64_t no_ack_bit = 1u << 22;
constexpr uint64_t first_task = 0x80000;
constexpr uint64_t last_task = 0xfffff;
// Codes from here up are treated as loop tasks: run_xcall waits for them to finish before it asks
// for the result.
constexpr uint64_t first_loop_task = 0x80100;
constexpr uint64_t result_task = 0x80003;
// The immediate tasks that can fail (the system tick ones without the tick stopped, the memory
// ones at an address that traps): like the loop tasks, they leave the failure for the result
// query.
constexpr uint64_t failing_immediate[] = {0x80004, 0x80005, 0x80007, 0x80008};
// A message has eight words; word 0 carries the task and its flags, which leaves seven.
constexpr size_t data_words = 7;
// A refused dispatch is tried again after a poll of the board, this many times in all.
constexpr unsigned dispatch_tries = 151;
// Seconds of board time a task served from the poll loop gets at least.
constexpr uint32_t task_allowance = 120;

struct task_name {
    std::string_view name;
    uint64_t code;
};
constexpr task_name task_names[] = {
    {"echo", 0x80000},        {"status", 0x80001},       {"result", 0x80003},
    {"read-stick", 0x80004},  {"write-stick", 0x80005},  {"leave-cache-run", 0x80006},
    {"read-memory", 0x80007}, {"write-memory", 0x80008}, {"clear-memory", 0x80101},
    {"saturate-0", 0x80110},  {"saturate-1", 0x80111},   {"saturate-2", 0x80112},
    {"coherency", 0x80113},
};

std::string names_list() {
    std::string out;
    for (const task_name& t : task_names) {
        out += (out.empty() ? "" : ", ") + std::string(t.name);
    }
    return out;
}

// Accepts a name from the table or a number. A number need not be in the table: 0x80002 is sent as
// given, and the processor can answer that it has no such task.
uint64_t parse_task(const std::string& word) {
    for (const task_name& t : task_names) {
        if (t.name == word) {
            return t.code;
        }
    }
    // A word that does not start with a digit is taken for a mistyped name, so the user sees the
    // list of names instead of a complaint about a number.
    if (word.empty() || word[0] < '0' || word[0] > '9') {
        throw input_error(
            fmt::format("xcall: unknown task \"{}\" ({} or a code 0x80000 ... "
                        "0xfffff)",
                        tables::printable(word), names_list()));
    }
    const uint64_t code = parse_number(word, "xcall: task", last_task);
    // last_task is passed to parse_number as the upper limit, so the lower end is checked here:
    // 0x7ffff is refused, 0x80000 is the first code accepted.
    if (code < first_task) {
        throw input_error(
            fmt::format("xcall: task {:#x} is no cross-call task (0x80000 ... 0xfffff)", code));
    }
    return code;
}

std::string data_text(const std::array<uint64_t, 8>& w) {
    std::string out;
    // Starts at 1 because word 0 is the acknowledgement, printed on its own line. The width 18 is
    // 0x and 16 digits, so the words line up.
    for (size_t i = 1; i <= data_words; ++i) {
        out += fmt::format("{}{:#018x}", i == 1 ? "" : " ", w[i]);
    }
    return out;
}

// A failure seen on the board, as the one line to show.
class board_fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Carries out the master's side of one call: send, then take, then check. It keeps references to
// the session and the master, so both must outlive it.
class master_session {
public:
    master_session(sc::session& s, simport::xcall_master& m, unsigned cpu, uint16_t aid,
                   uint32_t allowance)
        : s_(s), m_(m), cpu_(cpu), aid_(aid), allowance_(allowance) {}

    void send(const std::array<uint64_t, 8>& words) {
        // The first try comes before any poll, so giving up means 151 tries with 150 polls between
        // them. A missing agent ends the loop at once; a result that is neither that nor taken
        // counts as a refusal.
        for (unsigned tries = 1;; ++tries) {
            const simport::xcall_dispatch r = m_.send(aid_, words);
            if (r == simport::xcall_dispatch::taken) {
                return;
            }
            if (r == simport::xcall_dispatch::no_agent) {
                throw board_fault(fmt::format("no agent answers at {:#05x}", aid_));
            }
            if (tries == dispatch_tries) {
                throw board_fault(
                    fmt::format("cpu {} (aid {:#05x}) refused the cross-call {} "
                                "times",
                                cpu_, aid_, tries));
            }
            s_.run_for(1);
        }
    }

    simport::xcall_message take(uint64_t task) {
        // The limit is in board time, so a slow host does not shorten it. The allowance is widened
        // before the multiplication, as 5 s is already 5,000,000,000 ns and more than 32 bits
        // hold.
        const uint64_t end = s_.board_time_ns() + uint64_t{allowance_} * sc::ns_per_second;
        for (;;) {
            // Looked at before the deadline, so even an allowance of 0 picks up a message that is
            // already there. The next message is returned whatever it holds; task only serves the
            // error text, and check does the matching.
            if (std::optional<simport::xcall_message> m = m_.take()) {
                return *m;
            }
            if (s_.board_time_ns() >= end) {
                throw board_fault(
                    fmt::format("cpu {} (aid {:#05x}) did not acknowledge task "
                                "{:#x} within {} s",
                                cpu_, aid_, task, allowance_));
            }
            s_.run_for(1);
        }
    }

    // Checks the acknowledgement of `task`: from the processor, naming the task.
    void check(const simport::xcall_message& ack, uint64_t task) const {
        if (ack.sender != aid_) {
            throw board_fault(
                fmt::format("the acknowledgement came from aid {:#05x}, not from "
                            "{:#05x}",
                            ack.sender, aid_));
        }
        // The unknown-task answer is tested before the general mismatch so that it gets its own
        // message.
        if (ack.words[0] == (task | unknown_bit)) {
            throw board_fault(fmt::format("cpu {} has no task {:#x}", cpu_, task));
        }
        // The whole word must match, so another task's code or an extra flag fails. For 0x80101
        // the one accepted answer is 0x180101.
        if (ack.words[0] != (task | ack_bit)) {
            throw board_fault(
                fmt::format("wrong task acknowledged: expected {:#x}, observed "
                            "{:#x}",
                            task | ack_bit, ack.words[0]));
        }
    }

private:
    sc::session& s_;
    simport::xcall_master& m_;
    unsigned cpu_;
    uint16_t aid_;
    uint32_t allowance_;
};

}  // namespace

int run_xcall(const xcall_options& options, std::ostream& out) {
    if (options.words.empty()) {
        throw input_error("xcall: no task given");
    }
    const uint64_t code = parse_task(options.words[0]);
    // The empty list was refused above, so the subtraction cannot wrap. This check also keeps the
    // loop below inside the eight words.
    if (options.words.size() - 1 > data_words) {
        throw input_error("xcall: at most 7 data words follow the task");
    }
    // Starts out as zeros, so data words the user leaves out are sent as 0.
    std::array<uint64_t, 8> words{};
    words[0] = code | (options.no_ack ? no_ack_bit : 0);
    for (size_t i = 1; i < options.words.size(); ++i) {
        words[i] = parse_number(options.words[i], "xcall: data word", UINT64_MAX);
    }
    if (emulated(options.board)) {
        throw input_error("xcall: the scripted master is a part of the simulated board only");
    }
    const sc::board_desc board = sc::load_board(options.board.board_file);
    // options.to is compared with the processor's index field, not its position in the list. The
    // iterator is used again for the aid, so board must stay alive and unchanged.
    const auto p = std::find_if(board.processors.begin(), board.processors.end(),
                                [&](const sc::processor_desc& d) { return d.index == options.to; });
    if (p == board.processors.end()) {
        throw input_error(fmt::format("{}: board {} has no processor {}", options.board.board_file,
                                      tables::printable(board.name), options.to));
    }

    std::string text;
    std::vector<std::string> problems;
    bool recording = false;
    // The callbacks write to text, problems and recording by reference; these are declared before
    // the session and so outlive it. Console bytes are kept only while recording is on, but
    // problems of the processor are kept from the boot onwards.
    sc::console_listener listener{[&](unsigned cpu, std::string_view bytes) {
                                      if (recording && cpu == options.to) {
                                          text.append(bytes);
                                      }
                                  },
                                  [&](unsigned cpu, const std::string& problem) {
                                      if (cpu == options.to) {
                                          problems.push_back(problem);
                                      }
                                  }};
    const auto session = sc::boot(board, boot_options_of(options.board), listener);
    simport::xcall_master* master = simport::master_of(session->port());
    if (master == nullptr) {
        throw input_error("xcall: the scripted master is a part of the simulated board only");
    }
    sc::dcb_channel& cpu = session->cpu(options.to);
    master_session m(*session, *master, options.to, p->aid, options.allowance);

    bool passed = false;
    try {
        cpu.wait_ready(sc::boot_allowance);
        session->drain();
        // Set after the drain, so boot output is dropped. An ERROR line from the boot would
        // otherwise count against the task at the end.
        recording = true;
        out << fmt::format("task {:#x} to cpu {} (aid {:#05x}) from the master at {:#05x}\n",
                           words[0], options.to, p->aid, master->master_aid());
        m.send(words);
        if (options.no_ack) {
            // With no answer to wait for, the board just runs on so that console output can still
            // arrive. Passing here means only that the dispatch was taken; an ERROR line can still
            // fail the call.
            session->run_for(options.allowance == 0 ? 1 : 16);
            out << "no acknowledgement asked\n";
            passed = true;
        } else {
            const simport::xcall_message ack = m.take(words[0]);
            // Both lines are printed before the check, so an answer that check rejects can still
            // be seen. In this branch words[0] holds the bare task code, as take and check expect.
            out << fmt::format("ack={:#x} from aid {:#05x}\n", ack.words[0], ack.sender);
            out << fmt::format("data={}\n", data_text(ack.words));
            m.check(ack, words[0]);
            passed = true;
            const bool loop_task = code >= first_loop_task;
            // Other tasks, such as echo or result itself, are done once acknowledged. Asking for
            // result directly therefore passes whatever value it shows.
            if (loop_task || std::find(std::begin(failing_immediate), std::end(failing_immediate),
                                       code) != std::end(failing_immediate)) {
                // Loop tasks get the larger of the user's allowance and 120 s: 30 becomes 120, 300
                // stays 300. An immediate task needs no such wait.
                if (loop_task) {
                    // The task runs after its acknowledgement (clearing memory, invalidating a
                    // cache: longer than an answer); its result waits for the query.
                    cpu.wait_result(std::max(options.allowance, task_allowance));
                }
                std::array<uint64_t, 8> query{};
                query[0] = result_task;
                // The query is an ordinary call through the same send, take and check. The task's
                // own acknowledgement was taken above, so it cannot be mistaken for the query's
                // answer.
                m.send(query);
                const simport::xcall_message r = m.take(result_task);
                m.check(r, result_task);
                out << fmt::format("result={}", r.words[1]);
                if (r.words[1] == 2) {
                    out << fmt::format(" last fault status={:#x}", r.words[2]);
                }
                out << '\n';
                // Replaces the true set after the acknowledgement: 1 is the one result that
                // passes. For 2 the fault status is printed too, and other values fail with just
                // the number shown.
                passed = r.words[1] == 1;
            }
        }
    } catch (const board_fault& e) {
        // The fault becomes a line of output and the function goes on, so console text and
        // problems are still printed. passed is reset because the query can fail after the
        // acknowledgement had set it. An input_error is not caught here.
        out << e.what() << '\n';
        passed = false;
    } catch (const sc::cpu_error& e) {
        out << e.what() << '\n';
        passed = false;
    }
    // Has to come before the printing, so that the last console bytes are in text when it is
    // printed and searched for ERROR lines.
    session->drain();

    console_printer printer(out);
    // The text was held back until now, so the console output follows the acknowledgement and
    // result lines instead of mixing with them.
    printer.text(options.to, text);
    printer.flush();
    for (const auto& problem : problems) {
        printer.broken(options.to, problem);
    }
    // An error the processor reported while it served the task fails it too.
    const bool reported = text.find("ERROR: ") != std::string::npos;
    // The conditional applies to the whole && chain, so 0 needs all three conditions. A task that
    // returned result 1 but printed an ERROR line still gives 1.
    return passed && !reported && !printer.failed() ? 0 : 1;
}

}  // namespace cli
