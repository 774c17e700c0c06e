// Writing the reports. Everything the firmware printed is shown printable first: console bytes
// are not guaranteed to be text, and neither JSON nor XML takes arbitrary bytes.
#include "sc/cli/run_reports.h"

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sc/cli/run_results.h"

namespace cli {

namespace {

using nlohmann::json;

// A console line with every byte outside printable ASCII and the tab shown as \xNN.
std::string report_text(const std::string& line) {
    // Console bytes go through one at a time, so a UTF-8 character comes out as several escapes.
    // An ESC byte 0x1b becomes the four characters \x1b, and a newline inside a line becomes \x0a.
    // A backslash that was in the input stays as it is.
    std::string s;
    for (const char ch : line) {
        // Where char is signed, byte 0xe9 would be -23 and print as -17; the cast makes it 0xe9
        // for both the range test and the format.
        const auto c = static_cast<uint8_t>(ch);
        if ((c < 0x20 && c != '\t') || c >= 0x7f) {
            s += fmt::format("\\x{:02x}", c);
        } else {
            s += ch;
        }
    }
    return s;
}

json lines(const std::vector<std::string>& v) {
    json a = json::array();
    for (const auto& l : v) {
        a.push_back(report_text(l));
    }
    return a;
}

// Makes an option that was left empty show as null instead of "". The text itself is not escaped
// here; write_json_report's dump deals with bytes that are not UTF-8.
json text_or_null(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

// The width counts the 0x prefix, hence digits + 2: hex(0x1f, 3) gives "0x01f". A value with more
// digits is written in full, not cut.
std::string hex(uint64_t v, int digits) { return fmt::format("{:#0{}x}", v, digits + 2); }

// Builds one entry of "results". Both subtest keys start as null and are filled in below when
// known, so a reader finds the same keys in every entry.
json step_json(const sc::post_report& r, const sc::post_step& s) {
    const auto& test = r.test_of(s);
    json j{{"phase", s.phase},
           {"phase_name", tables::printable(r.phase_of(s).name)},
           {"test", test.id},
           {"name", tables::printable(test.name)},
           {"subtest", nullptr},
           {"cpu", s.cpu},
           {"aid", hex(s.aid, 3)},
           {"result", s.result == sc::outcome::passed   ? "passed"
                      : s.result == sc::outcome::failed ? "failed"
                                                        : "not run"},
           {"failing_subtest", nullptr},
           {"note", text_or_null(s.note)},
           {"errors", lines(s.errors)},
           {"failing_parts", lines(s.failing_parts)}};
    if (s.subtest) {
        // s.subtest is an index into the test's subtests, while the report gives the number stored
        // in that record; the two need not be equal.
        const auto& sub = test.subtests[*s.subtest];
        j["subtest"] = {{"number", sub.number}, {"name", tables::printable(sub.name)}};
    }
    // failing_of gives a null pointer when no failing subtest is known, and the key then keeps its
    // null. The id is put together as in step_id, so 201 and 1 give "201.1".
    if (const auto* f = r.failing_of(s)) {
        j["failing_subtest"] = {{"id", fmt::format("{}.{}", test.id, f->number)},
                                {"number", f->number},
                                {"name", tables::printable(f->name)}};
    }
    return j;
}

// Text as XML character data or attribute value.
std::string xml(const std::string& s) {
    std::string out;
    // report_text has to run first: XML 1.0 does not allow most control characters even as
    // character references, so they must already be plain \xNN text. The markup characters are
    // then replaced one by one in a single pass, so the & of a new entity is not escaped again.
    for (const char c : report_text(s)) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) {
        // The newline is added after xml(), which would otherwise turn it into the text \x0a. The
        // result is already escaped and goes into an element as it is; a second xml() would turn
        // &lt; into &amp;lt;.
        s += xml(l) + "\n";
    }
    return s;
}

// Collects one testsuite while the steps are walked. name is raw text that suite_text escapes, but
// cases is finished XML from testcase and must not be escaped again.
struct suite {
    std::string name;
    std::string cases;
    size_t tests = 0;
    size_t failures = 0;
    size_t skipped = 0;
};

std::string testcase(const sc::post_report& r, const sc::post_step& s) {
    std::string out =
        fmt::format("    <testcase classname=\"{}.cpu{}.{}\" name=\"{} {}\">\n", xml(r.board.name),
                    s.cpu, xml(r.phase_of(s).name), step_id(r, s), xml(step_name(r, s)));
    if (s.result == sc::outcome::failed) {
        // The failure body lists the error lines, then the failing parts, then the note. The first
        // of these is also the message attribute, so an error line wins over a part and a part
        // over the note; the failing subtest serves as the message when all three are empty.
        std::vector<std::string> what = s.errors;
        what.insert(what.end(), s.failing_parts.begin(), s.failing_parts.end());
        if (!s.note.empty()) {
            what.push_back(s.note);
        }
        const std::string message =
            what.empty() ? fmt::format("failed at {}", failing_text(r, s)) : what.front();
        out += fmt::format("      <failure type=\"failed\" message=\"{}\">{}</failure>\n",
                           xml(message), joined(what));
    } else if (s.result == sc::outcome::not_run) {
        out += fmt::format("      <skipped message=\"{}\"/>\n", xml(s.note));
    }
    // A failed step has its parts in the failure body already, so the test on the result keeps
    // them from appearing twice.
    if (s.result != sc::outcome::failed && !s.failing_parts.empty()) {
        // A corrected error names its part while the test goes on to pass.
        out += fmt::format("      <system-err>{}</system-err>\n", joined(s.failing_parts));
    }
    if (!s.console.empty()) {
        out += fmt::format("      <system-out>{}</system-out>\n", joined(s.console));
    }
    return out + "    </testcase>\n";
}

std::string suite_text(const suite& s) {
    return fmt::format(
        "  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"0\" skipped=\"{}\">\n{}"
        "  </testsuite>\n",
        xml(s.name), s.tests, s.failures, s.skipped, s.cases);
}

}  // namespace

void write_json_report(std::ostream& out, const sc::post_report& r, const run_options& o) {
    json procs = json::array();
    for (const auto& p : r.board.processors) {
        procs.push_back({{"index", p.index}, {"model", hex(p.model, 2)}, {"aid", hex(p.aid, 3)}});
    }
    json steps = json::array();
    for (const auto& s : r.steps) {
        steps.push_back(step_json(r, s));
    }
    // The levels, verbosity and test flags come from the report's settings; the other options come
    // from the command line as given. The seed stands in both places: under "board" from the
    // report, under "options" as null when none was asked for.
    const json j{{"board",
                  {{"file", o.board.board_file},
                   {"name", r.board.name},
                   {"image", r.board.image},
                   {"platform", r.board.platform},
                   {"node", r.board.node},
                   {"seed", r.board.seed},
                   {"processors", procs}}},
                 {"options",
                  {{"cpu", text_or_null(o.cpu)},
                   {"level", r.settings.diag_level},
                   {"verbosity", r.settings.verbosity_level},
                   {"error_level", r.settings.error_level},
                   {"test_flags", r.settings.tcflags},
                   {"phase", text_or_null(o.phase)},
                   {"test", text_or_null(o.test)},
                   {"subtest", text_or_null(o.subtest)},
                   {"expanders_in_use", o.expanders_in_use},
                   {"loops", text_or_null(o.loops)},
                   {"time_limit", text_or_null(o.time_limit)},
                   {"inject", o.board.inject},
                   {"seed", o.board.seed ? json(*o.board.seed) : json(nullptr)}}},
                 {"results", steps},
                 {"problems", lines(r.problems)},
                 {"summary",
                  {{"tests", r.steps.size()},
                   {"passed", r.count(sc::outcome::passed)},
                   {"failed", r.count(sc::outcome::failed)},
                   {"not_run", r.count(sc::outcome::not_run)},
                   {"problems", r.problems.size()}}},
                 {"stopped", r.stopped.empty() ? json(nullptr) : json(r.stopped)},
                 {"exit_code", run_exit_code(r)}};
    // Board names and option texts enter the tree unescaped. With the replace handler a byte that
    // is not valid UTF-8 becomes U+FFFD; the default handler would throw and the report would be
    // lost.
    out << j.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

void write_junit_report(std::ostream& out, const sc::post_report& r) {
    // The map creates a processor's suite at its first step and keeps the suites in processor
    // order, even when the steps of several processors are interleaved. A processor without steps
    // gets no suite.
    std::map<unsigned, suite> per_cpu;
    for (const auto& s : r.steps) {
        suite& su = per_cpu[s.cpu];
        su.name = fmt::format("{}.cpu{}", r.board.name, s.cpu);
        su.cases += testcase(r, s);
        ++su.tests;
        su.failures += s.result == sc::outcome::failed ? 1 : 0;
        su.skipped += s.result == sc::outcome::not_run ? 1 : 0;
    }
    std::vector<suite> suites;
    for (auto& [cpu, su] : per_cpu) {
        // Moving leaves the map's suites empty, which is fine as per_cpu is not read again.
        suites.push_back(std::move(su));
    }
    // Problems belong to no step, so each becomes a failing testcase in a suite of its own, placed
    // after the processors. Without it a run whose steps all passed would look clean in spite of
    // its problems.
    if (!r.problems.empty()) {
        suite board;
        board.name = r.board.name + ".board";
        for (const auto& p : r.problems) {
            board.cases += fmt::format(
                "    <testcase classname=\"{}.board\" name=\"{}\">\n"
                "      <failure type=\"failed\" message=\"{}\"/>\n    </testcase>\n",
                xml(r.board.name), xml(p), xml(p));
            ++board.tests;
            ++board.failures;
        }
        suites.push_back(std::move(board));
    }
    // Summed after the board suite is added, so problems count as tests and failures. Ten steps
    // with one failed and one not run, plus two problems, give tests 12, failures 3, skipped 1;
    // the JSON summary gives tests 10 and problems 2 for the same run.
    size_t tests = 0, failures = 0, skipped = 0;
    for (const auto& s : suites) {
        tests += s.tests;
        failures += s.failures;
        skipped += s.skipped;
    }
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << fmt::format(
        "<testsuites name=\"torvel-sc run {}\" tests=\"{}\" failures=\"{}\" errors=\"0\" "
        "skipped=\"{}\">\n",
        xml(r.board.name), tests, failures, skipped);
    for (const auto& s : suites) {
        out << suite_text(s);
    }
    out << "</testsuites>\n";
}

}  // namespace cli
