// A small line editor for the interactive prompts: the line is edited in place (left and right,
// backspace, delete, home and end, Ctrl-A/E/U), the up and down keys walk the history of lines
// entered, Ctrl-C drops the line, Ctrl-D on an empty line ends the input. On a stream that is not
// a terminal it reads plain lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

class line_editor {
public:
    // `fd` is the input's file descriptor; the editor edits only when it is a terminal.
    explicit line_editor(int fd = 0);
    // The next line without its newline; none at the end of the input.
    std::optional<std::string> read(const std::string& prompt);
    const std::vector<std::string>& history() const { return history_; }
    void remember(const std::string& line);

private:
    std::optional<std::string> read_plain(const std::string& prompt);
    std::optional<std::string> read_edited(const std::string& prompt);

    int fd_;
    bool terminal_;
    std::vector<std::string> history_;
};

}  // namespace cli
