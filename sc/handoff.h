// The end of a run: the SC has the boot firmware downloaded into memory on the boot processor
// and hands every processor over to it with the enter command (0xa8), the boot processor last.
// On a board that can watch the firmware's entry (the simulated board) it reports what each
// processor was handed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sc/board.h"
#include "sc/port.h"
#include "sc/session.h"

namespace sc {

struct handoff_plan {
    unsigned boot_cpu = 0;  // processor index of the boot processor
    // Where the firmware's text and data are decoded; unset: 4 MB and 8 MB into the board's
    // lowest memory range that a memory controller decodes (handoff_placement).
    std::optional<uint64_t> text_pa;
    std::optional<uint64_t> data_pa;
    uint64_t arg = 0;         // tp2 of the enter command, passed through to the boot processor
    uint32_t allowance = 60;  // seconds for the download and for each processor's entry
};

// How one processor left.
struct handoff_outcome {
    unsigned cpu = 0;
    uint16_t aid = 0;
    bool boot = false;  // the processor whose id the enter command names
    uint8_t ack = 0;
    // The command's result when the processor came back to its command loop (the firmware was
    // not found, or it returned).
    std::optional<uint32_t> test_rc;
    uint8_t cpu_status = 0;
    std::optional<cpu_handoff> handed;  // what the board saw it handed, if it could see it
    std::string problem;                // "" when the processor is in the firmware
    bool handed_over() const { return problem.empty(); }
};

struct handoff_report {
    uint64_t text_pa = 0;
    uint64_t data_pa = 0;
    uint32_t boot_id = 0;
    uint32_t download_rc = 0;    // 1 the download succeeded
    std::string download_error;  // why the download did not run or failed ("" when it did)
    std::vector<handoff_outcome> cpus;
    bool passed() const;
};

// The id the enter command compares with the boot processor's own: its agent id on the two-core
// models (0x18, 0x19), else the agent id's two low bits.
uint32_t relvin_boot_id(const processor_desc& cpu);

// The default text and data destinations: 4 MB and 8 MB into the lowest memory range with a
// memory controller (the first range when none has one). Throws std::invalid_argument when that
// range cannot hold the text's 512 KB and the data's 4 MB there.
std::pair<uint64_t, uint64_t> handoff_placement(const board_desc& board);

// Sends the enter command to processor `p` and waits until it is in the firmware (the board
// stops it there) or back in its command loop (test_rc then holds the command's result).
handoff_outcome enter_firmware(session& s, const processor_desc& p, uint32_t boot_id, uint64_t arg,
                               uint64_t text_pa, uint64_t data_pa, uint32_t allowance);

// Downloads the firmware on the boot processor (the image's `download_relvin` through the memory
// call) and, when that succeeds, sends the enter command to every processor, the boot processor
// last, each waited for until it is in the firmware or back in its command loop.
handoff_report hand_over(session& s, const handoff_plan& plan);

// The report's lines, as `torvel-sc run --handoff` prints them.
std::vector<std::string> handoff_lines(const handoff_report& r);

}  // namespace sc
