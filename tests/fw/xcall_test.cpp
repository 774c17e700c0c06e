// Cross-calls on one processor of the board: the scripted master on another board sends it
// tasks while it polls for commands, and takes its acknowledgements; and the master-side
// operations the processor runs itself (send, acknowledgement wait), with the failure reports
// and the cross-call failure message in its mailbox.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu/cache_run.h"
#include "dcb/command.h"
#include "dcb/dcb.h"
#include "dcb/pointers.h"
#include "dcb/sram.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "images/image.h"
#include "platform/sim/image_builder.h"
#include "start/post_bss.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"
#include "xcall/xcall.h"

namespace fwtest {
namespace {

using words = sim::interrupt_words;
constexpr uint16_t master = 0x3ff;
constexpr uint64_t mbx_area = sram + 0x20000;
constexpr uint32_t xclfail_offset = 0x20100;
constexpr uint64_t xclfail = sram + xclfail_offset;
constexpr uint64_t reset_control = 0x7fff0800060;

// The trap table the bodies point tba at: a second image in memory whose every slot is the
// firmware's trap entry, so that interrupts reach the interrupt entry.
constexpr uint64_t trap_base = 0x800000;
const fw::image_header trap_header = fw::make_header({'x', 0, false});
const fw::image_desc trap_image_desc = {
    "traps",        &trap_header, nullptr, nullptr,
    fw::trap_entry, nullptr,      nullptr, fw::builtin_subtest_records};

void traps_on() { fw::wrpr(fw::pr::tba, trap_base); }

class XcallTest : public fw_test {
protected:
    // Places the trap table and starts processor `cpu` on the body.
    void begin(unsigned cpu = 0) {
        static const auto traps =
            std::make_shared<const sim::built_image>(sim::build_image(trap_image_desc));
        board().place(traps, trap_base);
        start(cpu);
    }
    // The processor polls for commands as in its command loop; a no-op command ends the body.
    void serve() {
        body = [] {
            traps_on();
            fw::ecache_geometry_init();
            fw::my_bss().mapped = 1;
            fw::wait_for_cmd();
        };
    }
    void set_error_level(uint8_t level) { write(dcb_addr + fw::dcb_off::error_level, {level}); }
    // The master sends `w` to agent `aid` (again while it is refused) and waits for one reply.
    std::optional<sim::interrupt_message> call(uint16_t aid, const words& w) {
        send(aid, w);
        return reply();
    }
    void send(uint16_t aid, const words& w) {
        for (int i = 0; i < 200; ++i) {
            if (board().master_send(aid, w) == sim::board::dispatch_result::taken) {
                return;
            }
            pass(256);
        }
        ADD_FAILURE() << "the processor refused every dispatch";
    }
    std::optional<sim::interrupt_message> reply(int polls = 400) {
        for (int i = 0; i < polls; ++i) {
            if (auto m = board().master_take()) {
                return m;
            }
            pass(256);
        }
        return std::nullopt;
    }
    void finish() {
        write(dcb_addr + fw::dcb_off::diag_cmd, {uint8_t{fw::cmd::noop}});
        run_to_end();
    }
    // A mailbox whose only message is the cross-call failure message, for processor `pid`.
    void mailbox_for(unsigned) {
        write_string(mbx_area, "POSTMBX");
        write(mbx_area + 8, {1, 0});
        write_tags(mbx_area, {{"XCLFAIL", 0xc2, xclfail_offset}});
    }
    std::vector<uint8_t> failure_message(size_t ids) { return read(xclfail, 2 + 2 * ids); }
};

// ---- Immediate tasks, served inside the interrupt entry while the processor polls.

struct immediate_case {
    const char* why;
    words sent;
    uint64_t ack;  // the acknowledgement word
    words data;    // the reply's words 1 ... 7 (word 0 is the acknowledgement)
};

TEST_F(XcallTest, ImmediateTasksAnswerWithTheirReplyData) {
    const words d = {0, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777};
    const auto with = [&](uint64_t w0) {
        words w = d;
        w[0] = w0;
        return w;
    };
    const immediate_case cases[] = {
        {"echo complements every data word",
         with(0x80000),
         0x180000,
         {0, ~uint64_t{0x1111}, ~uint64_t{0x2222}, ~uint64_t{0x3333}, ~uint64_t{0x4444},
          ~uint64_t{0x5555}, ~uint64_t{0x6666}, ~uint64_t{0x7777}}},
        {"status: 1, waiting for a command",
         with(0x80001),
         0x180001,
         {0, 1, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777}},
        {"result: 1 while nothing failed",
         with(0x80003),
         0x180003,
         {0, 1, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777}},
        {"unknown immediate task: bit 21, data as sent", with(0x80002), 0x280002, d},
        {"leave cache run with none open changes nothing", with(0x80006), 0x180006, d},
    };
    serve();
    begin();
    for (const immediate_case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto r = call(0, c.sent);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->sender, 0u);
        words want = c.data;
        want[0] = c.ack;
        EXPECT_EQ(r->words, want);
    }
    finish();
    EXPECT_EQ(published(), "");
}

TEST_F(XcallTest, NoAcknowledgementIsSentWhenTheMasterAsksForNone) {
    // Bit 22 leaves the task immediate: it is neither answered nor taken for a loop task.
    serve();
    begin();
    send(0, {0x480000, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(reply(100), std::nullopt);
    const auto r = call(0, {0x80000, 5});  // the processor still answers
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->words[1], ~uint64_t{5});
    finish();
    EXPECT_EQ(published(), "");
}

TEST_F(XcallTest, MemoryTasksReadTheWordAndWriteTheWritersMark) {
    // Processor 1 at interrupt id 5 writes 0x12345605.
    sim::board_config cfg = board_of(0x14, 2);
    cfg.processors[0].aid = 4;
    cfg.processors[1].aid = 5;
    use_board(cfg);
    serve();
    begin(1);
    write_be(0x2000, 8, 0x0123456789abcdef);
    const auto written = call(5, {0x80008, 0x1000});
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->words[0], 0x180008u);
    EXPECT_EQ(read_be(0x1000, 8), 0x12345605u);
    const auto r = call(5, {0x80007, 0x2000});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->words[1], 0x0123456789abcdefu);
    const auto status = call(5, {0x80001});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->words[1], 1u);
    write(dcb_addr + fw::dcb_off::diag_cmd, {uint8_t{fw::cmd::noop}});
    for (int i = 0; i < 200 && board().running(1); ++i) {
        pass(1000);
    }
    EXPECT_EQ(board().stop_reason(1), "halted");
}

struct bad_address_case {
    const char* why;
    words sent;
    const char* message;
    uint64_t status;  // the fault status the result query gives
};

TEST_F(XcallTest, AMemoryTaskAtABadAddressFailsAndTheProcessorServesOn) {
    // No memory and no device answers at 4 GB: the access times out (fault status bit 44).
    constexpr uint64_t time_out = uint64_t{1} << 44;
    const bad_address_case cases[] = {
        {"a read where nothing answers",
         {0x80007, 0x100000000},
         "\tSlave 0 got trap 32 at physical address 00000001.00000000\n",
         time_out},
        {"a write where nothing answers",
         {0x80008, 0x100000000},
         "\tSlave 0 got trap 32 at physical address 00000001.00000000\n",
         time_out},
        {"a read of a word that is not aligned",
         {0x80007, 0x2004},
         "\tSlave 0 got trap 34 at physical address 00000000.00002004\n",
         0},
        {"a write of a word that is not aligned",
         {0x80008, 0x2001},
         "\tSlave 0 got trap 34 at physical address 00000000.00002001\n",
         0},
    };
    serve();
    set_error_level(0x40);
    begin();
    write_be(0x2000, 8, 0x0123456789abcdef);
    for (const bad_address_case& c : cases) {
        SCOPED_TRACE(c.why);
        // Acknowledged as received, with the address as it came.
        const auto r = call(0, c.sent);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->words[0], c.sent[0] | 0x100000);
        EXPECT_EQ(r->words[1], c.sent[1]);
        const std::string text = drain();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // The result query reports the failure once, with the access's fault status.
        const auto failed = call(0, {0x80003});
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->words[1], 2u);
        EXPECT_EQ(failed->words[2], c.status);
        EXPECT_EQ(call(0, {0x80003})->words[1], 1u);
        // The processor serves the next tasks as before, and the interrupted poll loop kept
        // its state: no trap expectation of the task's is left armed, the memory is intact.
        const auto good = call(0, {0x80007, 0x2000});
        ASSERT_TRUE(good.has_value());
        EXPECT_EQ(good->words[1], 0x0123456789abcdefu);
        EXPECT_EQ(fw::post_bss[0].trap_flags & 0xa, 0u);
        EXPECT_EQ(fw::post_bss[0].trap_handler, 0u);
        EXPECT_EQ(drain(), "");
    }
    const auto echo = call(0, {0x80000, 5});
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->words[1], ~uint64_t{5});
    finish();
    EXPECT_EQ(board().stop_reason(0), "halted");
}

TEST_F(XcallTest, SystemTickTasksNeedTheTickStopped) {
    serve();
    set_error_level(0x40);
    begin();
    const auto refused = call(0, {0x80004, 0x77});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->words[1], 0x77u);  // no tick read
    EXPECT_NE(drain().find("\tSTOP_STICK is not set in Zarnet reset control register\n"),
              std::string::npos);
    EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::test_rc, 4), 2u);
    // The result query sees the failed test.
    const auto result = call(0, {0x80003});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->words[1], 2u);

    write_be(reset_control, 4, 0x4);
    const auto set = call(0, {0x80005, 0x100000000});
    ASSERT_TRUE(set.has_value());
    const auto got = call(0, {0x80004});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->words[0], 0x180004u);
    // Set from the written value, which the stopped tick holds (give or take the accesses
    // between).
    EXPECT_GE(got->words[1], 0x100000000u);
    EXPECT_LT(got->words[1], 0x100000000u + 0x100000);
    finish();
}

// ---- Waiting-loop tasks, served from the poll loop with the "Slave Test" record.

// The fixture's memory, with two 64 MB banks that the processor's memory controller decodes
// above it: what the clear task may clear.
constexpr uint64_t bank_a = 0x4000000;
constexpr uint64_t bank_b = 0x8000000;
constexpr uint64_t banks_end = 0xc000000;

sim::board_config board_with_banks() {
    sim::board_config cfg = board_of(0x14, 1);
    cfg.memory.push_back({bank_a, bank_b - bank_a, 0u});
    cfg.memory.push_back({bank_b, banks_end - bank_b, 0u});
    return cfg;
}

TEST_F(XcallTest, LoopTasksAreAcknowledgedBeforeTheWorkAndFailuresKeptForTheResultQuery) {
    use_board(board_with_banks());
    serve();
    set_error_level(0x40);
    begin();
    // Clear memory: acknowledged with the data as sent, then the range is zero.
    constexpr uint64_t lo = bank_a + 0x100000;
    constexpr uint64_t hi = lo + 0x10000;
    for (uint64_t a = lo; a < hi; a += 0x1000) {
        write_be(a, 8, 0x5a5a5a5a5a5a5a5a);
    }
    write_be(hi, 8, 0x77);
    const auto clear = call(0, {0x80101, lo, hi});
    ASSERT_TRUE(clear.has_value());
    EXPECT_EQ(clear->words, (words{0x180101, lo, hi, 0, 0, 0, 0, 0}));
    pass(20000);
    for (uint64_t a = lo; a < hi; a += 0x1000) {
        EXPECT_EQ(read_be(a, 8), 0u) << std::hex << a;
    }
    EXPECT_EQ(read_be(hi, 8), 0x77u);  // the end is not cleared
    EXPECT_EQ(call(0, {0x80003})->words[1], 1u);

    // An unknown loop task is acknowledged as received, then reported.
    const auto unknown = call(0, {0x80150, 9});
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->words[0], 0x180150u);
    pass(5000);
    const std::string text = drain();
    EXPECT_NE(text.find("Task 00000000.00080150 does not exist \n"), std::string::npos) << text;

    // Saturation: the routine answers 2, so the result query reports a failure once, with the
    // last fault status, and 1 after it.
    const auto sat = call(0, {0x80110, 0x0000000200001000, 0x40});
    ASSERT_TRUE(sat.has_value());
    EXPECT_EQ(sat->words[0], 0x180110u);
    pass(20000);
    EXPECT_NE(fw::post_bss[0].cache_run_flags & 1, 0);  // the run stays open
    fw::post_bss[0].xir_scratch[0] = 0xfa017;           // a fault status since
    const auto first = call(0, {0x80003});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->words[1], 2u);
    EXPECT_EQ(first->words[2], 0xfa017u);
    const auto second = call(0, {0x80003});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->words[1], 1u);
    EXPECT_EQ(fw::post_bss[0].xir_scratch[0], 0u);
    // Leaving the cache run closes it.
    ASSERT_TRUE(call(0, {0x80006}).has_value());
    EXPECT_EQ(fw::post_bss[0].cache_run_flags, 0);

    // A coherency request with an unknown action fails the task.
    ASSERT_TRUE(call(0, {0x80113, 3}).has_value());
    pass(5000);
    const std::string coherency = drain();
    EXPECT_NE(coherency.find("Unknown action"), std::string::npos) << coherency;
    EXPECT_EQ(call(0, {0x80003})->words[1], 2u);
    finish();
}

// The halvex board: the same memory, which no memory controller decodes. What is installed is
// what the domain descriptor (structure version 2, at `ldd` in SRAM) says in its slice records:
// [bank_a, bank_b) in slot 4, [bank_b, banks_end) in slot 5, and in slot 6 a record not marked
// valid for the 64 MB past the end, where nothing answers.
constexpr uint32_t ldd_offset = 0x30000;
constexpr uint64_t ldd = sram + ldd_offset;
constexpr uint64_t slice_records = ldd + 0x15f8;
constexpr uint64_t slice_record_size = 0x18;
// The end of the halvex platform's memory.
constexpr uint64_t halvex_end = 0x24000000000;

sim::board_config halvex_board() {
    sim::board_config cfg = board_of(0x14, 1);
    cfg.platform = 3;
    cfg.memory.push_back({bank_a, banks_end - bank_a});
    return cfg;
}

struct clear_range_case {
    const char* why;
    uint64_t start, end;
    const char* message;  // the refusal, or nothing when the range is cleared
    bool halvex = false;  // on the halvex board
};

TEST_F(XcallTest, TheClearTaskClearsOnlyRangesOfMemory) {
    const clear_range_case cases[] = {
        {"a range inside a bank", bank_a + 0x1000, bank_a + 0x2000, nullptr},
        {"a range across the two adjacent banks", bank_b - 0x1000, bank_b + 0x1000, nullptr},
        {"an empty range", bank_a + 0x1000, bank_a + 0x1000, nullptr},
        {"past the end of the last bank", banks_end - 0x1000, banks_end + 0x1000,
         "\tClear range 00000000.0bfff000 .. 00000000.0c001000 is not all memory\n"},
        {"from below the first bank", bank_a - 0x1000, bank_a + 0x1000,
         "\tClear range 00000000.03fff000 .. 00000000.04001000 is not all memory\n"},
        {"wrapping past the top of the address space", 0xffffffffffffffc0, bank_a + 0x1000,
         "\tClear range ffffffff.ffffffc0 .. 00000000.04001000 ends before it starts\n"},
        {"an end below the start", bank_a + 0x2000, bank_a + 0x1000,
         "\tClear range 00000000.04002000 .. 00000000.04001000 ends before it starts\n"},
        {"an unaligned end", bank_a + 0x1000, bank_a + 0x1001,
         "\tClear range 00000000.04001000 .. 00000000.04001001 is not 64-byte aligned\n"},
        {"an unaligned start", bank_a + 0x1008, bank_a + 0x2000,
         "\tClear range 00000000.04001008 .. 00000000.04002000 is not 64-byte aligned\n"},
        {"halvex: a range inside the installed memory", bank_a + 0x1000, bank_a + 0x2000, nullptr,
         true},
        {"halvex: a range across two adjacent slices", bank_b - 0x1000, bank_b + 0x1000, nullptr,
         true},
        {"halvex: a range ending exactly at the end of the installed memory", banks_end - 0x1000,
         banks_end, nullptr, true},
        {"halvex: a range crossing the end of the installed memory", banks_end - 0x1000,
         banks_end + 0x1000,
         "\tClear range 00000000.0bfff000 .. 00000000.0c001000 is not all memory\n", true},
        {"halvex: a range wholly past the installed memory, in the slice not marked valid",
         banks_end, banks_end + 0x1000,
         "\tClear range 00000000.0c000000 .. 00000000.0c001000 is not all memory\n", true},
        {"halvex: a range wholly past the installed memory, ending at the platform's end",
         halvex_end - 0x1000, halvex_end,
         "\tClear range 0000023f.fffff000 .. 00000240.00000000 is not all memory\n", true},
        {"halvex: a range from below the installed memory", bank_a - 0x1000, bank_a + 0x1000,
         "\tClear range 00000000.03fff000 .. 00000000.04001000 is not all memory\n", true},
    };
    const auto describe_halvex_memory = [this] {
        write(dcb_addr + fw::dcb_off::platform, {3});
        write_directory({{"TDRLLDD", 0x2000, ldd_offset}}, 0);
        write_be(ldd + 4, 1, 2);
        const auto slice = [this](uint32_t slot, uint8_t valid, uint64_t base, uint64_t size) {
            const uint64_t rec = slice_records + slot * slice_record_size;
            write_be(rec + 1, 1, valid);
            write_be(rec + 8, 8, base);
            write_be(rec + 0x10, 8, size);
        };
        slice(4, 1, bank_a, bank_b - bank_a);
        slice(5, 1, bank_b, banks_end - bank_b);
        slice(6, 0, banks_end, 0x4000000);
    };
    // Words just outside and inside every range, and two of the undecoded memory below the
    // banks (which a wrapping range would reach).
    const uint64_t probes[] = {0xff0000,           0xff0040,        bank_a,
                               bank_a + 0xff8,     bank_a + 0x1000, bank_a + 0x1ff8,
                               bank_a + 0x2000,    bank_b - 0x1008, bank_b - 0x1000,
                               bank_b + 0xff8,     bank_b + 0x1000, banks_end - 0x1008,
                               banks_end - 0x1000, banks_end - 8};
    for (const clear_range_case& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(c.halvex ? halvex_board() : board_with_banks());
        if (c.halvex) {
            describe_halvex_memory();
        }
        serve();
        set_error_level(0x40);
        begin();
        for (const uint64_t a : probes) {
            write_be(a, 8, 0x5a5a5a5a5a5a5a5a);
        }
        const auto ack = call(0, {0x80101, c.start, c.end});
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->words[0], 0x180101u);
        pass(20000);
        const std::string text = drain();
        const auto result = call(0, {0x80003});
        ASSERT_TRUE(result.has_value());
        const bool cleared = c.message == nullptr;
        EXPECT_EQ(result->words[1], cleared ? 1u : 2u);
        if (!cleared) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        for (const uint64_t a : probes) {
            const bool inside = cleared && a >= c.start && a < c.end;
            EXPECT_EQ(read_be(a, 8), inside ? 0u : 0x5a5a5a5a5a5a5a5au) << std::hex << a;
        }
        // The processor serves on.
        const auto echo = call(0, {0x80000, 5});
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->words[1], ~uint64_t{5});
        finish();
    }
}

// With the control block's ssm byte set the clear task reports to the global-domain message
// ("SSMINFO": the failure count, then one state byte per node) for the node of the start
// address's bits 45:38, also when it refuses the range.
struct domain_report_case {
    const char* why;
    uint32_t offset, size;         // the message, as the SC's mailbox directory gives it
    uint64_t start;                // the clear's start; it ends 64 bytes later
    std::vector<uint8_t> message;  // the message's bytes after the task
};

TEST_F(XcallTest, TheClearTaskReportsToTheDomainMessageOnlyInsideIt) {
    constexpr uint32_t end_of_sram = 0x80000;
    constexpr uint64_t node_17 = uint64_t{17} << 38;  // no memory there: refused
    std::vector<uint8_t> passed_node_0(0x13, 0);
    passed_node_0[1] = 1;
    std::vector<uint8_t> failed_node_17(0x13, 0);
    failed_node_17[0] = 1;  // one failed node
    failed_node_17[0x12] = 2;
    const domain_report_case cases[] = {
        {"a cleared range of node 0", 0x20200, 0x13, bank_a + 0x1000, passed_node_0},
        {"a refused range of node 17, in a message that ends with the SRAM", end_of_sram - 0x13,
         0x13, node_17, failed_node_17},
        // Node 17's byte would lie 16 bytes past the SRAM: the message counts as absent.
        {"a refused range of node 17, in a message of two bytes at the end of the SRAM",
         end_of_sram - 2,
         2,
         node_17,
         {0, 0}},
    };
    for (const domain_report_case& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(board_with_banks());
        write_string(mbx_area, "POSTMBX");
        write(mbx_area + 8, {1, 0});
        write_tags(mbx_area, {{"SSMINFO", c.size, c.offset}});
        write(sram + c.offset, std::vector<uint8_t>(c.size, 0));
        write(dcb_addr + fw::dcb_off::ssm, {1});
        set_error_level(0x40);
        body = [] {
            traps_on();
            fw::ecache_geometry_init();
            fw::my_bss().mapped = 1;
            fw::mbx_p[0] = mbx_area;
            fw::load_given_mbx_msg_pointers();
            fw::wait_for_cmd();
        };
        begin();
        const auto ack = call(0, {0x80101, c.start, c.start + 0x40});
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->words[0], 0x180101u);
        // Until the processor polls again (waiting, 1).
        for (int i = 0; i < 200 && read(dcb_addr + fw::dcb_off::cpu_status, 1)[0] != 1; ++i) {
            pass(1000);
        }
        EXPECT_EQ(read(dcb_addr + fw::dcb_off::cpu_status, 1)[0], 1) << drain();
        EXPECT_EQ(read(sram + c.offset, c.size), c.message) << drain();
        // The processor serves on.
        const auto echo = call(0, {0x80000, 5});
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->words[1], ~uint64_t{5});
        finish();
    }
}

// ---- The master side on the processor.

TEST_F(XcallTest, RefusedDispatchesGiveUpAtTheNackLimitAndAreRecorded) {
    // Processor 1 never runs: its receive registers take one cross-call and refuse the rest.
    use_board(0x14, 2);
    set_error_level(0);
    mailbox_for(0);
    static uint32_t first = 0, second = 0;
    body = [] {
        traps_on();
        fw::mbx_p[0] = mbx_area;
        uint64_t d[7] = {1, 2, 3, 4, 5, 6, 7};
        first = fw::send_xcall(0, 0, 1, 0x80001, d);
        second = fw::send_xcall(0, 0, 1, 0x80001, d);
    };
    begin();
    run_to_end();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // Printed although the error level is 0, which it is again afterwards.
    EXPECT_NE(published().find("\tCPU 1 exceeded Nack Limit 151 \n"), std::string::npos)
        << published();
    EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::error_level, 1), 0u);
    EXPECT_EQ(failure_message(1), (std::vector<uint8_t>{1, 1, 0, 1}));
}

struct ack_case {
    const char* why;
    std::optional<words> sent;  // what the master answers, or nothing
    uint32_t slave;             // whom the processor waits for
    uint32_t rc;
    const char* message;
    uint8_t code;  // in the failure message
};

TEST_F(XcallTest, ADispatchThatNeverCompletesEndsTheSendAtOnce) {
    sim::board_config cfg = board_of(0x14, 2);
    cfg.faults.push_back({"xcall-dispatch-stuck", "0"});
    use_board(cfg);
    set_error_level(0x40);
    mailbox_for(0);
    static uint32_t rc = 0;
    rc = 0;
    body = [] {
        traps_on();
        fw::mbx_p[0] = mbx_area;
        uint64_t d[7] = {1, 2, 3, 4, 5, 6, 7};
        rc = fw::send_xcall(0, 0, 1, 0x80001, d);
    };
    begin();
    run_to_end();
    EXPECT_EQ(rc, 2u);
    const std::string text = published();
    EXPECT_NE(text.find("\tCPU 1: dispatch still busy after 65536 polls\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Nack Limit"), std::string::npos) << text;
    EXPECT_EQ(failure_message(1), (std::vector<uint8_t>{1, 1, 0, 1}));
}

TEST_F(XcallTest, AcknowledgementWait) {
    const ack_case cases[] = {
        {"the acknowledgement of the task", words{0x180001, 2, 3}, master, 1, nullptr, 0},
        {"from another agent", words{0x180001}, 5, 2,
         "\tCross call came from AID 1023, should have come from AID 5\n", 3},
        {"of another task", words{0x180002}, master, 2,
         "\tWrong task acknowledged by AID 1023\n\texpected 00000000.00180001\n"
         "\tobserved 00000000.00180002\n\tXOR      00000000.00000003\n",
         4},
        {"nothing", std::nullopt, master, 2,
         "\tCPU 1023 did not acknowledge cross call task 00000000.00080001 from CPU 0\n", 2},
    };
    for (const ack_case& c : cases) {
        SCOPED_TRACE(c.why);
        use_board(0x14, 1);
        set_error_level(0x40);
        mailbox_for(0);
        static uint32_t rc = 0, slave = 0;
        static uint64_t data[7];
        slave = c.slave;
        rc = 0;
        body = [] {
            traps_on();
            fw::mbx_p[0] = mbx_area;
            rc = fw::wait_slave_ack(slave, 0x80001, data);
        };
        begin();
        if (c.sent) {
            pass(2000);
            ASSERT_EQ(board().master_send(0, *c.sent), sim::board::dispatch_result::taken);
        }
        for (int i = 0; i < 2000 && running(); ++i) {
            pass(1000);
        }
        run_to_end();
        EXPECT_EQ(rc, c.rc);
        if (c.message == nullptr) {
            EXPECT_EQ(published(), "");
            EXPECT_EQ(data[0], 2u);
            EXPECT_EQ(data[1], 3u);
            EXPECT_EQ(failure_message(0), (std::vector<uint8_t>{0, 0}));
        } else {
            EXPECT_NE(published().find(c.message), std::string::npos) << published();
            EXPECT_EQ(failure_message(1),
                      (std::vector<uint8_t>{c.code, 1, static_cast<uint8_t>(c.slave >> 8),
                                            static_cast<uint8_t>(c.slave & 0xff)}));
        }
    }
}

TEST_F(XcallTest, AFailureMessageListsAnAgentOnce) {
    mailbox_for(0);
    body = [] {
        traps_on();
        fw::mbx_p[0] = mbx_area;
        uint64_t data[7] = {};
        fw::wait_slave_ack(7, 0x80001, data);  // nothing comes, twice
        fw::wait_slave_ack(7, 0x80001, data);
    };
    begin();
    run_to_end();
    EXPECT_EQ(failure_message(2), (std::vector<uint8_t>{2, 1, 0, 7, 0, 0}));
}

TEST_F(XcallTest, WithoutAMailboxTheFailureIsStillReported) {
    set_error_level(0x40);
    body = [] {
        traps_on();
        uint64_t data[7] = {};
        fw::wait_slave_ack(7, 0x80001, data);
    };
    begin();
    run_to_end();
    EXPECT_NE(published().find("did not acknowledge cross call task 00000000.00080001"),
              std::string::npos);
    EXPECT_NE(published().find("Can't find key XCLFAIL in cpu mailbox \n"), std::string::npos);
}

}  // namespace
}  // namespace fwtest
