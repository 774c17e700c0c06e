// Console rings from the SC's side: each processor writes its log into a ring in SRAM; the SC
// copies out what it has not read yet and moves the read offset on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sc/port.h"

namespace sc {

// Where drained text goes: the bytes of one processor as they come, and a ring found broken.
struct console_listener {
    std::function<void(unsigned cpu, std::string_view bytes)> text;
    std::function<void(unsigned cpu, const std::string& problem)> broken;
};

// One processor's console record: a header whose words at 0x1c..0x2b give the ring's bounds
// and offsets (relative to the record), then the ring. The firmware moves wrptr, the SC rdptr.
class console_ring {
public:
    console_ring(unsigned cpu, uint64_t record, uint32_t area_size);

    // Hands the unread bytes, at most `max_bytes` of them, to the listener, oldest first, and
    // advances rdptr past them. A header that cannot be a ring of this area is reported once;
    // the ring is then left alone for good. Returns the number of bytes handed on.
    size_t drain(board_port& port, const console_listener& to, uint32_t max_bytes = UINT32_MAX);

    bool broken() const { return broken_; }
    unsigned cpu() const { return cpu_; }

private:
    unsigned cpu_;
    uint64_t record_;
    uint32_t area_size_;
    bool broken_ = false;
    std::optional<uint32_t> written_rd_;  // the rdptr the SC wrote last
};

}  // namespace sc
