// The torvel-sc commands. Each returns the process exit code: 0 success, 1 a failure seen on
// the board; bad input is thrown as input_error and ends the program with code 2.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace cli
