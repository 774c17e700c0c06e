// The SC's POST run: boot a board, walk the placed image's phase list and run every runnable
// test record on every processor, one processor at a time, and check what only the SC can see
// (the expander's CPU-to-SC interrupt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sc/board.h"
#include "sc/handoff.h"
#include "sc/session.h"
#include "tools/tables/table_reader.h"

namespace sc {

// The subtest whose interrupt arrives at the SC, not at the processor.
inline constexpr std::string_view cpu2sc_subtest_name = "PELLUX CPU to SC Interrupt Test";
// The link test whose per-link reports the SC reads from the processor's link mailbox.
inline constexpr std::string_view link_loopback_subtest_name = "Cluster Link LoopBack";

// The value the expander's queue chip hands the SC for a processor's interrupt: bits 7:3 the
// expander, bit 2 agent-id bit 3, bits 1:0 agent-id bits 1:0.
constexpr uint64_t cpu2sc_value(uint16_t aid) {
    return (((aid & 0x3e0u) >> 2) | ((aid & 8u) >> 1) | (aid & 3u)) & 0xffu;
}

// The Ethernet loopback out of the I/O board's port: the SC's own link partner at the port's
// other end echoes the frames, and the SC hands the subtest its partner's address (tp5), the
// address the board is to use (tp6) and the frames and retries (tp4: frames in bits 3:0, retries
// in 7:4), then judges the status word the subtest leaves in tp4.
inline constexpr std::string_view ether_echo_subtest_name = "KESWIN PCI External LOOPBACK Test";
inline constexpr uint64_t ether_echo_frames = 8;
inline constexpr uint64_t ether_echo_retries = 2;
inline constexpr uint64_t ether_station_address = 0x080020ab0001;
// The link partner's Ethernet address on the port of the Keswin chip of controller `ioc`, or
// none (no such chip, or nothing plugged into its port).
std::optional<uint64_t> ether_echo_partner(const board_desc& board, unsigned ioc);
// What a status word says, for the SC's note; empty when the last attempt passed.
std::string ether_echo_failure(uint64_t status_word);

// What the run covers. Unset fields select everything.
struct post_selection {
    std::optional<unsigned> cpu;     // processor index
    std::optional<size_t> phase;     // position in the phase list, from 0
    std::optional<uint16_t> test;    // test id
    std::optional<uint8_t> subtest;  // with `test`: only this subtest number, by run-subtest
    uint32_t expanders_in_use = 0;   // tp1 of every test command: bit n = expander n is in use
    // With the loop flag: the SC ends each subtest's loop once this many passes are done (the
    // pass running then is the loop's last). Unset: the loops run until the run is stopped.
    std::optional<uint32_t> loops;
    // The run stops as Ctrl-C stops it once this much board time has passed since the boot.
    std::optional<uint64_t> time_limit_s;
    // Set: when every step passed, the run ends by handing every processor over to the boot
    // firmware (hand_over).
    std::optional<handoff_plan> handoff;
};

enum class outcome : uint8_t { passed, failed, not_run };

// One test record, or one subtest of it, on one processor, and how it went.
struct post_step {
    size_t phase = 0;               // index into the tables' phases
    size_t test = 0;                // index into that phase's tests
    std::optional<size_t> subtest;  // run-subtest of this subtest index instead of run-test
    unsigned cpu = 0;
    uint16_t aid = 0;
    // The chip the step tests when it is not the processor itself (the link controller its
    // phase names): the testee agent id the SC writes before the step.
    std::optional<uint16_t> testee;

    outcome result = outcome::not_run;
    // Why the step did not run, or what the SC itself found wrong ("" when the firmware's
    // result says it all).
    std::string note;
    std::optional<size_t> failing;     // index of the failing subtest in the test
    std::vector<std::string> console;  // the processor's console lines while it ran the step
    std::vector<std::string> errors;   // the error reports among them, header lines first
    // What the processor's mailbox messages named during the step ("failing part: DIMM J…",
    // "failing part: E$ module J…").
    std::vector<std::string> failing_parts;
};

struct post_report {
    board_desc board;
    run_settings settings;  // the levels and flags every processor ran with
    tables::image_tables tables;
    std::vector<post_step> steps;
    // What went wrong outside the steps: a processor that never reached its command loop, a
    // console ring found broken.
    std::vector<std::string> problems;
    // Why the run stopped before its end ("" when it ran to its end): Ctrl-C or the time limit.
    std::string stopped;
    bool interrupted = false;  // stopped by the user
    // The hand-off the selection asked for, when the run got to it.
    std::optional<handoff_report> handoff;
    // Why the hand-off the selection asked for did not happen ("" when it did or was not asked).
    std::string handoff_skipped;

    const tables::phase_entry& phase_of(const post_step& s) const { return tables.phases[s.phase]; }
    const tables::test_entry& test_of(const post_step& s) const {
        return phase_of(s).tests[s.test];
    }
    // The failing subtest's record, or nullptr.
    const tables::subtest_entry* failing_of(const post_step& s) const;
    size_t count(outcome o) const;
    bool passed() const {
        return count(outcome::failed) == 0 && problems.empty() && handoff_skipped.empty() &&
               (!handoff || handoff->passed());
    }
};

// What the run shows while it goes. Every hook may be empty.
struct post_hooks {
    std::function<void(unsigned cpu, const std::string& line)> line;  // every console line
    std::function<void(unsigned cpu, const std::string& problem)> broken;
    std::function<void(const post_report&, const post_step&)> started;
    // The processor of the running step started another subtest (nullptr: none yet).
    std::function<void(const post_report&, const post_step&, const tables::subtest_entry*)> subtest;
    std::function<void(const post_report&, const post_step&)> finished;
    // Asked at every poll: true once the user wants the run to stop (Ctrl-C). The SC then sets
    // the running processor's abort flag, lets it finish its pass and runs nothing more.
    std::function<bool()> stop_requested;
};

// Whether the SC places the component status array that phases with the needs-array flag read:
// on platforms 1 and 2 it lies in the I/O SRAM of the board's "iosram" chip (io_sram_tables);
// platform 3 describes the domain in its domain descriptor and has none.
bool component_status_array_placed(const board_desc& board);

// The agent id a step of phase `phase_number` tests: a phase whose number names one of the
// board's PCI I/O controllers (a "tavrik" chip with that "ioc") tests that controller, at
// node << 5 | its "port" (0x1c + ioc when the chip names none), one whose number names a link
// controller (a "nuvaro" chip with that "controller") tests that controller at its "aid"; every
// other phase tests the processor that runs it (`cpu_aid`).
uint16_t testee_aid(const board_desc& board, uint16_t phase_number, uint16_t cpu_aid);

// Per link 0 ... 2 of the link controller at `aid`: whether the board file fits it with a
// loopback connector ("links", every link by default).
std::vector<bool> looped_links(const board_desc& board, uint16_t aid);
// The link test's mailbox byte before the test has reported the link.
inline constexpr uint8_t link_no_report = 0xff;

// The board's link controllers ("nuvaro" chips): agent id by controller number, which is the
// number of the phase that tests it.
std::map<unsigned, uint16_t> link_controllers(const board_desc& board);

// Boots `board` on the simulated board with `boot` and runs the selection: for each phase, each
// of its test records that has subtests, each selected processor in index order. A selection the
// board or the image does not have throws std::invalid_argument before any console line is
// shown. A board that fails before any test can run (the placed image reads back wrong, its
// tables cannot be walked on the board) gives a report with that failure as its one problem.
post_report run_post(const board_desc& board, const boot_options& boot,
                     const post_selection& selection, const post_hooks& hooks);

// The error reports among console lines: each "ERROR: " or "WARNING: " header with the lines
// that follow it up to the next line of the sequencer or the next header.
std::vector<std::string> error_reports(const std::vector<std::string>& console);

}  // namespace sc
