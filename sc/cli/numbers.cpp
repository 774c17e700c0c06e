// Command-line numbers: all of the text must be the number, and it must fit.
#include "sc/cli/numbers.h"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "sc/cli/commands.h"

namespace cli {

uint64_t parse_number(const std::string& text, std::string_view what, uint64_t max) {
    const bool starts_with_digit = !text.empty() && text[0] >= '0' && text[0] <= '9';
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = starts_with_digit ? std::strtoull(text.c_str(), &end, 0) : 0;
    if (!starts_with_digit || *end != '\0' || errno == ERANGE || value > max) {
        throw input_error(
            fmt::format("{}: \"{}\" is not a number from 0 to {:#x}", what, text, max));
    }
    return value;
}

}  // namespace cli
