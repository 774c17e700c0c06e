// The SC's only way to a board: what a real system controller has. SRAM, boot-bus and memory
// bytes, placing an image, the processors' start and reset lines, and the expander chip's
// SC-side interrupt line. The simulated board is the first implementation; an emulated target
// processor behind shared memory is the second.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sc {

enum class reset_kind : uint8_t {
    watchdog = 2,
    externally_initiated = 3,
    software = 4,
    red_state = 5
};

// What a processor was handed when it entered the boot firmware, as a board that can watch the
// entry shows it: the address called, the firmware text it lies in, the argument registers, the
// processor's state and translations, and the two words of the record the fourth argument
// points at (the platform-information record) when they could be read.
struct cpu_handoff {
    struct tlb_entry {
        bool instruction;  // the instruction TLB, else the data TLB
        unsigned part;     // 0 the fully-associative entries
        unsigned index;
        uint64_t tag;
        uint64_t data;
    };
    uint64_t entry = 0;
    uint64_t text_pa = 0;
    std::array<uint64_t, 5> args{};
    uint64_t pstate = 0;
    uint64_t tl = 0;
    uint64_t dcu = 0;
    uint64_t error_enable = 0;
    std::vector<tlb_entry> tlb;
    std::optional<std::array<uint64_t, 2>> record;
    // The record is a global of the host build, whose address changes from run to run.
    bool record_in_host_memory = false;
    bool returned = false;  // the firmware returned to its caller with `result`
    uint64_t result = 0;
};

class board_port {
public:
    virtual ~board_port() = default;

    // Physical bytes (SRAM, boot-bus space, memory), exactly as stored (big-endian data).
    virtual void read(uint64_t phys, void* dst, size_t n) = 0;
    virtual void write(uint64_t phys, const void* src, size_t n) = 0;

    // Places the named image at a physical address; the image's bytes are what `read` then
    // returns there.
    virtual void place_image(const std::string& image, uint64_t phys) = 0;

    // Starts processor `index` (0..3) at a physical address (the image base + 0x20).
    virtual void start_cpu(unsigned index, uint64_t pc) = 0;
    // Asserts a reset on a started processor.
    virtual void reset_cpu(unsigned index, reset_kind kind) = 0;
    // True while the processor runs (started and neither halted nor stopped).
    virtual bool cpu_running(unsigned index) = 0;
    // Why a processor stopped, when it did ("" while it runs).
    virtual std::string cpu_stop_reason(unsigned index) = 0;

    // What the processor was handed when it last entered the boot firmware; nullopt when it has
    // not, or when the board cannot see it (a real processor leaves no trace of the entry).
    virtual std::optional<cpu_handoff> cpu_handoff_of(unsigned /*index*/) { return std::nullopt; }

    // Takes the oldest interrupt the board posted to the SC, if any.
    virtual std::optional<uint64_t> take_sc_interrupt() = 0;

    // Lets the board run on for about `accesses` hardware accesses per processor before the SC
    // acts again. Every port operation is one turn of the SC in the board's schedule, so the SC's
    // view of the board is the same every run.
    virtual void pass(uint64_t accesses) = 0;

    // The board's own clock: nanoseconds of board time since the board was built. The SC
    // measures its time-outs in it, so that they end at the same point of every run however fast
    // or loaded the host is. A port without a clock of its own answers nullopt; the SC then
    // counts the accesses it let the board run (`pass`) at its nominal access time.
    virtual std::optional<uint64_t> board_time_ns() { return std::nullopt; }

    // Stops every processor and frees the board.
    virtual void shutdown() = 0;
};

}  // namespace sc
