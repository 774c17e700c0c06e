// Printing console lines with the processor's name in front.
#include "sc/cli/console_printer.h"

#include <fmt/format.h>

namespace cli {

std::string console_line(unsigned cpu, const std::string& line) {
    return fmt::format("[cpu{}] {}\n", cpu, line);
}

// The line callback captures this object's address, so the printer must stay where it was built,
// and `out` must outlive it.
console_printer::console_printer(std::ostream& out)
    : out_(&out), lines_([this](unsigned cpu, const std::string& line) {
          *out_ << console_line(cpu, line) << std::flush;
      }) {}

void console_printer::broken(unsigned cpu, const std::string& problem) {
    *out_ << console_line(cpu, "torvel-sc: " + problem) << std::flush;
    // Stays set: one broken ring makes run_single_command return 1 even when its command passed.
    failed_ = true;
}

}  // namespace cli
