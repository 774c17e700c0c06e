#include "fuzz/checks.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "board/mapping.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/board.h"
#include "platform/sim/image_builder.h"
#include "sc/board.h"
#include "sc/dcb.h"
#include "sc/session.h"
#include "sc/sram_layout.h"
#include "start/board_state.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/listing.h"
#include "tools/tables/table_reader.h"

namespace fuzzcheck {
namespace {

std::string one_line(const std::string& what, const char* kind) {
    if (what.empty()) {
        return std::string(kind) + " with an empty message";
    }
    if (what.find('\n') != std::string::npos || what.find('\r') != std::string::npos) {
        return std::string(kind) + " message of more than one line: " + what.substr(0, 200);
    }
    return {};
}

// A file of the process's own that every board-file check rewrites.
const std::string& scratch_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                        "/torvel_fuzz_board_XXXXXX";
        std::vector<char> name(p.begin(), p.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        close(fd);
        std::string made(name.data());
        static struct remover {
            std::string path;
            ~remover() { std::remove(path.c_str()); }
        } remove_at_exit{made};
        return made;
    }();
    return path;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t be64(const uint8_t* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

struct area {
    uint64_t begin;
    uint64_t end;
};

// The control-block bytes the firmware writes: cpu_status, diag_cmd (cleared when read) and
// diag_cmd_ack; test_rc; diag_level; error_level; tcflags; pass_count, test_list, test_rec,
// subtest_rec, heartbeat, tp1 to tp4; tp6. Everything else there is the SC's.
constexpr std::array<area, 6> dcb_firmware_fields{
    {{0x05, 0x08}, {0x0c, 0x11}, {0x12, 0x13}, {0x14, 0x18}, {0x1c, 0x60}, {0x68, 0x70}}};

// The areas processor `index` may write, as the directory in `bytes` gives them.
// `withheld` names areas that count as not writable (for the check's own tests).
std::vector<area> writable_areas(const std::vector<uint8_t>& bytes, unsigned index,
                                 const std::vector<std::string>& withheld) {
    namespace td = sc::tag_directory;
    std::vector<std::string> keys;
    for (sc::cpu_area a :
         {sc::cpu_area::dcb, sc::cpu_area::console, sc::cpu_area::mailbox,
          sc::cpu_area::saved_state, sc::cpu_area::debugger, sc::cpu_area::xir_command}) {
        if (std::string k = sc::cpu_area_key(a, index);
            std::find(withheld.begin(), withheld.end(), k) == withheld.end()) {
            keys.push_back(k);
        }
    }
    const uint64_t most = (sc::sram_size - td::first_entry) / td::entry_size;
    const uint64_t entries = std::min<uint64_t>(uint64_t{be32(&bytes[td::count])} + 1, most);
    std::vector<area> out;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint8_t* e = &bytes[td::first_entry + i * td::entry_size];
        char key[9] = {};
        std::memcpy(key, e, 8);
        if (std::find(keys.begin(), keys.end(), std::string(key)) == keys.end()) {
            continue;
        }
        const uint64_t size = be32(e + td::entry_area_size);
        const uint64_t offset = be32(e + td::entry_area_offset);
        if (std::string(key) != sc::cpu_area_key(sc::cpu_area::dcb, index)) {
            out.push_back({offset, offset + size});
            continue;
        }
        for (const area& f : dcb_firmware_fields) {
            if (f.begin < size) {
                out.push_back({offset + f.begin, offset + std::min(f.end, size)});
            }
        }
    }
    return out;
}

sc::board_desc one_processor_board() {
    sc::board_desc b = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    b.processors.resize(1);
    // Chip 1 is gone with its processors, and the memory its controller decodes.
    std::erase_if(b.memory, [](const sc::memory_desc& m) { return m.controller == 1u; });
    return b;
}

// The SC's port with the fuzz bytes laid over the SRAM just before the processor starts, when
// the SC has written everything it writes; from then on every store into the SRAM is checked.
class overlay_port final : public sc::board_port {
public:
    overlay_port(std::unique_ptr<sc::board_port> inner, const uint8_t* data, size_t size,
                 std::vector<std::string> withheld)
        : inner_(std::move(inner)),
          data_(data),
          size_(std::min<size_t>(size, sc::sram_size)),
          withheld_(std::move(withheld)) {}

    void read(uint64_t phys, void* dst, size_t n) override { inner_->read(phys, dst, n); }
    void write(uint64_t phys, const void* src, size_t n) override { inner_->write(phys, src, n); }
    void place_image(const std::string& image, uint64_t phys) override {
        inner_->place_image(image, phys);
    }
    void start_cpu(unsigned index, uint64_t pc) override {
        sram_.assign(sc::sram_size, 0);
        inner_->read(sc::sram_base, sram_.data(), sram_.size());
        if (!overlaid_) {
            std::copy(data_, data_ + size_, sram_.begin());
            inner_->write(sc::sram_base, sram_.data(), sram_.size());
            overlaid_ = true;
        }
        allowed_ = writable_areas(sram_, index, withheld_);
        sim::board* b = simport::simulated_board(*inner_);
        b->sram().watch_stores([this](uint64_t addr, unsigned size, int cpu) {
            if (sc_directed_) {
                return;
            }
            const uint64_t off = addr - sc::sram_base;
            const bool inside = std::any_of(allowed_.begin(), allowed_.end(), [&](const area& a) {
                return a.begin <= off && off + size <= a.end;
            });
            if (!inside && bad_store_.empty()) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "processor %d stored %u byte(s) at SRAM offset %#llx, outside "
                              "every area it may write",
                              cpu, size, static_cast<unsigned long long>(off));
                bad_store_ = line;
            }
        });
        inner_->start_cpu(index, pc);
    }
    void reset_cpu(unsigned index, sc::reset_kind kind) override { inner_->reset_cpu(index, kind); }
    bool cpu_running(unsigned index) override { return inner_->cpu_running(index); }
    std::string cpu_stop_reason(unsigned index) override { return inner_->cpu_stop_reason(index); }
    std::optional<uint64_t> take_sc_interrupt() override { return inner_->take_sc_interrupt(); }
    void pass(uint64_t accesses) override { inner_->pass(accesses); }
    std::optional<uint64_t> board_time_ns() override { return inner_->board_time_ns(); }
    void shutdown() override {
        if (sim::board* b = simport::simulated_board(*inner_)) {
            b->sram().watch_stores({});
        }
        inner_->shutdown();
    }

    // From now on the processor stores where the SC told it to (a poke or a download), which
    // the area rule does not judge.
    void sc_directed() { sc_directed_ = true; }

    const std::vector<uint8_t>& sram() const { return sram_; }
    const std::string& bad_store() const { return bad_store_; }

private:
    std::unique_ptr<sc::board_port> inner_;
    const uint8_t* data_;
    size_t size_;
    std::vector<std::string> withheld_;
    bool overlaid_ = false;
    bool sc_directed_ = false;
    std::vector<uint8_t> sram_;
    std::vector<area> allowed_;
    std::string bad_store_;
};

bool may_not_return(uint8_t code) {
    return code == sc::DCB_JP_MEM || code == sc::DCB_ENTER_RELVIN || code == sc::DCB_MEM_CALL ||
           code == sc::DCB_RELVIN_CALL;
}

// Waits for the processor to boot, then gives it the command its control block held when it
// started (if any) and a no-op, then (as the input chooses) asserts a reset and gives it a no-op
// again; a processor that stops or stops answering ends the run.
void run_sram(overlay_port& port, sc::session& s) {
    sc::dcb_channel& ch = s.cpus()[0];
    const uint64_t dcb_off = ch.address() - sc::sram_base;
    try {
        ch.wait_ready(sc::boot_allowance);
        const std::vector<uint8_t>& given = port.sram();
        if (dcb_off + 0x70 <= given.size()) {
            sc::command c;
            c.code = given[dcb_off + sc::dcb::diag_cmd.offset];
            for (size_t i = 0; i < sc::dcb::tp.size(); ++i) {
                c.tp[i] = be64(&given[dcb_off + sc::dcb::tp[i].offset]);
            }
            c.test_rec = be64(&given[dcb_off + sc::dcb::test_rec.offset]);
            c.subtest_rec = be64(&given[dcb_off + sc::dcb::subtest_rec.offset]);
            c.time_allowance = 2;
            if (c.code == sc::DCB_POKE || c.code == sc::DCB_DLOAD ||
                c.code == sc::DCB_HALVEX_DLOAD) {
                port.sc_directed();
            }
            if (may_not_return(c.code)) {
                ch.issue(c);
                s.run_for(20);
                return;
            }
            if (c.code != 0) {  // 0 is no command: the no-op follows at once
                ch.run(c);
            }
        }
        sc::command noop;
        ch.run(noop);
        // Byte 0 of the control block, which the firmware never reads, chooses a reset to
        // assert next (none, watchdog, externally initiated, software, RED state): the reset
        // path reads the saved-state and reset-command areas the input left.
        const unsigned reset = dcb_off < given.size() ? given[dcb_off] % 5 : 0;
        if (reset != 0) {
            port.reset_cpu(0, static_cast<sc::reset_kind>(1 + reset));
            ch.wait_ready(sc::boot_allowance);
            ch.run(noop);
        }
    } catch (const sc::cpu_error&) {
        // The processor stopped or stopped answering: checked below.
    }
}

}  // namespace

std::string board_file(const uint8_t* data, size_t size) {
    const std::string& path = scratch_path();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size != 0 && std::fwrite(data, 1, size, f) != size) {
            std::fclose(f);
            return "cannot write the scratch file";
        }
        std::fclose(f);
    } else {
        return "cannot open the scratch file";
    }
    sc::board_desc b;
    try {
        b = sc::load_board(path);
    } catch (const sc::board_error& e) {
        return one_line(e.what(), "board_error");
    } catch (const std::exception& e) {
        return std::string("the loader threw something other than board_error: ") + e.what();
    }
    try {
        auto port = simport::make_sim_port(b);
        port->shutdown();
    } catch (const std::invalid_argument& e) {
        return one_line(e.what(), "invalid_argument");
    } catch (const std::exception& e) {
        return std::string("building the board threw something other than invalid_argument: ") +
               e.what();
    }
    return {};
}

std::string image_tables(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    size_t phases = 0;
    bool read_ok = false;
    try {
        phases = tables::read_tables(image).phases.size();
        read_ok = true;
    } catch (const tables::listing_error& e) {
        if (std::string p = one_line(e.what(), "listing_error"); !p.empty()) {
            return p;
        }
    } catch (const std::exception& e) {
        return std::string("the reader threw something other than listing_error: ") + e.what();
    }
    try {
        const std::string listing = tables::list_tables(image);
        if (!read_ok) {
            return "the listing lists tables the reader refused";
        }
        size_t listed = 0;
        for (size_t at = 0; at < listing.size();) {
            const size_t eol = listing.find('\n', at);
            if (listing.compare(at, 6, "phase ") == 0) {
                ++listed;
            }
            at = eol == std::string::npos ? listing.size() : eol + 1;
        }
        if (listed != phases) {
            return "the listing shows " + std::to_string(listed) + " phase(s), the reader read " +
                   std::to_string(phases);
        }
    } catch (const tables::listing_error& e) {
        if (read_ok) {
            return std::string("the listing refused tables the reader read: ") + e.what();
        }
        return one_line(e.what(), "listing_error");
    } catch (const std::exception& e) {
        return std::string("the listing threw something other than listing_error: ") + e.what();
    }
    return {};
}

namespace {

// Runs the SRAM target on `data`; `seen` receives the SRAM as the processor was started on it.
std::string run_sram_case(const uint8_t* data, size_t size, std::vector<uint8_t>* seen,
                          const std::vector<std::string>& withheld) {
    static const sc::board_desc board = one_processor_board();
    std::string problem;
    std::string broken_console;
    auto port = std::make_unique<overlay_port>(simport::make_sim_port(board), data, size, withheld);
    overlay_port& p = *port;
    sc::boot_options options;
    options.image_bytes = simport::host_image_bytes(board.image);
    sc::session s(board, std::move(port), options,
                  {[](unsigned, std::string_view) {},
                   [&](unsigned, const std::string& what) {
                       if (broken_console.empty()) {
                           broken_console = what;
                       }
                   }});
    if (seen != nullptr) {
        *seen = p.sram();
        return {};
    }
    run_sram(p, s);
    if (!s.port().cpu_running(0)) {
        const std::string why = s.port().cpu_stop_reason(0);
        if (why.empty()) {
            problem = "the processor stopped without a reason";
        } else if (why.rfind("host error", 0) == 0) {
            problem = "the processor stopped on a " + why;
        }
    }
    if (problem.empty() && !broken_console.empty()) {
        problem = one_line(broken_console, "console problem");
    }
    if (problem.empty()) {
        problem = p.bad_store();
    }
    return problem;
}

}  // namespace

std::string sram(const uint8_t* data, size_t size) {
    return run_sram_case(data, size, nullptr, {});
}

std::string sram_withholding(const uint8_t* data, size_t size,
                             const std::vector<std::string>& withheld) {
    return run_sram_case(data, size, nullptr, withheld);
}

std::string sram_seed() {
    std::vector<uint8_t> bytes;
    run_sram_case(nullptr, 0, &bytes, {});
    while (!bytes.empty() && bytes.back() == 0) {
        bytes.pop_back();
    }
    return std::string(bytes.begin(), bytes.end());
}

// The decoder target: each input is one compressed section (after a first byte of settings)
// for the boot-firmware decoder, run on a simulated processor whose memory is only what a
// decode may touch: the image and the input below 2 MB, the scratch window up to the end of its
// stack, and the destination's room. A store anywhere else finds no memory and stops the
// processor; the image, the input, the window's code area and the destination bytes past the
// decode's limit are compared after every decode. One board serves input after input: the
// processor decodes whenever the SC side posts a new request number in the SRAM.
namespace {

constexpr uint64_t input_pa = 0x40000;
constexpr uint64_t low_memory = 0x200000;
constexpr uint64_t window_pa = 0x400000;
constexpr uint64_t output_pa = 0x800000;
constexpr uint64_t room = 0x10000;
constexpr uint8_t sentinel = 0xa5;
// The meeting words in the SRAM: the SC side's request number, the processor's answer.
constexpr uint64_t request_addr = sim::sram_base + 0x100;
constexpr uint64_t answer_addr = sim::sram_base + 0x108;

// What the processor decodes next (host memory both sides read; the stream itself is in the
// board's memory at input_pa).
struct request {
    int32_t length = 0;
    uint64_t limit = room;
    uint32_t result = 0;
} job;

void serve() {
    fw::wrpr(fw::pr::tba, 0);
    fw::map_idtlb(fw::window::base, fw::window::base, fw::window::tte | window_pa);
    fw::map_idtlb(0, 0, fw::window::tte);
    fw::stxa(0, fw::asi::dcu_control, fw::ldxa(0, fw::asi::dcu_control) | 0xc);
    uint64_t served = 0;
    for (;;) {
        const uint64_t wanted = fw::ldxa(request_addr, fw::asi::phys_io);
        if (wanted == served) {
            continue;
        }
        job.result = fw::decompress_relvin(input_pa, output_pa, job.length, job.limit);
        served = wanted;
        fw::stxa(answer_addr, fw::asi::phys_io, served);
    }
}

const fw::image_header header = fw::make_header({'x', 0, false});
const fw::image_desc image = {"decoder_fuzz", &header, serve,   nullptr,
                              nullptr,        nullptr, nullptr, nullptr};

struct rig {
    std::unique_ptr<sim::board> board;
    std::vector<uint8_t> image_bytes;
    std::vector<uint8_t> code_area;
    uint64_t requests = 0;
    bool broken = false;  // a decode did not end: the next input gets a fresh board

    rig() {
        fw::reset_board_state();
        sim::board_config cfg;
        cfg.processors.push_back({0, 0x14, 0});
        cfg.memory.push_back({0, low_memory});
        cfg.memory.push_back({window_pa, fw::window::end});
        cfg.memory.push_back({output_pa, room});
        board = std::make_unique<sim::board>(cfg);
        const auto built = std::make_shared<const sim::built_image>(sim::build_image(image));
        board->place(built, 0);
        board->start(0, fw::layout::start_slot);
        // The processor maps its window and waits for the first request.
        board->pass(100000);
        image_bytes.resize(input_pa);
        board->read(0, image_bytes.data(), image_bytes.size());
        code_area.resize(fw::window::input);
        board->read(window_pa, code_area.data(), code_area.size());
    }
};

}  // namespace

// Input: byte 0 chooses the limit (bits 1:0: the whole room, a quarter, a byte count from
// byte 1, nothing) and whether the code tables hold junk before the decode (bit 2); the rest is
// the compressed section.
std::string decoder(const uint8_t* data, size_t size) {
    // Never destroyed: the board's processor waits for requests until the process ends. A
    // processor that stopped leaves its board behind for a fresh one.
    static rig* current = nullptr;
    if (current != nullptr && (current->broken || !current->board->running(0))) {
        current->board->shutdown();
        current = nullptr;
    }
    if (current == nullptr) {
        current = new rig;
    }
    rig& r = *current;
    if (size == 0) {
        return {};
    }
    const uint8_t settings = data[0];
    std::vector<uint8_t> stream(data + 1, data + size);
    stream.resize(std::min<size_t>(stream.size(), low_memory - input_pa));
    switch (settings & 3) {
        case 0:
            job.limit = room;
            break;
        case 1:
            job.limit = room / 4;
            break;
        case 2:
            job.limit = stream.empty() ? 0 : uint64_t{stream[0]} * 64;
            break;
        default:
            job.limit = 0;
            break;
    }
    job.length = static_cast<int32_t>(stream.size());
    if ((settings & 4) != 0) {
        // Junk where the tables lie: what an earlier decode or anything else left there.
        std::vector<uint8_t> junk(2 * 0x20000);
        for (size_t i = 0; i < junk.size(); ++i) {
            junk[i] = stream.empty() ? static_cast<uint8_t>(i * 37) : stream[i % stream.size()];
        }
        r.board->write(window_pa + fw::window::suffix, junk.data(),
                       fw::window::prefix - fw::window::suffix);
        r.board->write(window_pa + fw::window::prefix, junk.data(),
                       fw::window::stack - fw::window::prefix);
    }
    const std::vector<uint8_t> fill(room, sentinel);
    r.board->write(output_pa, fill.data(), fill.size());
    if (!stream.empty()) {
        r.board->write(input_pa, stream.data(), stream.size());
    }
    ++r.requests;
    uint8_t word[8];
    for (int i = 0; i < 8; ++i) {
        word[i] = static_cast<uint8_t>(r.requests >> (56 - 8 * i));
    }
    r.board->write(request_addr, word, sizeof word);
    // A decode is bounded by its input and its room; far more than the largest needs.
    uint64_t answer = 0;
    for (int turn = 0; turn < 40000 && answer != r.requests; ++turn) {
        if (!r.board->running(0)) {
            return "the processor stopped: " + r.board->stop_reason(0);
        }
        r.board->pass(10000);
        r.board->read(answer_addr, word, sizeof word);
        answer = 0;
        for (uint8_t b : word) {
            answer = (answer << 8) | b;
        }
    }
    if (answer != r.requests) {
        r.broken = true;
        return "the decode did not end";
    }
    std::vector<uint8_t> now(r.image_bytes.size());
    r.board->read(0, now.data(), now.size());
    if (now != r.image_bytes) {
        return "the image changed";
    }
    std::vector<uint8_t> input_now(stream.size());
    r.board->read(input_pa, input_now.data(), input_now.size());
    if (input_now != stream) {
        return "the input changed";
    }
    std::vector<uint8_t> code_now(r.code_area.size());
    r.board->read(window_pa, code_now.data(), code_now.size());
    if (code_now != r.code_area) {
        return "the window's code area changed";
    }
    std::vector<uint8_t> out(room);
    r.board->read(output_pa, out.data(), out.size());
    if (std::any_of(out.begin() + static_cast<long>(job.limit), out.end(),
                    [](uint8_t b) { return b != sentinel; })) {
        return "the decode wrote past its limit of " + std::to_string(job.limit) + " bytes";
    }
    return {};
}

}  // namespace fuzzcheck
