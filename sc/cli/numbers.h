// Numbers on torvel-sc's command line, in C syntax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// A number in C syntax (decimal, 0x... hexadecimal or 0... octal) of at most `max`; anything
// else throws input_error naming `what`.
uint64_t parse_number(const std::string& text, std::string_view what, uint64_t max);

}  // namespace cli
