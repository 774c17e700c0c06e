/*
 * Reads one line at a time from a descriptor and keeps the lines entered. read() takes one of two
 * paths, chosen by whether the descriptor was a terminal at construction: keys are edited in raw
 * mode, other streams are read plainly up to a newline. Both paths return their line to read(),
 * which stores it in the history that the up and down keys walk. The terminal's settings are
 * changed only while an edited line is being read.
 */
#include "sc/cli/line_editor.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace cli {

namespace {

constexpr size_t history_limit = 500;

// The terminal in raw mode for as long as the object lives.
class raw_mode {
public:
    explicit raw_mode(int fd) : fd_(fd) {
        ok_ = tcgetattr(fd_, &saved_) == 0;
        if (ok_) {
            termios raw = saved_;
            // Without ICANON keys arrive at once instead of line by line, without ECHO the drawing
            // is left to redraw(), and without ISIG Ctrl-C arrives as byte 3 rather than as a
            // signal.
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
            // Without ICRNL the Enter key arrives as '\r', so read_edited takes both line ends.
            raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            ok_ = tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
        }
    }
    ~raw_mode() {
        // After a failed setup there is nothing to undo, and saved_ may not hold real settings.
        if (ok_) {
            tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
    }
    raw_mode(const raw_mode&) = delete;
    raw_mode& operator=(const raw_mode&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    termios saved_{};
    bool ok_ = false;
};

// Unbuffered, so no byte after the line is consumed. End of input and a failed read both give
// false.
bool read_byte(int fd, char& c) { return ::read(fd, &c, 1) == 1; }

void redraw(const std::string& prompt, const std::string& line, size_t cursor) {
    std::cout << "\r\x1b[K" << prompt << line;
    // The count is the bytes right of the cursor: 5 bytes with the cursor at 2 move it 3 to the
    // left. At the end nothing is sent, as terminals take a count of 0 for 1.
    if (cursor < line.size()) {
        std::cout << "\x1b[" << (line.size() - cursor) << 'D';
    }
    std::cout.flush();
}

}  // namespace

line_editor::line_editor(int fd) : fd_(fd), terminal_(isatty(fd) != 0) {}

void line_editor::remember(const std::string& line) {
    if (line.empty() || (!history_.empty() && history_.back() == line)) {
        return;
    }
    history_.push_back(line);
    // Each call adds one line at most, so dropping the oldest one is enough to keep the limit.
    if (history_.size() > history_limit) {
        history_.erase(history_.begin());
    }
}

std::optional<std::string> line_editor::read(const std::string& prompt) {
    std::optional<std::string> line = terminal_ ? read_edited(prompt) : read_plain(prompt);
    if (line) {
        remember(*line);
    }
    return line;
}

std::optional<std::string> line_editor::read_plain(const std::string& prompt) {
    std::cout << prompt << std::flush;
    std::string line;
    char c = 0;
    bool any = false;
    while (read_byte(fd_, c)) {
        any = true;
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    // No byte at all is the end of the input. A last line without a newline is still returned, and
    // an empty line comes back as an empty string.
    if (!any) {
        return std::nullopt;
    }
    return line;
}

std::optional<std::string> line_editor::read_edited(const std::string& prompt) {
    raw_mode raw(fd_);
    if (!raw.ok()) {
        return read_plain(prompt);
    }
    std::string line;
    size_t cursor = 0;
    size_t walk = history_.size();  // history_.size(): the line being typed
    // Holds the unfinished line while older ones are shown, so that the down key can bring it
    // back.
    std::string typed;
    redraw(prompt, line, cursor);
    char c = 0;
    while (read_byte(fd_, c)) {
        switch (c) {
            case '\r':
            case '\n':
                std::cout << "\r\n" << std::flush;
                return line;
            case 4:  // Ctrl-D
                if (line.empty()) {
                    std::cout << "\r\n" << std::flush;
                    return std::nullopt;
                }
                if (cursor < line.size()) {
                    line.erase(cursor, 1);
                }
                break;
            case 3:  // Ctrl-C
                std::cout << "^C\r\n";
                line.clear();
                cursor = 0;
                walk = history_.size();
                break;
            case 1:  // Ctrl-A
                cursor = 0;
                break;
            case 5:  // Ctrl-E
                cursor = line.size();
                break;
            case 21:  // Ctrl-U
                line.erase(0, cursor);
                cursor = 0;
                break;
            case 127:
            case 8:
                if (cursor > 0) {
                    line.erase(--cursor, 1);
                }
                break;
            case 27: {
                char a = 0;
                char b = 0;
                // Arrow keys send three bytes: escape, '[' or 'O', then a letter.
                if (!read_byte(fd_, a) || !read_byte(fd_, b) || (a != '[' && a != 'O')) {
                    break;
                }
                if (b == 'A' && walk > 0) {
                    // With two lines stored, walk starts at 2: the first up saves the typed text
                    // and shows entry 1, the next shows entry 0. Edits to a recalled line change
                    // the copy, not the history.
                    if (walk == history_.size()) {
                        typed = line;
                    }
                    line = history_[--walk];
                    cursor = line.size();
                } else if (b == 'B' && walk < history_.size()) {
                    ++walk;
                    line = walk == history_.size() ? typed : history_[walk];
                    cursor = line.size();
                } else if (b == 'C' && cursor < line.size()) {
                    ++cursor;
                } else if (b == 'D' && cursor > 0) {
                    --cursor;
                } else if (b == 'H') {
                    cursor = 0;
                } else if (b == 'F') {
                    cursor = line.size();
                } else if (b == '3') {
                    char tilde = 0;
                    if (read_byte(fd_, tilde) && tilde == '~' && cursor < line.size()) {
                        line.erase(cursor, 1);
                    }
                }
                break;
            }
            default:
                // The cast keeps bytes from 128 up from counting as negative where char is signed.
                if (static_cast<unsigned char>(c) >= 32) {
                    line.insert(cursor++, 1, c);
                }
                break;
        }
        redraw(prompt, line, cursor);
    }
    std::cout << "\r\n" << std::flush;
    return line.empty() ? std::nullopt : std::optional<std::string>(line);
}

}  // namespace cli
