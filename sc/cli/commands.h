// The torvel-sc commands. Each returns the process exit code: 0 success, 1 a failure seen on
// the board; bad input is thrown as input_error and ends the program with code 2.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sc/session.h"

namespace cli {

// Unusable input (a missing file, an unknown image name); what() is the one line to show.
class input_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int list_image_tables(const std::string& image);
int list_faults(const std::string& board_file);  // "" lists every fault of the sim
int write_image(const std::string& name, const std::string& output);

struct run_options {
    std::string board_file;
    std::vector<std::string> inject;  // NAME or NAME=ARGUMENT
    std::optional<uint64_t> seed;
};
int run_board(const run_options& options);
// The faults and seed of `options` as the session takes them.
sc::boot_options boot_options_of(const run_options& options);

// torvel-sc cmd: one command on one processor. `words` are the command's name and its numbers:
// noop | peek ADDR SIZE ASI | poke ADDR SIZE ASI VALUE | dload SRC VDST PDST LEN | jump ADDR |
// call FN [A0 A1 A2 A3] | raw CODE [TP1 .. TP6].
struct cmd_options {
    run_options board;
    unsigned cpu = 0;
    std::vector<std::string> words;
};
int run_single_command(const cmd_options& options);

}  // namespace cli
