// The simulated board behind the SC's port. This is the one place that knows both sides: the SC
// library sees only sc::board_port, the sim never sees the SC.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sc/board.h"
#include "sc/port.h"

namespace sim {
class board;
struct handoff_event;
}  // namespace sim

namespace simport {

// A simulated board built from a description, with the description's faults and any given here
// (NAME or NAME=ARGUMENT) switched on. Throws std::invalid_argument with a one-line reason for a
// description the sim cannot build (unknown model, unknown fault, bad fault argument).
std::unique_ptr<sc::board_port> make_sim_port(const sc::board_desc& board,
                                              const std::vector<sc::fault_desc>& extra_faults = {});

// A boot-firmware entry the sim recorded, as the SC's port reports it.
sc::cpu_handoff to_sc_handoff(const sim::handoff_event& e);

// The simulated board behind a port make_sim_port built, for what only the sim can show (a
// memory's store watch, ...); null for any other port.
sim::board* simulated_board(sc::board_port& port);

// The scripted cross-call master of a simulated board: a processor of another board at agent id
// `master_aid` that sends the board's processors cross-calls and takes what they send it. Each
// call is one SC turn of the board. null from master_of for any other port.
struct xcall_message {
    std::array<uint64_t, 8> words{};  // task word, data words 0 ... 6
    uint16_t sender = 0;
};
enum class xcall_dispatch : uint8_t { taken, refused, no_agent };
class xcall_master {
public:
    virtual ~xcall_master() = default;
    virtual uint16_t master_aid() const = 0;
    virtual xcall_dispatch send(uint16_t target, const std::array<uint64_t, 8>& words) = 0;
    virtual std::optional<xcall_message> take() = 0;
};
xcall_master* master_of(sc::board_port& port);

// Board time of the simulated board: every SC operation of the port is one round of the
// processors and a pass of n accesses ceil(n / quantum) rounds (at least one); a round lasts a
// quantum of accesses of each processor, each access `sim_access_ns` of board time. An access
// stands for the code around it as well, so it is slow next to a real processor's cycle: the
// time allowances of the test records (tens of seconds) then bound a run to some hundred
// thousand accesses per processor, short on the host. The PCI controller's functional list on
// the later chip (its merge-buffer subtest compares a whole kilobyte after each of its 1,920
// partial stores) needs about 1.3 million accesses of its 120 s.
inline constexpr uint64_t sim_access_ns = 50000;

// One class of a fault's parameter: how the coverage matrix names it and the argument.
struct fault_class {
    std::string parameter;
    std::string argument;
};

struct fault_info {
    std::string name;
    std::string description;
    // The subtests that exercise the fault, as "ID.N NAME"; without a board, of every host
    // image, as "IMAGE ID.N NAME".
    std::vector<std::string> tests;
    bool sc_protocol = false;  // memory the SC's own protocol uses: the SC's checks see it
    // A fault of the cross-calls: the scripted master's checks (torvel-sc xcall) see it, a POST
    // run does not, so a coverage run leaves it out.
    bool cross_call = false;
    // With a board: the parameter's classes on it; empty for a memory address, whose classes
    // the SC's layout decides.
    std::vector<fault_class> classes;
};
// Every fault the sim has; with a board, the faults it offers: those of a part it has that a
// subtest of its image or the SC's own protocol exercises. The SC's port refuses the others.
std::vector<fault_info> list_faults(const sc::board_desc* board = nullptr);

// The host build of an image, as bytes laid out at its link address; nullopt for an unknown name.
std::optional<std::vector<uint8_t>> host_image_bytes(const std::string& image);
// The image address of one of the host image's entry points for the SC (download_relvin, ...);
// nullopt for an unknown image or name.
std::optional<uint64_t> host_image_symbol(const std::string& image, const std::string& name);

}  // namespace simport
