// A simulated board the SC has booted, every processor waiting in its command loop, with what
// each processor wrote to its console collected per processor. A broken console ring fails the
// test that booted the board.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sc/board.h"
#include "sc/session.h"

struct booted_board {
    std::map<unsigned, std::string> text;
    std::unique_ptr<sc::session> s;

    // Boots the board; the boot text is dropped unless `keep_boot_text`.
    explicit booted_board(const sc::board_desc& board, const sc::boot_options& options = {},
                          bool keep_boot_text = false) {
        s = sc::boot_sim(board, options,
                         {[this](unsigned cpu, std::string_view t) { text[cpu].append(t); },
                          [](unsigned cpu, const std::string& problem) {
                              ADD_FAILURE() << "cpu " << cpu << ": " << problem;
                          }});
        for (auto& cpu : s->cpus()) {
            cpu.wait_ready(sc::boot_allowance);
        }
        s->drain();
        if (!keep_boot_text) {
            text.clear();
        }
    }
    explicit booted_board(const std::string& board_file, const sc::boot_options& options = {},
                          bool keep_boot_text = false)
        : booted_board(sc::load_board(board_file), options, keep_boot_text) {}
};
