// The hand-off at the end of a run: download on the boot processor, then the enter command on
// every processor, the boot processor last.
#include "sc/handoff.h"

#include <fmt/format.h>

#include <stdexcept>

#include "sc/dcb.h"
#include "tools/simport/sim_port.h"

namespace sc {

namespace {

// The three constants map the lowest range: text at 4 MB, data from 8 MB to 12 MB. The end,
// data_offset + data_room = 0xc00000, is the smallest range handoff_placement accepts.
constexpr uint64_t text_offset = 0x400000;  // past the download's 4 MB scratch page
constexpr uint64_t data_offset = 0x800000;
constexpr uint64_t data_room = 0x400000;  // the data's 4 MB page
constexpr uint16_t two_core_first = 0x18;

const char* tlb_name(const cpu_handoff::tlb_entry& e) { return e.instruction ? "itlb" : "dtlb"; }

}  // namespace

// An empty processor list counts as failure, so a report that ended before any enter command
// cannot pass.
bool handoff_report::passed() const {
    if (download_rc != 1 || cpus.empty()) {
        return false;
    }
    for (const handoff_outcome& c : cpus) {
        if (!c.handed_over()) {
            return false;
        }
    }
    return true;
}

uint32_t relvin_boot_id(const processor_desc& cpu) {
    // An agent id of 0x23 gives 0x23 on model 0x18 and above, but 0x23 & 3 = 3 on the lower
    // models. hand_over computes this for the boot processor alone and sends the same value to
    // every processor.
    return cpu.model >= two_core_first ? cpu.aid : cpu.aid & 3u;
}

std::pair<uint64_t, uint64_t> handoff_placement(const board_desc& board) {
    const memory_desc* lowest = nullptr;
    for (const memory_desc& m : board.memory) {
        // The strict comparison keeps the earlier range when two have the same base. Ranges
        // without a controller are passed over here, whatever their base.
        if (m.controller && (lowest == nullptr || m.base < lowest->base)) {
            lowest = &m;
        }
    }
    if (lowest == nullptr && !board.memory.empty()) {
        lowest = &board.memory.front();
    }
    // The size test applies to the chosen range alone: a lowest range of 8 MB throws even when a
    // higher one has room. A range at base 0 that is large enough gives text 0x400000 and data
    // 0x800000.
    if (lowest == nullptr || lowest->size < data_offset + data_room) {
        throw std::invalid_argument(
            "no memory range of the board holds the boot firmware's text and data (12 MB)");
    }
    return {lowest->base + text_offset, lowest->base + data_offset};
}

// Issues the command and waits for it as two steps, since a processor that stays in the firmware
// has no test_rc to hand back. The outcome is then judged from the acknowledgement, the result,
// the entry the board saw and cpu_status. A cpu_error is recorded in the outcome, not passed on,
// so the caller can go on to the next processor.
handoff_outcome enter_firmware(session& s, const processor_desc& p, uint32_t boot_id, uint64_t arg,
                               uint64_t text_pa, uint64_t data_pa, uint32_t allowance) {
    handoff_outcome o;
    o.cpu = p.index;
    o.aid = p.aid;
    o.boot = relvin_boot_id(p) == boot_id;
    dcb_channel& ch = s.cpu(p.index);
    command enter;
    enter.code = DCB_ENTER_RELVIN;
    enter.tp = {boot_id, arg, text_pa, data_pa, std::nullopt, std::nullopt};
    enter.time_allowance = allowance;
    try {
        o.ack = ch.issue(enter);
        // Without an acknowledgement of 1 there is no command to wait for, and test_rc stays
        // unset.
        if (o.ack == 1) {
            o.test_rc = ch.wait_result(allowance);
        }
    } catch (const cpu_error& e) {
        o.problem = e.what();
    }
    // Runs after a cpu_error as well, so the status and the board's view of the entry are
    // collected for a processor that failed too.
    s.drain();
    o.cpu_status = static_cast<uint8_t>(ch.read(dcb::cpu_status));
    o.handed = s.port().cpu_handoff_of(p.index);
    // The order of the tests matters. A refusal comes first; then a test_rc, which means the
    // processor is back in its command loop even if its entry was seen; only then does a seen
    // entry count. When none applies, problem keeps what the try block left: the exception's text,
    // or empty, which handed_over() takes as success on a board that cannot watch the entry.
    if (o.ack != 1) {
        o.problem = "the enter command was refused";
    } else if (o.test_rc) {
        o.problem = o.handed && o.handed->returned
                        ? fmt::format("the boot firmware returned {}; test_rc {}", o.handed->result,
                                      *o.test_rc)
                        : fmt::format("came back with test_rc {}", *o.test_rc);
    } else if (o.handed) {
        // This replaces any text from the catch above: a processor seen in the firmware with the
        // expected cpu_status counts as handed over even if the wait ended in a cpu_error.
        o.problem = o.cpu_status == cpu_entering_relvin
                        ? ""
                        : fmt::format("in the boot firmware with cpu_status {}", o.cpu_status);
    }
    return o;
}

// Throws std::invalid_argument for an unknown boot processor or unsuitable memory before any
// command is sent. Later failures go into the report: a failed download leaves cpus empty, and a
// failed entry is noted in that processor's outcome.
handoff_report hand_over(session& s, const handoff_plan& plan) {
    const board_desc& board = s.board();
    const processor_desc* boot = nullptr;
    for (const processor_desc& p : board.processors) {
        if (p.index == plan.boot_cpu) {
            boot = &p;
        }
    }
    if (boot == nullptr) {
        throw std::invalid_argument(
            fmt::format("the board has no processor {} to boot from", plan.boot_cpu));
    }
    handoff_report r;
    // Evaluated even when the plan gives both addresses, so the board needs a range that fits in
    // that case too.
    const auto placed = handoff_placement(board);
    r.text_pa = plan.text_pa.value_or(placed.first);
    r.data_pa = plan.data_pa.value_or(placed.second);
    r.boot_id = relvin_boot_id(*boot);

    // The memory call needs the routine's address, which is looked up by name in the board's
    // image. Without it the report goes back with download_rc still 0.
    const std::optional<uint64_t> download =
        simport::host_image_symbol(board.image, "download_relvin");
    if (!download) {
        r.download_error = "the image " + board.image + " has no download_relvin";
        return r;
    }
    command dl;
    dl.code = DCB_MEM_CALL;
    // The routine's address comes first, then the two destinations that the enter commands later
    // repeat.
    dl.tp = {*download, r.text_pa, r.data_pa, 0, 0, std::nullopt};
    dl.time_allowance = plan.allowance;
    try {
        const command_result res = s.cpu(plan.boot_cpu).run(dl);
        // test_rc is used only when the command was acknowledged; a refusal is stored as 0, which
        // can't be mistaken for the success value 1.
        r.download_rc = res.ack == 1 ? res.test_rc : 0;
        if (r.download_rc != 1) {
            r.download_error = res.ack == 1 ? fmt::format("download_relvin gave {}", res.test_rc)
                                            : "the memory call was refused";
        }
    } catch (const cpu_error& e) {
        r.download_error = e.what();
    }
    // Placed before the early return so that a failed download is drained too.
    s.drain();
    if (r.download_rc != 1) {
        return r;
    }

    // Other processors keep the board's order: with processors 0 to 3 and boot_cpu 0, the commands
    // go to 1, 2, 3, 0. The pointers refer to the session's board, which must stay unchanged
    // during the loop.
    std::vector<const processor_desc*> order;
    for (const processor_desc& p : board.processors) {
        if (p.index != plan.boot_cpu) {
            order.push_back(&p);
        }
    }
    order.push_back(boot);
    // A processor that fails does not end the loop; the rest, the boot processor included, still
    // get their command.
    for (const processor_desc* p : order) {
        r.cpus.push_back(
            enter_firmware(s, *p, r.boot_id, plan.arg, r.text_pa, r.data_pa, plan.allowance));
    }
    return r;
}

// After a failed download there are just two lines. Otherwise each processor gets a closing
// verdict line, preceded by the entry details when the board could see them.
std::vector<std::string> handoff_lines(const handoff_report& r) {
    std::vector<std::string> out;
    out.push_back(fmt::format("hand-off: text 0x{:x}, data 0x{:x}, boot id 0x{:x}", r.text_pa,
                              r.data_pa, r.boot_id));
    if (r.download_rc != 1) {
        out.push_back("hand-off: download failed: " + r.download_error);
        return out;
    }
    for (const handoff_outcome& o : r.cpus) {
        const std::string who =
            fmt::format("cpu {} (aid 0x{:03x}{})", o.cpu, o.aid, o.boot ? ", boot processor" : "");
        if (o.handed) {
            const cpu_handoff& h = *o.handed;
            // A record of the host build lies at a host address that differs by run: named, not
            // printed, so the same board gives the same text.
            const std::string a3 =
                h.record && h.record_in_host_memory ? "&record" : fmt::format("0x{:x}", h.args[3]);
            out.push_back(
                fmt::format("{}: entered 0x{:x} (text 0x{:x}) with 0x{:x} 0x{:x} 0x{:x} {}", who,
                            h.entry, h.text_pa, h.args[0], h.args[1], h.args[2], a3));
            out.push_back(fmt::format(
                "    pstate 0x{:x}, tl {}, dcu control 0x{:x}, error enable 0x{:x}, cpu_status {}",
                h.pstate, h.tl, h.dcu, h.error_enable, o.cpu_status));
            for (const cpu_handoff::tlb_entry& e : h.tlb) {
                out.push_back(fmt::format("    {} {}.{}: tag 0x{:x} data 0x{:016x}", tlb_name(e),
                                          e.part, e.index, e.tag, e.data));
            }
            if (h.record) {
                out.push_back(
                    fmt::format("    record: 0x{:x} 0x{:x}", (*h.record)[0], (*h.record)[1]));
            }
        }
        out.push_back(o.handed_over() ? who + ": handed over"
                                      : who + ": not handed over: " + o.problem);
    }
    return out;
}

}  // namespace sc
