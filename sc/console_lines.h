// Console bytes cut into lines, per processor: the rings deliver whatever the firmware wrote
// since the last drain, which may end in the middle of a line.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace sc {

class console_lines {
public:
    using line_fn = std::function<void(unsigned cpu, const std::string& line)>;
    explicit console_lines(line_fn on_line) : on_line_(std::move(on_line)) {}

    // Hands on every line `bytes` completes (without its "\n"); keeps the rest for later.
    void text(unsigned cpu, std::string_view bytes);
    // Hands on the unfinished rest of every processor's output.
    void flush();

private:
    line_fn on_line_;
    std::map<unsigned, std::string> partial_;
};

}  // namespace sc
