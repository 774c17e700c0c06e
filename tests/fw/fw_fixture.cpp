/*
 * Runs a piece of firmware code, given by a test as a function, on a simulated board and lets the
 * test look at memory and console text afterwards. A test prepares the board's memory and sets the
 * body; start then copies the body and the firmware's pointers into file-level variables, and the
 * image's start point reads them on the simulated processor. From there the processor moves on in
 * passes, until it halts or reaches a checkpoint. Because those variables are shared, the
 * processors of a board run the same body, and a board must be shut down before they change hands.
 */
#include "fw/fw_fixture.h"

#include <algorithm>

#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/cpu.h"
#include "sc/big_endian.h"
#include "start/board_state.h"
#include "testfw/builtin_records.h"
#include "testfw/console.h"

namespace fwtest {

namespace {

// A body that hangs is given up after 100 passes of 100000, so it ends as a failed test instead of
// blocking the run.
constexpr int turn_limit = 100;
constexpr uint64_t turn_accesses = 100000;

// What the start point of the running board gives the firmware, and then runs.
struct start_settings {
    uint64_t con_p;
    uint32_t con_size;
    uint64_t dcb_p;
};
// The start point takes no arguments, so start hands over its input through these variables.
start_settings settings{};
std::function<void()> active_body;

void start_point() {
    fw::wrpr(fw::pr::tba, 0);
    // The board's own index, not the firmware's computation of it, which tests check.
    const unsigned pid = sim::processor::current()->index();
    // These slots are per processor and must be filled before the body, which may call firmware
    // code that reads them.
    fw::con_p[pid] = settings.con_p;
    fw::con_size[pid] = settings.con_size;
    fw::dcb_p[pid] = settings.dcb_p;
    // Calling an empty std::function would throw, so without a body the processor goes straight to
    // the halt.
    if (active_body) {
        active_body();
    }
    fw::halt();
}

const fw::image_header header = fw::make_header({'x', 0, false});
// A test record with a subtest list, beside the records every image carries.
const fw::subtest_record fixture_subtests[] = {
    {nullptr, "Fixture sub", 4, 1, 0, 0x10, fw::sub_last}};
const fw::test_record fixture_trec = {"Fixture", 1, {},   fixture_subtests,
                                      0,         4, 0x10, fw::test_last};
const fw::test_record* const fixture_tests[] = {&fw::null_trec, &fw::dummy_trec, &fixture_trec,
                                                nullptr};

// No trap entry: a trap stops the processor, and the test sees why.
const fw::image_desc image = {"fw_test", &header, start_point,   nullptr,
                              nullptr,   nullptr, fixture_tests, fw::builtin_subtest_records};

// The image is built on first use and shared, unchanged, by later boards.
std::shared_ptr<const sim::built_image> built_image() {
    static const auto built = std::make_shared<const sim::built_image>(sim::build_image(image));
    return built;
}

}  // namespace

uint64_t first_change(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                      const std::vector<byte_range>& allowed) {
    const size_t n = std::min(before.size(), after.size());
    for (size_t i = 0; i < n; ++i) {
        // Checking i >= offset first keeps the subtraction from wrapping, and subtracting avoids
        // overflow in offset + length. A range of offset 4 and length 2 allows bytes 4 and 5 but
        // not 6.
        const bool may_change = std::any_of(
            allowed.begin(), allowed.end(),
            [i](const byte_range& r) { return i >= r.offset && i - r.offset < r.length; });
        if (before[i] != after[i] && !may_change) {
            return i;
        }
    }
    // A difference in size counts as a change at the end of the shorter snapshot, whatever the
    // allowed ranges say.
    return before.size() == after.size() ? no_change : n;
}

const fw::test_record& fixture_test_record() { return fixture_trec; }

sim::board_config board_of(uint16_t model, unsigned cpus) {
    sim::board_config cfg;
    for (unsigned i = 0; i < cpus; ++i) {
        cfg.processors.push_back({i, model, static_cast<uint16_t>(i)});
    }
    cfg.memory.push_back({0, dram_size});
    return cfg;
}

void fw_test::SetUp() { make_board(board_of(0x14, 1)); }

void fw_test::use_board(uint16_t model, unsigned cpus) { use_board(board_of(model, cpus)); }

void fw_test::use_board(const sim::board_config& cfg) {
    // The old processors must stop before make_board resets the firmware state they may still be
    // using.
    board_->shutdown();
    make_board(cfg);
}

void fw_test::make_board(const sim::board_config& cfg) {
    // Every board starts from the firmware state of a freshly loaded image.
    fw::reset_board_state();
    // The console and verbosity are written into board memory, so they follow this. Clearing
    // started_ makes the next run start afresh, while body keeps its value.
    board_ = std::make_unique<sim::board>(cfg);
    cpu_ = 0;
    started_ = false;
    set_console({});
    set_verbosity(0);
}

void fw_test::TearDown() {
    // Stop the board before dropping the body, since a processor may still be inside it.
    board_->shutdown();
    active_body = nullptr;
}

// Set body and the pointers before this call; later changes are not seen until another start. With
// several processors, the last one started is the one the run functions watch.
void fw_test::start(unsigned cpu, uint64_t image_at) {
    active_body = body;
    settings = {con_p, con_size, dcb_p};
    cpu_ = cpu;
    board_->place(built_image(), image_at);
    board_->start(cpu, image_at + fw::layout::start_slot);
    started_ = true;
}

void fw_test::run_to_end() {
    if (!started_) {
        start();
    }
    for (int turn = 0; turn < turn_limit && running(); ++turn) {
        pass(turn_accesses);
    }
    ASSERT_FALSE(running()) << "processor " << cpu_ << " did not stop";
    // A trap also stops the processor, so the reason is checked as well.
    EXPECT_EQ(board_->stop_reason(cpu_), "halted");
}

std::vector<uint8_t> fw_test::read(uint64_t addr, size_t n) {
    std::vector<uint8_t> bytes(n);
    board_->read(addr, bytes.data(), n);
    return bytes;
}

void fw_test::write(uint64_t addr, const std::vector<uint8_t>& bytes) {
    board_->write(addr, bytes.data(), bytes.size());
}

void fw_test::write_string(uint64_t addr, const std::string& s) {
    // The extra byte is the terminating zero.
    board_->write(addr, s.c_str(), s.size() + 1);
}

void fw_test::write_be(uint64_t addr, unsigned width, uint64_t value) {
    std::vector<uint8_t> bytes(width);
    sc::store_be(bytes.data(), width, value);
    write(addr, bytes);
}

uint64_t fw_test::read_be(uint64_t addr, unsigned width) {
    return sc::load_be(read(addr, width).data(), width);
}

void fw_test::write_tags(uint64_t at, const std::vector<tag>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t e = at + tag_entries + tag_entry_size * i;
        std::vector<uint8_t> name(8, 0);
        // Shorter keys are padded with zeros; longer ones are cut to 8 bytes, and an 8-byte key
        // has no terminator.
        std::copy_n(entries[i].key.begin(), std::min<size_t>(entries[i].key.size(), 8),
                    name.begin());
        write(e, name);
        write_be(e + 8, 4, entries[i].size);
        write_be(e + 12, 4, entries[i].offset);
    }
}

void fw_test::write_directory(const std::vector<tag>& entries, uint32_t count) {
    write_string(sram, "TOCSRAM");
    // The count is separate from the entries, so a test can write one that disagrees with them.
    write_be(sram + 0x0c, 4, count);
    write_tags(sram, entries);
}

void fw_test::set_verbosity(uint8_t level) {
    write(dcb_addr + fw::dcb_off::verbosity_level, {level});
}

void fw_test::set_console(const console_header& h) {
    std::vector<uint8_t> bytes(16);
    const uint32_t words[] = {h.ring_base, h.ring_limit, h.rdptr, h.wrptr};
    for (size_t i = 0; i < 4; ++i) {
        sc::store_be(&bytes[4 * i], 4, words[i]);
    }
    write(console_addr + fw::con_off::ring_base, bytes);
    // published starts from here, so text already in the ring is left out.
    first_offset_ = h.wrptr;
}

console_header fw_test::console() {
    const std::vector<uint8_t> bytes = read(console_addr + fw::con_off::ring_base,
                                            fw::con_off::header_end - fw::con_off::ring_base);
    const auto word = [&](size_t i) {
        return static_cast<uint32_t>(sc::load_be(&bytes[4 * i], 4));
    };
    return {word(0), word(1), word(2), word(3)};
}

std::string fw_test::ring_text(uint32_t from, uint32_t to) {
    const console_header h = console();
    const std::vector<uint8_t> area = read(console_addr, console_size);
    std::string text;
    // The offset wraps from the last byte before ring_limit to ring_base. The size checks end the
    // loop when a pointer is out of range or the end offset is not on the ring. Equal offsets give
    // an empty string.
    for (uint32_t off = from; off != to && off < area.size() && text.size() < area.size();
         off = off + 1 == h.ring_limit ? h.ring_base : off + 1) {
        text.push_back(static_cast<char>(area[off]));
    }
    return text;
}

std::string fw_test::published() { return ring_text(first_offset_, console().wrptr); }

std::string fw_test::drain() {
    const console_header h = console();
    std::string text = ring_text(h.rdptr, h.wrptr);
    std::vector<uint8_t> rd(4);
    // The read pointer moves to the write offset sampled above, so the next drain returns only
    // newer text.
    sc::store_be(rd.data(), 4, h.wrptr);
    write(console_addr + fw::con_off::rdptr, rd);
    return text;
}

// Call this from the body. Numbers should rise, because a release of 2 also lets checkpoint 1
// through.
void fw_test::checkpoint(uint8_t n) {
    fw::stba(checkpoint_addr, fw::asi::phys_io, n);
    while (fw::lduba(release_addr, fw::asi::phys_io) < n) {
    }
}

void fw_test::run_to_checkpoint(uint8_t n) {
    if (!started_) {
        start();
    }
    // The byte is tested before each pass, so a body already waiting at n is not run further.
    for (int turn = 0; turn < turn_limit && running() && read(checkpoint_addr, 1)[0] != n; ++turn) {
        pass(turn_accesses);
    }
    ASSERT_EQ(read(checkpoint_addr, 1)[0], n) << "the body did not reach checkpoint " << +n;
}

// The body goes on only when the test next runs the board.
void fw_test::release(uint8_t n) { write(release_addr, {n}); }

}  // namespace fwtest
