// A processor's interrupt receive and dispatch registers. Incoming interrupts (eight 64-bit data
// words each, with the sender's agent id) wait in a queue; when the receive registers are free
// the oldest moves in and the receive status shows busy until the processor frees them. A
// dispatch from another processor is refused (NACK) while the target's registers hold one or
// another waits for them; a device's interrupt is queued whatever the target holds.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace sim {

using interrupt_words = std::array<uint64_t, 8>;

struct interrupt_message {
    interrupt_words words{};
    uint16_t sender = 0;  // agent id
};

class interrupt_unit {
public:
    static constexpr uint64_t receive_busy = 0x20;  // receive status: the registers hold a word
    static constexpr uint64_t dispatch_nack = 0x2;  // dispatch status of buffer 0: refused
    static constexpr uint64_t dispatch_busy = 0x1;  // dispatch status of buffer 0: under way
    // The dispatch command's address: (sender << 29) | (buffer << 24) | (target aid << 14) |
    // 0x70; the sender field is the dispatching processor's own id and is not checked.
    static constexpr uint64_t dispatch_command = 0x70;
    static constexpr unsigned target_shift = 14;
    static constexpr unsigned buffer_shift = 24;
    static constexpr unsigned buffers = 3;

    // Index 0..7 of a data register address (0x40 ... 0x68, 0x80, 0x88), or nullopt.
    static std::optional<unsigned> data_index(uint64_t addr);
    // The receive status's sender field: agent-id bits 9:5 in bits 10:6, bits 4:0 in 4:0.
    static uint64_t sender_field(uint16_t aid);

    void post(const interrupt_words& w, uint16_t sender = 0) { queue_.push_back({w, sender}); }
    // Whether a dispatch from another processor is taken now: the registers are free and
    // nothing waits for them.
    bool accepts() const { return !busy_ && queue_.empty(); }
    // Moves the oldest queued interrupt into free receive registers.
    void deliver();
    // The interrupt line: a delivered interrupt the processor has not freed yet.
    bool busy() const { return busy_ && !served_; }
    // An interrupt waits for the receive registers.
    bool waiting() const { return !queue_.empty(); }

    // Busy bit and the sender of the interrupt the registers hold (or held last).
    uint64_t receive_status() const;
    // A store without the busy bit frees the receive registers (a held register stays busy to
    // senders but lowers the interrupt line).
    void write_receive_status(uint64_t v);
    uint64_t incoming(unsigned i) const { return incoming_[i]; }

    uint64_t& outgoing(unsigned i) { return outgoing_[i]; }
    const interrupt_words& outgoing_words() const { return outgoing_; }
    // The dispatch status: a dispatch shows its buffer busy to the first read after it, then
    // its outcome.
    uint64_t read_dispatch_status();
    void dispatched(unsigned buffer, bool taken);

    // Faults. The receive registers never free once they held an interrupt; the processor's
    // dispatches are lost (the status shows them taken); they never complete (lost, and the
    // status shows their buffer busy for good); they name another sender; they arrive with bits
    // of the first word inverted.
    void hold_receive() { hold_ = true; }
    void lose_dispatches() { lose_ = true; }
    void stick_dispatches() { stuck_ = true; }
    void send_as(uint16_t aid) { send_as_ = aid; }
    void invert_first_word(uint64_t bits) { invert_ ^= bits; }

    // What a dispatch of this processor (agent id `own`) sends, after the faults; nullopt when it
    // is lost.
    std::optional<interrupt_message> sent(uint16_t own) const;

private:
    std::deque<interrupt_message> queue_;
    interrupt_words incoming_{};
    uint16_t sender_ = 0;
    interrupt_words outgoing_{};
    bool busy_ = false;
    bool served_ = false;
    bool hold_ = false;
    bool lose_ = false;
    bool stuck_ = false;
    std::optional<uint16_t> send_as_;
    uint64_t invert_ = 0;
    uint64_t dispatch_status_ = 0;
    uint64_t under_way_ = 0;
};

}  // namespace sim
