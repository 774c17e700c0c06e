// The status line of a run on a terminal: one line at the bottom, rewritten in place, with the
// run's own lines printed above it. On anything but a terminal only the lines are printed.
#pragma once

#include <ostream>
#include <string>

namespace cli {

class status_line {
public:
    status_line(std::ostream& out, bool terminal) : out_(&out), terminal_(terminal) {}

    // Replaces the status line's text (terminal only).
    void show(const std::string& text);
    // Prints whole lines ("...\n") above the status line.
    void print(const std::string& lines);
    // Removes the status line; the next show brings it back.
    void clear();

private:
    std::ostream* out_;
    bool terminal_;
    std::string text_;
};

}  // namespace cli
