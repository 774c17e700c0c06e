// Rewriting the status line: back to the line's start, erase it, write the new text.
#include "sc/cli/status_line.h"

namespace cli {

namespace {
constexpr const char* erase_line = "\r\033[K";
}  // namespace

void status_line::show(const std::string& text) {
    if (!terminal_) {
        return;
    }
    text_ = text;
    *out_ << erase_line << text_ << std::flush;
}

// Every line goes out as it comes, also to a file or a pipe: a run that is killed leaves its
// log up to its last line.
void status_line::print(const std::string& lines) {
    if (text_.empty()) {
        *out_ << lines << std::flush;
        return;
    }
    *out_ << erase_line << lines << text_ << std::flush;
}

void status_line::clear() {
    if (!text_.empty()) {
        *out_ << erase_line << std::flush;
        text_.clear();
    }
}

}  // namespace cli
