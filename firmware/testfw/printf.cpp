// The formatter: one frame, no buffer, every character straight into the console ring. It runs
// from reset onwards, before any memory is known good, and divides only by constants.
#include "testfw/printf.h"

#include "dcb/dcb.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "testfw/catalogue.h"
#include "testfw/console.h"

namespace fw {

namespace {

constexpr char digit_chars[] = "0123456789abcdef";
constexpr uint32_t max_width = 99;
constexpr uint32_t max_args = 5;
constexpr uint32_t full_stop_position = 9;       // %L: the full stop follows this digit
constexpr uint64_t decimal_range = 10000000000;  // ten decimal positions
constexpr uint64_t decimal_place[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

constexpr uint32_t verbose_level = 0x10;
constexpr uint32_t test_detail_level = 0x40;
constexpr uint32_t progress_bit = 0x01;

// One number conversion letter.
struct number_format {
    char letter;
    uint8_t positions;  // digit positions examined, from the most significant
    uint8_t bits;       // bits per digit; 0 = decimal
    bool zeros;         // leading zeros printed
    bool full_stop;
};

constexpr number_format number_formats[] = {
    {'x', 8, 4, false, false},  {'X', 8, 4, true, false},   {'l', 16, 4, false, false},
    {'L', 16, 4, true, true},   {'d', 10, 0, false, false}, {'D', 10, 0, true, false},
    {'o', 22, 3, false, false}, {'O', 22, 3, true, false},
};

const number_format* find_number_format(uint32_t letter) {
    for (const number_format& f : number_formats) {
        if (static_cast<uint32_t>(f.letter) == letter) {
            return &f;
        }
    }
    return nullptr;
}

void put_spaces(uint32_t n) {
    for (; n != 0; --n) {
        con_putchar_dup(' ');
    }
}

// The digit at position k (1 = last). Binary radixes read it from the value; decimal takes it
// off `rest` by subtraction, which must then be walked from the most significant position down.
uint32_t take_digit(const number_format& f, uint64_t& rest, uint32_t k) {
    if (f.bits != 0) {
        const uint32_t shift = f.bits * (k - 1);
        return static_cast<uint32_t>((rest >> shift) & ((uint64_t{1} << f.bits) - 1));
    }
    uint32_t d = 0;
    for (const uint64_t place = decimal_place[k - 1]; rest >= place; rest -= place) {
        ++d;
    }
    return d;
}

void put_number(const number_format& f, uint64_t value, uint32_t width) {
    uint64_t rest = value;
    if (f.bits == 0) {
        if (static_cast<int64_t>(value) < 0) {
            con_putchar_dup('-');
            rest = 0 - value;
        }
        rest %= decimal_range;
    }
    // Decimal zero is a single 0 under both letters.
    const bool zeros = f.zeros && (f.bits != 0 || rest != 0);
    bool significant = false;
    bool started = false;
    for (uint32_t k = f.positions; k != 0; --k) {
        const uint32_t d = take_digit(f, rest, k);
        significant = significant || d != 0;
        const bool cut = width != 0 && k > width;
        if (cut || !(significant || zeros || k == 1)) {
            continue;
        }
        if (!started) {
            put_spaces(width > k ? width - k : 0);
            started = true;
        }
        con_putchar_dup(static_cast<uint8_t>(digit_chars[d]));
        if (f.full_stop && k == full_stop_position) {
            con_putchar_dup('.');
        }
    }
}

// Without a width the whole string; with one exactly `width` characters, cut or space-padded.
// A null address reads as the empty string.
void put_string(uint64_t addr, uint32_t width) {
    uint32_t n = 0;
    if (addr != 0) {
        for (uint32_t ch = ldub(addr); ch != 0 && (width == 0 || n < width); ch = ldub(++addr)) {
            con_putchar_dup(ch);
            ++n;
        }
    }
    put_spaces(width > n ? width - n : 0);
}

void put_char(uint64_t value, uint32_t width) {
    put_spaces(width > 1 ? width - 1 : 0);
    con_putchar_dup(static_cast<uint32_t>(value & 0xff));
}

// Writes one conversion; false when `letter` is none and was printed as it is.
bool put_conversion(uint32_t letter, uint32_t width, uint64_t arg) {
    if (const number_format* f = find_number_format(letter)) {
        put_number(*f, arg, width);
    } else if (letter == 's') {
        put_string(arg, width);
    } else if (letter == 'c') {
        put_char(arg, width);
    } else {
        con_putchar_dup(letter);
        return false;
    }
    return true;
}

bool is_digit(uint32_t ch) { return ch >= '0' && ch <= '9'; }

uint32_t verbosity() { return dcb_get_verbosity_level(get_pid()); }

}  // namespace

void printf(const char* format, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5) {
    const uint64_t args[max_args] = {a1, a2, a3, a4, a5};
    uint32_t next_arg = 0;
    init_forward_wrptr();
    uint64_t p = addr_of(format);
    for (uint32_t ch = ldub(p); ch != 0; ch = ldub(++p)) {
        if (ch != '%') {
            con_putchar_dup(ch);
            continue;
        }
        uint32_t width = 0;
        for (ch = ldub(++p); is_digit(ch); ch = ldub(++p)) {
            width = width * 10 + (ch - '0');
            width = width < max_width ? width : max_width;
        }
        if (ch == 0) {
            break;
        }
        if (put_conversion(ch, width, args[next_arg]) && next_arg + 1 < max_args) {
            ++next_arg;
        }
    }
    set_writeptr();
}

void tprintf(const char* format, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5) {
    if (verbosity() >= test_detail_level) {
        printf(tcase);
        printf(format, a1, a2, a3, a4, a5);
    }
}

void vprintf(const char* format, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5) {
    if (verbosity() >= verbose_level) {
        printf(format, a1, a2, a3, a4, a5);
    }
}

void pprintf(const char* format, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5) {
    if ((verbosity() & progress_bit) != 0) {
        printf(format, a1, a2, a3, a4, a5);
    }
}

}  // namespace fw
