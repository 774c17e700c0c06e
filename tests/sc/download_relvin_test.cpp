// The boot-firmware download as the SC runs it: the packed image in the PROM's chain after the
// board's image, download_relvin called through the memory call, the sections and the cleared
// uninitialised data in memory; every failure with its "bad = N" line and result 2, after which
// the processor still serves commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "images/image.h"
#include "platform/sim/board.h"
#include "sc/board.h"
#include "sc/booted_board.h"
#include "sc/dcb.h"
#include "sc/session.h"
#include "start/board_state.h"
#include "tools/pack/image.h"
#include "tools/simport/sim_port.h"

namespace {

const std::string exp_board = std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json";
// Both destinations lie above the scratch window, which is read back from 0x4000000 up to
// 0x4088000, and 16 MB apart from each other, so filling or checking one never touches another.
constexpr uint64_t text_pa = 0x8000000;
constexpr uint64_t data_pa = 0x9000000;
// Processor 0's scratch window lies on the domain's lowest memory: the slice at 0x4000000.
constexpr uint64_t window_pa = 0x4000000;

// The generator has a fixed seed, so each run packs the same bytes. Text and data draw from one
// sequence, so changing the text's size also changes the data's contents. The sizes must stay
// below the 0x8000 bytes that download() fills, or the checks for untouched bytes past the end
// lose their marker.
pack::boot_firmware sample_firmware() {
    pack::boot_firmware fw;
    std::mt19937 rng(11);
    fw.text.resize(0x6000);
    for (size_t i = 0; i < fw.text.size(); ++i) {
        // Random bytes alternate with slowly changing ones, so the packer meets both repetition
        // and noise. Index 100 is not a multiple of 3 and gives 100 / 64 = 1; index 0x4000 gives
        // 256, which the cast wraps to 0.
        fw.text[i] = static_cast<uint8_t>(i % 3 == 0 ? rng() : i / 64);
    }
    // The odd length makes the section end off a word boundary. Its bytes take just the values 0
    // to 4.
    fw.data.resize(0x1801);
    for (size_t i = 0; i < fw.data.size(); ++i) {
        fw.data[i] = static_cast<uint8_t>(rng() % 5);
    }
    // The uninitialised data starts 0x7ff bytes after the data's end at 0x1801 and stops at
    // 0x2800, so clearing it must honour the offset and not simply carry on from the last data
    // byte.
    fw.bss_offset = 0x2000;
    fw.bss_length = 0x800;
    return fw;
}

// The symbol is looked up in the image the board description names and the result is dereferenced
// directly, so that image has to define download_relvin.
uint64_t download_address(const sc::board_desc& board) {
    return *simport::host_image_symbol(board.image, "download_relvin");
}

// Memory is captured before the closing no-op. The text and bss copies hold one byte more than
// their section, which shows whether the download wrote past the end.
struct download_run {
    sc::command_result result;
    std::string console;
    std::vector<uint8_t> text;
    std::vector<uint8_t> data;
    std::vector<uint8_t> bss;
    std::vector<uint8_t> window;
    bool still_serves = false;
};

// Boots the board with `image` in the PROM (none: an empty PROM), fills the destinations with
// 0xee, runs the download on processor 0, then a no-op.
// A simulated board behind the SC's port with the board file's faults as given: the SC's own
// port refuses a fault no test of the image sees, and the TLB faults here are seen by the
// download alone.
class faulty_port final : public sc::board_port {
public:
    explicit faulty_port(sim::board_config cfg) : board_(std::move(cfg)) {}
    void read(uint64_t phys, void* dst, size_t n) override { board_.read(phys, dst, n); }
    void write(uint64_t phys, const void* src, size_t n) override { board_.write(phys, src, n); }
    // The image is found by name and built afresh. The lookup's result is dereferenced, so the
    // name must be one that fw::find_image knows.
    void place_image(const std::string& image, uint64_t phys) override {
        board_.place(std::make_shared<const sim::built_image>(
                         sim::build_image(*fw::find_image(image.c_str()))),
                     phys);
    }
    void start_cpu(unsigned index, uint64_t pc) override { board_.start(index, pc); }
    void reset_cpu(unsigned index, sc::reset_kind kind) override {
        // The cast carries the number across, so both reset_kind enumerations must give the same
        // kinds the same values.
        board_.reset(index, static_cast<sim::reset_kind>(kind));
    }
    bool cpu_running(unsigned index) override { return board_.running(index); }
    std::string cpu_stop_reason(unsigned index) override { return board_.stop_reason(index); }
    std::optional<uint64_t> take_sc_interrupt() override { return board_.take_sc_interrupt(); }
    void pass(uint64_t accesses) override { board_.pass(accesses); }
    void shutdown() override { board_.shutdown(); }

private:
    sim::board board_;
};

// Translates the board description field by field into a simulator configuration, adds the faults,
// and returns a session whose processors are all ready for commands. The console listener keeps a
// reference to `text`, so the caller's string must outlive the session.
std::unique_ptr<sc::session> faulty_session(const sc::board_desc& board,
                                            const sc::boot_options& options,
                                            const std::vector<std::string>& faults,
                                            std::string& text) {
    sim::board_config cfg;
    for (const sc::processor_desc& p : board.processors) {
        cfg.processors.push_back({p.index, p.model, p.aid});
    }
    for (const sc::memory_desc& m : board.memory) {
        cfg.memory.push_back({m.base, m.size, m.controller});
    }
    cfg.platform = board.platform;
    cfg.node = board.node;
    for (const sc::chip_desc& c : board.chips) {
        cfg.chips.push_back({c.type, c.settings});
    }
    for (const std::string& f : faults) {
        // A fault such as "dtlb-entry-stuck=3" is split into its name and its argument here and
        // goes straight into the simulator's configuration.
        const sc::fault_desc d = sc::parse_fault(f);
        cfg.faults.push_back({d.name, d.argument});
    }
    cfg.seed = board.seed;
    // This takes no board, so the state it resets belongs to neither the configuration nor the
    // port. It has to run before the session is created, while nothing of the new board has
    // started.
    fw::reset_board_state();
    auto s = std::make_unique<sc::session>(
        board, std::make_unique<faulty_port>(std::move(cfg)), options,
        sc::console_listener{[&text](unsigned cpu, std::string_view t) {
                                 // Output of the other processors is dropped, so the text searched
                                 // by the test comes from processor 0, which runs the download.
                                 if (cpu == 0) {
                                     text.append(t);
                                 }
                             },
                             [](unsigned, const std::string&) {}});
    for (auto& cpu : s->cpus()) {
        cpu.wait_ready(sc::boot_allowance);
    }
    return s;
}

sc::boot_options download_options(const std::vector<uint8_t>& image, uint32_t tcflags = 0) {
    sc::boot_options options;
    options.boot_firmware = image;
    options.settings.verbosity_level = 0x40;  // the failure codes print at test-case verbosity
    options.settings.tcflags = tcflags;
    return options;
}

// `fw` does not choose what is downloaded; it sets how many bytes are read back and where the bss
// is looked for. The failure cases rely on this: they pass a damaged image together with the
// intact sample.
download_run download(const sc::board_desc& board, const std::vector<uint8_t>& image,
                      const pack::boot_firmware& fw, uint32_t tcflags = 0) {
    booted_board b(board, download_options(image, tcflags));
    sc::board_port& port = b.s->port();
    // The fill is nonzero so that cleared bss can be told from memory that was never written. For
    // the sample it covers the 0x6001 text bytes read back and the bss with its extra byte, up to
    // 0x2801.
    const std::vector<uint8_t> fill(0x8000, 0xee);
    port.write(text_pa, fill.data(), fill.size());
    port.write(data_pa, fill.data(), fill.size());
    sc::command c;
    c.code = sc::DCB_MEM_CALL;
    // The first parameter is the address to call, followed by the text and data destinations.
    c.tp = {download_address(board), text_pa, data_pa, 0, 0, std::nullopt};
    c.time_allowance = 60;
    download_run run;
    run.result = b.s->cpu(0).run(c);
    // Draining comes before the console is copied, so the run's messages have arrived when the
    // tests search them.
    b.s->drain();
    run.console = b.text[0];
    run.text.resize(fw.text.size() + 1);
    port.read(text_pa, run.text.data(), run.text.size());
    run.data.resize(fw.data.size());
    port.read(data_pa, run.data.data(), run.data.size());
    run.bss.resize(fw.bss_length + 1);
    port.read(data_pa + fw.bss_offset, run.bss.data(), run.bss.size());
    run.window.resize(0x88000);
    port.read(window_pa, run.window.data(), run.window.size());
    sc::command noop;
    // A default command is a no-op that ends with 1 when the processor is still polling. It runs
    // last, so it cannot disturb the memory captured above.
    run.still_serves = b.s->cpu(0).run(noop).test_rc == 1;
    return run;
}

TEST(DownloadRelvin, DecodesBothSectionsAndClearsTheRest) {
    const sc::board_desc board = sc::load_board(exp_board);
    const pack::boot_firmware fw = sample_firmware();
    const download_run run = download(board, pack::pack_image(fw), fw);
    EXPECT_EQ(run.result.ack, 1);
    EXPECT_EQ(run.result.test_rc, 1u) << run.console;
    std::vector<uint8_t> text = fw.text;
    text.push_back(0xee);  // nothing past the text
    EXPECT_TRUE(run.text == text);
    EXPECT_TRUE(run.data == fw.data);
    std::vector<uint8_t> bss(fw.bss_length, 0);
    // The bss ends at data offset 0x2800, and the byte there must still hold the fill.
    bss.push_back(0xee);
    EXPECT_TRUE(run.bss == bss);
    EXPECT_NE(run.console.find("Decompress RELVIN done\n"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("bad = "), std::string::npos) << run.console;
    // The window's code copy, headers, state, tables and stack are all cleared again.
    EXPECT_TRUE(run.window == std::vector<uint8_t>(0x88000, 0));
    EXPECT_TRUE(run.still_serves);
}

TEST(DownloadRelvin, TheProjectsOwnBootFirmwareDownloads) {
    const sc::board_desc board = sc::load_board(exp_board);
    const pack::boot_firmware fw = pack::default_boot_firmware();
    const download_run run = download(board, pack::pack_image(fw), fw);
    EXPECT_EQ(run.result.test_rc, 1u) << run.console;
    // The copy read back is one byte longer than the section, so the comparison runs over the
    // section's length; comparing the vectors whole would fail on size alone.
    EXPECT_TRUE(std::equal(fw.text.begin(), fw.text.end(), run.text.begin()));
    // The identification word the hand-off looks for at text + 8.
    EXPECT_EQ(std::vector<uint8_t>(run.text.begin() + 8, run.text.begin() + 16),
              (std::vector<uint8_t>{0, 0, 0, 0, 'V', 'R', 'D', 'X'}));
}

TEST(DownloadRelvin, FailuresReportTheirCodeAndTheProcessorGoesOn) {
    const sc::board_desc board = sc::load_board(exp_board);
    const pack::boot_firmware fw = sample_firmware();
    const std::vector<uint8_t> good = pack::pack_image(fw);
    const pack::image_info info = *pack::read_image_info(good);
    // Each call patches one byte in a fresh copy of the good image, so the damage of one case
    // never reaches another. The offsets used below are tied to the packed layout and must move
    // with it.
    const auto changed = [&](uint64_t at, uint8_t value) {
        std::vector<uint8_t> image = good;
        image[at] = value;
        return image;
    };
    pack::boot_firmware big_bss = fw;
    // The end is 0x3ff000 + 0x2000 = 0x401000, which is 0x1000 past the 0x400000 bytes the data
    // may occupy.
    big_bss.bss_offset = 0x3ff000;
    big_bss.bss_length = 0x2000;
    struct failure_case {
        const char* what;
        std::vector<uint8_t> image;
        std::vector<std::string> lines;
    };
    // The sum cases write the real sum's low byte with one bit flipped, so the value differs
    // whatever the sum is: a low byte of 0x5a becomes 0x5b for the text and 0x4a for the data. A
    // damaged code inside the text stream ends in the same code 3 as a wrong text sum, because
    // both are failures of the text section.
    const std::vector<failure_case> cases = {
        {"no boot firmware in the chain", {}, {"bad = 5\n"}},
        {"bad compression magic", changed(0x21, 0x9d), {"bad = 1\n"}},
        {"a code width other than 14", changed(0x22, 12), {"bad = 2\n"}},
        {"a wrong text sum",
         changed(0x35, static_cast<uint8_t>(info.text_sum ^ 1)),
         {"bad = 3\n", "Bad Text section checksum: 0x"}},
        {"a wrong data sum",
         changed(0x37, static_cast<uint8_t>(info.data_sum ^ 0x10)),
         {"bad = 4\n", "Bad Data section checksum: 0x"}},
        {"a code past the next free one in the text",
         changed(0x44 + 40, 0xff),
         {"bad = 3\n", "Bad Text section"}},
        {"uninitialised data past the data page",
         pack::pack_image(big_bss),
         {"runs past the data's 400000 bytes\n", "bad = 7\n"}},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case boots its own board, so a failure starts from clean memory and an empty
        // console. The last case also passes `fw`, not big_bss, which keeps the read-back at the
        // sample's small offsets.
        const download_run run = download(board, c.image, fw);
        EXPECT_EQ(run.result.ack, 1);
        EXPECT_EQ(run.result.test_rc, 2u);
        // The listed fragments must all appear, but their order is not checked.
        for (const std::string& line : c.lines) {
            EXPECT_NE(run.console.find(line), std::string::npos) << run.console;
        }
        EXPECT_EQ(run.console.find("Decompress RELVIN done"), std::string::npos);
        EXPECT_TRUE(run.still_serves);
    }
}

TEST(DownloadRelvin, ADomainWithoutMemoryFails) {
    sc::board_desc board = sc::load_board(exp_board);
    board.chips.clear();  // no I/O SRAM: the slice information is not there
    board.isrm_board = 0;
    const pack::boot_firmware fw = sample_firmware();
    constexpr uint32_t every_error = 1u << 7;  // the I/O SRAM's own error comes first
    const download_run run = download(board, pack::pack_image(fw), fw, every_error);
    EXPECT_EQ(run.result.test_rc, 2u);
    EXPECT_NE(run.console.find("No valid memory in the whole domain!"), std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("bad = 6\n"), std::string::npos);
    // The fill is intact over the whole text range, so the download gave up before storing any
    // text.
    EXPECT_TRUE(std::all_of(run.text.begin(), run.text.end(), [](uint8_t b) { return b == 0xee; }));
    EXPECT_TRUE(run.still_serves);
}

// Every unlocked fully-associative data-TLB entry stuck: the window's 4 MB page finds no entry
// that takes it (the stuck ones keep the low 8 KB pages, where the image's records lie).
TEST(DownloadRelvin, AWindowTheTlbDoesNotTakeFails) {
    const sc::board_desc board = sc::load_board(exp_board);
    std::vector<std::string> faults;
    // Entries 0 to 13 are each given their own fault.
    for (int e = 0; e < 14; ++e) {
        faults.push_back("dtlb-entry-stuck=" + std::to_string(e));
    }
    const pack::boot_firmware fw = sample_firmware();
    // Declared before the session, so it is destroyed after it; the listener writes into this
    // string for as long as the session lives.
    std::string text;
    const auto s = faulty_session(board, download_options(pack::pack_image(fw)), faults, text);
    sc::command c;
    c.code = sc::DCB_MEM_CALL;
    c.tp = {download_address(board), text_pa, data_pa, 0, 0, std::nullopt};
    c.time_allowance = 60;
    EXPECT_EQ(s->cpu(0).run(c).test_rc, 2u);
    s->drain();
    // The message is matched in two pieces because text that the test does not fix stands between
    // them.
    EXPECT_NE(text.find("The scratch window "), std::string::npos) << text;
    EXPECT_NE(text.find(" is not mapped onto "), std::string::npos) << text;
    EXPECT_NE(text.find("bad = 6\n"), std::string::npos);
    sc::command noop;
    EXPECT_EQ(s->cpu(0).run(noop).test_rc, 1u);
}

TEST(DownloadRelvin, ADestinationWithoutMemoryEndsTheDownloadNotTheProcessor) {
    const sc::board_desc board = sc::load_board(exp_board);
    const pack::boot_firmware fw = sample_firmware();
    sc::boot_options options;
    options.boot_firmware = pack::pack_image(fw);
    options.settings.verbosity_level = 0x40;
    // The board is booted here and not through download(), which always uses the fixed text
    // address and reads the memory there back.
    booted_board b(board, options);
    sc::command c;
    c.code = sc::DCB_MEM_CALL;
    // The text destination alone is bad; the data destination is the one the successful runs use,
    // so the failure comes from the text address.
    c.tp = {download_address(board), 0x3000000000, data_pa, 0, 0, std::nullopt};
    c.time_allowance = 60;
    EXPECT_EQ(b.s->cpu(0).run(c).test_rc, 2u);
    b.s->drain();
    EXPECT_NE(b.text[0].find("bad = 8\n"), std::string::npos) << b.text[0];
    sc::command noop;
    // The no-op ending with 1 shows that the failed store ended the call and left the command loop
    // running.
    EXPECT_EQ(b.s->cpu(0).run(noop).test_rc, 1u);
}

}  // namespace
