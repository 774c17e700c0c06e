// Board files: JSON descriptions of a board, checked field by field so that a bad file is
// refused with one line instead of reaching the board.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sc/board.h"
#include "tools/tables/table_reader.h"

namespace sc {

namespace {

using nlohmann::json;

// Turns a JSON file into a board_desc, or into one board_error. load_board bounds and parses the
// text, then passes the tree to board(), which calls a function per section and hands down the
// field's path, such as "memory[1].base", for messages. A failed check goes through refuse() as a
// bad_field, to which load_board adds the file name. Checks that compare sections, such as memory
// against processors, run after those sections have been read, and check_agents comes last because
// it needs the node, processors, chips and I/O board together.
constexpr std::array known_images{"torvel_exp", "torvel_pci", "torvel_cagedpci", "torvel_linkio"};
// The message in processor() spells these numbers out, and board() names 0x18 and 0x19 as the
// dual-core models, so a new model has to be added there too.
constexpr std::array known_models{0x14u, 0x15u, 0x18u, 0x19u};
constexpr uint64_t bank_unit = 0x4000000;  // 64 MB
// No board description comes near this; anything larger is not one.
constexpr uintmax_t max_file_size = 1 << 20;

// Text from the file as a message shows it: control bytes and the like escaped, so that a
// damaged file cannot upset the terminal.
std::string printable_key(const std::string& text) { return tables::printable(text); }

// Raised while a file is checked; load_board adds the file name.
struct bad_field : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const std::string& where, const std::string& problem) {
    // Throwing here, together with [[noreturn]], lets callers go on after a check as if the value
    // were good, without a return of their own.
    throw bad_field(fmt::format("{}: {}", where, problem));
}

// A JSON unsigned number, or a string "0x..." of hexadecimal digits, no larger than `max`.
uint64_t number(const json& v, const std::string& where,
                uint64_t max = std::numeric_limits<uint64_t>::max()) {
    uint64_t n = 0;
    // The parser stores non-negative integers as unsigned, so -1 and 1.5 fall through to the last
    // branch and are refused, as is an integer too large for 64 bits, which it stores as floating
    // point.
    if (v.is_number_unsigned()) {
        n = v.get<uint64_t>();
    } else if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        // The length limits allow "0x" plus 1 to 16 digits. Sixteen hexadecimal digits are exactly
        // 64 bits, so the stoull below can neither overflow nor find nothing to convert. A decimal
        // value has to be a JSON number: the string "12" is refused.
        if (s.size() < 3 || s.size() > 18 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') ||
            s.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) {
            refuse(where,
                   fmt::format("\"{}\" is not a number (decimal or \"0x...\")", printable_key(s)));
        }
        n = std::stoull(s.substr(2), nullptr, 16);
    } else {
        refuse(where, "must be a non-negative integer or a \"0x...\" string");
    }
    // Callers narrow the result with a cast, so the limit must be applied first: without it a
    // model of 0x10014 would be cut to 16 bits and pass as 0x14.
    if (n > max) {
        refuse(where, fmt::format("{:#x} is above the largest value {:#x}", n, max));
    }
    return n;
}

std::string text(const json& v, const std::string& where) {
    // The type test has to come first, since get_ref throws the JSON library's own exception on a
    // value that is not a string, and load_board catches only bad_field.
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) {
        refuse(where, "must be a non-empty string");
    }
    return v.get<std::string>();
}

const json& array(const json& v, const std::string& where) {
    if (!v.is_array()) {
        refuse(where, "must be an array");
    }
    // Returns the argument itself, not a copy, so the reference is good only while the parsed tree
    // exists.
    return v;
}

// The object's fields, refusing any key outside `allowed` and requiring those in `required`.
void check_keys(const json& obj, const std::string& where,
                std::initializer_list<const char*> allowed,
                std::initializer_list<const char*> required) {
    // Callers run this before they index the object: operator[] on a const json must not be given
    // a key that is absent. Optional fields are therefore tested with contains() first.
    if (!obj.is_object()) {
        refuse(where, "must be an object");
    }
    for (const auto& [key, value] : obj.items()) {
        bool ok = false;
        for (const char* a : allowed) {
            ok = ok || key == a;
        }
        if (!ok) {
            refuse(where, fmt::format("unknown field \"{}\"", printable_key(key)));
        }
    }
    // The two lists are independent, so a required name has to appear in `allowed` as well or the
    // loop above refuses it.
    for (const char* r : required) {
        if (!obj.contains(r)) {
            refuse(where, fmt::format("missing field \"{}\"", r));
        }
    }
}

processor_desc processor(const json& p, const std::string& where) {
    check_keys(p, where, {"index", "model", "aid"}, {"index", "model", "aid"});
    processor_desc d;
    d.index = static_cast<unsigned>(number(p["index"], where + ".index", 3));
    d.model = static_cast<uint16_t>(number(p["model"], where + ".model", 0xffff));
    // Compares whole values, so a number between two known models, such as 0x16, is refused too.
    if (std::find(known_models.begin(), known_models.end(), d.model) == known_models.end()) {
        refuse(where + ".model",
               fmt::format("{:#x} is not a processor model (0x14, 0x15, 0x18 or 0x19)", d.model));
    }
    d.aid = static_cast<uint16_t>(number(p["aid"], where + ".aid", 0x3ff));
    return d;
}

memory_desc memory(const json& m, const std::string& where) {
    check_keys(m, where, {"base", "size", "controller", "agent"}, {"base", "size"});
    memory_desc d{number(m["base"], where + ".base"), number(m["size"], where + ".size"), {}};
    // The sum is unsigned and wraps modulo 2^64. A range ending exactly at the top, such as base
    // 0xffffffffffff0000 with size 0x10000, sums to 0 and counts as wrapping.
    if (d.size == 0 || d.base + d.size < d.base) {
        refuse(where, "the range is empty or wraps around");
    }
    if (m.contains("controller")) {
        d.controller = static_cast<unsigned>(number(m["controller"], where + ".controller", 1));
        // Only ranges with a controller or an agent need this alignment; plain memory may have any
        // base and non-zero size. A bank at 0x2000000 (32 MB) is refused, one at 0x8000000 (128
        // MB) passes.
        if (d.base % bank_unit != 0 || d.size % bank_unit != 0) {
            refuse(where, "a bank of a memory controller is a whole number of 64 MB units");
        }
    }
    if (m.contains("agent")) {
        // Tests whether the optional holds a value, not the value itself, so controller 0
        // conflicts with an agent just as controller 1 does.
        if (d.controller) {
            refuse(where, "a bank has one controller: a chip of the board or another agent");
        }
        d.agent = static_cast<uint16_t>(number(m["agent"], where + ".agent", 0x3ff));
        if (d.base % bank_unit != 0 || d.size % bank_unit != 0) {
            refuse(where, "a bank of a memory controller is a whole number of 64 MB units");
        }
    }
    return d;
}

// The "iosram" chip names the I/O board whose I/O SRAM holds the domain tables.
uint8_t isrm_board_of(const board_desc& b) {
    // 0 can mean "none" because the accepted boards are 6 to 9; the same value tells the loop
    // whether an "iosram" chip came before.
    uint8_t found = 0;
    for (size_t i = 0; i < b.chips.size(); ++i) {
        const chip_desc& c = b.chips[i];
        if (c.type != "iosram") {
            continue;
        }
        const std::string where = fmt::format("chips[{}]", i);
        const auto it = c.settings.find("board");
        // The iterator is checked here before it is used below. With exactly one setting and
        // "board" present, no other setting can slip through.
        if (found != 0 || b.platform == 3 || c.settings.size() != 1 || it == c.settings.end()) {
            refuse(where, "one \"iosram\" chip with a \"board\", on platform 1 or 2");
        }
        // Settings are text, so the JSON number 7 and the string "7" both arrive as "7". The value
        // must be a single character, which refuses "07" and "10".
        if (it->second.size() != 1 || it->second[0] < '6' || it->second[0] > '9') {
            refuse(where + ".board",
                   fmt::format("{} is not an I/O board (6 ... 9)", printable_key(it->second)));
        }
        found = static_cast<uint8_t>(it->second[0] - '0');
    }
    return found;
}

// A chip: its "type" and every other field as a setting, kept as text.
chip_desc chip(const json& c, const std::string& where) {
    if (!c.is_object() || !c.contains("type")) {
        refuse(where, "must be an object with a \"type\"");
    }
    chip_desc d;
    d.type = text(c["type"], where + ".type");
    for (const auto& [key, value] : c.items()) {
        if (key == "type") {
            continue;
        }
        if (value.is_string()) {
            d.settings[key] = value.get<std::string>();
        } else if (value.is_number_integer() || value.is_boolean()) {
            // dump() gives the JSON spelling, so 3 becomes "3" and true becomes "true". Fractions,
            // null, arrays and nested objects are refused below.
            d.settings[key] = value.dump();
        } else {
            refuse(fmt::format("{}.{}", where, printable_key(key)),
                   "must be a string, an integer or a boolean");
        }
    }
    return d;
}

// The agent ids agree with the node and with each other: a first core's node field (bits 9:5)
// is the board's node; a second core's id is its first core's plus 0x200 on platforms 1 and 2
// and its first core's with port bit 2 set on platform 3; the PELLUX sits at the board's node;
// and no processor has the agent id of the I/O SRAM's controller.
void check_agents(const board_desc& b) {
    // Finds the first core of a second core: index 2 belongs to 0, and 3 to 1. It is called only
    // for indices of 2 and above, as the unsigned subtraction would wrap for 0 and 1. A null
    // result means the file does not list the first core.
    const auto first_of = [&](const processor_desc& p) -> const processor_desc* {
        for (const auto& f : b.processors) {
            if (f.index == p.index - 2) {
                return &f;
            }
        }
        return nullptr;
    };
    for (size_t i = 0; i < b.processors.size(); ++i) {
        const processor_desc& p = b.processors[i];
        const std::string where = fmt::format("processors[{}].aid", i);
        const bool second = p.index >= 2;
        const unsigned node = (p.aid >> 5) & 0x1f;
        // Adding 0x200 sets bit 9, the top bit of the node field. On node 3 of platform 1 or 2, a
        // first core at 0x060 reads as node 3 and its second core at 0x260 as node 0x13, which is
        // 3 | 0x10. On platform 3 both cores show the plain node.
        const unsigned want_node = second && b.platform != 3 ? (b.node | 0x10u) : b.node;
        if (node != want_node) {
            refuse(where, fmt::format("agent {:#05x} is in node {}, but the board's node is {}",
                                      p.aid, node, b.node));
        }
        // Without its first core in the list, a second core is held only to the node check above.
        if (const processor_desc* first = second ? first_of(p) : nullptr) {
            const unsigned want = b.platform == 3 ? (first->aid | 4u) : first->aid + 0x200u;
            // On platform 3 the first core must have bit 2 clear, or both cores would have the
            // same id: 0x060 pairs with 0x064, while a first core at 0x064 is refused.
            if (p.aid != want || (b.platform == 3 && (first->aid & 4u) != 0)) {
                refuse(where, fmt::format("processor {} is the second core of processor {} (agent "
                                          "{:#05x}) and needs agent {:#05x}, not {:#05x}",
                                          p.index, first->index, first->aid, want, p.aid));
            }
        }
        if (b.isrm_board != 0) {
            // Boards 6, 7, 8 and 9 give the low bits 0x18, 0x1a, 0x1c and 0x1e. On node 3 with
            // board 7 the controller is 0x060 | 0x1a = 0x07a.
            const unsigned controller = (b.node << 5) | (0x18u + 2u * (b.isrm_board - 6u));
            if (p.aid == controller) {
                refuse(where, fmt::format("agent {:#05x} is the I/O SRAM controller's of board {}",
                                          p.aid, b.isrm_board));
            }
        }
    }
    for (size_t i = 0; i < b.chips.size(); ++i) {
        const chip_desc& c = b.chips[i];
        const auto it = c.settings.find("expander");
        // The "expander" setting is optional; a "pellux" chip without it is not compared with the
        // node.
        if (c.type != "pellux" || it == c.settings.end()) {
            continue;
        }
        const std::string& e = it->second;
        // Digits only and at most three of them, so that stoul cannot throw. The text is read as
        // decimal, so a string such as "0x3" is refused even on node 3.
        const bool digits =
            !e.empty() && e.size() <= 3 && e.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::stoul(e) != b.node) {
            refuse(fmt::format("chips[{}].expander", i),
                   fmt::format("{} is not the board's node {}", printable_key(e), b.node));
        }
    }
}

board_desc board(const json& j) {
    check_keys(j, "board",
               {"name", "image", "platform", "node", "processors", "memory", "chips", "faults",
                "seed", "ldd_version"},
               {"name", "image", "platform", "node", "processors"});
    board_desc b;
    b.name = text(j["name"], "name");
    b.image = text(j["image"], "image");
    if (std::find(known_images.begin(), known_images.end(), b.image) == known_images.end()) {
        refuse("image", fmt::format("unknown image \"{}\"", printable_key(b.image)));
    }
    b.platform = static_cast<uint8_t>(number(j["platform"], "platform", 0xff));
    // Later checks treat "not 3" as platform 1 or 2, which holds only because other codes are
    // refused here.
    if (b.platform < 1 || b.platform > 3) {
        refuse("platform", fmt::format("{} is not a platform code (1, 2 or 3)", b.platform));
    }
    b.node = static_cast<uint16_t>(number(j["node"], "node", 0x1f));
    if (j.contains("ldd_version")) {
        b.ldd_version = static_cast<uint8_t>(number(j["ldd_version"], "ldd_version", 0xff));
    }

    const auto& procs = array(j["processors"], "processors");
    if (procs.empty()) {
        refuse("processors", "a board needs at least one processor");
    }
    std::set<unsigned> seen;
    for (size_t i = 0; i < procs.size(); ++i) {
        const std::string where = fmt::format("processors[{}]", i);
        b.processors.push_back(processor(procs[i], where));
        // insert() reports false when the index is already in the set. Unique indices let the
        // searches by index below and in check_agents find at most one processor.
        if (!seen.insert(b.processors.back().index).second) {
            refuse(where + ".index",
                   fmt::format("processor {} appears twice", b.processors.back().index));
        }
    }
    // A separate pass, because the file may list a second core before its first.
    for (const auto& p : b.processors) {
        if (p.index < 2) {
            continue;
        }
        // Indices 2 and 3 are the second cores of chips 0 and 1.
        if (p.model != 0x18 && p.model != 0x19) {
            refuse("processors", fmt::format("processor {} is a second core, but model {:#x} has "
                                             "one core",
                                             p.index, p.model));
        }
        // Compares only when the first core is listed; a second core on its own is accepted.
        for (const auto& first : b.processors) {
            if (first.index == p.index - 2 && first.model != p.model) {
                refuse("processors", fmt::format("processors {} and {} are the cores of one chip "
                                                 "but have different models",
                                                 first.index, p.index));
            }
        }
    }
    if (j.contains("memory")) {
        const auto& mem = array(j["memory"], "memory");
        for (size_t i = 0; i < mem.size(); ++i) {
            b.memory.push_back(memory(mem[i], fmt::format("memory[{}]", i)));
        }
    }
    if (j.contains("chips")) {
        const auto& chips = array(j["chips"], "chips");
        for (size_t i = 0; i < chips.size(); ++i) {
            b.chips.push_back(chip(chips[i], fmt::format("chips[{}]", i)));
        }
    }
    // Reads the platform and the chips, so it has to follow both, and it has to precede
    // check_agents, which uses the result.
    b.isrm_board = isrm_board_of(b);
    for (const auto& m : b.memory) {
        // The low bit of a processor index is its chip: 0 and 2 are on chip 0, 1 and 3 on chip 1.
        // A bank of controller 1 thus needs processor 1 or 3 in the list.
        if (m.controller &&
            !std::any_of(b.processors.begin(), b.processors.end(),
                         [&](const processor_desc& p) { return (p.index & 1) == *m.controller; })) {
            refuse("memory",
                   fmt::format("controller {} is not a chip of the board", *m.controller));
        }
        // An agent stands for a processor of another board, so an id found on this board has to be
        // given as a "controller" instead.
        if (m.agent && std::any_of(b.processors.begin(), b.processors.end(),
                                   [&](const processor_desc& p) { return p.aid == *m.agent; })) {
            refuse("memory", fmt::format("agent {:#05x} is a processor of the board; name its chip",
                                         *m.agent));
        }
    }
    if (j.contains("faults")) {
        const auto& faults = array(j["faults"], "faults");
        for (size_t i = 0; i < faults.size(); ++i) {
            const std::string where = fmt::format("faults[{}]", i);
            b.faults.push_back(parse_fault(text(faults[i], where)));
            // Catches text such as "=5", which parse_fault splits into an empty name and the
            // argument "5".
            if (b.faults.back().name.empty()) {
                refuse(where, "the fault has no name");
            }
        }
    }
    // Without the field, the default of 1 from board_desc stays.
    if (j.contains("seed")) {
        b.seed = number(j["seed"], "seed");
    }
    check_agents(b);
    return b;
}

}  // namespace

// Splits at the first '=', so "a=b=c" gives the name "a" and the argument "b=c". "NAME" and
// "NAME=" both give an empty argument. The name is not checked here; board() refuses an empty one
// itself.
fault_desc parse_fault(const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        return {text, ""};
    }
    return {text.substr(0, eq), text.substr(eq + 1)};
}

board_desc load_board(const std::string& path) {
    // The error-code overloads report failure without throwing filesystem_error, so callers see
    // only board_error for these cases.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        throw board_error(fmt::format("{}: no such file", path));
    }
    if (std::filesystem::is_directory(status)) {
        throw board_error(fmt::format("{}: is a directory, not a board description", path));
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw board_error(fmt::format("{}: not a regular file", path));
    }
    // When the size cannot be found, file_size sets ec and returns the largest uintmax_t, so the
    // file is refused here as well.
    if (std::filesystem::file_size(path, ec) > max_file_size || ec) {
        throw board_error(fmt::format("{}: too large for a board description", path));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw board_error(fmt::format("{}: cannot read the file", path));
    }
    // Read at most one byte past the limit: a file whose size the system does not tell (as in
    // /proc) may still be endless.
    std::string content(max_file_size + 1, '\0');
    // The buffer is larger than an accepted file, so a normal read stops short and sets both
    // eofbit and failbit. A failed stream therefore counts as an error only when the end was not
    // reached.
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad() || (!in && !in.eof())) {
        throw board_error(fmt::format("{}: cannot read the file", path));
    }
    // Cuts off the unused zero bytes, which the JSON parser would otherwise see after the text.
    content.resize(static_cast<size_t>(in.gcount()));
    if (content.size() > max_file_size) {
        throw board_error(fmt::format("{}: too large for a board description", path));
    }
    // A field given twice would silently take its last value: refuse it.
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    // Keeps one set of keys per open object, so "index" may appear in two processors but not twice
    // in one. The first repeated key is kept for the message. Returning true keeps the parsed
    // value in the tree.
    const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == json::parse_event_t::object_end && !keys.empty()) {
            keys.pop_back();
        } else if (event == json::parse_event_t::key && !keys.empty() &&
                   !keys.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
            duplicate = parsed.get<std::string>();
        }
        return true;
    };
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    const json j = json::parse(content, watch, false);
    if (j.is_discarded()) {
        throw board_error(fmt::format("{}: not valid JSON", path));
    }
    if (!duplicate.empty()) {
        throw board_error(
            fmt::format("{}: the field \"{}\" is given twice", path, printable_key(duplicate)));
    }
    try {
        return board(j);
    } catch (const bad_field& e) {
        throw board_error(fmt::format("{}: {}", path, e.what()));
    }
}

}  // namespace sc
