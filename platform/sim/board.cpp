/*
 * Builds the simulated board from its configuration and runs it in turns. The constructor puts
 * memory and devices on one bus and then creates the processors on top of them. After that, a
 * caller's action changes the board first and then gives the processors a round, so what they do
 * in that round shows up in the caller's next call. Changes to the bus views or the injected
 * errors also drop the pages the processors hold for fast access.
 */
#include "platform/sim/board.h"

#include <stdexcept>

#include "platform/sim/faults.h"
#include "platform/sim/hex.h"

namespace sim {

// The comma expression checks cfg before it is moved from, so a bad configuration throws before
// any part is built. The scheduler reads cfg_, which therefore has to be declared ahead of it.
board::board(board_config cfg)
    : cfg_((check_config(cfg), std::move(cfg))), sched_(cfg_.quantum, cfg_.seed) {
    for (const memory_range& m : cfg_.memory) {
        bus_.map(m.base, m.size, dram_);
    }
    bus_.map(prom_base, prom_size, prom_);
    bus_.map(bootbus_controller::base, bootbus_controller::window, controller_);
    bus_.map(sram_base, sram_size, sram_);
    if (const std::optional<uint16_t> expander = pellux_expander(cfg_)) {
        pellux_ = std::make_unique<pellux>(*this, *expander);
        pellux_->map(bus_);
    }
    if (const std::optional<io_sram_config> io = io_sram_of(cfg_)) {
        io_sram_ = std::make_unique<io_sram>(*io);
        io_sram_->map(bus_);
    }
    for (const tavrik_config& t : tavriks_of(cfg_)) {
        tavriks_.emplace_back(t.ioc, std::make_unique<tavrik>(t.aid, t.variant, t.revision, this));
        tavriks_.back().second->map(bus_);
        tavriks_.back().second->map_windows(bus_, cfg_.platform, cfg_.node);
    }
    for (const keswin_config& k : keswins_of(cfg_)) {
        keswins_.push_back(std::make_unique<keswin>(k));
        // Needs the PCI controllers built above, since the chip is attached to the one with its
        // ioc number.
        attach_ethernet(*keswins_.back(), *pci_controller(k.ioc));
    }
    for (const nuvaro_config& n : nuvaros_of(cfg_)) {
        nuvaros_.push_back(std::make_unique<nuvaro>(n, clock_));
        nuvaros_.back()->map(bus_);
    }
    for (const processor_config& p : cfg_.processors) {
        // Bit 0 of the index is the chip, so processors 0 and 2 share one memory controller. It is
        // created for the first of them and mapped once for each agent id.
        std::unique_ptr<memory_controller>& mc = controllers_[p.index & 1];
        if (!mc) {
            mc = std::make_unique<memory_controller>(cfg_, p.index & 1);
        }
        mc->map(bus_, p.aid);
    }
    // Kept in the order remote_agents returns, which remote_controller relies on to pair an agent
    // id with its controller.
    for (const uint16_t aid : remote_agents(cfg_)) {
        remote_controllers_.push_back(std::make_unique<memory_controller>(cfg_, aid));
        remote_controllers_.back()->map(bus_, aid);
    }
    if (!nuvaros_.empty()) {
        std::vector<nuvaro*> controllers;
        for (const auto& n : nuvaros_) {
            controllers.push_back(n.get());
        }
        cluster_ = std::make_unique<cluster_space>(std::move(controllers));
        cluster_->map(bus_);
    }
    for (const processor_config& p : cfg_.processors) {
        cpus_[p.index] = std::make_unique<processor>(*this, p);
    }
    // A processor could otherwise go on using a page slot taken from the bus as it was before the
    // change.
    bus_.on_views_changed([this] { drop_fast_views(); });
    // Copies of an image are looked for in DRAM only: reading a device could change it.
    code_.read_memory_with([this](uint64_t addr, uint8_t* dst, size_t n) {
        // Testing n first keeps addr + n - 1 from wrapping below addr. The two ends may lie in
        // different memory ranges with a gap between them, so the bus is asked about the whole
        // span as well.
        if (n == 0 || !in_dram(addr) || !in_dram(addr + n - 1) || !bus_.claimed(addr, n)) {
            return false;
        }
        bus_.sc_read(addr, dst, n);
        return true;
    });
    // Comes after all devices and processors exist, because a fault is applied to the board as a
    // whole.
    for (const fault_setting& f : cfg_.faults) {
        apply_fault(*this, f);
    }
    run_boot_hooks();
}

// Stops the processors while every member they may still use is alive.
board::~board() { shutdown(); }

// Throws both for an index past the array and for a slot the configuration left empty.
processor& board::cpu(unsigned index) const {
    if (index >= cpus_.size() || !cpus_[index]) {
        throw std::invalid_argument("no processor " + std::to_string(index) + " on this board");
    }
    return *cpus_[index];
}

memory_controller& board::controller(unsigned chip) const {
    if (chip >= controllers_.size() || !controllers_[chip]) {
        throw std::invalid_argument("no chip " + std::to_string(chip) + " on this board");
    }
    return *controllers_[chip];
}

memory_controller* board::remote_controller(uint16_t aid) const {
    // Worked out again from the configuration, which does not change after construction, so
    // position i still belongs to remote_controllers_[i].
    const std::vector<uint16_t> agents = remote_agents(cfg_);
    for (size_t i = 0; i < agents.size(); ++i) {
        if (agents[i] == aid) {
            return remote_controllers_[i].get();
        }
    }
    return nullptr;
}

tavrik* board::pci_controller(unsigned ioc) {
    for (auto& [number, t] : tavriks_) {
        if (number == ioc) {
            return t.get();
        }
    }
    return nullptr;
}

keswin* board::ethernet_chip(unsigned ioc) {
    for (const auto& k : keswins_) {
        if (k->config().ioc == ioc) {
            return k.get();
        }
    }
    return nullptr;
}

// Does nothing for an ioc without a chip. The object stays in keswins_, so ethernet_chip still
// finds it afterwards.
void board::remove_ethernet_function(unsigned ioc) {
    if (keswin* k = ethernet_chip(ioc)) {
        k->missing = true;
        detach_ethernet(*k, *pci_controller(ioc));
    }
}

nuvaro* board::link_controller(unsigned number) {
    for (const auto& n : nuvaros_) {
        if (n->config().controller == number) {
            return n.get();
        }
    }
    return nullptr;
}

void board::place(std::shared_ptr<const built_image> image, uint64_t phys) {
    // The bytes are written before the image pointer is moved into the code map, and both are done
    // before the processors get their round.
    bus_.sc_write(phys, image->bytes.data(), image->bytes.size());
    code_.place(phys, std::move(image));
    sc_turn_done();
}

void board::start(unsigned index, uint64_t pc) {
    // Looked up first, so an unknown index is reported even after shutdown.
    processor& p = cpu(index);
    if (shut_down_) {
        throw std::invalid_argument("the board is shut down");
    }
    if (p.running()) {
        throw std::invalid_argument("processor " + std::to_string(index) + " is already running");
    }
    p.launch(processor::start_at{pc});
    sc_turn_done();
}

void board::reset(unsigned index, reset_kind kind) {
    processor& p = cpu(index);
    if (shut_down_) {
        throw std::invalid_argument("the board is shut down");
    }
    // A running processor only gets a request, which it can act on in the round that ends this
    // call; a stopped one is launched straight into the reset.
    if (p.running()) {
        p.request_reset(kind);
    } else {
        p.launch(kind);
    }
    sc_turn_done();
}

void board::read(uint64_t phys, void* dst, size_t n) {
    bus_.sc_read(phys, dst, n);
    sc_turn_done();
}

void board::write(uint64_t phys, const void* src, size_t n) {
    bus_.sc_write(phys, src, n);
    sc_turn_done();
}

std::optional<uint64_t> board::take_sc_interrupt() {
    std::optional<uint64_t> word;
    // The word is taken before the round, so one posted during that round waits for the next call.
    // An empty queue still costs a turn.
    if (!sc_interrupts_.empty()) {
        word = sc_interrupts_.front();
        sc_interrupts_.pop_front();
    }
    sc_turn_done();
    return word;
}

board::dispatch_result board::master_send(uint16_t target, const interrupt_words& words) {
    dispatch_result r = dispatch_result::no_agent;
    // Without this test a message to the master's own id would land in its own inbox. The call
    // still uses up a turn.
    if (target != cfg_.master_aid) {
        r = dispatch_cross_call(target, {words, cfg_.master_aid});
    }
    sc_turn_done();
    return r;
}

std::optional<interrupt_message> board::master_take() {
    std::optional<interrupt_message> m;
    if (!master_inbox_.empty()) {
        m = master_inbox_.front();
        master_inbox_.pop_front();
    }
    sc_turn_done();
    return m;
}

void board::pass(uint64_t accesses) {
    const uint64_t q = sched_.quantum();
    // Rounds up without the overflow that adding q - 1 could cause: with a quantum of 100, 250
    // accesses make 3 rounds. Zero accesses still run one round.
    const uint64_t rounds = accesses / q + (accesses % q != 0 ? 1 : 0);
    run_rounds(rounds > 0 ? rounds : 1);
}

void board::run_rounds(uint64_t rounds) {
    // The processors run on this host thread meanwhile; the caller's view comes back after.
    fast_path::view* caller = fast_path::current();
    sched_.run_rounds(rounds);
    fast_path::set_current(caller);
    fast_path::fence();
}

void board::shutdown() {
    if (shut_down_) {
        return;
    }
    // Set before stopping, so a later call, such as the destructor's, returns at once and start
    // and reset refuse from here on.
    shut_down_ = true;
    fast_path::view* caller = fast_path::current();
    sched_.stop();
    fast_path::set_current(caller);
}

void board::drop_fast_views() {
    for (auto& p : cpus_) {
        if (p) {
            fast_path::drop_pages(p->access_view());
        }
    }
}

void board::post_interrupt(unsigned index, const interrupt_words& words) {
    cpu(index).interrupts().post(words);
}

// Unlike a cross-call, this does not ask whether the processor accepts, so it is never refused for
// being busy.
bool board::dispatch_interrupt(uint16_t aid, const interrupt_words& words) {
    for (auto& p : cpus_) {
        if (p && p->aid() == aid) {
            p->interrupts().post(words);
            return true;
        }
    }
    return false;
}

board::dispatch_result board::dispatch_cross_call(uint16_t target, const interrupt_message& m) {
    for (auto& p : cpus_) {
        if (p && p->aid() == target) {
            if (!p->interrupts().accepts()) {
                return dispatch_result::refused;
            }
            p->interrupts().post(m.words, m.sender);
            return dispatch_result::taken;
        }
    }
    // check_config keeps the master's id apart from the processors' ids, so searching them first
    // cannot hide it. With 16 messages waiting, the next one is refused.
    if (target == cfg_.master_aid) {
        if (master_inbox_.size() >= master_inbox_room) {
            return dispatch_result::refused;
        }
        master_inbox_.push_back(m);
        return dispatch_result::taken;
    }
    return dispatch_result::no_agent;
}

void board::inject_error(injected_error e) {
    injected_.add(std::move(e));
    // Both steps are needed: refusing stops new direct views of DRAM, and dropping removes those
    // already held, so that accesses meet the injected error.
    dram_.refuse_views(true);
    drop_fast_views();
}

void board::clear_injected_errors() {
    injected_.clear();
    dram_.refuse_views(false);
    drop_fast_views();
}

bool board::in_dram(uint64_t addr) const {
    for (const memory_range& m : cfg_.memory) {
        // Subtracting the base avoids overflow in base + size. For base 0x1000 and size 0x1000,
        // 0x1fff is inside and 0x2000 is not.
        if (addr >= m.base && addr - m.base < m.size) {
            return true;
        }
    }
    return false;
}

}  // namespace sim
