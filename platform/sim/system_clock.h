// The board-wide system tick. It is virtual time: it advances by one with every hardware access
// any processor of the board makes, so it reads the same at the same point of every run.
#pragma once

#include <cstdint>

namespace sim {

class system_clock {
public:
    uint64_t read() const { return stopped_ ? frozen_ : base_ + count_; }
    void write(uint64_t v) {
        frozen_ = v;
        base_ = v - count_;
    }
    void advance(uint64_t accesses = 1) { count_ += accesses; }
    // While stopped (the boot-bus controller's STOP_STICK) the tick holds its value.
    void set_stopped(bool stop) {
        if (stop && !stopped_) {
            frozen_ = read();
        } else if (!stop && stopped_) {
            base_ = frozen_ - count_;
        }
        stopped_ = stop;
    }

private:
    uint64_t count_ = 0;  // accesses so far
    uint64_t base_ = 0;   // value at count 0 (unsigned wrap is intended)
    uint64_t frozen_ = 0;
    bool stopped_ = false;
};

}  // namespace sim
