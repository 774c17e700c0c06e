// The simulated board: processors, the physical bus with DRAM, the boot-bus PROM, controller
// and SRAM, the placed images, the schedule and the faults. Its public side is what an SC has:
// every call below marked "SC turn" is one turn of the SC in the board's schedule and is
// followed by a round of the processors before it returns. Call them from one host thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/board_config.h"
#include "platform/sim/bootbus_controller.h"
#include "platform/sim/bus.h"
#include "platform/sim/code_map.h"
#include "platform/sim/cpu.h"
#include "platform/sim/image_builder.h"
#include "platform/sim/injected_errors.h"
#include "platform/sim/io_sram.h"
#include "platform/sim/link/cluster_space.h"
#include "platform/sim/link/nuvaro.h"
#include "platform/sim/memory.h"
#include "platform/sim/memory_controller.h"
#include "platform/sim/pci/keswin.h"
#include "platform/sim/pci/tavrik.h"
#include "platform/sim/pellux.h"
#include "platform/sim/scheduler.h"
#include "platform/sim/system_clock.h"

namespace sim {

inline constexpr uint64_t prom_base = bootbus_base;
inline constexpr uint64_t prom_size = 0x800000;
inline constexpr uint64_t sram_base = 0x7fff0900000;
inline constexpr uint64_t sram_size = 0x80000;

class board {
public:
    // Throws std::invalid_argument with a one-line reason for a board it cannot build.
    explicit board(board_config cfg);
    ~board();
    board(const board&) = delete;
    board& operator=(const board&) = delete;

    // ---- SC turns.
    // Writes the image's bytes at `phys` and binds its code there.
    void place(std::shared_ptr<const built_image> image, uint64_t phys);
    // Starts a processor that does not run at the start point at `pc`.
    void start(unsigned index, uint64_t pc);
    // A reset on a processor: a running one leaves its flow at its next access, a stopped one
    // restarts; either enters its reset slot.
    void reset(unsigned index, reset_kind kind);
    // Physical bytes as stored; std::out_of_range for an address nothing claims.
    void read(uint64_t phys, void* dst, size_t n);
    void write(uint64_t phys, const void* src, size_t n);
    std::optional<uint64_t> take_sc_interrupt();
    // The scripted cross-call master (agent id config().master_aid): sends the eight words to
    // the processor with agent id `target` as a dispatch of its own, and takes the oldest
    // cross-call a processor sent it.
    enum class dispatch_result : uint8_t { taken, refused, no_agent };
    dispatch_result master_send(uint16_t target, const interrupt_words& words);
    std::optional<interrupt_message> master_take();
    // Cross-calls the master keeps before it refuses more.
    static constexpr size_t master_inbox_room = 16;
    // Lets the processors run about `accesses` accesses each.
    void pass(uint64_t accesses);
    // Stops every processor (each leaves at its next access); the destructor does the same.
    void shutdown();

    // ---- Between SC turns: the state the processors left.
    bool running(unsigned index) const { return cpu(index).running(); }
    std::string stop_reason(unsigned index) const { return cpu(index).stop_reason(); }
    const processor_state& state(unsigned index) const { return cpu(index).state(); }
    // What the processor was handed when it last entered the boot firmware, if it did.
    const std::optional<handoff_event>& handoff(unsigned index) const {
        return cpu(index).handoff();
    }

    // ---- For device models (inside an access) and tests (between SC turns).
    void post_interrupt(unsigned index, const interrupt_words& words);
    void post_sc_interrupt(uint64_t word) { sc_interrupts_.push_back(word); }
    // A device's interrupt: queued at the processor with agent id `aid` whatever its receive
    // registers hold; false when there is none.
    bool dispatch_interrupt(uint16_t aid, const interrupt_words& words);
    // A processor's cross-call dispatch to agent `target`: taken by a processor whose receive
    // registers are free or by the master while its inbox has room; refused otherwise.
    dispatch_result dispatch_cross_call(uint16_t target, const interrupt_message& m);
    bool in_dram(uint64_t addr) const;
    // Drops every processor's page slots of the access fast path: a fault was set or device
    // bytes changed under them. Faults and memories call it; tests that change a model's state
    // behind its registers call it too.
    void drop_fast_views();
    // The expander's PELLUX chip, or null on a board without one.
    pellux* expander_chip() { return pellux_.get(); }
    // The memory controller of chip 0 or 1; std::invalid_argument for a chip the board lacks.
    memory_controller& controller(unsigned chip) const;
    // The memory controller of a remote agent the board's memory names, or null.
    memory_controller* remote_controller(uint16_t aid) const;
    // The PCI I/O controller the board file names controller `ioc`, or null.
    tavrik* pci_controller(unsigned ioc);
    // The Keswin chip on leaf B of PCI I/O controller `ioc`, or null.
    keswin* ethernet_chip(unsigned ioc);
    // Takes the chip's Ethernet function off its bus: it answers no cycle any more.
    void remove_ethernet_function(unsigned ioc);
    // The link controller the board file names controller `number`, or null.
    nuvaro* link_controller(unsigned number);

    // The errors injected in the board's memory (injected_errors.h). Add and clear them through
    // inject_error / clear_injected_errors, which keep the memory's fast views in step.
    injected_errors& injected() { return injected_; }
    void inject_error(injected_error e);
    void clear_injected_errors();

    const board_config& config() const { return cfg_; }
    bus& physical() { return bus_; }
    memory& dram() { return dram_; }
    memory& sram() { return sram_; }
    system_clock& clock() { return clock_; }
    scheduler& sched() { return sched_; }
    const code_map& code() const { return code_; }
    processor& cpu(unsigned index) const;

private:
    void sc_turn_done() { run_rounds(1); }
    void run_rounds(uint64_t rounds);

    board_config cfg_;
    system_clock clock_;
    scheduler sched_;
    bus bus_;
    memory dram_;
    memory prom_{memory::kind::read_only_to_processors};
    memory sram_;
    bootbus_controller controller_{clock_};
    std::unique_ptr<pellux> pellux_;
    std::array<std::unique_ptr<memory_controller>, 2> controllers_;
    std::vector<std::unique_ptr<memory_controller>> remote_controllers_;  // other boards' agents
    std::unique_ptr<io_sram> io_sram_;
    std::vector<std::pair<unsigned, std::unique_ptr<tavrik>>> tavriks_;  // by controller number
    std::vector<std::unique_ptr<keswin>> keswins_;  // by controller number in their config
    std::vector<std::unique_ptr<nuvaro>> nuvaros_;
    std::unique_ptr<cluster_space> cluster_;
    code_map code_;
    injected_errors injected_;
    std::deque<uint64_t> sc_interrupts_;
    std::deque<interrupt_message> master_inbox_;
    bool shut_down_ = false;
    std::array<std::unique_ptr<processor>, 4> cpus_;  // last: the processors go first
};

// Clears the firmware's global state; every board runs the registered functions when it is
// built (fw::on_board_boot registers them).
void run_boot_hooks();

}  // namespace sim
