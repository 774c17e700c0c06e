// The NUVARO link controller of the cluster-link board: its register window in the agent space
// (0x40000000000 + agent id * 0x800000), the values of nuvaro_registers() with the behaviour
// plain storage lacks, and its faults.
//
// A board file names its controllers among its chips:
//   {"type": "nuvaro", "controller": K, "aid": "0x5c", "revision": "4.1", "sram": "large",
//    "reset": "power-on", "mode": "ssm"}
// controller K (0 ... 2, the phase that tests it) at agent id "aid" (required); "revision" 3.0,
// 3.1, 4.0 or 4.1 (default 4.1); "sram" the module on the SRAM size pins, "small" (pins 0) or
// "large" (pins 1, the default); "reset" the reset the controller came out of, "power-on" (the
// default), "node" or "agent"; "mode" what other firmware set the controller up as, "ssm" (the
// default) or "cluster"; "links" what is fitted at links 0, 1 and 2, each "loopback" (a link with
// a loopback connector, the default), "open" (a link with nothing plugged in) or "absent" (no
// link hardware), e.g. "loopback,open,absent".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sim/board_config.h"
#include "platform/sim/bus.h"
#include "platform/sim/device.h"
#include "platform/sim/link/nuvaro_registers.h"
#include "platform/sim/system_clock.h"

namespace sim {

enum class nuvaro_reset { power_on, node, agent };
enum class nuvaro_link_fit { loopback, open, absent };
// The traffic counters a fault can stop.
enum class nuvaro_counter { data, addr, cmmu };

struct nuvaro_config {
    unsigned controller = 0;
    uint16_t aid = 0;
    uint32_t id = 0x24478049;  // NUVARO_ID of the revision
    unsigned sram_pins = 1;
    nuvaro_reset reset = nuvaro_reset::power_on;
    bool cluster_mode = false;
    std::array<nuvaro_link_fit, 3> links{nuvaro_link_fit::loopback, nuvaro_link_fit::loopback,
                                         nuvaro_link_fit::loopback};
};

inline constexpr unsigned nuvaro_controllers = 3;

// The board's "nuvaro" chips in the board's order. Throws std::invalid_argument with a one-line
// reason for an unknown setting or value, a bad number, a controller named twice, or an agent id
// that another agent of the board already has.
std::vector<nuvaro_config> nuvaros_of(const board_config& cfg);

class nuvaro final : public device {
public:
    static constexpr uint64_t space = 0x40000000000;
    static constexpr uint64_t window = 0x800000;

    nuvaro(const nuvaro_config& cfg, system_clock& clock);

    // Claims the controller's window; the loopback reaches local memory through `b`.
    void map(bus& b);
    uint64_t base() const { return base_; }
    const nuvaro_config& config() const { return cfg_; }

    uint64_t read(uint64_t addr, unsigned size, int cpu) override;
    void write(uint64_t addr, unsigned size, uint64_t value, int cpu) override;

    // A reset: power-on sets every register to its power-on value; a node or agent reset those
    // that do not keep their value, and the reset status tells which it was.
    void reset(nuvaro_reset kind);

    // ---- For the model's faults and tests (between SC turns).
    // The register's index in nuvaro_registers(); std::invalid_argument for an unknown name.
    size_t index_of(const std::string& name) const;
    // What a 64-bit load of element `element` reads, without logging errors.
    uint64_t peek(size_t reg, uint32_t element = 0) const;
    // Sets the stored value as the hardware would (no writable mask).
    void poke(size_t reg, uint32_t element, uint64_t value);

    // ---- The cluster slices (cluster_space). Whether the controller answers `addr` of the
    // cluster space: its slice map names the slice as loopback to its own node, or as SRAM with
    // the address in this controller's half.
    bool answers(uint64_t addr) const;
    uint64_t slice_read(uint64_t addr, unsigned size);
    void slice_write(uint64_t addr, unsigned size, uint64_t value);
    void slice_block(uint64_t addr, uint64_t* words, bool store);
    // The SRAM's words (by the size pins) and what word `word` reads.
    uint32_t sram_words() const;
    uint64_t sram_peek(uint32_t word) const;
    // The node the controller belongs to: agent id bits 8:5.
    uint64_t node() const { return (cfg_.aid >> 5) & 0xf; }

    // Faults. The register comes out of every reset holding `value`.
    void set_reset_value(size_t reg, uint32_t element, uint64_t value);
    // The SRAM size pins read `pins` (0 ... 3).
    void set_sram_pins(unsigned pins);
    // Error bit `bit` of error status register `reg` is detected again and again: it is logged
    // whenever its mask bit is clear, so a clear does not keep it away.
    void add_error_condition(size_t reg, unsigned bit);
    // Bit `bit` of element `element` reads `value` whatever is written or cleared.
    void stick_bit(size_t reg, uint32_t element, unsigned bit, bool value);
    // Bit `bit` of SRAM word `word` reads `value`.
    void stick_sram_bit(uint32_t word, unsigned bit, bool value);
    // Bit `bit` (0 ... 511; word bit / 64, bit bit % 64) of every block looped back reads `value`.
    void stick_loopback_bit(unsigned bit, bool value);
    // Slice-offset lines a and b are wired together: both carry a AND b.
    void short_address_lines(unsigned a, unsigned b);
    // The counter never counts.
    void stop_counter(nuvaro_counter c);
    // What is fitted at a link.
    void set_link_fit(unsigned link, nuvaro_link_fit fit);
    // The link trains only at its `seeks`-th SEEK request after a reset (0: never).
    void train_link_after(unsigned link, unsigned seeks);
    // The link's user-status field reads `value` whatever comes back.
    void stick_link_user_status(unsigned link, uint16_t value);

private:
    struct link_state {
        uint64_t state = 0;      // end state
        unsigned reads = 0;      // status reads since the SEEK
        unsigned seeks = 0;      // SEEK requests since the reset
        unsigned trains_at = 1;  // the SEEK that trains (0: none)
        bool user_stuck = false;
        uint64_t user_value = 0;
    };
    uint64_t link_status(uint32_t link);
    void link_request(uint32_t link, uint64_t control);
    uint64_t slice_offset(uint64_t addr) const;
    // The local address a loopback access at slice offset `off` reaches, or nullopt after a
    // look-up through an invalid entry (logged).
    bool translate(uint64_t off, uint64_t& local);
    void count(bool block, bool store);
    void log_error(size_t reg, unsigned bit);
    uint64_t& sram_word(uint32_t word);
    uint64_t loopback_word(unsigned word, uint64_t v) const;

    struct stuck {
        uint64_t zero = 0;
        uint64_t one = 0;
    };
    struct slot {
        uint32_t reg;
        uint32_t element;
    };
    struct error_condition {
        size_t block;  // into nuvaro_error_blocks()
        unsigned bit;
    };

    uint64_t& stored(size_t reg, uint32_t element) { return values_[reg][element]; }
    uint64_t summary() const;
    void log_errors();
    uint64_t power_on_value(size_t reg, uint32_t element) const;
    uint64_t load(const slot& s);
    void store(const slot& s, uint64_t value);
    const slot* find(uint64_t offset) const;

    nuvaro_config cfg_;
    system_clock& clock_;
    uint64_t base_;
    std::vector<std::vector<uint64_t>> values_;  // per register, per element
    std::unordered_map<uint32_t, slot> slots_;   // by offset of the element
    std::vector<size_t> block_esr_;              // per error block: its register
    std::vector<size_t> block_mask_;             // per error block: its mask register
    std::map<std::pair<size_t, uint32_t>, stuck> stuck_;
    std::map<std::pair<size_t, uint32_t>, uint64_t> reset_values_;
    std::vector<error_condition> conditions_;
    bus* bus_ = nullptr;
    std::vector<std::unique_ptr<uint64_t[]>> sram_;  // chunks, allocated on first write
    std::map<uint32_t, stuck> sram_stuck_;
    std::array<stuck, 8> loopback_stuck_{};
    std::vector<std::pair<unsigned, unsigned>> shorts_;
    std::array<bool, 3> counter_stopped_{};
    std::array<link_state, 3> links_{};
    size_t nc2nid_reg_ = 0;
    size_t lpbk_ctr_reg_ = 0;
    size_t lpbk_ctl_reg_ = 0;
    size_t misc_ctr_reg_ = 0;
    size_t misc_ctl_reg_ = 0;
    size_t cluster_ctl_reg_ = 0;
    size_t link_control_reg_ = 0;
    size_t link_status_reg_ = 0;
    size_t ca_esr_reg_ = 0;
    size_t summary_reg_ = 0;
    size_t reset_status_reg_ = 0;
    size_t sram_config_reg_ = 0;
    size_t config_reg_ = 0;
};

// Reset status values: bit 2 power-on, bit 1 node reset, bit 0 agent reset.
inline constexpr uint64_t nuvaro_reset_status_of(nuvaro_reset kind) {
    return kind == nuvaro_reset::power_on ? 4 : kind == nuvaro_reset::node ? 2 : 1;
}

}  // namespace sim
