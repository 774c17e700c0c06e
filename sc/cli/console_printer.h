// Console output of torvel-sc: each processor's bytes cut into lines, printed as "[cpuN] line".
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace cli {

class console_printer {
public:
    // Prints every line `bytes` completes; keeps the unfinished rest for the next call.
    void text(unsigned cpu, std::string_view bytes);
    // Prints a ring the SC found broken; the run counts as failed.
    void broken(unsigned cpu, const std::string& problem);
    // Prints what is left of unfinished lines.
    void flush();

    bool failed() const { return failed_; }

private:
    std::map<unsigned, std::string> partial_;
    bool failed_ = false;
};

}  // namespace cli
