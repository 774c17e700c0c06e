// Console output of torvel-sc: each processor's bytes cut into lines, printed as "[cpuN] line".
#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "sc/console_lines.h"

namespace cli {

class console_printer {
public:
    explicit console_printer(std::ostream& out = std::cout);
    console_printer(const console_printer&) = delete;
    console_printer& operator=(const console_printer&) = delete;

    // Prints every line `bytes` completes; keeps the unfinished rest for the next call.
    void text(unsigned cpu, std::string_view bytes) { lines_.text(cpu, bytes); }
    // Prints a ring the SC found broken; the run counts as failed.
    void broken(unsigned cpu, const std::string& problem);
    // Prints what is left of unfinished lines.
    void flush() { lines_.flush(); }

    bool failed() const { return failed_; }

private:
    std::ostream* out_;
    sc::console_lines lines_;
    bool failed_ = false;
};

// One console line as torvel-sc prints it.
std::string console_line(unsigned cpu, const std::string& line);

}  // namespace cli
