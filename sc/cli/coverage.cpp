// The coverage plan, the verdict of one run, and the matrix. The runs themselves are
// coverage_command.cpp's.
#include "sc/cli/coverage.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sc/dcb.h"
#include "sc/session.h"
#include "sc/sram_layout.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

namespace cli {

namespace {

using nlohmann::json;

// A field of memory the SC's protocol uses. `content` is what it holds while a healthy run uses
// it (what the SC placed there, or the value the protocol waits for); a field that takes
// several values has no content and names the bits to stick.
struct memory_field {
    std::string label;
    uint64_t addr = 0;  // of the field's first (most significant) byte
    unsigned width = 1;
    std::vector<uint8_t> content;
    std::vector<unsigned> bits;  // bit 0 is the field's least significant bit
};

std::string cell(uint64_t addr, unsigned bit) { return fmt::format("{:#x}:{}", addr, bit); }

// The byte and bit of bit `k` of a big-endian field.
std::pair<uint64_t, unsigned> cell_of(const memory_field& f, unsigned k) {
    return {f.addr + f.width - 1 - k / 8, k % 8};
}

std::vector<uint8_t> big_endian(uint64_t v, unsigned width) {
    std::vector<uint8_t> out(width);
    for (unsigned i = 0; i < width; ++i) {
        out[width - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    }
    return out;
}

// The bit of a field a stuck value `value` changes: the given bits of a field of several
// values; of a field with one the least significant bit that holds the other value.
std::vector<unsigned> bits_to_stick(const memory_field& f, bool value) {
    if (f.content.empty()) {
        return f.bits;
    }
    for (unsigned k = 0; k < f.width * 8; ++k) {
        const uint8_t byte = f.content[f.width - 1 - k / 8];
        if (((byte >> (k % 8) & 1) != 0) != value) {
            return {k};
        }
    }
    return {};
}

// The SRAM fields of the first processor the SC's protocol reads or changes: the tag directory
// and console record always, the command fields and the level when the run issues commands
// (`record`: the first test record it runs).
std::vector<memory_field> sram_fields(const sc::board_desc& board, std::optional<uint64_t> record) {
    const sc::sram_layout layout = sc::build_sram(board);
    const auto first = std::min_element(
        board.processors.begin(), board.processors.end(),
        [](const sc::processor_desc& a, const sc::processor_desc& b) { return a.index < b.index; });
    if (first == board.processors.end()) {
        return {};
    }
    const std::string dcb_key = sc::cpu_area_key(sc::cpu_area::dcb, first->index);
    const std::string con_key = sc::cpu_area_key(sc::cpu_area::console, first->index);
    const auto stored = [&](uint64_t addr, unsigned width) {
        const auto at = layout.bytes.begin() + static_cast<std::ptrdiff_t>(addr - sc::sram_base);
        return std::vector<uint8_t>(at, at + width);
    };
    std::vector<memory_field> out;
    const auto fixed = [&](std::string label, uint64_t addr, unsigned width) {
        out.push_back({std::move(label), addr, width, stored(addr, width), {}});
    };
    fixed("directory entry count", sc::sram_base + sc::tag_directory::count, 4);
    for (size_t i = 0; i < layout.areas.size(); ++i) {
        if (layout.areas[i].key == dcb_key) {
            const uint64_t entry =
                sc::sram_base + sc::tag_directory::first_entry + i * sc::tag_directory::entry_size;
            fixed("directory " + dcb_key + " key", entry, 8);
            fixed("directory " + dcb_key + " offset", entry + sc::tag_directory::entry_area_offset,
                  4);
        }
    }
    const uint64_t dcb = layout.address(dcb_key);
    const auto field = [&](const std::string& name, sc::dcb_field f, std::vector<uint8_t> content,
                           std::vector<unsigned> bits) {
        out.push_back(
            {dcb_key + " " + name, dcb + f.offset, f.width, std::move(content), std::move(bits)});
    };
    // Waiting (1) and busy (2): each bit of both.
    field("cpu_status", sc::dcb::cpu_status, {}, {0, 1});
    if (record) {
        const sc::run_settings defaults;
        field("diag_cmd", sc::dcb::diag_cmd, {sc::DCB_RUN_TEST}, {});
        field("diag_cmd_ack", sc::dcb::diag_cmd_ack, {}, {0});  // cleared, then 1
        field("test_rc", sc::dcb::test_rc, {0, 0, 0, 1}, {});   // a passing test's
        field("test_rec", sc::dcb::test_rec, big_endian(*record, 8), {});
        field("diag_level", sc::dcb::diag_level, {defaults.diag_level}, {});
        field("tcflags", sc::dcb::tcflags, big_endian(defaults.tcflags, 4), {});
    }
    const uint64_t con = layout.address(con_key);
    fixed(con_key + " ring_limit", con + sc::console_record::ring_limit, 4);
    out.push_back({con_key + " rdptr", con + sc::console_record::rdptr, 4, {}, {2}});
    out.push_back({con_key + " wrptr", con + sc::console_record::wrptr, 4, {}, {2}});
    return out;
}

// The fields of the image the SC places that the SC or the firmware reads: the header, the
// test-table pointer, the first phase record and the first subtest record.
std::vector<memory_field> image_fields(const sc::board_desc& board) {
    const bool in_memory = std::any_of(board.memory.begin(), board.memory.end(), [](const auto& m) {
        return sc::image_base >= m.base && sc::image_base - m.base < m.size;
    });
    const auto bytes = simport::host_image_bytes(board.image);
    if (!in_memory || !bytes) {
        return {};
    }
    std::vector<memory_field> out;
    const auto fixed = [&](std::string label, uint64_t offset, unsigned width) {
        if (offset + width <= bytes->size()) {
            const auto at = bytes->begin() + static_cast<std::ptrdiff_t>(offset);
            out.push_back({std::move(label), sc::image_base + offset, width, {at, at + width}, {}});
        }
    };
    fixed("image header", 0, 4);
    fixed("image test-table pointer", 0x6000, 8);
    const tables::image_tables t = tables::read_tables(*bytes);
    if (!t.phases.empty()) {
        fixed("image first phase record", t.phases[0].addr, 8);
    }
    for (const tables::phase_entry& p : t.phases) {
        for (const tables::test_entry& test : p.tests) {
            if (!test.subtests.empty()) {
                fixed("image first subtest record", test.subtests[0].addr, 8);
                return out;
            }
        }
    }
    return out;
}

// The first test record a POST run of the board runs (one with subtests), the one whose address
// the SC writes into test_rec first; none when the run issues no command.
std::optional<uint64_t> first_run_record(const sc::board_desc& board) {
    const auto bytes = simport::host_image_bytes(board.image);
    if (!bytes) {
        return std::nullopt;
    }
    for (const tables::phase_entry& p : tables::read_tables(*bytes).phases) {
        for (const tables::test_entry& t : p.tests) {
            if (!t.subtests.empty()) {
                return t.addr;
            }
        }
    }
    return std::nullopt;
}

std::vector<injection> memory_classes(const simport::fault_info& f,
                                      const std::vector<memory_field>& fields) {
    // The memory faults are named by their stuck value: sram-bit-stuck-0, dram-bit-stuck-1.
    const bool value = f.name.back() == '1';
    std::vector<injection> out;
    for (const memory_field& field : fields) {
        for (unsigned k : bits_to_stick(field, value)) {
            const auto [addr, bit] = cell_of(field, k);
            out.push_back({f.name, fmt::format("{} bit {} ({})", field.label, k, cell(addr, bit)),
                           cell(addr, bit), true, ""});
        }
    }
    return out;
}

// The first line of an error report that says what was wrong: the first line after the header
// and the component line, without its indent; else the header.
std::string first_error_line(const json& errors) {
    if (!errors.is_array() || errors.empty() || !errors[0].is_string()) {
        return "";
    }
    for (size_t i = 1; i < errors.size(); ++i) {
        const std::string s = errors[i].is_string() ? errors[i].get<std::string>() : "";
        const size_t start = s.find_first_not_of(" \t");
        if (start != std::string::npos && s.rfind("Component under test:", 0) != 0) {
            std::string line = s.substr(start);
            line.erase(line.find_last_not_of(" \t") + 1);
            return line;
        }
    }
    return errors[0].get<std::string>();
}

std::string text(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The last console line processor `cpu` printed in its step of test `test` that failed, from
// the run's output: between the step's "[sc] cpuN test ID ...: aid" line and its end line.
std::string last_console_line(const std::string& out, int cpu, int test) {
    const std::string sc_line = fmt::format("[sc] cpu{} test {} ", cpu, test);
    const std::string console = fmt::format("[cpu{}] ", cpu);
    std::string last;
    bool inside = false;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = std::min(out.find('\n', pos), out.size());
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind(sc_line, 0) == 0) {
            if (inside) {
                return last;
            }
            inside = true;
            last.clear();
        } else if (inside && line.rfind(console, 0) == 0) {
            last = line.substr(console.size());
        }
    }
    return last;
}

std::string first_line(const std::string& s) {
    const std::string line = s.substr(0, s.find('\n'));
    return line.empty() ? "no message" : line;
}

std::string verdict_text(const verdict& v) {
    switch (v.kind) {
        case verdict_kind::detected:
            return "detected by " + v.by + (v.line.empty() ? " (no error report)" : ": " + v.line);
        case verdict_kind::missed:
            return "MISSED";
        case verdict_kind::broke:
            break;
    }
    return "RUN BROKE: " + v.line;
}

// Text of a run for the matrix and the report: a tab as a space, other bytes outside printable
// ASCII as \xNN (a run's report shows its console printable already; its stderr may not be).
std::string shown(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<uint8_t>(ch);
        if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c >= 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += ch;
        }
    }
    return out;
}

const char* kind_word(verdict_kind k) {
    switch (k) {
        case verdict_kind::detected:
            return "detected";
        case verdict_kind::missed:
            return "missed";
        case verdict_kind::broke:
            break;
    }
    return "broke";
}

json totals_json(const coverage_totals& t) {
    return {{"runs", t.runs}, {"detected", t.detected}, {"missed", t.missed}, {"broke", t.broke}};
}

std::string totals_line(const char* what, const coverage_totals& t) {
    return fmt::format("{}: {} runs, {} detected, {} missed, {} broke\n", what, t.runs, t.detected,
                       t.missed, t.broke);
}

}  // namespace

// The level a fault's run needs: "" when a subtest that sees it runs at the SC's default
// level, else the lowest level of those subtests in the board's image.
std::string run_level(const sc::board_desc& board, const simport::fault_info& f) {
    const auto bytes = simport::host_image_bytes(board.image);
    if (!bytes || f.tests.empty()) {
        return "";
    }
    const uint16_t default_level = sc::run_settings{}.diag_level;
    std::optional<uint16_t> lowest;
    for (const tables::phase_entry& p : tables::read_tables(*bytes).phases) {
        for (const tables::test_entry& t : p.tests) {
            for (const tables::subtest_entry& s : t.subtests) {
                for (const std::string& seen : f.tests) {
                    const size_t space = seen.find(' ');
                    if (space != std::string::npos && seen.substr(space + 1) == s.name &&
                        (!lowest || s.level < *lowest)) {
                        lowest = s.level;
                    }
                }
            }
        }
    }
    return lowest && *lowest > default_level ? fmt::format("{:#x}", *lowest) : "";
}

std::vector<injection> coverage_plan(const sc::board_desc& board) {
    std::vector<injection> out;
    std::optional<std::vector<memory_field>> sram, image;
    for (const simport::fault_info& f : simport::list_faults(&board)) {
        if (f.cross_call) {
            continue;  // no POST run sends a cross-call; torvel-sc xcall shows these
        }
        if (!f.classes.empty()) {
            const std::string level = run_level(board, f);
            for (const simport::fault_class& c : f.classes) {
                out.push_back({f.name, c.parameter, c.argument, f.sc_protocol, level});
            }
            continue;
        }
        if (!f.sc_protocol) {
            continue;
        }
        const bool in_sram = f.name.rfind("sram-", 0) == 0;
        auto& fields = in_sram ? sram : image;
        if (!fields) {
            fields = in_sram ? sram_fields(board, first_run_record(board)) : image_fields(board);
        }
        for (injection& i : memory_classes(f, *fields)) {
            out.push_back(std::move(i));
        }
    }
    return out;
}

verdict judge(const run_end& end) {
    if (!end.killed.empty()) {
        return {verdict_kind::broke, "", end.killed};
    }
    if (end.exit_code == 0) {
        return {verdict_kind::missed, "", ""};
    }
    if (end.exit_code != 1) {
        return {verdict_kind::broke, "",
                end.exit_code < 0 ? "ended by a signal"
                                  : fmt::format("exit {}: {}", end.exit_code, first_line(end.err))};
    }
    const json report = json::parse(end.json, nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
        return {verdict_kind::broke, "", "exit 1 without a report: " + first_line(end.err)};
    }
    for (const json& step : report.value("results", json::array())) {
        const std::string cpu = fmt::format("cpu{}", step.value("cpu", 0));
        const std::string note = text(step, "note");
        if (text(step, "result") == "failed") {
            const json& failing = step["failing_subtest"];
            std::string line = first_error_line(step["errors"]);
            if (line.empty()) {
                line = !note.empty() ? note
                                     : last_console_line(end.out, step.value("cpu", 0),
                                                         step.value("test", 0));
            }
            if (failing.is_object()) {
                return {verdict_kind::detected, text(failing, "id") + " on " + cpu, line};
            }
            // A step without a failing subtest: the SC failed it (a refused command, ...), or
            // the firmware reported before any subtest ran.
            const bool by_sc = step["errors"].empty();
            return {verdict_kind::detected,
                    (by_sc ? "the SC" : std::to_string(step.value("test", 0))) + " on " + cpu,
                    line};
        }
        if (!note.empty() && text(step, "result") == "not run" &&
            note.rfind("cpu ", 0) == 0) {  // the SC's own finding stopped the processor
            return {verdict_kind::detected, "the SC on " + cpu, note};
        }
    }
    for (const json& p : report.value("problems", json::array())) {
        if (p.is_string()) {
            return {verdict_kind::detected, "the SC", p.get<std::string>()};
        }
    }
    return {verdict_kind::broke, "", "exit 1 with nothing failed in the report"};
}

coverage_summary summarize(const std::vector<injection>& plan, const std::vector<verdict>& v) {
    coverage_summary s;
    for (size_t i = 0; i < plan.size() && i < v.size(); ++i) {
        coverage_totals& t = plan[i].sc_protocol ? s.protocol : s.chip;
        ++t.runs;
        ++(v[i].kind == verdict_kind::detected ? t.detected
           : v[i].kind == verdict_kind::missed ? t.missed
                                               : t.broke);
    }
    return s;
}

std::string coverage_matrix(const sc::board_desc& board, const std::vector<injection>& plan,
                            const std::vector<verdict>& verdicts) {
    using row = std::array<std::string, 3>;
    std::vector<row> rows{{"fault", "parameter", "verdict"}};
    for (size_t i = 0; i < plan.size(); ++i) {
        rows.push_back({plan[i].fault, plan[i].parameter,
                        shown(i < verdicts.size() ? verdict_text(verdicts[i]) : "")});
    }
    std::array<size_t, 2> width{};
    for (const row& r : rows) {
        width[0] = std::max(width[0], r[0].size());
        width[1] = std::max(width[1], r[1].size());
    }
    std::string out = fmt::format("coverage of board {} ({}), {} runs:\n",
                                  tables::printable(board.name), board.image, plan.size());
    for (const row& r : rows) {
        out += fmt::format("  {:<{}}  {:<{}}  {}\n", r[0], width[0], r[1], width[1], r[2]);
    }
    const coverage_summary s = summarize(plan, verdicts);
    out += totals_line("chip faults", s.chip);
    out += totals_line("SC protocol", s.protocol);
    return out;
}

void write_coverage_json(std::ostream& out, const std::string& board_file,
                         const sc::board_desc& board, const std::vector<injection>& plan,
                         const std::vector<verdict>& verdicts, int exit_code) {
    json runs = json::array();
    for (size_t i = 0; i < plan.size() && i < verdicts.size(); ++i) {
        const verdict& v = verdicts[i];
        runs.push_back({{"fault", plan[i].fault},
                        {"parameter", plan[i].parameter},
                        {"argument", plan[i].argument},
                        {"sc_protocol", plan[i].sc_protocol},
                        {"verdict", kind_word(v.kind)},
                        {"by", v.by.empty() ? json(nullptr) : json(v.by)},
                        {"line", shown(v.line)}});
    }
    const coverage_summary s = summarize(plan, verdicts);
    const json j{
        {"board",
         {{"file", board_file},
          {"name", tables::printable(board.name)},
          {"image", board.image},
          {"seed", board.seed}}},
        {"runs", runs},
        {"totals", {{"chip", totals_json(s.chip)}, {"sc_protocol", totals_json(s.protocol)}}},
        {"exit_code", exit_code}};
    out << j.dump(2) << '\n';
}

}  // namespace cli
