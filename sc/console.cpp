// Draining a console ring without losing, repeating or over-reading a byte.
#include "sc/console.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "sc/big_endian.h"

namespace sc {

namespace {
constexpr uint32_t ring_words = 0x1c;  // ring_base, ring_limit, rdptr, wrptr
constexpr uint32_t header_end = ring_words + 16;
}  // namespace

console_ring::console_ring(unsigned cpu, uint64_t record, uint32_t area_size)
    : cpu_(cpu), record_(record), area_size_(area_size) {}

size_t console_ring::drain(board_port& port, const console_listener& to, uint32_t max_bytes) {
    if (broken_) {
        return 0;
    }
    std::array<uint8_t, 16> h{};
    port.read(record_ + ring_words, h.data(), h.size());
    const uint32_t base = static_cast<uint32_t>(load_be(&h[0], 4));
    const uint32_t limit = static_cast<uint32_t>(load_be(&h[4], 4));
    const uint32_t rd = static_cast<uint32_t>(load_be(&h[8], 4));
    const uint32_t wr = static_cast<uint32_t>(load_be(&h[12], 4));

    // The ring must lie inside the area behind the header words, and both offsets inside it.
    if (base < header_end || base >= limit || limit > area_size_ || rd < base || rd >= limit ||
        wr < base || wr >= limit) {
        broken_ = true;
        to.broken(cpu_, fmt::format("console ring header is corrupt (ring_base {:#x}, ring_limit "
                                    "{:#x}, rdptr {:#x}, wrptr {:#x}, area size {:#x}); its "
                                    "output is no longer read",
                                    base, limit, rd, wr, area_size_));
        return 0;
    }
    // Only the SC writes rdptr: one that no longer reads what the SC wrote last is a header
    // that does not keep its bytes, and the firmware would take the wrong room for its output.
    if (written_rd_ && rd != *written_rd_) {
        broken_ = true;
        to.broken(cpu_, fmt::format("console ring rdptr reads {:#x} where the SC wrote {:#x}; its "
                                    "output is no longer read",
                                    rd, *written_rd_));
        return 0;
    }
    // Unread bytes run from rdptr to wrptr, wrapping from the limit back to the base.
    const uint32_t size = limit - base;
    const uint32_t taken = std::min((wr + size - rd) % size, max_bytes);
    if (taken == 0) {
        return 0;
    }
    const uint32_t first = std::min(taken, limit - rd);
    std::vector<uint8_t> bytes(taken);
    port.read(record_ + rd, bytes.data(), first);
    if (first != taken) {
        port.read(record_ + base, bytes.data() + first, taken - first);
    }
    written_rd_ = base + (rd - base + taken) % size;
    write_be(port, record_ + ring_words + 8, 4, *written_rd_);
    to.text(cpu_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return taken;
}

}  // namespace sc
