#include "sc/saved_state.h"

#include "sc/big_endian.h"
#include "sc/session.h"

namespace sc {

namespace {

// Offsets in the record, the SC's own copy of the layout: a slip on either side shows up in the
// tests instead of hiding.
constexpr uint64_t size_word = 0x008;
constexpr uint64_t state_word = 0x00c;
constexpr uint64_t tick = 0x010;
constexpr uint64_t nested_marker = 0xa50;
constexpr uint64_t nested_count = 0xa54;
constexpr uint64_t nested_tick = 0xa60;

uint64_t record_of(session& s, unsigned index) {
    return s.sram().address(cpu_area_key(cpu_area::saved_state, index));
}

}  // namespace

void assert_reset(session& s, unsigned index, reset_kind kind) {
    s.cpu(index);  // refuses an index the board has no processor for
    s.port().reset_cpu(index, kind);
}

saved_state read_saved_state(session& s, unsigned index) {
    const uint64_t r = record_of(s, index);
    board_port& p = s.port();
    const auto word = [&](uint64_t off) { return static_cast<uint32_t>(read_be(p, r + off, 4)); };
    saved_state st;
    st.size_word = word(size_word);
    st.state_word = word(state_word);
    st.nested_marker = word(nested_marker);
    st.nested_count = word(nested_count);
    st.tick = read_be(p, r + tick, 8);
    st.nested_tick = read_be(p, r + nested_tick, 8);
    return st;
}

void clear_saved_state(session& s, unsigned index) {
    write_be(s.port(), record_of(s, index) + state_word, 4, 0);
}

}  // namespace sc
