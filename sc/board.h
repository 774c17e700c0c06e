// Board descriptions (boards/*.json): what the SC knows of a board before it starts it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sc {

struct processor_desc {
    unsigned index = 0;  // processor index 0..3 (0/1 core 0 of chips 0/1, 2/3 their core 1)
    uint16_t model = 0;  // implementation number: 0x14, 0x15, 0x18, 0x19
    uint16_t aid = 0;    // 10-bit agent id
};

struct memory_desc {
    uint64_t base = 0;  // physical base
    uint64_t size = 0;  // bytes
    // The chip (0 or 1) whose memory controller decodes the range as one of its banks; none for
    // memory only the SC uses, where it places the image.
    std::optional<unsigned> controller = std::nullopt;
    // Or the agent id of a processor of another board of the domain whose memory controller
    // decodes the range: its cores do not run here, its port descriptor lists its banks.
    std::optional<uint16_t> agent = std::nullopt;
};

// A chip of the board, by model name ("pellux", ...) with the model's own settings.
struct chip_desc {
    std::string type;
    std::map<std::string, std::string> settings;
};

// A fault switched on for the run: NAME or NAME=ARGUMENT.
struct fault_desc {
    std::string name;
    std::string argument;
};

struct board_desc {
    std::string name;         // "expander", ...
    std::string image;        // "torvel_exp", "torvel_pci", "torvel_cagedpci", "torvel_linkio"
    uint8_t platform = 2;     // DCB platform code: 1, 2 or 3
    uint16_t node = 0;        // expander or slot number (agent-id bits 9:5)
    uint8_t ldd_version = 2;  // structure version of the platform-3 domain descriptor
    std::vector<processor_desc> processors;
    std::vector<memory_desc> memory;
    std::vector<chip_desc> chips;
    // The I/O board (6 ... 9) whose I/O SRAM holds the domain tables (its "iosram" chip), 0 for
    // none; platforms 1 and 2.
    uint8_t isrm_board = 0;
    std::vector<fault_desc> faults;
    uint64_t seed = 1;
    // Whether a simulated board takes its access fast path; not in board files (the board
    // behaves the same either way, which tests show by running with it off).
    bool sim_fast_path = true;
};

// A board file that cannot be used; what() is one line naming the file and the problem.
class board_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A fault as written in a board file or on a command line: NAME or NAME=ARGUMENT.
fault_desc parse_fault(const std::string& text);

// Reads a board description (JSON); numbers are JSON numbers or "0x..." strings.
board_desc load_board(const std::string& path);

}  // namespace sc
