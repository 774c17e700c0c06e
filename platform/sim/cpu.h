// One simulated processor: its registers, its internal registers by address space, its
// interrupt unit and the fiber that runs the firmware on it. The hardware access
// primitives of the running thread land in the member functions below; each one is a hardware
// access: it takes part in the board's schedule, advances virtual time and may take a trap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hw/hw.h"
#include "platform/sim/asi_map.h"
#include "platform/sim/async_errors.h"
#include "platform/sim/board_config.h"
#include "platform/sim/cache_registers.h"
#include "platform/sim/code_map.h"
#include "platform/sim/fast_path.h"
#include "platform/sim/fiber.h"
#include "platform/sim/flows.h"
#include "platform/sim/hex.h"
#include "platform/sim/host_memory.h"
#include "platform/sim/interrupts.h"
#include "platform/sim/tlb.h"

namespace sim {

class board;

inline constexpr unsigned max_tl = 5;
// The data watchpoints' read and write enables in the data-cache-unit control register.
inline constexpr uint64_t watch_enable_bits = uint64_t{0xf} << 21;
// Consecutive retries of one access after which the processor is stopped as hung.
inline constexpr unsigned retry_limit = 100000;
// As an address space argument: the default address space (register asi) at the time of the
// access.
inline constexpr uint32_t default_asi = 0x100;
// As an address space argument: a plain load or store (no explicit space), the only kind of
// access that may reach the host program's own memory (host_memory.h).
inline constexpr uint32_t plain_asi = 0x101;
static_assert(plain_asi == fw::host::plain_space);

enum class reset_kind : unsigned {
    power_on = 1,
    watchdog = 2,
    externally_initiated = 3,
    software = 4,
    red_state = 5
};

struct trap_level {
    uint64_t tpc = 0;
    uint64_t tnpc = 0;
    uint64_t tstate = 0;  // ccr 39:32, asi 31:24, pstate 19:8, cwp 4:0
    uint64_t tt = 0;
    bool operator==(const trap_level&) const = default;
};

// The registers, as a loader leaves a processor that it starts at an image: privileged with
// floating point on, trap level 0, the trap base at the boot-bus space, default space 0x15.
struct processor_state {
    uint64_t pstate = fw::pstate::priv | fw::pstate::pef;
    uint64_t tl = 0;
    std::array<trap_level, max_tl + 1> trap{};  // levels 1..5
    uint64_t tba = bootbus_base;
    uint64_t pil = 0;
    uint64_t cwp = 0;
    uint64_t cansave = 6;
    uint64_t canrestore = 0;
    uint64_t cleanwin = 6;
    uint64_t otherwin = 0;
    uint64_t wstate = 0;
    uint64_t ver = 0;
    uint64_t y = 0;
    uint64_t ccr = 0;
    uint64_t asi = fw::asi::phys_io;
    uint64_t fprs = 4;
    uint64_t perf_control = 0;
    uint64_t perf_counters = 0;
    uint64_t dispatch_control = 0;
    uint64_t graphics_status = 0;
    uint64_t softint = 0;
    uint64_t tick_compare = 0;
    uint64_t stick_compare = 0;
    std::array<uint64_t, 32> fp{};  // f0, f2, ... f62 as raw bits
    uint64_t last_trap = 0;         // alternate global 3
    // Alternate globals 1, 2 and 4 ... 7 (index = register number; 0 and 3 unused): only the
    // restore of a saved state writes them.
    std::array<uint64_t, 8> alt_globals{};
    uint64_t pc = 0;                // notional: the image address of the running code
    // The running code's stack pointer as far as the sim follows it: where the common trap
    // entry opens its window. A start point runs on the stack the loader gives, in the SRAM.
    uint64_t sp = 0;
    uint64_t accesses = 0;  // hardware accesses so far
    uint64_t tick = 0;      // virtual tick, kept current by every access
    bool operator==(const processor_state&) const = default;
};

// What a processor was handed when it entered the boot firmware: a call whose code address
// (through the instruction TLB when the instruction MMU is on) is offset 0xc0 of a text in
// memory that carries the boot firmware's identification word 0x0000000056524458 at offset 8.
struct handoff_tlb_entry {
    unsigned part;
    unsigned index;
    uint64_t tag;
    uint64_t data;
    bool operator==(const handoff_tlb_entry&) const = default;
};
struct handoff_event {
    uint64_t entry = 0;              // the address called
    uint64_t text_pa = 0;            // the firmware text it lies in
    std::array<uint64_t, 5> args{};  // %o0 ... %o4
    uint64_t pstate = 0;
    uint64_t tl = 0;
    uint64_t dcu = 0;           // data-cache-unit control
    uint64_t error_enable = 0;  // 0x4b
    uint64_t asi = 0;
    std::vector<handoff_tlb_entry> itlb;  // every valid entry
    std::vector<handoff_tlb_entry> dtlb;
    // The two words of the record the fourth argument points at (the platform-information
    // record), when the processor can read them there with plain loads.
    std::optional<std::array<uint64_t, 2>> record;
    bool record_in_host_memory = false;  // the host build's globals: its address varies by run
    // The stand-in firmware's way out: a text whose entry is "retl; mov N, %o0" returns N to
    // its caller; any other stays in the firmware, and the processor stops there.
    bool returned = false;
    uint64_t result = 0;
};

class processor {
public:
    processor(board& b, const processor_config& cfg);
    processor(const processor&) = delete;
    processor& operator=(const processor&) = delete;

    unsigned index() const { return cfg_.index; }
    uint16_t aid() const { return cfg_.aid; }
    bool two_core() const { return two_core_model(cfg_.model); }
    uint16_t model() const { return cfg_.model; }
    // The registers as of the last access, the fast path's accesses accounted for (code around
    // the processor may look at them from inside its run, between two accesses).
    const processor_state& state() {
        settle();
        return st_;
    }
    interrupt_unit& interrupts() { return irq_; }
    // Where device models and later processor work add internal registers.
    asi_map& internal_registers() { return internal_; }
    // The MMUs' translation buffers and the caches' control state and diagnostic arrays.
    tlb& itlb() { return itlb_; }
    tlb& dtlb() { return dtlb_; }
    // Whether the board (or, for a load, a cache line) answers `size` bytes at physical `pa`.
    bool board_answers(uint64_t pa, unsigned size, bool store);
    // Whether anything on the bus claims any byte of [pa, pa + n).
    bool board_touches(uint64_t pa, uint64_t n);
    cache_state& caches() { return caches_; }
    // The fault status and address registers and the errors they logged (async_errors.h).
    async_fault_unit& async_faults() { return async_faults_; }
    // A corrected-error trap waits for the next access with interrupts enabled.
    bool disrupting_trap_pending() const { return disrupting_pending_; }

    // The processor whose code runs on the calling host thread, or null.
    static processor* current();
    // A device that holds the processor's access for longer than one access (a read across a
    // PCI bus) adds the ticks the processor spends waiting; called from inside the access.
    void wait_ticks(uint64_t n) { st_.tick += n; }
    // Its access fast path (fast_path.h).
    fast_path::view& access_view() { return view_; }

    // ---- Board side, in the SC's turn.
    struct start_at {
        uint64_t addr;
    };
    using flow = std::variant<start_at, reset_kind>;
    // Starts the processor's fiber with its first flow of control; it runs from its first turn.
    void launch(flow first);
    // Makes the running processor enter the reset path at its next access.
    void request_reset(reset_kind kind) { pending_reset_ = kind; }
    bool running() const { return running_; }
    const std::string& stop_reason() const { return stop_reason_; }
    // Set once the processor entered the boot firmware (the latest entry).
    const std::optional<handoff_event>& handoff() const { return handoff_; }

    // ---- The primitives, on the processor's own thread. `asi` may be default_asi; the plain
    // loads and stores are those of the primary space.
    uint64_t load(uint64_t addr, uint32_t asi, unsigned size);
    void store(uint64_t addr, uint32_t asi, unsigned size, uint64_t value);
    // Barriers and the instruction stream: nothing to order here, but still an access.
    void sync() { begin_access(); }
    uint64_t rdpr(fw::pr reg);
    void wrpr(fw::pr reg, uint64_t value);
    uint64_t rd_asr(uint32_t n);
    void wr_asr(uint32_t n, uint64_t value);
    void set_asi(uint32_t asi);
    uint32_t get_asi();
    // lddfa_fN / stdfa_fN: double register `reg` (0, 2, ... 62) and 8 bytes of space 0x15.
    void load_fp(unsigned reg, uint64_t addr);
    void store_fp(unsigned reg, uint64_t addr);
    // lddfN_asi / stdfN_asi for the bank starting at `reg` (0, 16, 32, 48).
    void load_bank(unsigned reg, uint64_t addr);
    void store_bank(unsigned reg, uint64_t addr);
    // xor_0_16 / xnor_0_16.
    void combine_banks(bool xnor);
    void set_interrupt_enable(bool on);
    uint64_t last_trap();
    void set_last_trap(uint64_t v);

    uint64_t recovery_call(fw::recovery_fn fn, uint64_t arg);
    uint64_t call_image(uint64_t addr, const std::array<uint64_t, 5>& args);
    uint64_t recovery_call_image(uint64_t addr, uint64_t arg);
    [[noreturn]] void jump_image(uint64_t addr);
    [[noreturn]] void jump_image_alt_globals(uint64_t addr, uint64_t slots);
    uint64_t image_addr(const void* object) const;
    // One past the last byte of the running image at its link address (0: none runs).
    uint64_t image_limit() const;
    // The debugger-entry instruction: an illegal-instruction trap at the running image's entry
    // word; done continues after it.
    void debugger_entry();
    // The debugger's two contexts (the program and the monitor): continues the one that does not
    // run; the first switch starts `monitor` on a fiber of its own.
    void switch_context(void (*monitor)());
    bool in_monitor_context() const { return in_monitor_; }
    // The running image's step marker (0 when none runs).
    uint64_t step_marker() const;
    [[noreturn]] void halt(std::string reason);

private:
    // What a single attempt of an access gives: a value, or the trap it raises.
    struct outcome {
        uint32_t trap;  // 0: none
        uint64_t value;
    };
    static outcome ok(uint64_t v = 0) { return {0, v}; }
    static outcome fault(uint32_t tt) { return {tt, 0}; }

    // The boundary every primitive starts with: the schedule, virtual time, pending resets and
    // interrupts.
    void begin_access();
    // Accounts for the accesses the fast path made since the last boundary, as begin_access
    // would have for each.
    void settle();
    // After an access that went the long way: the credit of accesses the fast path may make.
    void grant_credit();
    // Fills the fast path's slot for the page of an access that reached the bus.
    void learn(bool virt, uint64_t addr, uint64_t pa, bool store);
    // Fills the fast path's slot for the page of a plain access that reached host memory, where
    // the simulated processor has no memory anywhere on the page.
    void learn_host(uint64_t addr, bool store);
    // Throws the reset the SC asserted while the processor waited for its turn.
    void take_pending_reset();
    // The tpc/tnpc/tstate/tt field of the current trap level; null at trap level 0.
    uint64_t* trap_field(fw::pr reg);
    // Runs an access until it completes; a trap on the way goes to the image's trap entry, whose
    // answer ends the access (done: a load gives 0), repeats it, or unwinds.
    template <class F>
    uint64_t attempt(F&& f);
    // The trap-table slot of type `tt` taken at trap level `level`.
    uint64_t slot_of(uint64_t tt, uint64_t level) const;
    // Takes trap `tt` through the trap table; returns done or retry, throws on unwind.
    fw::trap_return take_trap(uint32_t tt);
    // The common entry's own steps before the firmware's entry runs: the data MMU off (the
    // control register's value before is returned) and a window opened on the trapped code's
    // stack, whose store may trap in turn.
    uint64_t enter_common_entry();
    void push_trap(uint64_t tt, uint64_t new_pstate);
    void pop_trap();
    uint64_t tstate_now() const;

    // The address-space decoding behind load/store.
    outcome read_space(uint64_t addr, uint32_t asi, unsigned size);
    outcome write_space(uint64_t addr, uint32_t asi, unsigned size, uint64_t value);
    // A load of `size` bytes of the board's memory at physical `pa` that read `value`: the
    // error injected there (if any) is logged and raises its trap when its enable is set;
    // otherwise `value` becomes what the load reads.
    outcome meet_errors(uint64_t pa, unsigned size, bool cacheable, uint64_t value);
    // An access nothing on the bus answers: the time-out is logged (AFSR bit 44, the AFAR) and
    // the access raises the data access error, whatever the error enables.
    outcome bus_timeout(uint64_t pa);
    // The corrected-error trap, when one waits and interrupts are enabled.
    void take_disrupting_trap();
    // 64 bytes between a bank and physical memory (the block spaces).
    outcome block_transfer(uint64_t addr, unsigned reg, bool store);

    // Runs f() as a recovery point: an unwind below it makes it return 2.
    template <class F>
    uint64_t recover(F&& f);
    // While code at an image address runs: the notional pc and the running image, restored
    // when the code returns or is left by a flow exception.
    class code_scope {
    public:
        code_scope(processor& p, uint64_t pc, std::shared_ptr<const placement> where);
        ~code_scope();
        code_scope(const code_scope&) = delete;
        code_scope& operator=(const code_scope&) = delete;

    private:
        processor& p_;
        uint64_t pc_;
        std::shared_ptr<const placement> image_;
    };

    // The fiber: runs flows of control until the processor stops.
    static void fiber_main(void* self);
    // The monitor's fiber: runs the monitor until a flow of control leaves it, which then goes
    // on in the program's context.
    static void monitor_main(void* self);
    // The data watchpoints: the trap (0x62 virtual, 0x61 physical, 0 none) an access of `size`
    // bytes raises; `virt` when `va` is a primary-space address.
    uint32_t watch_trap(bool virt, uint64_t va, uint64_t pa, unsigned size, bool store);
    // The instruction fetch at a code entry: the illegal-instruction trap of the debugger's
    // words, and of an instruction-breakpoint match. Returns the trap's answer, or retry (the
    // fetch goes on) when nothing traps.
    bool fetch_traps(uint64_t addr, const code_map::found& found);
    // After an instruction that a trap handler had executed again with its next-PC at the step
    // marker: the marker's trap.
    void step_marker_trap();
    [[noreturn]] void run(flow first);
    void run_flows(flow first);
    [[noreturn]] void enter(const flow& f);
    [[noreturn]] void enter_reset(reset_kind kind);
    code_map::found find_code(uint64_t addr) const;
    // With the instruction MMU on, the code at the physical address the instruction TLB maps
    // `addr` to (a copy of image code at a virtual address).
    code_map::found find_mapped_code(uint64_t addr);
    // The physical address a call of `addr` fetches from: through the instruction TLB when the
    // instruction MMU is on, the address itself when it is off; none when nothing maps it.
    std::optional<uint64_t> code_pa(uint64_t addr);
    // When `addr` is the boot firmware's entry (handoff_event): records what the processor was
    // handed and either returns the stand-in firmware's result or stops the processor there.
    std::optional<uint64_t> enter_boot_firmware(uint64_t addr, const std::array<uint64_t, 5>& a);
    bool read_dram(uint64_t pa, uint8_t* dst, size_t n) const;

    board& board_;
    const processor_config cfg_;
    processor_state st_;
    asi_map internal_;
    tlb itlb_{itlb_shape(cfg_.model)};
    tlb dtlb_{dtlb_shape(cfg_.model)};
    cache_state caches_;
    async_fault_unit async_faults_{cfg_.model};
    bool disrupting_pending_ = false;
    interrupt_unit irq_;
    std::shared_ptr<const placement> running_image_;
    unsigned recovery_depth_ = 0;
    std::optional<reset_kind> pending_reset_;
    bool running_ = false;
    std::string stop_reason_ = "not started";
    std::optional<handoff_event> handoff_;
    const bool fast_;  // the board's fast path is on
    fast_path::view view_;
    uint64_t accounted_ = 0;    // fast_path::made(view_) as of the last settle
    uint64_t host_ranges_ = 0;  // host_ranges_version() the host slots rest on
    bool dmmu_seen_ = false;    // the data MMU's state the translated slots rest on
    flow first_ = start_at{0};
    fiber fiber_;

    // The debugger's monitor context.
    struct context_regs {
        uint64_t pc = 0;
        std::shared_ptr<const placement> image;
        unsigned recovery_depth = 0;
    };
    fiber monitor_fiber_;
    std::unique_ptr<host_range> monitor_stack_;
    void (*monitor_entry_)() = nullptr;
    bool monitor_live_ = false;   // started and not left
    bool in_monitor_ = false;     // the monitor context runs
    bool monitor_abort_ = false;  // the processor stops: the resumed monitor unwinds
    context_regs other_;          // what the context that does not run had
    // A flow of control that left the monitor, to be thrown in the program's context.
    std::variant<std::monostate, jump_flow, reset_flow, halt_flow, stop_flow> monitor_flow_;
    // The step marker a retried instruction continues into, and the trap level it belongs to.
    uint64_t marker_pending_ = 0;
    uint64_t marker_tl_ = 0;
};

template <class F>
uint64_t processor::attempt(F&& f) {
    for (unsigned tries = 0;; ++tries) {
        const outcome r = f();
        if (r.trap == 0) {
            if (marker_pending_ != 0 && marker_tl_ == st_.tl) {
                step_marker_trap();
            }
            return r.value;
        }
        if (tries == retry_limit) {
            halt("trap " + hex(r.trap) + " retried " + std::to_string(retry_limit) + " times");
        }
        if (take_trap(r.trap) == fw::trap_return::done) {
            return 0;
        }
    }
}

}  // namespace sim
