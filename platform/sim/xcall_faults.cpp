// Faults of the cross-calls between processors: a processor whose receive registers never free,
// one whose dispatches never arrive (so it never acknowledges), one whose dispatches never
// complete, one whose dispatches name another sender, and one whose dispatches carry a wrong task
// word.
#include <stdexcept>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "platform/sim/hex.h"

namespace sim {

namespace {

// "CPU" or "CPU:REST": the processor index (one the board has) and what follows the colon.
struct cpu_argument {
    processor* cpu = nullptr;
    std::string rest;
};

cpu_argument parse_cpu(board& b, const std::string& arg, bool with_rest) {
    const size_t colon = arg.find(':');
    if (with_rest != (colon != std::string::npos)) {
        throw std::invalid_argument(with_rest ? "expected CPU:VALUE, got '" + arg + "'"
                                              : "expected CPU, got '" + arg + "'");
    }
    const auto index =
        static_cast<unsigned>(parse_unsigned(with_rest ? arg.substr(0, colon) : arg, 3));
    for (const processor_config& p : b.config().processors) {
        if (p.index == index) {
            return {&b.cpu(index), with_rest ? arg.substr(colon + 1) : std::string()};
        }
    }
    throw std::invalid_argument("the board has no processor " + std::to_string(index));
}

void held(board& b, const std::string& arg) {
    parse_cpu(b, arg, false).cpu->interrupts().hold_receive();
}

void no_ack(board& b, const std::string& arg) {
    parse_cpu(b, arg, false).cpu->interrupts().lose_dispatches();
}

void stuck(board& b, const std::string& arg) {
    parse_cpu(b, arg, false).cpu->interrupts().stick_dispatches();
}

void wrong_sender(board& b, const std::string& arg) {
    const cpu_argument a = parse_cpu(b, arg, true);
    a.cpu->interrupts().send_as(static_cast<uint16_t>(parse_unsigned(a.rest, 0x3ff)));
}

void wrong_task(board& b, const std::string& arg) {
    const cpu_argument a = parse_cpu(b, arg, true);
    a.cpu->interrupts().invert_first_word(uint64_t{1} << parse_unsigned(a.rest, 19));
}

// Each processor of the board.
std::vector<fault_class> cpu_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const processor_config& p : cfg.processors) {
        out.push_back({"cpu " + std::to_string(p.index), std::to_string(p.index)});
    }
    return out;
}

// Each processor answering as the next agent id, one above its own (another processor's or
// nobody's).
std::vector<fault_class> sender_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const processor_config& p : cfg.processors) {
        const uint16_t other = static_cast<uint16_t>((p.aid ^ 1u) & 0x3ffu);
        out.push_back({"cpu " + std::to_string(p.index) + " as " + hex(other),
                       std::to_string(p.index) + ":" + hex(other)});
    }
    return out;
}

// Each processor with the lowest and the highest bit of the task code wrong.
std::vector<fault_class> task_classes(const board_config& cfg) {
    std::vector<fault_class> out;
    for (const processor_config& p : cfg.processors) {
        for (const unsigned bit : {0u, 19u}) {
            out.push_back({"cpu " + std::to_string(p.index) + " bit " + std::to_string(bit),
                           std::to_string(p.index) + ":" + std::to_string(bit)});
        }
    }
    return out;
}

constexpr fault_def table[] = {
    {"xcall-receive-held",
     "processor CPU's interrupt receive register never frees once it took a cross-call, so every "
     "later dispatch to it is refused (CPU 0..3)",
     held,
     nullptr,
     {},
     false,
     cpu_classes,
     true},
    {"xcall-no-ack",
     "processor CPU's dispatches never arrive though they show sent: it never acknowledges "
     "(CPU 0..3)",
     no_ack,
     nullptr,
     {},
     false,
     cpu_classes,
     true},
    {"xcall-dispatch-stuck",
     "processor CPU's dispatches never complete: the dispatch status shows them busy for good "
     "and nothing arrives (CPU 0..3)",
     stuck,
     nullptr,
     {},
     false,
     cpu_classes,
     true},
    {"xcall-wrong-sender",
     "processor CPU's dispatches arrive naming agent AID as their sender (CPU:AID, CPU 0..3, "
     "AID 0..0x3ff)",
     wrong_sender,
     nullptr,
     {},
     false,
     sender_classes,
     true},
    {"xcall-wrong-task",
     "processor CPU's dispatches arrive with bit BIT of the task word inverted (CPU:BIT, CPU "
     "0..3, BIT 0..19)",
     wrong_task,
     nullptr,
     {},
     false,
     task_classes,
     true},
};

}  // namespace

std::span<const fault_def> xcall_faults() { return table; }

}  // namespace sim
