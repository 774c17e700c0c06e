// Cutting console bytes into lines.
#include "sc/console_lines.h"

namespace sc {

void console_lines::text(unsigned cpu, std::string_view bytes) {
    // The rest is kept between calls: "ab\ncd" followed by "e\n" hands on "ab", then "cde".
    std::string& pending = partial_[cpu];
    for (const char c : bytes) {
        if (c == '\n') {
            on_line_(cpu, pending);
            pending.clear();
        } else {
            pending += c;
        }
    }
}

void console_lines::flush() {
    for (auto& [cpu, pending] : partial_) {
        // Output that ended in "\n" leaves an empty rest, which must not become an extra blank
        // line.
        if (!pending.empty()) {
            on_line_(cpu, pending);
            pending.clear();
        }
    }
}

}  // namespace sc
