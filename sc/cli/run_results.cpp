// The results table: columns as wide as their widest entry, so that it reads the same for
// any image.
#include "sc/cli/run_results.h"
#include "tools/tables/table_reader.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

namespace cli {

std::string step_id(const sc::post_report& r, const sc::post_step& s) {
    const auto& test = r.test_of(s);
    // The subtest is held as an index, so the number printed after the dot is read from the
    // subtest's record and not taken from the index.
    return s.subtest ? fmt::format("{}.{}", test.id, test.subtests[*s.subtest].number)
                     : fmt::format("{}", test.id);
}

std::string step_name(const sc::post_report& r, const sc::post_step& s) {
    const auto& test = r.test_of(s);
    return tables::printable(s.subtest ? test.subtests[*s.subtest].name : test.name);
}

std::string failing_text(const sc::post_report& r, const sc::post_step& s) {
    // The failing subtest is looked up through the report and is separate from s.subtest: a step
    // that ran the whole test can still name the subtest that failed.
    const auto* f = r.failing_of(s);
    return f == nullptr
               ? ""
               : fmt::format("{}.{} {}", r.test_of(s).id, f->number, tables::printable(f->name));
}

const char* outcome_word(sc::outcome o) {
    switch (o) {
        case sc::outcome::passed:
            return "passed";
        case sc::outcome::failed:
            return "FAILED";
        case sc::outcome::not_run:
            break;
    }
    // Reached for not_run and for a value outside the enumeration, so the caller gets a valid
    // string in either case.
    return "not run";
}

std::string results_table(const sc::post_report& r) {
    using row = std::array<std::string, 6>;
    // The header is row 0, so step i is row i + 1; the printing loop below relies on this offset.
    std::vector<row> rows{{"phase", "test", "name", "cpu", "result", "failing subtest"}};
    for (const auto& s : r.steps) {
        rows.push_back({tables::printable(r.phase_of(s).name), step_id(r, s), step_name(r, s),
                        fmt::format("cpu{}", s.cpu), outcome_word(s.result), failing_text(r, s)});
    }
    std::array<size_t, 6> width{};
    for (const row& rw : rows) {
        for (size_t c = 0; c < width.size(); ++c) {
            // The header takes part in the maximum too, so no cell is wider than its column and
            // the padding subtraction in format_row cannot wrap around.
            width[c] = std::max(width[c], rw[c].size());
        }
    }
    const auto format_row = [&](const row& rw) {
        std::string line = " ";
        for (size_t c = 0; c < rw.size(); ++c) {
            line += " " + rw[c];
            if (c + 1 < rw.size()) {
                // One space here and one before the next cell put two between columns. With widths
                // 10 and 5 the name column starts at 2 + 10 + 2 + 5 + 2 = 21, the sum used for the
                // indent below; change both together.
                line.append(width[c] - rw[c].size() + 1, ' ');
            }
        }
        // A step with no failing subtest ends in an empty cell, and this drops the padding left
        // before it.
        line.erase(line.find_last_not_of(' ') + 1);
        return line + "\n";
    };
    // Lines under a row start below the name column.
    const std::string under(2 + width[0] + 2 + width[1] + 2, ' ');

    std::string out =
        fmt::format("results of board {} ({}), level {:#x}, verbosity {:#x}, error level {:#x}:\n",
                    tables::printable(r.board.name), r.board.image, r.settings.diag_level,
                    r.settings.verbosity_level, r.settings.error_level);
    out += format_row(rows[0]);
    for (size_t i = 0; i < r.steps.size(); ++i) {
        const auto& s = r.steps[i];
        out += format_row(rows[i + 1]);
        if (s.result != sc::outcome::passed) {
            for (const auto& e : s.errors) {
                // rfind with position 0 matches at the start of the line only. The other lines of
                // an error report are left out of the table but stand in full in the JSON report.
                if (e.rfind("ERROR: ", 0) == 0 || e.rfind("WARNING: ", 0) == 0) {
                    out += under + tables::printable(e) + "\n";
                }
            }
        }
        // Printed whatever the outcome, since a step that passed can still name a part.
        for (const auto& part : s.failing_parts) {
            out += under + part + "\n";
        }
        if (!s.note.empty()) {
            out += under + s.note + "\n";
        }
    }
    for (const auto& p : r.problems) {
        out += "  " + p + "\n";
    }
    if (!r.stopped.empty()) {
        out += "  " + r.stopped + "\n";
    }
    out += fmt::format("passed {}, failed {}, not run {}{}\n", r.count(sc::outcome::passed),
                       r.count(sc::outcome::failed), r.count(sc::outcome::not_run),
                       r.problems.empty() ? "" : fmt::format(", problems {}", r.problems.size()));
    return out;
}

int run_exit_code(const sc::post_report& r) {
    // Tested first, so a run that failed and was then interrupted gives 1, not 130.
    if (!r.passed()) {
        return 1;
    }
    return r.interrupted ? 130 : 0;
}

}  // namespace cli
