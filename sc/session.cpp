// Booting a board: SRAM, control blocks, image, processors, in that order, so that every
// area a processor looks up exists before it runs its first instruction.
#include "sc/session.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>

#include "sc/tables.h"
#include "tools/pack/image.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

namespace sc {

run_settings settings_for(const board_desc& board, const processor_desc& cpu, run_settings base,
                          uint64_t image_end) {
    base.platform = board.platform;
    base.aid = cpu.aid;
    base.testee_aid = cpu.aid;
    if (board.isrm_board != 0) {
        base.isrm_bd_num = board.isrm_board;
        base.isrm_bd_type = isrm_type_pci;
    }
    if (board.platform == 3 && !board.memory.empty()) {
        constexpr uint64_t mbyte = 0x100000;
        const memory_desc& m = board.memory[0];
        const uint64_t share = (m.size >> 20) / board.processors.size();
        uint64_t rank = 0;
        for (const auto& p : board.processors) {
            rank += p.index < cpu.index ? 1 : 0;
        }
        uint64_t first = (m.base >> 20) + rank * share;
        uint64_t mbytes = share;
        // The image's megabytes, in the 4 MB units a download window maps, are the SC's own: a
        // slice that begins under them begins past them.
        if (image_end > image_base && image_base < m.base + m.size && image_end > m.base) {
            const uint64_t kept = ((image_end + image_unit - 1) & ~(image_unit - 1)) / mbyte;
            if (first < kept) {
                mbytes -= std::min(mbytes, kept - first);
                first = kept;
            }
        }
        base.mem_slice = static_cast<uint32_t>(first);
        base.mem_mbytes = static_cast<uint32_t>(mbytes);
    }
    return base;
}

session::session(board_desc board, std::unique_ptr<board_port> port, const boot_options& options,
                 console_listener listener)
    : board_(std::move(board)),
      port_(std::move(port)),
      sram_(build_sram(board_)),
      listener_(std::move(listener)),
      limits_(options.limits),
      clock_(std::make_shared<board_clock>(*port_, limits_.nominal_access_ns)) {
    std::sort(board_.processors.begin(), board_.processors.end(),
              [](const processor_desc& a, const processor_desc& b) { return a.index < b.index; });
    port_->write(sram_base, sram_.bytes.data(), sram_.bytes.size());
    check_written("the SRAM layout", sram_base, sram_.bytes);
    if (board_.isrm_board != 0) {
        const std::vector<uint8_t> io = io_sram_tables(board_);
        port_->write(io_sram_address(board_), io.data(), io.size());
        check_written("the I/O SRAM tables", io_sram_address(board_), io);
    }
    // The image's bytes as the port places them, for the memory the SC keeps under it.
    uint64_t image_end = image_base;
    if (options.image_bytes) {
        image_end += options.image_bytes->size();
    } else if (const auto host = simport::host_image_bytes(board_.image)) {
        image_end += host->size();
    }
    rings_.reserve(board_.processors.size());
    channels_.reserve(board_.processors.size());
    for (const auto& p : board_.processors) {
        const sram_area* con = sram_.find(cpu_area_key(cpu_area::console, p.index));
        rings_.emplace_back(p.index, sram_base + con->offset, con->size);
        channels_.emplace_back(
            *port_, p.index, sram_.address(cpu_area_key(cpu_area::dcb, p.index)), limits_,
            [this, i = p.index] { return drain_paced(i); }, clock_);
        if (const auto wrong = channels_.back().write_settings(
                settings_for(board_, p, options.settings, image_end))) {
            throw board_failure(*wrong);
        }
    }
    port_->place_image(board_.image, image_base);
    if (options.image_bytes) {
        check_placed_image(*options.image_bytes);
    }
    if (!options.boot_firmware.empty()) {
        // The PROM's chain as the board's boot-bus space holds it: the test image first, then
        // the boot firmware.
        const auto image = simport::host_image_bytes(board_.image);
        if (!image) {
            throw std::invalid_argument("unknown image '" + board_.image + "'");
        }
        const std::vector<uint8_t> chain = pack::chain_images({*image, options.boot_firmware});
        port_->write(prom_base, chain.data(), chain.size());
    }
    for (const auto& p : board_.processors) {
        port_->start_cpu(p.index, image_base + options.entry);
    }
}

session::~session() { port_->shutdown(); }

// Reads back what the SC wrote at `at` and names the first byte that differs: SRAM that does
// not keep the directory or an area's header the SC laid out is a fault of the board (a stuck
// bit in the directory's count or a console header would go unseen by any test).
void session::check_written(const char* what, uint64_t at, const std::vector<uint8_t>& expected) {
    std::vector<uint8_t> got(expected.size());
    port_->read(at, got.data(), got.size());
    // The common case in one comparison; the byte-wise walk only names a difference.
    if (std::memcmp(got.data(), expected.data(), got.size()) == 0) {
        return;
    }
    const auto first = std::mismatch(expected.begin(), expected.end(), got.begin());
    if (first.first != expected.end()) {
        const auto offset = static_cast<uint64_t>(first.first - expected.begin());
        const auto differ = std::inner_product(expected.begin(), expected.end(), got.begin(),
                                               size_t{0}, std::plus<>(), std::not_equal_to<>());
        throw board_failure(fmt::format(
            "{} at {:#x} reads back wrong: at {:#x} the SC wrote {:#04x} and reads {:#04x} ({} "
            "byte(s) of {:#x} differ)",
            what, at, at + offset, *first.first, *first.second, differ, expected.size()));
    }
}

// Reads the placed image back in pieces and names the first byte that differs: memory under
// the image that does not keep what was written is a fault of the board.
void session::check_placed_image(const std::vector<uint8_t>& expected) {
    constexpr size_t piece = 0x10000;
    std::vector<uint8_t> got(piece);
    size_t differ = 0;
    std::optional<size_t> first;
    uint8_t seen = 0;
    for (size_t at = 0; at < expected.size(); at += piece) {
        const size_t n = std::min(piece, expected.size() - at);
        port_->read(image_base + at, got.data(), n);
        if (std::memcmp(got.data(), &expected[at], n) == 0) {
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            if (got[i] != expected[at + i]) {
                ++differ;
                if (!first) {
                    first = at + i;
                    seen = got[i];
                }
            }
        }
    }
    if (first) {
        throw board_failure(fmt::format(
            "the image {} placed at {:#x} reads back wrong: at {:#x} the SC wrote {:#04x} and "
            "reads {:#04x} ({} byte(s) of {:#x} differ)",
            board_.image, image_base, image_base + *first, expected[*first], seen, differ,
            expected.size()));
    }
}

dcb_channel& session::cpu(unsigned index) {
    for (auto& c : channels_) {
        if (c.cpu() == index) {
            return c;
        }
    }
    throw std::out_of_range(
        fmt::format("board {} has no processor {}", tables::printable(board_.name), index));
}

void session::drain() {
    for (auto& r : rings_) {
        r.drain(*port_, listener_);
    }
}

bool session::drain_paced(unsigned index) {
    bool printed = false;
    for (auto& r : rings_) {
        printed =
            r.drain(*port_, listener_, console_pace_) != 0 && r.cpu() == index ? true : printed;
    }
    if (poll_hook_) {
        poll_hook_();
    }
    return printed;
}

void session::run_for(uint64_t polls) {
    for (uint64_t i = 0; i < polls; ++i) {
        drain_paced(0);
        clock_->pass(limits_.pass_accesses);
    }
    drain_paced(0);
}

std::unique_ptr<session> boot_sim(const board_desc& board, const boot_options& options,
                                  console_listener listener) {
    board_desc b = board;
    if (options.seed) {
        b.seed = *options.seed;
    }
    boot_options o = options;
    if (!o.image_bytes) {
        o.image_bytes = simport::host_image_bytes(b.image);
    }
    if (o.image_bytes) {
        const uint64_t size = o.image_bytes->size();
        if (std::none_of(b.memory.begin(), b.memory.end(), [&](const memory_desc& m) {
                return m.base <= image_base && m.base + m.size >= image_base + size;
            })) {
            throw std::invalid_argument(fmt::format(
                "board {}: no memory range holds the image {} ({:#x} bytes) at physical {:#x}",
                tables::printable(b.name), b.image, size, image_base));
        }
    }
    auto port = simport::make_sim_port(b, o.faults);
    return std::make_unique<session>(std::move(b), std::move(port), o, std::move(listener));
}

std::unique_ptr<session> boot(const board_desc& board, const boot_options& options,
                              console_listener listener) {
    return options.target ? options.target(board, options, std::move(listener))
                          : boot_sim(board, options, std::move(listener));
}

}  // namespace sc
