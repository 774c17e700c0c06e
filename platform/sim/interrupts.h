// A processor's interrupt receive and dispatch registers. Incoming interrupts (eight 64-bit data
// words each, from another processor's dispatch or from a device model) wait in a queue; when the
// receive registers are free the oldest moves in and the receive status shows busy until the
// processor frees them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace sim {

using interrupt_words = std::array<uint64_t, 8>;

class interrupt_unit {
public:
    static constexpr uint64_t receive_busy = 0x20;  // receive status: the registers hold a word
    static constexpr uint64_t dispatch_nack = 0x2;  // dispatch status: no processor took it
    // The dispatch command's address: (target aid << 14) | 0x70.
    static constexpr uint64_t dispatch_command = 0x70;
    static constexpr unsigned target_shift = 14;

    // Index 0..7 of a data register address (0x40 ... 0x68, 0x80, 0x88), or nullopt.
    static std::optional<unsigned> data_index(uint64_t addr);

    void post(const interrupt_words& w) { queue_.push_back(w); }
    // Moves the oldest queued interrupt into free receive registers.
    void deliver();
    bool busy() const { return busy_; }
    // An interrupt waits for the receive registers.
    bool waiting() const { return !queue_.empty(); }

    uint64_t receive_status() const { return busy_ ? receive_busy : 0; }
    // A store without the busy bit frees the receive registers.
    void write_receive_status(uint64_t v) { busy_ = busy_ && (v & receive_busy) != 0; }
    uint64_t incoming(unsigned i) const { return incoming_[i]; }

    uint64_t& outgoing(unsigned i) { return outgoing_[i]; }
    const interrupt_words& outgoing_words() const { return outgoing_; }
    uint64_t dispatch_status() const { return dispatch_status_; }
    void dispatched(bool taken) { dispatch_status_ = taken ? 0 : dispatch_nack; }

private:
    std::deque<interrupt_words> queue_;
    interrupt_words incoming_{};
    interrupt_words outgoing_{};
    bool busy_ = false;
    uint64_t dispatch_status_ = 0;
};

}  // namespace sim
