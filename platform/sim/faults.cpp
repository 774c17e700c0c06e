/*
 * Gathers the models' fault tables into one list of copied records. A listing narrows that list
 * first by what the board has and then by the image's subtests, while apply_fault looks a name up
 * in the unnarrowed list and hands the argument to the record's own function. The parsers turn
 * argument text into numbers or fields and throw std::invalid_argument, to which apply_fault adds
 * the fault's name.
 */
#include "platform/sim/faults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "platform/sim/board.h"

namespace sim {

std::vector<fault_def> all_faults(const board_config* cfg) {
    std::vector<fault_def> out;
    for (std::span<const fault_def> table :
         {memory_faults(), error_faults(), cache_tlb_faults(), pellux_faults(), tavrik_faults(),
          keswin_faults(), nuvaro_faults(), xcall_faults()}) {
        for (const fault_def& f : table) {
            // A null `cfg` is tested first, so a record's own check is called only with a real
            // board.
            if (cfg == nullptr || f.offered == nullptr || f.offered(*cfg)) {
                out.push_back(f);
            }
        }
    }
    return out;
}

bool exercised(const fault_def& f, std::span<const std::string> image_subtests) {
    if (f.sc_protocol || f.cross_call) {
        return true;
    }
    // One side is a std::string, so names compare by text and not by pointer. An empty `tests`
    // gives false here.
    return std::any_of(f.tests.begin(), f.tests.end(), [&](const char* test) {
        return std::find(image_subtests.begin(), image_subtests.end(), test) !=
               image_subtests.end();
    });
}

std::vector<fault_def> offered_faults(const board_config& cfg,
                                      std::span<const std::string> image_subtests) {
    std::vector<fault_def> out;
    for (const fault_def& f : all_faults(&cfg)) {
        if (exercised(f, image_subtests)) {
            out.push_back(f);
        }
    }
    return out;
}

// Bits 0x21 with prefix "3:" give "bit 0" with argument "3:0", then "bit 5" with "3:5".
std::vector<fault_class> bit_classes(uint64_t bits, const std::string& prefix) {
    std::vector<fault_class> out;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if ((bits >> bit & 1) != 0) {
            out.push_back({"bit " + std::to_string(bit), prefix + std::to_string(bit)});
        }
    }
    return out;
}

std::vector<fault_class> no_argument_class(const board_config&) { return {{"-", ""}}; }

void apply_fault(board& b, const fault_setting& f) {
    // The list is not narrowed by board, so a fault that offered_faults leaves out is still found
    // here.
    for (const fault_def& d : all_faults()) {
        if (f.name == d.name) {
            try {
                d.apply(b, f.argument);
                b.drop_fast_views();  // what a processor's fast path saw may be faulty now
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument("fault " + f.name + ": " + e.what());
            }
            return;
        }
    }
    throw std::invalid_argument("unknown fault '" + f.name + "'");
}

cell_bit parse_cell_bit(const std::string& argument) {
    const std::invalid_argument bad("expected ADDRESS:BIT, got '" + argument + "'");
    const size_t colon = argument.find(':');
    if (colon == std::string::npos || colon == 0) {
        throw bad;
    }
    // The bit is written in decimal digits only; for those C notation gives the same 0..7.
    const std::string bit = argument.substr(colon + 1);
    if (bit.empty() || !std::all_of(bit.begin(), bit.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; })) {
        throw bad;
    }
    // The parser's own message covers one half only; `bad` shows the whole argument and its form.
    try {
        return {parse_unsigned(argument.substr(0, colon), UINT64_MAX),
                static_cast<unsigned>(parse_unsigned(bit, 7))};
    } catch (const std::invalid_argument&) {
        throw bad;
    }
}

std::vector<std::string> split_fields(const std::string& arg, size_t count, const char* form) {
    std::vector<std::string> out;
    size_t from = 0;
    // The text after the last colon is a field too and empty fields are kept: "a::b" gives "a", ""
    // and "b".
    for (;;) {
        const size_t at = arg.find(':', from);
        out.push_back(arg.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) {
            break;
        }
        from = at + 1;
    }
    if (out.size() != count) {
        throw std::invalid_argument(std::string("expected ") + form + ", got '" + arg + "'");
    }
    return out;
}

uint64_t parse_unsigned(const std::string& text, uint64_t max) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old error would reject a good
    // number.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // strtoull skips blanks and accepts a sign, turning "-1" into the largest value, so the first
    // character has to be a digit. The test of `*end` rejects a tail, as in "12k".
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || errno != 0 ||
        *end != 0 || v > max) {
        throw std::invalid_argument("expected a number from 0 to " + std::to_string(max) +
                                    ", got '" + text + "'");
    }
    return v;
}

}  // namespace sim
