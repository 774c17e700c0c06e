// Cutting console bytes into prefixed lines.
#include "sc/cli/console_printer.h"

#include <iostream>

#include <fmt/format.h>

namespace cli {

void console_printer::text(unsigned cpu, std::string_view bytes) {
    std::string& pending = partial_[cpu];
    for (char c : bytes) {
        if (c == '\n') {
            std::cout << fmt::format("[cpu{}] {}\n", cpu, pending);
            pending.clear();
        } else {
            pending += c;
        }
    }
}

void console_printer::broken(unsigned cpu, const std::string& problem) {
    std::cout << fmt::format("[cpu{}] torvel-sc: {}\n", cpu, problem);
    failed_ = true;
}

void console_printer::flush() {
    for (auto& [cpu, pending] : partial_) {
        if (!pending.empty()) {
            std::cout << fmt::format("[cpu{}] {}\n", cpu, pending);
            pending.clear();
        }
    }
}

}  // namespace cli
