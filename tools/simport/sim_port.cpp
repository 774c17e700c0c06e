/*
 * Turns an SC board description into a simulator configuration, refuses faults that would have no
 * visible effect, and wraps the resulting board as both the SC's port and a scripted cross-call
 * master. Port operations go straight to the board, and those that take board time also add to a
 * round count from which the time is computed. Fault checks and listings share one process-wide,
 * lock-guarded cache of the subtests read from built images. The lookups at the end find the
 * concrete port by dynamic cast or build an image afresh by name.
 */
#include "tools/simport/sim_port.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "images/image.h"
#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "start/board_state.h"
#include "tools/tables/table_reader.h"

namespace simport {

namespace {

// Fields not copied here, such as `quantum` and `master_aid`, keep the defaults of
// `sim::board_config`.
sim::board_config to_config(const sc::board_desc& d, const std::vector<sc::fault_desc>& extra) {
    sim::board_config cfg;
    for (const sc::processor_desc& p : d.processors) {
        cfg.processors.push_back({p.index, p.model, p.aid});
    }
    for (const sc::memory_desc& m : d.memory) {
        cfg.memory.push_back({m.base, m.size, m.controller, m.agent});
    }
    cfg.platform = d.platform;
    cfg.node = d.node;
    for (const sc::chip_desc& c : d.chips) {
        cfg.chips.push_back({c.type, c.settings});
    }
    // The description's faults go in ahead of the extra ones, and a name given in both appears
    // twice. Looping over pointers avoids copying either list.
    for (const auto* list : {&d.faults, &extra}) {
        for (const sc::fault_desc& f : *list) {
            cfg.faults.push_back({f.name, f.argument});
        }
    }
    cfg.seed = d.seed;
    cfg.fast_path = d.sim_fast_path;
    return cfg;
}

// Builds the image anew on each call and returns null for an unknown name, so callers must test
// the result. The image is const and shared, so a board can hold it after the caller lets go.
std::shared_ptr<const sim::built_image> build(const std::string& name) {
    const fw::image_desc* desc = fw::find_image(name.c_str());
    if (desc == nullptr) {
        return nullptr;
    }
    return std::make_shared<const sim::built_image>(sim::build_image(*desc));
}

// A subtest of an image's tables, as the SC names it.
struct image_subtest {
    std::string name;
    std::string id;  // "ID.N"
};

// The subtests of a host image's tables (none for a name that is no host image), read once.
const std::vector<image_subtest>& subtests_of(const std::string& image) {
    // The lock is held through the build, so two threads asking for one image cannot both read it.
    // The returned reference stays good after the lock is released because map nodes do not move
    // and no entry is changed or erased. An unknown name is stored as an empty list; a table error
    // throws before anything is stored.
    static std::mutex lock;
    static std::map<std::string, std::vector<image_subtest>> known;
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = known.find(image);
    if (it != known.end()) {
        return it->second;
    }
    std::vector<image_subtest> out;
    if (auto built = build(image)) {
        // The range-for keeps the whole temporary returned by `read_tables` alive, since it binds
        // to a member of it.
        for (const tables::phase_entry& p : tables::read_tables(built->bytes).phases) {
            for (const tables::test_entry& t : p.tests) {
                for (const tables::subtest_entry& s : t.subtests) {
                    // Phases that share a test list (the link image's) hold its subtests once.
                    image_subtest e{s.name, std::to_string(t.id) + "." + std::to_string(s.number)};
                    // Both name and id must match: a name that recurs under another id is kept as
                    // a second entry.
                    if (std::none_of(out.begin(), out.end(), [&](const image_subtest& o) {
                            return o.name == e.name && o.id == e.id;
                        })) {
                        out.push_back(std::move(e));
                    }
                }
            }
        }
    }
    return known.emplace(image, std::move(out)).first->second;
}

std::vector<std::string> subtest_names(const std::string& image) {
    std::vector<std::string> out;
    for (const image_subtest& s : subtests_of(image)) {
        out.push_back(s.name);
    }
    return out;
}

bool named(const std::vector<sim::fault_def>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const sim::fault_def& d) { return name == d.name; });
}

// A fault of a part the board does not have, or that no subtest of its image and no check of
// the SC's can see, would change nothing: a run with it would pass and look as if the firmware
// had missed the fault. The SC's boards refuse it (unknown names are the fault registry's to
// refuse).
void check_offered(const sim::board_config& cfg, const std::string& image) {
    // Three lists tell the cases apart: every fault known, those whose part this board has, and
    // those that something can also observe. The last decides acceptance; the middle one just
    // picks the wording of the refusal.
    const std::vector<sim::fault_def> every = sim::all_faults();
    const std::vector<sim::fault_def> with_part = sim::all_faults(&cfg);
    const std::vector<sim::fault_def> offered = sim::offered_faults(cfg, subtest_names(image));
    for (const sim::fault_setting& f : cfg.faults) {
        if (!named(every, f.name) || named(offered, f.name)) {
            continue;
        }
        throw std::invalid_argument("fault " + f.name +
                                    (named(with_part, f.name)
                                         ? ": no test of " + image + " exercises it"
                                         : ": this board has no part it applies to"));
    }
}

// The subtests of `image` among `f`'s tests, as "ID.N NAME".
std::vector<std::string> tests_in(const sim::fault_def& f, const std::string& image,
                                  const std::string& prefix) {
    // An image that does not exist yields an empty list here, as `subtests_of` has no entries for
    // it.
    std::vector<std::string> out;
    for (const image_subtest& s : subtests_of(image)) {
        if (std::find(f.tests.begin(), f.tests.end(), s.name) != f.tests.end()) {
            out.push_back(prefix + s.id + " " + s.name);
        }
    }
    return out;
}

// `text` with control bytes and bytes outside ASCII shown as \\xNN.
std::string one_printable_line(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        // Without the unsigned cast, a byte from 0x80 up could be negative where char is signed
        // and would index before `digits`. A newline, 0x0a, gives digits[0] and digits[10], so
        // "\x0a". A backslash passes unchanged, so the result cannot be reliably turned back into
        // the input.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xf];
        } else {
            out += ch;
        }
    }
    return out;
}

// Counts rounds alongside the board's own work so that board time can be derived without asking
// the board. The count goes up after the board call returns, so an operation that throws adds no
// time.
class sim_port final : public sc::board_port, public xcall_master {
public:
    // `quantum_` is read before `cfg` is moved from, which depends on it being declared ahead of
    // `board_`.
    explicit sim_port(sim::board_config cfg) : quantum_(cfg.quantum), board_(std::move(cfg)) {}

    void read(uint64_t phys, void* dst, size_t n) override {
        board_.read(phys, dst, n);
        ++rounds_;
    }
    void write(uint64_t phys, const void* src, size_t n) override {
        board_.write(phys, src, n);
        ++rounds_;
    }
    void place_image(const std::string& image, uint64_t phys) override {
        // An unknown name throws before the board is touched or a round counted.
        auto built = build(image);
        if (!built) {
            throw std::invalid_argument("unknown image '" + image + "'");
        }
        board_.place(std::move(built), phys);
        ++rounds_;
    }
    void start_cpu(unsigned index, uint64_t pc) override {
        board_.start(index, pc);
        ++rounds_;
    }
    void reset_cpu(unsigned index, sc::reset_kind kind) override {
        // The cast needs both `reset_kind` enums to give the same values to the same kinds; a
        // change to one must be made in the other.
        board_.reset(index, static_cast<sim::reset_kind>(kind));
        ++rounds_;
    }
    // This query and the two after it add no round, so polling them does not advance board time.
    bool cpu_running(unsigned index) override { return board_.running(index); }
    std::string cpu_stop_reason(unsigned index) override { return board_.stop_reason(index); }
    std::optional<sc::cpu_handoff> cpu_handoff_of(unsigned index) override {
        const auto& e = board_.handoff(index);
        return e ? std::optional<sc::cpu_handoff>(to_sc_handoff(*e)) : std::nullopt;
    }
    std::optional<uint64_t> take_sc_interrupt() override {
        // Looking costs a round even when no word is waiting, so a loop that polls here moves time
        // forward.
        auto word = board_.take_sc_interrupt();
        ++rounds_;
        return word;
    }
    void pass(uint64_t accesses) override {
        board_.pass(accesses);
        // Rounds up: with a quantum of 100, 250 accesses give 349 / 100 = 3 rounds, and 0 accesses
        // give 0, raised to 1. `quantum_` must not be zero.
        rounds_ += std::max<uint64_t>(1, (accesses + quantum_ - 1) / quantum_);
    }
    // With a quantum of 100, 3 rounds make 3 * 100 * 50000 = 15,000,000 ns.
    std::optional<uint64_t> board_time_ns() override { return rounds_ * quantum_ * sim_access_ns; }
    void shutdown() override { board_.shutdown(); }
    sim::board& board() { return board_; }

    uint16_t master_aid() const override { return board_.config().master_aid; }
    xcall_dispatch send(uint16_t target, const std::array<uint64_t, 8>& words) override {
        const sim::board::dispatch_result r = board_.master_send(target, words);
        ++rounds_;
        // Results other than taken and refused are reported as `no_agent`.
        return r == sim::board::dispatch_result::taken     ? xcall_dispatch::taken
               : r == sim::board::dispatch_result::refused ? xcall_dispatch::refused
                                                           : xcall_dispatch::no_agent;
    }
    std::optional<xcall_message> take() override {
        const std::optional<sim::interrupt_message> m = board_.master_take();
        ++rounds_;
        if (!m) {
            return std::nullopt;
        }
        return xcall_message{m->words, m->sender};
    }

private:
    // Keep this above `board_`: members are initialised in declaration order, and the constructor
    // moves the configuration into the board.
    uint64_t quantum_;
    uint64_t rounds_ = 0;  // rounds of the processors so far
    sim::board board_;
};

}  // namespace

// Merges the two TLB lists into one, instruction entries first; the leading bool of an entry tells
// them apart, true for instruction.
sc::cpu_handoff to_sc_handoff(const sim::handoff_event& e) {
    sc::cpu_handoff h;
    h.entry = e.entry;
    h.text_pa = e.text_pa;
    h.args = e.args;
    h.pstate = e.pstate;
    h.tl = e.tl;
    h.dcu = e.dcu;
    h.error_enable = e.error_enable;
    for (const sim::handoff_tlb_entry& t : e.itlb) {
        h.tlb.push_back({true, t.part, t.index, t.tag, t.data});
    }
    for (const sim::handoff_tlb_entry& t : e.dtlb) {
        h.tlb.push_back({false, t.part, t.index, t.tag, t.data});
    }
    h.record = e.record;
    h.record_in_host_memory = e.record_in_host_memory;
    h.returned = e.returned;
    h.result = e.result;
    return h;
}

std::unique_ptr<sc::board_port> make_sim_port(const sc::board_desc& board,
                                              const std::vector<sc::fault_desc>& extra_faults) {
    // Every board the SC builds starts from the firmware state of a freshly loaded image.
    static std::once_flag registered;
    // Registered once per process and before the first board is constructed, so later calls do not
    // add the hook again.
    std::call_once(registered, [] { fw::on_board_boot(fw::reset_board_state); });
    try {
        sim::board_config cfg = to_config(board, extra_faults);
        // Runs before construction, so a refused fault never gets as far as a board.
        check_offered(cfg, board.image);
        return std::make_unique<sim_port>(std::move(cfg));
    } catch (const std::invalid_argument& e) {
        // The reasons quote names and values from the board file: keep them one printable line.
        throw std::invalid_argument(one_printable_line(e.what()));
    }
}

// A failed cast stays null through the conversion to the base class. The port still owns the
// object, so the pointer must not outlive it.
xcall_master* master_of(sc::board_port& port) { return dynamic_cast<sim_port*>(&port); }

sim::board* simulated_board(sc::board_port& port) {
    auto* p = dynamic_cast<sim_port*>(&port);
    return p != nullptr ? &p->board() : nullptr;
}

// Without a board the classes stay empty, since they are computed from a board's configuration,
// and tests are gathered from all host images with the image name in front.
std::vector<fault_info> list_faults(const sc::board_desc* board) {
    std::vector<fault_info> out;
    if (board == nullptr) {
        for (const sim::fault_def& f : sim::all_faults()) {
            fault_info info{f.name, f.description, {}, f.sc_protocol, f.cross_call, {}};
            for (const fw::image_desc* image : fw::all_images) {
                for (std::string& t : tests_in(f, image->name, std::string(image->name) + " ")) {
                    info.tests.push_back(std::move(t));
                }
            }
            out.push_back(std::move(info));
        }
        return out;
    }
    // `check_offered` is not run here, so faults set in the description are not refused as they
    // are when a port is made.
    const sim::board_config cfg = to_config(*board, {});
    for (const sim::fault_def& f : sim::offered_faults(cfg, subtest_names(board->image))) {
        fault_info info{f.name,        f.description, tests_in(f, board->image, ""),
                        f.sc_protocol, f.cross_call,  {}};
        // `classes` may be null, which leaves the list empty.
        if (f.classes != nullptr) {
            for (const sim::fault_class& c : f.classes(cfg)) {
                info.classes.push_back({c.parameter, c.argument});
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::optional<std::vector<uint8_t>> host_image_bytes(const std::string& image) {
    auto built = build(image);
    if (!built) {
        return std::nullopt;
    }
    return built->bytes;
}

std::optional<uint64_t> host_image_symbol(const std::string& image, const std::string& name) {
    auto built = build(image);
    if (!built) {
        return std::nullopt;
    }
    // Uses `find` because the image is const and a missing name must give nullopt, not a new zero
    // entry.
    const auto it = built->symbols.find(name);
    if (it == built->symbols.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace simport
