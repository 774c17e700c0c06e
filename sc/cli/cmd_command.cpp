// torvel-sc cmd: boot a board, wait until one processor polls for a command, issue a single
// command to it and report the acknowledgement, the result and what the processor printed.
#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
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

constexpr std::array<uint64_t, 3> any_value{UINT64_MAX, UINT64_MAX, UINT64_MAX};

// The command words: name, code and how many numbers follow, with the largest value of the
// first few (the rest are 64-bit). `raw` takes its code as its first number.
struct command_form {
    std::string_view name;
    uint8_t code;
    size_t min_numbers;
    size_t max_numbers;
    std::string_view usage;
    std::array<uint64_t, 3> max_value = any_value;
    // The memory commands: "-" stands for an absent parameter (all ones), every one of tp1 ...
    // tp5 not given is absent, and the i-th number goes to tp[places[i]].
    bool memory = false;
    std::array<uint8_t, 5> places{0, 1, 2, 3, 4};
};

constexpr uint8_t code_from_first_number = 0;
constexpr std::string_view absent_word = "-";
constexpr size_t memory_parameters = 5;
constexpr uint64_t max_size = 0xf;
constexpr uint64_t max_byte = 0xff;

constexpr command_form forms[] = {
    {"noop", sc::DCB_NOOP, 0, 0, "noop"},
    {"peek", sc::DCB_PEEK, 3, 3, "peek ADDR SIZE ASI", {UINT64_MAX, max_size, max_byte}},
    {"poke", sc::DCB_POKE, 4, 4, "poke ADDR SIZE ASI VALUE", {UINT64_MAX, max_size, max_byte}},
    {"dload", sc::DCB_DLOAD, 4, 4, "dload SRC VDST PDST LEN"},
    {"jump", sc::DCB_JP_MEM, 1, 1, "jump ADDR"},
    {"call", sc::DCB_MEM_CALL, 1, 5, "call FN [A0 A1 A2 A3]"},
    {"alloc", sc::DCB_ALLOC_MEM, 5, 5, "alloc SA VA PA LEN FLAGS", any_value, true},
    {"dalloc", sc::DCB_DALLOC_MEM, 2, 3, "dalloc VA LEN [FLAGS]", any_value, true, {1, 3, 4}},
    {"mdload", sc::DCB_HALVEX_DLOAD, 4, 4, "mdload SRC VDST PDST LEN", any_value, true},
    {"mclear", sc::DCB_CLEAR_MEM, 2, 2, "mclear PA LEN", any_value, true, {1, 2}},
    {"raw",
     code_from_first_number,
     1,
     7,
     "raw CODE [TP1 .. TP6]",
     {max_byte, UINT64_MAX, UINT64_MAX}},
};

const command_form& form_of(const std::string& name) {
    const auto* f = std::find_if(std::begin(forms), std::end(forms),
                                 [&](const command_form& c) { return c.name == name; });
    if (f == std::end(forms)) {
        throw input_error(fmt::format(
            "cmd: unknown command \"{}\" (noop, peek, poke, dload, jump, call, alloc, dalloc, "
            "mdload, mclear, raw)",
            name));
    }
    return *f;
}

// The control-block command the words ask for.
sc::command parse_command(const std::vector<std::string>& words) {
    if (words.empty()) {
        throw input_error("cmd: no command given");
    }
    const command_form& form = form_of(words[0]);
    const size_t count = words.size() - 1;
    if (count < form.min_numbers || count > form.max_numbers) {
        throw input_error(fmt::format("cmd: usage: {}", form.usage));
    }
    std::vector<uint64_t> numbers;
    for (size_t i = 0; i < count; ++i) {
        numbers.push_back(
            form.memory && words[i + 1] == absent_word
                ? UINT64_MAX
                : parse_number(words[i + 1], form.name,
                               i < form.max_value.size() ? form.max_value[i] : UINT64_MAX));
    }
    sc::command c;
    c.code = form.code;
    if (form.memory) {
        for (size_t i = 0; i < memory_parameters; ++i) {
            c.tp[i] = UINT64_MAX;
        }
        for (size_t i = 0; i < numbers.size(); ++i) {
            c.tp[form.places[i]] = numbers[i];
        }
        return c;
    }
    if (form.code == code_from_first_number) {
        if (numbers[0] == 0) {
            throw input_error("raw: code 0 is no command (diag_cmd 0 means none)");
        }
        c.code = static_cast<uint8_t>(numbers[0]);
        numbers.erase(numbers.begin());
    }
    if (form.code == sc::DCB_PEEK || form.code == sc::DCB_POKE) {
        // ADDR SIZE ASI [VALUE]: size and space share tp2, the value goes to tp3.
        numbers[1] =
            sc::access_tp2(static_cast<uint8_t>(numbers[1]), static_cast<uint8_t>(numbers[2]));
        numbers.erase(numbers.begin() + 2);
    }
    if (form.code == sc::DCB_MEM_CALL) {
        numbers.resize(form.max_numbers, 0);  // arguments not given are 0
    }
    for (size_t i = 0; i < numbers.size(); ++i) {
        c.tp[i] = numbers[i];
    }
    return c;
}

// `call NAME ...`: the function may be one of the image's entry points for the SC by name.
std::vector<std::string> with_symbols(const cmd_options& options) {
    std::vector<std::string> words = options.words;
    if (words.size() < 2 || words[0] != "call" ||
        std::isdigit(static_cast<unsigned char>(words[1][0]))) {
        return words;
    }
    const sc::board_desc board = sc::load_board(options.board.board_file);
    const auto addr = simport::host_image_symbol(board.image, words[1]);
    if (!addr) {
        throw input_error(
            fmt::format("call: image {} has no entry point \"{}\"", board.image, words[1]));
    }
    words[1] = fmt::format("{:#x}", *addr);
    return words;
}

}  // namespace

sc::command parse_dcb_command(const std::vector<std::string>& words) {
    return parse_command(words);
}

int run_single_command(const cmd_options& options) {
    sc::command c = parse_command(with_symbols(options));
    c.time_allowance = options.allowance;
    const sc::board_desc board = sc::load_board(options.board.board_file);
    if (std::none_of(board.processors.begin(), board.processors.end(),
                     [&](const sc::processor_desc& p) { return p.index == options.cpu; })) {
        throw input_error(fmt::format("{}: board {} has no processor {}", options.board.board_file,
                                      tables::printable(board.name), options.cpu));
    }

    if (emulated(options.board) && options.cpu != 0) {
        throw input_error(
            fmt::format("--cpu {}: the emulated target runs processor 0 only", options.cpu));
    }

    // Only what the chosen processor prints while it runs the command is kept.
    bool recording = false;
    std::string text;
    std::vector<std::string> problems;
    sc::console_listener listener{[&](unsigned cpu, std::string_view bytes) {
                                      if (recording && cpu == options.cpu) {
                                          text.append(bytes);
                                      }
                                  },
                                  [&](unsigned cpu, const std::string& problem) {
                                      if (cpu == options.cpu) {
                                          problems.push_back(problem);
                                      }
                                  }};
    const auto session = sc::boot(board, boot_options_of(options.board), listener);
    sc::dcb_channel& cpu = session->cpu(options.cpu);

    bool passed = false;
    try {
        cpu.wait_ready(sc::boot_allowance);
        session->drain();
        recording = true;
        const uint8_t ack = cpu.issue(c);
        std::cout << fmt::format("ack={}\n", ack);
        const uint32_t rc = ack == 1 ? cpu.wait_result(c.time_allowance)
                                     : static_cast<uint32_t>(cpu.read(sc::dcb::test_rc));
        std::cout << fmt::format("test_rc={}\n", rc);
        if (c.code == sc::DCB_PEEK) {
            std::cout << fmt::format("tp3={:#x}\n", cpu.read(sc::dcb::tp[2]));
        }
        passed = ack == 1 && rc == 1;
    } catch (const sc::cpu_error& e) {
        std::cout << e.what() << '\n';
    }
    session->drain();

    console_printer printer;
    printer.text(options.cpu, text);
    printer.flush();
    for (const auto& p : problems) {
        printer.broken(options.cpu, p);
    }
    return passed && !printer.failed() ? 0 : 1;
}

}  // namespace cli
