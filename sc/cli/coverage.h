// torvel-sc coverage: every fault a board offers, injected over its parameter's classes, one
// POST run each, and what became of it: which subtest detected it with which line, missed, or
// a run that broke.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sc/board.h"

namespace cli {

// One run of the coverage: a fault with one class of its parameter.
struct injection {
    std::string fault;
    std::string parameter;  // the class as the matrix shows it
    std::string argument;   // as --inject takes it ("" for a fault without one)
    bool sc_protocol = false;
    // The diagnostic level of the run ("" for the default): a fault that only subtests above
    // the default level see is run at the lowest level that runs one of them.
    std::string level;

    std::string inject() const { return argument.empty() ? fault : fault + "=" + argument; }
};

// Every fault `board` offers over its parameter's classes, in the fault list's order. The
// memory the SC's own protocol uses gets its classes from the SC's layout: in the first
// processor's control block, its console record and the tag directory, and in the image the
// SC places, the fields the protocol reads or changes, each at a bit the stuck value changes.
std::vector<injection> coverage_plan(const sc::board_desc& board);

enum class verdict_kind { detected, missed, broke };

struct verdict {
    verdict_kind kind = verdict_kind::broke;
    std::string by;    // "201.1 on cpu0", "the SC on cpu0", "the SC"; "" unless detected
    std::string line;  // the first error line, or why the run broke
};

// What a child run ended with: its exit code (-1 when a signal or the time limit ended it),
// its JSON report ("" when it wrote none), its stderr and its stdout.
struct run_end {
    int exit_code = -1;
    std::string json;
    std::string err;
    std::string killed;  // why it did not end by itself ("" when it did)
    std::string out;
};

// A run that ends with exit 1 and a report detected the fault: by the first failing step's
// failing subtest (or the SC when the SC's note failed it) with its first error line (without
// one, the processor's last console line in the step), else by the SC with the first of the
// run's problems. Exit 0 missed it. Anything else broke.
verdict judge(const run_end& end);

struct coverage_totals {
    size_t runs = 0, detected = 0, missed = 0, broke = 0;
};
// Chip faults and the SC protocol's memory counted apart.
struct coverage_summary {
    coverage_totals chip, protocol;
};
coverage_summary summarize(const std::vector<injection>& plan, const std::vector<verdict>& v);

// The matrix: one row per run (fault, parameter, verdict), then the totals.
std::string coverage_matrix(const sc::board_desc& board, const std::vector<injection>& plan,
                            const std::vector<verdict>& verdicts);
void write_coverage_json(std::ostream& out, const std::string& board_file,
                         const sc::board_desc& board, const std::vector<injection>& plan,
                         const std::vector<verdict>& verdicts, int exit_code);

// Runs each injection as a `torvel-sc run` of its own (`sc_binary`), up to `jobs` processes at
// a time, and judges it; a run that takes more than `limit` of host time is ended and broke.
// Progress lines go to `progress`.
std::vector<verdict> run_injections(const std::string& sc_binary, const std::string& board_file,
                                    const std::vector<injection>& plan, unsigned jobs,
                                    std::chrono::seconds limit, std::ostream& progress);

struct coverage_options {
    std::string board_file;
    std::optional<std::string> jobs;  // unset: the number of processors of the host
    std::string json;                 // "" writes none
    std::string run_limit = "60";     // seconds of host time one run may take
    std::string sc_binary;            // the torvel-sc that runs each injection
};
// Exit 0 when every chip fault was detected and no run broke, 1 otherwise.
int run_coverage(const coverage_options& options, std::ostream& out, std::ostream& progress);

}  // namespace cli
