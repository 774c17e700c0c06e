// A board port over plain memory pages, for driving the SC library without a board: memory
// reads as zero until written, and `on_pass` stands in for the processors running.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sc/port.h"

namespace sc_test {

class fake_port : public sc::board_port {
public:
    std::function<void()> on_pass;
    bool running = true;
    std::string stop_reason;
    uint64_t passes = 0;
    std::vector<std::pair<uint64_t, size_t>> reads;  // every read: address and length
    std::vector<std::string> events;                 // images placed, processors started
    // Board time each pass takes; unset: the port has no clock of its own.
    std::optional<uint64_t> ns_per_pass;

    uint8_t& byte(uint64_t phys) { return pages_[phys / page][phys % page]; }

    void read(uint64_t phys, void* dst, size_t n) override {
        reads.emplace_back(phys, n);
        auto* d = static_cast<uint8_t*>(dst);
        for (size_t i = 0; i < n; ++i) {
            d[i] = byte(phys + i);
        }
    }
    void write(uint64_t phys, const void* src, size_t n) override {
        const auto* s = static_cast<const uint8_t*>(src);
        for (size_t i = 0; i < n; ++i) {
            byte(phys + i) = s[i];
        }
    }
    void place_image(const std::string& image, uint64_t phys) override {
        events.push_back("place " + image + " at " + std::to_string(phys));
    }
    void start_cpu(unsigned index, uint64_t pc) override {
        events.push_back("start " + std::to_string(index) + " at " + std::to_string(pc));
    }
    void reset_cpu(unsigned, sc::reset_kind) override {}
    bool cpu_running(unsigned) override { return running; }
    std::string cpu_stop_reason(unsigned) override { return running ? "" : stop_reason; }
    std::optional<uint64_t> take_sc_interrupt() override { return std::nullopt; }
    void pass(uint64_t) override {
        ++passes;
        if (on_pass) {
            on_pass();
        }
    }
    std::optional<uint64_t> board_time_ns() override {
        if (!ns_per_pass) {
            return std::nullopt;
        }
        return passes * *ns_per_pass;
    }
    void shutdown() override {}

    // Big-endian words, as the firmware stores them.
    uint64_t get(uint64_t phys, unsigned width) {
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v = (v << 8) | byte(phys + i);
        }
        return v;
    }
    void put(uint64_t phys, unsigned width, uint64_t v) {
        for (unsigned i = 0; i < width; ++i) {
            byte(phys + width - 1 - i) = static_cast<uint8_t>(v >> (8 * i));
        }
    }

private:
    static constexpr uint64_t page = 4096;
    std::map<uint64_t, std::array<uint8_t, page>> pages_;
};

}  // namespace sc_test
