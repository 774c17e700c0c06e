/*
 * Received messages pass through one set of registers: deliver() fills them from the queue and
 * raises busy_, and a status write without the busy bit lowers it, so that the next deliver() can
 * move in the following message. On the sending side sent() builds the message, dispatched()
 * records the outcome for its buffer, and read_dispatch_status() reveals that outcome one read
 * later.
 */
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

uint64_t interrupt_unit::sender_field(uint16_t aid) {
    return uint64_t{(aid >> 5) & 0x1fu} << 6 | (aid & 0x1fu);
}

void interrupt_unit::deliver() {
    if (busy_ || queue_.empty()) {
        return;
    }
    incoming_ = queue_.front().words;
    sender_ = queue_.front().sender;
    queue_.pop_front();
    busy_ = true;
    served_ = false;
}

uint64_t interrupt_unit::receive_status() const {
    return (busy_ ? receive_busy : 0) | sender_field(sender_);
}

void interrupt_unit::write_receive_status(uint64_t v) {
    if ((v & receive_busy) != 0 || !busy_) {
        return;
    }
    if (hold_) {
        served_ = true;
        return;
    }
    busy_ = false;
}

uint64_t interrupt_unit::read_dispatch_status() {
    // A buffer under way shows busy, not yet its outcome.
    const uint64_t v = (dispatch_status_ & ~(under_way_ << 1)) | under_way_;
    if (!stuck_) {
        under_way_ = 0;
    }
    return v;
}

void interrupt_unit::dispatched(unsigned buffer, bool taken) {
    // Two status bits belong to a buffer: buffer 1 has busy in bit 2 and refusal in bit 3. A new
    // dispatch wipes the old outcome of its own pair.
    const uint64_t busy_bit = uint64_t{1} << (2 * buffer);
    const uint64_t nack_bit = busy_bit << 1;
    dispatch_status_ = (dispatch_status_ & ~(busy_bit | nack_bit)) | (taken ? 0 : nack_bit);
    under_way_ |= busy_bit;
}

std::optional<interrupt_message> interrupt_unit::sent(uint16_t own) const {
    if (lose_ || stuck_) {
        return std::nullopt;
    }
    interrupt_message m{outgoing_, send_as_.value_or(own)};
    m.words[0] ^= invert_;
    return m;
}

}  // namespace sim
