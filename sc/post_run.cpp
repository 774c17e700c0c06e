// The POST run. Processors take their test records one at a time, so that the chips they share
// see one tester at a time and every console line and interrupt belongs to the step that caused
// it; the order (phase, test record, processor) is the same every run.
#include "sc/post_run.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sc/console_lines.h"
#include "sc/mailbox.h"
#include "sc/placed_tables.h"
#include "sc/sram_layout.h"
#include "sc/tables.h"
#include "testfw/records.h"

namespace sc {

namespace {

using tables::phase_entry;
using tables::subtest_entry;
using tables::test_entry;

// Test control flags the SC sets while a step runs.
constexpr uint32_t tcflags_loop = 1u << 0;
constexpr uint32_t tcflags_end_loop = 1u << 1;
constexpr uint32_t tcflags_abort = 1u << 5;

// The processor model with the second- and third-level caches, which the subtest flags name.
constexpr uint16_t model_l3 = 0x19;
bool starts_with(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string level_note(const char* what, uint16_t level, uint8_t diag_level) {
    return fmt::format("the {}'s level {:#x} is above the diagnostic level {:#x}", what, level,
                       diag_level);
}

// Why the firmware's sequencer would skip `s` on a processor of `model`, or "".
std::string subtest_skip(const subtest_entry& s, uint8_t diag_level, uint16_t model) {
    if (s.fn == 0) {
        return "the subtest has no function";
    }
    if (diag_level < s.level) {
        return level_note("subtest", s.level, diag_level);
    }
    if (model == model_l3 && (s.flags & fw::sub_skip_0x19) != 0) {
        return fmt::format("the subtest is skipped on model {:#x}", model_l3);
    }
    if (model != model_l3 && (s.flags & fw::sub_only_0x19) != 0) {
        return fmt::format("the subtest runs only on model {:#x}", model_l3);
    }
    return "";
}

const processor_desc& processor(const board_desc& board, unsigned index) {
    return *std::find_if(board.processors.begin(), board.processors.end(),
                         [&](const processor_desc& p) { return p.index == index; });
}

// Checks the selection against the board and the image.
void check_selection(const post_report& r, const post_selection& sel) {
    const board_desc& b = r.board;
    if (sel.cpu && std::none_of(b.processors.begin(), b.processors.end(),
                                [&](const processor_desc& p) { return p.index == *sel.cpu; })) {
        throw std::invalid_argument(
            fmt::format("board {} has no processor {}", tables::printable(b.name), *sel.cpu));
    }
    const auto& phases = r.tables.phases;
    if (sel.phase && *sel.phase >= phases.size()) {
        throw std::invalid_argument(fmt::format("image {} has {} phase(s); there is no phase {}",
                                                b.image, phases.size(), *sel.phase));
    }
    if (!sel.test) {
        return;
    }
    bool found = false;
    for (size_t p = 0; p < phases.size(); ++p) {
        if (sel.phase && p != *sel.phase) {
            continue;
        }
        for (const test_entry& t : phases[p].tests) {
            if (t.id != *sel.test) {
                continue;
            }
            found = true;
            if (t.subtests.empty()) {
                throw std::invalid_argument(
                    fmt::format("test {} ({}) of image {} has no subtests to run", t.id,
                                tables::printable(t.name), b.image));
            }
            if (sel.subtest &&
                std::none_of(t.subtests.begin(), t.subtests.end(),
                             [&](const subtest_entry& s) { return s.number == *sel.subtest; })) {
                throw std::invalid_argument(fmt::format("test {} of image {} has no subtest {}",
                                                        t.id, b.image, *sel.subtest));
            }
        }
    }
    if (!found) {
        throw std::invalid_argument(
            fmt::format("image {} has no test record with id {}{}", b.image, *sel.test,
                        sel.phase ? fmt::format(" in phase {}", *sel.phase) : std::string()));
    }
}

// The steps of the selection, in run order, with what the firmware's walks would skip marked
// as not run. On a board with link controllers every phase tests the controller of its number.
std::vector<post_step> plan(const post_report& r, const post_selection& sel, bool pda_mapped) {
    std::vector<post_step> steps;
    const uint8_t level = r.settings.diag_level;
    const std::map<unsigned, uint16_t> links = link_controllers(r.board);
    for (size_t p = 0; p < r.tables.phases.size(); ++p) {
        const phase_entry& phase = r.tables.phases[p];
        if (sel.phase && p != *sel.phase) {
            continue;
        }
        std::string phase_note;
        std::optional<uint16_t> testee;
        if (!links.empty()) {
            const auto it = links.find(phase.number);
            if (it == links.end()) {
                phase_note = fmt::format("the board has no link controller {}", phase.number);
            } else {
                testee = it->second;
            }
        }
        if (!phase_note.empty()) {
            // no controller to test
        } else if ((phase.flags & fw::phase_needs_pda) != 0 && !pda_mapped) {
            phase_note = "the phase needs the component status array, which the SC did not place";
        } else if (level < phase.level) {
            phase_note = level_note("phase", phase.level, level);
        }
        for (size_t t = 0; t < phase.tests.size(); ++t) {
            const test_entry& test = phase.tests[t];
            // Prologue and epilogue records, and any record without subtests, are never run.
            if (test.subtests.empty() || (sel.test && test.id != *sel.test)) {
                continue;
            }
            std::optional<size_t> single;
            if (sel.subtest) {
                const auto it =
                    std::find_if(test.subtests.begin(), test.subtests.end(),
                                 [&](const subtest_entry& s) { return s.number == *sel.subtest; });
                single = static_cast<size_t>(it - test.subtests.begin());
            }
            for (const processor_desc& cpu : r.board.processors) {
                if (sel.cpu && cpu.index != *sel.cpu) {
                    continue;
                }
                post_step step;
                step.phase = p;
                step.test = t;
                step.subtest = single;
                step.cpu = cpu.index;
                step.aid = cpu.aid;
                step.testee = testee;
                step.note = phase_note;
                if (step.note.empty() && level < test.level) {
                    step.note = level_note("test", test.level, level);
                }
                if (step.note.empty() && single) {
                    step.note = subtest_skip(test.subtests[*single], level, cpu.model);
                }
                steps.push_back(std::move(step));
            }
        }
    }
    return steps;
}

class post_runner {
public:
    post_runner(const board_desc& board, const boot_options& boot, const post_selection& sel,
                const post_hooks& hooks)
        : sel_(sel),
          hooks_(hooks),
          lines_([this](unsigned cpu, const std::string& line) { on_line(cpu, line); }) {
        report_.board = board;
        report_.settings = boot.settings;
        session_ =
            sc::boot(board, boot,
                     {[this](unsigned cpu, std::string_view bytes) {
                          lines_.text(cpu, bytes);
                          watch_subtest();
                      },
                      [this](unsigned cpu, const std::string& problem) {
                          report_.problems.push_back(fmt::format("cpu {}: {}", cpu, problem));
                          if (hooks_.broken) {
                              hooks_.broken(cpu, problem);
                          }
                      }});
        report_.board = session_->board();  // processors in index order
        try {
            report_.tables = read_placed_tables(session_->port(), report_.board, image_base);
        } catch (const tables::listing_error& e) {
            // The bytes were placed and read back unchanged an instant ago only if the board
            // keeps them: what the walk finds wrong on the board is the board's failure.
            throw board_failure(fmt::format("the tables of the image {} on the board: {}",
                                            report_.board.image, e.what()));
        }
        check_selection(report_, sel_);
        report_.steps = plan(report_, sel_, component_status_array_placed(report_.board));
        session_->set_poll_hook([this] { watch_subtest(); });
    }

    post_report run() && {
        bring_up();
        for (size_t i = 0; i < report_.steps.size(); ++i) {
            post_step& step = report_.steps[i];
            check_stop();
            if (step.note.empty() && !report_.stopped.empty()) {
                step.note = "not reached: " + report_.stopped;
            }
            if (step.note.empty() && !lost_[step.cpu].empty()) {
                step.note = lost_[step.cpu];
            }
            if (step.note.empty()) {
                run_step(step);
            }
            if (hooks_.finished) {
                hooks_.finished(report_, step);
            }
        }
        session_->drain();
        if (sel_.handoff) {
            if (!report_.stopped.empty()) {
                report_.handoff_skipped = "not reached: " + report_.stopped;
            } else if (report_.count(outcome::failed) != 0 || !report_.problems.empty()) {
                report_.handoff_skipped = "the POST did not pass";
            } else {
                report_.handoff = hand_over(*session_, *sel_.handoff);
            }
        }
        lines_.flush();
        return std::move(report_);
    }

private:
    // Every processor to its command loop; one that does not get there runs nothing.
    void bring_up() {
        for (auto& cpu : session_->cpus()) {
            try {
                cpu.wait_ready(boot_allowance);
            } catch (const cpu_error& e) {
                lost_[cpu.cpu()] = e.what();
                report_.problems.push_back(e.what());
            }
        }
        session_->drain();
    }

    // Whether the run is to stop: the user asked (Ctrl-C) or the time limit has passed. Says
    // so once, in the report.
    bool check_stop() {
        if (!report_.stopped.empty()) {
            return true;
        }
        if (hooks_.stop_requested && hooks_.stop_requested()) {
            report_.stopped = "the run was stopped (Ctrl-C)";
            report_.interrupted = true;
        } else if (sel_.time_limit_s &&
                   session_->board_time_ns() >= *sel_.time_limit_s * ns_per_second) {
            report_.stopped =
                fmt::format("the run reached its time limit of {} s", *sel_.time_limit_s);
        }
        return !report_.stopped.empty();
    }

    // Watches the processor while its step runs: sets its abort flag when the run is to stop,
    // and with the loop flag ends each subtest's loop after the passes asked for. A new pass
    // or subtest of a loop is progress: each pass gets the time allowance anew.
    progress_probe watch_step(dcb_channel& cpu) {
        struct state {
            bool aborted = false;
            uint64_t subtest = 0;
            uint64_t passes = 0;
            bool ended = false;
        };
        auto st = std::make_shared<state>();
        st->subtest = cpu.read(dcb::subtest_rec);
        const bool looping = (report_.settings.tcflags & tcflags_loop) != 0;
        return [this, &cpu, st, looping] {
            if (!st->aborted && check_stop()) {
                st->aborted = true;
                cpu.write(dcb::tcflags, cpu.read(dcb::tcflags) | tcflags_abort);
            }
            // Once the SC has asked the processor to stop, or to end the loop, further passes
            // are no progress: a flag that does not take (a stuck bit) then runs into the
            // allowance instead of looping for good.
            if (!looping || st->aborted) {
                return false;
            }
            const uint64_t subtest = cpu.read(dcb::subtest_rec);
            const uint64_t passes = cpu.read(dcb::pass_count);
            bool progress = false;
            if (subtest != st->subtest) {
                st->subtest = subtest;
                st->ended = false;
                progress = true;
            }
            if (passes != st->passes) {
                st->passes = passes;
                progress = progress || !st->ended;
            }
            if (sel_.loops && !st->ended && passes >= *sel_.loops) {
                st->ended = true;
                cpu.write(dcb::tcflags, cpu.read(dcb::tcflags) | tcflags_end_loop);
            }
            return progress;
        };
    }

    void run_step(post_step& step) {
        const test_entry& test = report_.test_of(step);
        const subtest_entry* single = step.subtest ? &test.subtests[*step.subtest] : nullptr;
        dcb_channel& cpu = session_->cpu(step.cpu);
        const auto cpu2sc = cpu2sc_subtest(step);

        command c;
        c.code = single ? DCB_RUN_SUBTEST : DCB_RUN_TEST;
        c.tp[0] = sel_.expanders_in_use;
        c.test_rec = test.addr;
        c.subtest_rec = single ? single->addr : 0;
        // A subtest run on its own is given its test record's allowance when that is longer: on
        // the simulated board an access stands for far more time than on a real one, and the
        // controller's merge-buffer subtests alone outlast their own 30 s there.
        c.time_allowance = single ? std::max(single->time, test.time) : test.time;

        const std::optional<size_t> echo = ether_echo_subtest(step);
        const std::optional<uint64_t> partner =
            echo ? ether_echo_partner(report_.board, report_.phase_of(step).number) : std::nullopt;
        if (partner) {
            c.tp[3] = ether_echo_frames | ether_echo_retries << 4;
            c.tp[4] = *partner;
            c.tp[5] = ether_station_address != *partner ? ether_station_address
                                                        : ether_station_address + 1;
        }
        if (step.testee) {
            // The chip's reset state is checked by the first step that tests it; later steps
            // find it set up and say so in tp3.
            c.tp[2] = tested_.count(*step.testee) != 0 ? 1 : 0;
            tested_.insert(*step.testee);
        }
        const uint16_t testee = testee_aid(report_.board, report_.phase_of(step).number, step.aid);
        cpu.write(dcb::testee_aid, testee);
        const sram_area* xco = session_->sram().find(cpu_area_key(cpu_area::xco, step.cpu));
        if (report_.board.platform == 3 && testee != step.aid && xco != nullptr) {
            // The controller's set-up there takes its slice range from the processor's
            // cross-board area.
            const std::vector<uint8_t> rec = ioc_slice_record(report_.board, step.aid, testee);
            session_->port().write(sram_base + xco->offset, rec.data(), rec.size());
        }
        if (cpu2sc) {
            while (session_->port().take_sc_interrupt()) {
            }
        }
        const auto link_test = named_subtest(step, link_loopback_subtest_name);
        const auto link_reports = session_->sram().mailbox_message(step.cpu, "NVRINFO");
        if (link_test && link_reports && step.testee) {
            // No report yet: a link the subtest leaves out shows as such.
            const uint8_t none[3] = {link_no_report, link_no_report, link_no_report};
            session_->port().write(*link_reports, none, sizeof none);
        }
        active_ = &step;
        shown_subtest_.reset();
        if (hooks_.started) {
            hooks_.started(report_, step);
        }
        try {
            const command_result r = cpu.run(c, watch_step(cpu));
            if (r.ack != 1) {
                step.result = outcome::failed;
                step.note =
                    fmt::format("cpu {}: the command {:#x} was refused (acknowledgement {})",
                                step.cpu, c.code, r.ack);
            } else if (r.test_rc == 1) {
                step.result = outcome::passed;
            } else {
                step.result = outcome::failed;
                if (r.test_rc != 2) {
                    step.note = fmt::format("cpu {}: result {}", step.cpu, r.test_rc);
                }
            }
        } catch (const cpu_error& e) {
            step.result = outcome::failed;
            step.note = e.what();
            lost_[step.cpu] = fmt::format("cpu {} was lost in an earlier test", step.cpu);
        }
        session_->drain();
        const uint64_t last_started = cpu.read(dcb::subtest_rec);
        if (step.result == outcome::failed) {
            step.failing = single ? step.subtest : subtest_at(test, last_started);
        } else if (cpu2sc && ran(step, *cpu2sc, last_started)) {
            check_cpu2sc(step, *cpu2sc);
        } else if (link_test && link_reports && step.testee &&
                   ran(step, *link_test, last_started)) {
            check_link_reports(step, *link_test, *link_reports);
        }
        if (step.result == outcome::passed && partner && ran(step, *echo, last_started)) {
            const uint64_t word = cpu.read(dcb::tp[3]);
            const std::string failure =
                word == 0 ? std::string("handed back no status word") : ether_echo_failure(word);
            if (!failure.empty()) {
                step.result = outcome::failed;
                step.failing = echo;
                step.note =
                    fmt::format("cpu {}: the external Ethernet loopback {}", step.cpu, failure);
            }
        }
        if (!report_.stopped.empty() && step.note.empty()) {
            step.note = report_.stopped + " during this test";
        }
        step.errors = error_reports(step.console);
        read_failing_parts(step);
        active_ = nullptr;
    }

    // The mailbox failure messages the processor added during the step: every entry it did not
    // hold after the step before.
    void read_failing_parts(post_step& step) {
        const mailbox_failures now = read_mailbox(session_->port(), session_->sram(), step.cpu);
        mailbox_failures& before = mailbox_[step.cpu];
        for (const memory_failure& f : now.memory) {
            if (std::none_of(before.memory.begin(), before.memory.end(), [&](const auto& b) {
                    return b.kind == f.kind && b.bank == f.bank && b.dimm == f.dimm &&
                           b.dq == f.dq && b.dram == f.dram && b.j == f.j && b.afsr == f.afsr &&
                           b.aid == f.aid;
                })) {
                step.failing_parts.push_back(describe(f));
            }
        }
        for (const ecache_failure& f : now.ecache) {
            if (std::none_of(before.ecache.begin(), before.ecache.end(),
                             [&](const auto& b) { return b.j == f.j && b.side == f.side; })) {
                step.failing_parts.push_back(describe(f));
            }
        }
        before = now;
    }

    // The index of the external Ethernet loopback when the step runs it on its processor.
    std::optional<size_t> ether_echo_subtest(const post_step& step) const {
        const test_entry& test = report_.test_of(step);
        const uint16_t model = processor(report_.board, step.cpu).model;
        for (size_t i = 0; i < test.subtests.size(); ++i) {
            const subtest_entry& s = test.subtests[i];
            if ((!step.subtest || *step.subtest == i) && s.name == ether_echo_subtest_name &&
                subtest_skip(s, report_.settings.diag_level, model).empty()) {
                return i;
            }
        }
        return std::nullopt;
    }

    // The index of the CPU-to-SC interrupt subtest when the step runs it on its processor.
    std::optional<size_t> cpu2sc_subtest(const post_step& step) const {
        const test_entry& test = report_.test_of(step);
        const uint16_t model = processor(report_.board, step.cpu).model;
        for (size_t i = 0; i < test.subtests.size(); ++i) {
            const subtest_entry& s = test.subtests[i];
            if ((!step.subtest || *step.subtest == i) && s.name == cpu2sc_subtest_name &&
                subtest_skip(s, report_.settings.diag_level, model).empty()) {
                return i;
            }
        }
        return std::nullopt;
    }

    // The index of the subtest named `name` when the step runs it at the run's level.
    std::optional<size_t> named_subtest(const post_step& step, std::string_view name) const {
        const test_entry& test = report_.test_of(step);
        const uint16_t model = processor(report_.board, step.cpu).model;
        for (size_t i = 0; i < test.subtests.size(); ++i) {
            const subtest_entry& s = test.subtests[i];
            if ((!step.subtest || *step.subtest == i) && s.name == name &&
                subtest_skip(s, report_.settings.diag_level, model).empty()) {
                return i;
            }
        }
        return std::nullopt;
    }

    // After the link test passed: every link the board file fits with a loopback connector must
    // be reported passed (1), every other link not in loopback (0).
    void check_link_reports(post_step& step, size_t subtest, uint64_t at) {
        uint8_t got[3] = {};
        session_->port().read(at, got, sizeof got);
        const std::vector<bool> looped = looped_links(report_.board, *step.testee);
        std::string problem;
        for (unsigned l = 0; l < 3 && problem.empty(); ++l) {
            const unsigned want = looped[l] ? 1 : 0;
            if (got[l] == link_no_report) {
                problem = fmt::format("link {} of link controller {:#05x} was not reported", l,
                                      *step.testee);
            } else if (got[l] != want) {
                problem = fmt::format(
                    "link {} of link controller {:#05x} was reported {} ({}), expected {} ({})", l,
                    *step.testee, got[l], link_report_meaning(got[l]), want,
                    link_report_meaning(want));
            }
        }
        if (!problem.empty()) {
            step.result = outcome::failed;
            step.failing = subtest;
            step.note = fmt::format("cpu {}: {}", step.cpu, problem);
        }
    }

    static const char* link_report_meaning(unsigned v) {
        return v == 0 ? "absent or not in loopback" : v == 1 ? "passed" : "transfer failed";
    }

    // Whether the step got as far as subtest `index`: the sequencer runs the list in order and
    // `subtest_rec` names the last subtest it started (the abort flag, a stop, the stop flag of
    // a failing subtest end the list early). A run-subtest runs its one subtest.
    bool ran(const post_step& step, size_t index, uint64_t last_started) const {
        if (step.subtest) {
            return *step.subtest == index;
        }
        const auto last = subtest_at(report_.test_of(step), last_started);
        return last && *last >= index;
    }

    // After the subtest passed on the processor: the SC must have received the processor's
    // interrupt, unless the SC marked the processor's expander in use (then the subtest leaves
    // the chip alone and nothing may arrive).
    void check_cpu2sc(post_step& step, size_t subtest) {
        std::vector<uint64_t> got;
        while (auto v = session_->port().take_sc_interrupt()) {
            got.push_back(*v);
        }
        const subtest_entry& s = report_.test_of(step).subtests[subtest];
        const unsigned expander = (step.aid >> 5) & 0x1f;
        const uint64_t want = cpu2sc_value(step.aid);
        const std::string received =
            got.empty() ? "none" : fmt::format("{:#04x}", fmt::join(got, ", "));
        std::string problem;
        if ((sel_.expanders_in_use >> expander) & 1) {
            if (!got.empty()) {
                problem = fmt::format(
                    "expander {} is marked in use, yet the SC received CPU-to-SC interrupts "
                    "({}) during \"{}\"",
                    expander, received, s.name);
            }
        } else if (std::find(got.begin(), got.end(), want) == got.end()) {
            problem = fmt::format(
                "the SC did not receive the CPU-to-SC interrupt {:#04x} of \"{}\" (received: {})",
                want, s.name, received);
        }
        if (!problem.empty()) {
            step.result = outcome::failed;
            step.failing = subtest;
            step.note = fmt::format("cpu {}: {}", step.cpu, problem);
        }
    }

    static std::optional<size_t> subtest_at(const test_entry& test, uint64_t addr) {
        for (size_t i = 0; i < test.subtests.size(); ++i) {
            if (test.subtests[i].addr == addr) {
                return i;
            }
        }
        return std::nullopt;
    }

    // At every poll and with every piece of console text (a test may well end before the SC's
    // first poll): the subtest the running step's processor has reached.
    void watch_subtest() {
        if (active_ == nullptr) {
            return;
        }
        const uint64_t addr = session_->cpu(active_->cpu).read(dcb::subtest_rec);
        if (shown_subtest_ == addr) {
            return;
        }
        shown_subtest_ = addr;
        if (hooks_.subtest) {
            const test_entry& test = report_.test_of(*active_);
            const auto i = subtest_at(test, addr);
            hooks_.subtest(report_, *active_, i ? &test.subtests[*i] : nullptr);
        }
    }

    void on_line(unsigned cpu, const std::string& line) {
        if (active_ != nullptr && active_->cpu == cpu) {
            active_->console.push_back(line);
        }
        if (hooks_.line) {
            hooks_.line(cpu, line);
        }
    }

    const post_selection& sel_;
    const post_hooks& hooks_;
    post_report report_;
    console_lines lines_;
    std::unique_ptr<session> session_;
    std::map<unsigned, std::string> lost_;          // why a processor runs nothing more
    std::map<unsigned, mailbox_failures> mailbox_;  // the messages after the last step
    std::set<uint16_t> tested_;                     // the chips a step has tested so far
    post_step* active_ = nullptr;
    std::optional<uint64_t> shown_subtest_;
};

}  // namespace

std::vector<bool> looped_links(const board_desc& board, uint16_t aid) {
    std::vector<bool> out(3, true);
    for (const chip_desc& c : board.chips) {
        const auto a = c.settings.find("aid");
        if (c.type != "nuvaro" || a == c.settings.end() ||
            std::stoul(a->second, nullptr, 0) != aid) {
            continue;
        }
        const auto links = c.settings.find("links");
        if (links == c.settings.end()) {
            break;
        }
        // The sim has checked the setting when it built the board.
        size_t start = 0;
        for (unsigned l = 0; l < 3; ++l) {
            const size_t comma = links->second.find(',', start);
            out[l] = links->second.substr(start, comma - start) == "loopback";
            start = comma == std::string::npos ? links->second.size() : comma + 1;
        }
        break;
    }
    return out;
}

std::map<unsigned, uint16_t> link_controllers(const board_desc& board) {
    std::map<unsigned, uint16_t> out;
    for (const chip_desc& c : board.chips) {
        const auto controller = c.settings.find("controller");
        const auto aid = c.settings.find("aid");
        if (c.type != "nuvaro" || controller == c.settings.end() || aid == c.settings.end()) {
            continue;
        }
        // The sim has checked both numbers when it built the board.
        out[static_cast<unsigned>(std::stoul(controller->second, nullptr, 0))] =
            static_cast<uint16_t>(std::stoul(aid->second, nullptr, 0));
    }
    return out;
}

std::optional<uint64_t> ether_echo_partner(const board_desc& board, unsigned ioc) {
    constexpr uint64_t default_partner = 0x080020000001;
    for (const chip_desc& c : board.chips) {
        if (c.type != "keswin") {
            continue;
        }
        const auto on = c.settings.find("ioc");
        if ((on == c.settings.end() ? 0 : std::stoul(on->second, nullptr, 0)) != ioc) {
            continue;
        }
        // The sim has checked the setting when it built the board.
        const auto p = c.settings.find("partner");
        if (p == c.settings.end()) {
            return default_partner;
        }
        if (p->second == "none") {
            return std::nullopt;
        }
        return std::stoull(p->second, nullptr, 0);
    }
    return std::nullopt;
}

std::string ether_echo_failure(uint64_t w) {
    if ((w & 0x10) == 0) {
        return "";
    }
    return fmt::format(
        "failed: status word {:#x} (last attempt {}, {} of them without a complete transfer, {} "
        "with frames cut short; best attempt {} frames, {} bytes wrong)",
        w, (w >> 8) & 0xf, (w >> 12) & 0xf, (w >> 16) & 0xff, (w >> 24) & 0xf, w >> 28);
}

const tables::subtest_entry* post_report::failing_of(const post_step& s) const {
    return s.failing ? &test_of(s).subtests[*s.failing] : nullptr;
}

size_t post_report::count(outcome o) const {
    return static_cast<size_t>(std::count_if(steps.begin(), steps.end(),
                                             [o](const post_step& s) { return s.result == o; }));
}

uint16_t testee_aid(const board_desc& board, uint16_t phase_number, uint16_t cpu_aid) {
    constexpr unsigned first_controller_port = 0x1c;
    const std::map<unsigned, uint16_t> links = link_controllers(board);
    if (const auto it = links.find(phase_number); it != links.end()) {
        return it->second;
    }
    for (const chip_desc& c : board.chips) {
        const auto ioc = c.settings.find("ioc");
        if (c.type != "tavrik" || ioc == c.settings.end() ||
            std::stoul(ioc->second, nullptr, 0) != phase_number) {
            continue;
        }
        const auto port = c.settings.find("port");
        const unsigned p = port == c.settings.end()
                               ? first_controller_port + phase_number
                               : static_cast<unsigned>(std::stoul(port->second, nullptr, 0));
        return static_cast<uint16_t>((board.node & 0x1f) << 5 | (p & 0x1f));
    }
    return cpu_aid;
}

bool component_status_array_placed(const board_desc& board) {
    return board.platform != 3 && board.isrm_board != 0;
}

post_report run_post(const board_desc& board, const boot_options& boot,
                     const post_selection& selection, const post_hooks& hooks) {
    try {
        return post_runner(board, boot, selection, hooks).run();
    } catch (const board_failure& e) {
        // The board failed before any test could run: the report holds the failure alone.
        post_report r;
        r.board = board;
        r.settings = boot.settings;
        r.problems.push_back(e.what());
        return r;
    }
}

std::vector<std::string> error_reports(const std::vector<std::string>& console) {
    const auto header = [](const std::string& l) {
        return starts_with(l, "ERROR: ") || starts_with(l, "WARNING: ");
    };
    // What the sequencer prints around the subtests: the end of a report.
    const auto sequencer = [](const std::string& l) {
        return starts_with(l, "Subtest") || starts_with(l, "Failed ") || starts_with(l, "Test: ") ||
               starts_with(l, "Phase: ");
    };
    std::vector<std::string> out;
    bool in_report = false;
    for (const std::string& l : console) {
        in_report = header(l) || (in_report && !sequencer(l));
        if (in_report) {
            out.push_back(l);
        }
    }
    return out;
}

}  // namespace sc
