// One booted board under the SC: its SRAM laid out, its image placed, its processors started,
// and a control-block channel and a console ring per processor. This is the one place that
// sequences a boot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sc/board.h"
#include "sc/console.h"
#include "sc/dcb.h"
#include "sc/port.h"
#include "sc/sram_layout.h"

namespace sc {

// Physical address of the image and the offset at which processors enter it.
inline constexpr uint64_t image_base = 0;
inline constexpr uint64_t image_entry = 0x20;
// Time a freshly started processor gets to reach its command loop.
inline constexpr uint32_t boot_allowance = 4;

class session;
struct boot_options;
// What boots a board on some target: builds the port and the session over it.
using booter = std::function<std::unique_ptr<session>(const board_desc&, const boot_options&,
                                                      console_listener)>;

struct boot_options {
    std::vector<fault_desc> faults;  // switched on beside the board's own
    std::optional<uint64_t> seed;    // replaces the board's seed
    run_settings settings;           // levels and flags; the board fills in its own fields
    wait_limits limits;
    booter target;  // empty: the simulated board (boot_sim)
    // Where the processors enter the placed image: its start slot, or a reset slot of the
    // trap table's upper half (0x4020 the power-on reset).
    uint64_t entry = image_entry;
    // The bytes the port places for the board's image. When given, the SC reads the image back
    // after placing it, as an SC checks a download, and a difference is a board failure.
    std::optional<std::vector<uint8_t>> image_bytes;
    // A packed boot-firmware image ("RLVN "): when given, the boot-bus PROM holds the chain of
    // the board's image and this one (session.cpp); empty leaves the PROM empty.
    std::vector<uint8_t> boot_firmware;
};

// A fault of the board the SC sees before any test runs (the placed image reads back wrong,
// its tables cannot be walked on the board); what() is one line. Not bad input: exit code 1.
class board_failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the SC loads the boot-bus image chain.
inline constexpr uint64_t prom_base = 0x7fff0000000;

// The settings of one processor: `base` with the board's platform, the processor's agent id
// (which is also the testee), the I/O board of the domain tables and, on platform 3, its equal
// share of the board's first memory range as its memory slice. The SC keeps the memory below
// `image_end` (the end of the image it places at `image_base`), rounded up to `image_unit`, for
// the image: a slice that would begin under it begins past it, shorter by as much, so that no
// processor's test memory holds the records and code it runs.
inline constexpr uint64_t image_unit = 0x400000;
run_settings settings_for(const board_desc& board, const processor_desc& cpu, run_settings base,
                          uint64_t image_end);

class session {
public:
    // Boots `board` on `port`: writes the SRAM and every control block, places the image at
    // physical 0 (and the image chain in the PROM when there is boot firmware) and starts each
    // processor at its entry (options.entry).
    session(board_desc board, std::unique_ptr<board_port> port, const boot_options& options,
            console_listener listener);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    const board_desc& board() const { return board_; }
    const sram_layout& sram() const { return sram_; }
    board_port& port() { return *port_; }

    // The channels, one per processor of the board, in processor-index order.
    std::vector<dcb_channel>& cpus() { return channels_; }
    // The channel of processor `index`; throws std::out_of_range when the board has none.
    dcb_channel& cpu(unsigned index);

    // Copies out every processor's new console output.
    void drain();
    // Bytes the SC reads from each console ring per poll while it waits, as over a slow
    // console link; 0 reads nothing. At first it reads everything there is.
    void set_console_pace(uint32_t bytes_per_poll) { console_pace_ = bytes_per_poll; }
    // Runs after the consoles are drained at every poll of every wait, for whatever else the SC
    // watches while the board runs (the current subtest of a processor, ...).
    void set_poll_hook(std::function<void()> hook) { poll_hook_ = std::move(hook); }
    // Lets the board run for `polls` SC polls, draining the consoles between them at the
    // console pace.
    void run_for(uint64_t polls);
    // Board time since the board was built, as the waits measure it.
    uint64_t board_time_ns() { return clock_->now_ns(); }

private:
    // Drains every ring at the console pace; says whether processor `index` printed.
    bool drain_paced(unsigned index);
    void check_written(const char* what, uint64_t at, const std::vector<uint8_t>& expected);
    void check_placed_image(const std::vector<uint8_t>& expected);

    board_desc board_;
    std::unique_ptr<board_port> port_;
    sram_layout sram_;
    console_listener listener_;
    wait_limits limits_;
    std::shared_ptr<board_clock> clock_;
    uint32_t console_pace_ = UINT32_MAX;
    std::function<void()> poll_hook_;
    std::vector<console_ring> rings_;
    std::vector<dcb_channel> channels_;
};

// Boots `board` on a simulated board with its host image, read back after placing; throws
// std::invalid_argument with a one-line reason when the sim cannot build it or no memory range
// of the board holds the image at physical 0, board_failure when the image reads back wrong.
std::unique_ptr<session> boot_sim(const board_desc& board, const boot_options& options,
                                  console_listener listener);

// Boots `board` on the target `options` names.
std::unique_ptr<session> boot(const board_desc& board, const boot_options& options,
                              console_listener listener);

}  // namespace sc
