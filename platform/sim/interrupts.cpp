#include "platform/sim/interrupts.h"

namespace sim {

std::optional<unsigned> interrupt_unit::data_index(uint64_t addr) {
    static constexpr uint64_t addrs[8] = {0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x80, 0x88};
    for (unsigned i = 0; i < 8; ++i) {
        if (addrs[i] == addr) {
            return i;
        }
    }
    return std::nullopt;
}

void interrupt_unit::deliver() {
    if (busy_ || queue_.empty()) {
        return;
    }
    incoming_ = queue_.front();
    queue_.pop_front();
    busy_ = true;
}

}  // namespace sim
