// The torvel-sc commands. Each returns the process exit code: 0 success, 1 a failure seen on
// the board; bad input is thrown as input_error and ends the program with code 2.
#pragma once

#include <cstdint>
#include <iostream>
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

// The board a command boots.
struct board_options {
    std::string board_file;
    std::vector<std::string> inject;  // NAME or NAME=ARGUMENT
    std::optional<uint64_t> seed;
    // "sim": the simulated board; "qemu": the cross-built image on the emulated SPARC V9
    // (processor 0), with the emulator's processor model and the folder of the flat images.
    std::string target = "sim";
    std::string emu_cpu;
    std::string images;
    // A packed boot-firmware image to place in the PROM's chain; "" places the project's own.
    std::string boot_firmware;
};
// True when `options` names the emulated target; throws input_error for an unknown target.
bool emulated(const board_options& options);
// The folder the emulated target takes the flat images from.
std::string emu_images(const board_options& options);
// The seed option's text as a number (C syntax, 64 bits); "" leaves the board's seed.
std::optional<uint64_t> parse_seed(const std::string& text);
// The faults, seed, target and boot firmware of `options` as the session takes them.
sc::boot_options boot_options_of(const board_options& options);

// torvel-sc run: the POST run of a board. Numbers are text in C syntax, checked by run_board;
// an empty text leaves the choice open.
struct run_options {
    board_options board;
    std::string cpu;
    std::string level = "0x10";
    std::string verbosity = "0x10";
    std::string error_level = "0x40";
    std::string test_flags = "0";
    std::string phase;
    std::string test;
    std::string subtest;  // ID.N
    std::string expanders_in_use = "0";
    std::string loops;       // passes of each looping subtest (sets the loop flag)
    std::string time_limit;  // seconds of board time the run may take
    bool handoff = false;    // end by handing every processor over to the boot firmware
    std::string boot_cpu = "0";
    std::string text_pa;  // where the boot firmware is decoded ("": the default placement)
    std::string data_pa;
    std::string json;  // report files; "" writes none
    std::string junit;
    bool terminal = false;  // the output is a terminal: show the status line
};
int run_board(const run_options& options, std::ostream& out = std::cout);

// torvel-sc cmd: one command on one processor. `words` are the command's name and its numbers:
// noop | peek ADDR SIZE ASI | poke ADDR SIZE ASI VALUE | dload SRC VDST PDST LEN | jump ADDR |
// call FN [A0 A1 A2 A3] | raw CODE [TP1 .. TP6].
struct cmd_options {
    board_options board;
    unsigned cpu = 0;
    uint32_t allowance = 4;  // seconds of board time the command may take
    std::vector<std::string> words;
};
int run_single_command(const cmd_options& options);
// The control-block command `words` name, as torvel-sc cmd reads them.
sc::command parse_dcb_command(const std::vector<std::string>& words);

// torvel-sc debug: the debugger of one processor, interactive on a terminal or from a script
// (one command a line, '#' starts a comment). Exit 0 when the input ends, 1 on a board fault,
// 2 on a script line that is no valid command.
struct debug_options {
    board_options board;
    unsigned cpu = 0;
    uint32_t allowance = 4;  // seconds of board time each command may take
    std::string script;      // "" reads the standard input
};
int run_debugger(const debug_options& options, std::ostream& out = std::cout);

// torvel-sc xcall: the scripted master on another board sends processor `to` one cross-call:
// `words` are the task (a name or a code 0x80000 ... 0xfffff) and up to seven data words.
struct xcall_options {
    board_options board;
    unsigned to = 0;
    uint32_t allowance = 4;  // seconds of board time for each acknowledgement and the task
    bool no_ack = false;     // ask for no acknowledgement (task word bit 22)
    std::vector<std::string> words;
};
int run_xcall(const xcall_options& options, std::ostream& out = std::cout);

// torvel-sc pack: a boot-firmware image from an ELF file's loadable segments, from raw text and
// data files, or the project's own stand-in. Numbers are text in C syntax.
struct pack_options {
    std::string elf;
    std::string text;
    std::string data;
    std::string bss_offset;  // "" after the data
    std::string bss_length = "0";
    bool builtin = false;
    std::string output;
};
int pack_boot_firmware(const pack_options& options, std::ostream& out = std::cout);

// The bytes of a file; input_error naming `what` when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path, const std::string& what);

}  // namespace cli
