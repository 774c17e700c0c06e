// The SC's memory commands on the caged PCI board (the halvex platform), as the SC drives them:
// it maps a range of a processor's memory slice, downloads into it from the SRAM, clears part
// of it, frees it and reads physical memory back through the port; every SC value that would
// write outside the requested memory, the SRAM or the download buffer is refused with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sc/big_endian.h"
#include "sc/cli/commands.h"
#include "sc/session.h"

#include "tests/sc/booted_board.h"

namespace {

// All ones marks a parameter as not given. Zero cannot serve, since the commands take it as a
// value: a length of 0, for one, gets a message of its own.
constexpr uint64_t absent = ~uint64_t{0};
constexpr uint64_t mbyte = 0x100000;
// Aligned to 4 MB, as is the slice in the expected messages (0x04000000), so a long mapping can
// begin with a 4 MB page.
constexpr uint64_t va = 0x40000000;
constexpr unsigned tester = 1;  // processor 0's slice holds the image
const std::string caged_board_file = TORVEL_SOURCE_DIR "/boards/cagedpci.json";

// Fills the tp fields from tp[0] upward in list order; fields past the end of the list keep the
// values of a fresh sc::command. The list must not be longer than the command's tp array.
sc::command memory_command(uint8_t code, std::vector<uint64_t> tp) {
    sc::command c;
    c.code = code;
    for (size_t i = 0; i < tp.size(); ++i) {
        c.tp[i] = tp[i];
    }
    return c;
}

sc::command alloc(uint64_t sa, uint64_t v, uint64_t pa, uint64_t len, uint64_t flags) {
    return memory_command(sc::DCB_ALLOC_MEM, {sa, v, pa, len, flags});
}
// Keeps the parameter places of alloc: the source and the physical address are passed as absent,
// so that the length lands in tp[3] and the flags in tp[4].
sc::command dalloc(uint64_t v, uint64_t len, uint64_t flags) {
    return memory_command(sc::DCB_DALLOC_MEM, {absent, v, absent, len, flags});
}
// Give either a virtual or a physical destination and pass the other as absent. An absent source
// makes the command read from the DLDBUFR area.
sc::command mdload(uint64_t src, uint64_t vdst, uint64_t pdst, uint64_t len) {
    return memory_command(sc::DCB_HALVEX_DLOAD, {src, vdst, pdst, len});
}
// tp1 is the command's first parameter, stored in tp[0]. It is expected to be absent;
// ClearRepairsTp1 passes 0 to see it put right.
sc::command mclear(uint64_t tp1, uint64_t pa, uint64_t len) {
    return memory_command(sc::DCB_CLEAR_MEM, {tp1, pa, len});
}

// A booted board with the two addresses that the tests build on. Both are read from the running
// board, so they can be used only after the base constructor has finished.
struct caged_board : booted_board {
    uint64_t slice = 0;
    uint64_t buffer = 0;

    caged_board() : booted_board(caged_board_file) {
        // The control block gives the slice as a count of megabytes: 64 becomes 0x4000000, the
        // address in the expected messages.
        slice = s->cpu(tester).read(sc::dcb::get_mem_1MB_slice) * mbyte;
        buffer = s->sram().address("DLDBUFR");
    }

    // Runs `c` on the tester; its result, with what it printed in `printed`.
    uint32_t run(const sc::command& c, std::string* printed = nullptr) {
        const sc::command_result r = s->cpu(tester).run(c);
        // The acknowledge is 1 for refused commands too; the outcome is in test_rc, where 1 is
        // success and 2 is failure.
        EXPECT_EQ(r.ack, 1);
        // Output still on its way has to be collected before the text is read, or the end of a
        // message could be missed here and turn up in the next command's text.
        s->drain();
        if (printed != nullptr) {
            *printed = text[tester];
        }
        // Cleared even when the caller did not ask for the text, so each command is compared with
        // its own output alone.
        text[tester].clear();
        return r.test_rc;
    }
    // Goes through the port by physical address, past the commands under test. The same call
    // reaches memory and the SRAM, as the tests use it for both the slice and the download buffer.
    std::vector<uint8_t> read(uint64_t phys, size_t n) {
        std::vector<uint8_t> bytes(n);
        s->port().read(phys, bytes.data(), n);
        return bytes;
    }
    void write(uint64_t phys, const std::vector<uint8_t>& bytes) {
        s->port().write(phys, bytes.data(), bytes.size());
    }
};

// Bytes that count up from `first` and wrap after 255, so data shifted by a byte or copied from
// the wrong place does not compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t first) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(first + i);
    }
    return out;
}

// Allocate, download by virtual and by physical address, clear, free: each step lands exactly
// on the bytes asked for.
TEST(MemoryCommands, AllocateDownloadClearAndFree) {
    caged_board b;
    const uint64_t page2 = b.slice + 0x400000;  // the 512 KB page after the 4 MB one
    // A filler that differs from the downloaded bytes, so that a store past the requested length
    // shows.
    b.write(page2, std::vector<uint8_t>(0x20, 0xee));
    b.write(b.buffer, pattern(0x20, 1));

    std::string printed;
    // The length 0x480000 is 4 MB plus 512 KB, so the range takes one page of each size, and the
    // download below goes through the second.
    EXPECT_EQ(b.run(alloc(absent, va, b.slice, 0x480000, 0x12), &printed), 1u);
    EXPECT_EQ(printed, "halvex_alloc_mem(): non-local affinity; bypassing PA checks.\n");

    // Twelve bytes into the second page: the third word after them stays as it was.
    EXPECT_EQ(b.run(mdload(absent, va + 0x400000, absent, 12), &printed), 1u);
    EXPECT_EQ(printed, "halvex_dload(): Using BBSRAM Address 0x000007ff.f0940000\n");
    std::vector<uint8_t> expect(0x20, 0xee);
    const std::vector<uint8_t> downloaded = pattern(12, 1);
    std::copy(downloaded.begin(), downloaded.end(), expect.begin());
    EXPECT_EQ(b.read(page2, 0x20), expect);

    // The same download by physical address, with the source named outright. It puts down the 0x20
    // known bytes that the clear below cuts into.
    EXPECT_EQ(b.run(mdload(b.buffer, absent, b.slice + 0x1000, 0x20)), 1u);
    EXPECT_EQ(b.read(b.slice + 0x1000, 0x20), pattern(0x20, 1));

    // The clear by physical address: 0x13 bytes from 0x1005, nothing around them.
    EXPECT_EQ(b.run(mclear(absent, b.slice + 0x1005, 0x13), &printed), 1u);
    EXPECT_EQ(printed, "halvex_bzero_mem(): PA: 0x00000000.04001005  Length: 19 bytes\n");
    expect = pattern(0x20, 1);
    // The clear covers 0x1005 up to but not including 0x1018, which is index 5 to 0x18 of the
    // block read from 0x1000. Neither end is aligned, so the bytes on both sides check the partial
    // stores.
    std::fill(expect.begin() + 5, expect.begin() + 0x18, 0);
    EXPECT_EQ(b.read(b.slice + 0x1000, 0x20), expect);

    // Freed: the virtual range is no longer there to download into.
    EXPECT_EQ(b.run(dalloc(va, 0x480000, 0)), 1u);
    // The source line still comes first, because the command settles its source before it looks at
    // the mapping.
    EXPECT_EQ(b.run(mdload(absent, va, absent, 8), &printed), 2u);
    EXPECT_EQ(printed,
              "halvex_dload(): Using BBSRAM Address 0x000007ff.f0940000\n"
              "halvex_dload_to_va(): VA range 0x00000000.40000000 length 0x00000000.00000008 is "
              "not mapped\n"
              "halvex_dload(): halvex_dload_to_va (0x000007ff.f0940000, 0x00000000.40000000, "
              "0x00000000.00000008) failed\n");
}

// A block-sized clear of a whole megabyte through the block stores.
TEST(MemoryCommands, ClearOfAMegabyte) {
    caged_board b;
    // Eight bytes more than the megabyte are filled on each side. They must keep 0x5a, which shows
    // a block store that begins too early or runs on too far.
    b.write(b.slice + 0x200000 - 8, std::vector<uint8_t>(mbyte + 16, 0x5a));
    EXPECT_EQ(b.run(mclear(absent, b.slice + 0x200000, mbyte)), 1u);
    const std::vector<uint8_t> after = b.read(b.slice + 0x200000 - 8, mbyte + 16);
    std::vector<uint8_t> expect(mbyte + 16, 0);
    std::fill(expect.begin(), expect.begin() + 8, 0x5a);
    std::fill(expect.end() - 8, expect.end(), 0x5a);
    EXPECT_EQ(after, expect);
}

// A corrupted tp1 of the clear is repaired and the clear goes on.
TEST(MemoryCommands, ClearRepairsTp1) {
    caged_board b;
    b.write(b.slice, std::vector<uint8_t>(8, 0x77));
    std::string printed;
    EXPECT_EQ(b.run(mclear(0, b.slice, 8), &printed), 1u);
    EXPECT_EQ(printed,
              "DCB_CLEAR_MEM: Somebody stepped on TP1 Forcing it to -1.\n"
              "halvex_bzero_mem(): PA: 0x00000000.04000000  Length: 8 bytes\n");
    // The repair is written back to the control block and not just used inside the command.
    EXPECT_EQ(b.s->cpu(tester).read(sc::dcb::tp[0]), absent);
    EXPECT_EQ(b.read(b.slice, 8), std::vector<uint8_t>(8, 0));
}

struct refusal_case {
    std::string name;
    // Takes the board because the slice and buffer addresses are known only once it has booted. A
    // plain function pointer, so the lambdas cannot capture.
    sc::command (*make)(caged_board& b);  // may run commands of its own first
    std::string printed;
};

class MemoryRefusal : public testing::TestWithParam<refusal_case> {};

// Each refusal: result 2, the one message, and not a byte of memory or SRAM changed.
TEST_P(MemoryRefusal, ResultTwoAndItsMessage) {
    // Each case boots its own board, so a mapping made by one case cannot change the outcome of
    // another.
    caged_board b;
    // Most cases aim at the start of the slice, so a store made before the refusal would disturb
    // this filler.
    b.write(b.slice, std::vector<uint8_t>(0x100, 0x33));
    const std::vector<uint8_t> sram_before = b.read(b.buffer, 0x100);
    std::string printed;
    // make(b) has finished before run starts, and each run clears the text, so output of a command
    // that make runs itself does not get into `printed`.
    EXPECT_EQ(b.run(GetParam().make(b), &printed), 2u);
    EXPECT_EQ(printed, GetParam().printed);
    EXPECT_EQ(b.read(b.slice, 0x100), std::vector<uint8_t>(0x100, 0x33));
    EXPECT_EQ(b.read(b.buffer, 0x100), sram_before);
}

// First line of a download whose source is absent. It comes after the check for a zero length,
// which is why mdload_null_length does not expect it, and before the checks of range, alignment
// and destination.
const std::string dload_buffer = "halvex_dload(): Using BBSRAM Address 0x000007ff.f0940000\n";

// The values sit just past a limit where there is one. Physical addresses end at 1 << 43:
// 0x7ffffffe000 + 0x4000 and 0x7fffffffff8 + 0x10 both start below it and end above. The download
// buffer holds 0x40000 bytes, so 0x40001 is one too many. In alloc_more_pages_than_the_tlbs the
// physical start is 8 KB off the alignment of the virtual one, so only 8 KB pages fit and 16 MB
// would take 2048 of them. In alloc_bad_length one 8 KB page leaves 0x1000 of the 0x3000, less
// than a page.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MemoryRefusal,
    testing::Values(
        refusal_case{"alloc_sa_and_pa",
                     [](caged_board& b) { return alloc(b.buffer, va, b.slice, 0x2000, 2); },
                     "halvex_alloc_mem(): Error: Both SA and PA are valid\n"},
        refusal_case{"alloc_va_off_page",
                     [](caged_board& b) { return alloc(absent, va + 8, b.slice, 0x2000, 2); },
                     "halvex_alloc_mem(): non-local affinity; bypassing PA checks.\n"
                     "halvex_alloc_mem(): Invalid VA 0x00000000.40000008 length "
                     "0x00000000.00002000\n"},
        refusal_case{"alloc_va_past_the_hole",
                     [](caged_board& b) {
                         // The sum is 0x80000000000, the first address above the lower half of the
                         // virtual address space.
                         return alloc(absent, 0x7fffffff000 + 0x1000, b.slice, 0x2000, 2);
                     },
                     "halvex_alloc_mem(): non-local affinity; bypassing PA checks.\n"
                     "halvex_alloc_mem(): Invalid VA 0x00000800.00000000 length "
                     "0x00000000.00002000\n"},
        refusal_case{"alloc_absent_length",
                     [](caged_board& b) { return alloc(absent, va, b.slice, absent, 2); },
                     "halvex_alloc_mem(): non-local affinity; bypassing PA checks.\n"
                     "halvex_alloc_mem(): Invalid VA 0x00000000.40000000 length "
                     "0xffffffff.ffffffff\n"},
        refusal_case{
            "alloc_more_pages_than_the_tlbs",
            [](caged_board& b) { return alloc(absent, va, b.slice + 0x2000, 0x1000000, 2); },
            "halvex_alloc_mem(): non-local affinity; bypassing PA checks.\n"
            "halvex_alloc_mem(): Length 0x00000000.01000000 needs more pages than the "
            "TLBs hold\n"},
        refusal_case{"alloc_pa_past_the_limit",
                     [](caged_board&) { return alloc(absent, va, 0x7ffffffe000, 0x4000, 2); },
                     "halvex_alloc_mem(): non-local affinity; bypassing PA checks.\n"
                     "halvex_alloc_mem(): Invalid source 0x000007ff.ffffe000 length "
                     "0x00000000.00004000\n"},
        refusal_case{"alloc_bad_length",
                     [](caged_board& b) { return alloc(absent, va, b.slice, 0x3000, 2); },
                     "halvex_alloc_mem(): non-local affinity; bypassing PA checks.\n"
                     "halvex_alloc_mem(): INTERNAL error bad length: 0x00000000.00001000\n"},
        refusal_case{"alloc_local_pa_in_no_bank",
                     [](caged_board& b) { return alloc(absent, va, b.slice, 0x2000, 0x1002); },
                     "halvex_alloc_mem(): halvex_get_mem() failed\n"},
        refusal_case{"dalloc_null_length", [](caged_board&) { return dalloc(va, 0, 0); },
                     "halvex_dalloc_mem(): NULL length\n"},
        refusal_case{"dalloc_absent_length", [](caged_board&) { return dalloc(va, absent, 0); },
                     "halvex_dalloc_mem(): Invalid VA 0x00000000.40000000 length "
                     "0xffffffff.ffffffff\n"},
        refusal_case{"mdload_null_length",
                     [](caged_board& b) { return mdload(absent, absent, b.slice, 0); },
                     "halvex_dload(): NULL length\n"},
        refusal_case{"mdload_past_the_buffer",
                     [](caged_board& b) { return mdload(absent, absent, b.slice, 0x40001); },
                     dload_buffer +
                         "halvex_dload(): Length 0x00000000.00040001 runs past the DLDBUFR area "
                         "of 0x40000 bytes\n"},
        refusal_case{
            "mdload_source_past_the_sram",
            [](caged_board& b) { return mdload(b.buffer + 0x3fff8, absent, b.slice, 0x10); },
            "halvex_dload_to_pa(): Source 0x000007ff.f097fff8 length 0x00000000.00000010 "
            "runs outside the SRAM\n"
            "halvex_dload(): halvex_dload_to_pa (0x000007ff.f097fff8, 0x00000000.04000000, "
            "0x00000000.00000010) failed\n"},
        refusal_case{
            "mdload_source_in_memory",
            [](caged_board& b) { return mdload(b.slice, absent, b.slice + 8, 8); },
            "halvex_dload_to_pa(): Source 0x00000000.04000000 length 0x00000000.00000008 "
            "runs outside the SRAM\n"
            "halvex_dload(): halvex_dload_to_pa (0x00000000.04000000, 0x00000000.04000008, "
            "0x00000000.00000008) failed\n"},
        refusal_case{"mdload_unaligned",
                     [](caged_board& b) { return mdload(absent, absent, b.slice + 4, 8); },
                     dload_buffer +
                         "halvex_dload_to_pa(): SA 0x000007ff.f0940000 and PA 0x00000000.04000004 "
                         "must be doubleword aligned\n"
                         "halvex_dload(): halvex_dload_to_pa (0x000007ff.f0940000, "
                         "0x00000000.04000004, 0x00000000.00000008) failed\n"},
        refusal_case{"mdload_invalid_pa",
                     [](caged_board&) { return mdload(absent, absent, uint64_t{1} << 43, 8); },
                     dload_buffer + "halvex_dload_to_pa(): Invalid PA 0x00000800.00000000\n"
                                    "halvex_dload(): halvex_dload_to_pa (0x000007ff.f0940000, "
                                    "0x00000800.00000000, 0x00000000.00000008) failed\n"},
        refusal_case{"mdload_pa_range_wraps",
                     [](caged_board&) { return mdload(absent, absent, 0x7fffffffff8, 0x10); },
                     dload_buffer +
                         "halvex_dload_to_pa(): Invalid PA range 0x000007ff.fffffff8 length "
                         "0x00000000.00000010\n"
                         "halvex_dload(): halvex_dload_to_pa (0x000007ff.f0940000, "
                         "0x000007ff.fffffff8, 0x00000000.00000010) failed\n"},
        refusal_case{"mdload_va_not_mapped",
                     [](caged_board&) { return mdload(absent, va, absent, 8); },
                     dload_buffer + "halvex_dload_to_va(): VA range 0x00000000.40000000 length "
                                    "0x00000000.00000008 is not mapped\n"
                                    "halvex_dload(): halvex_dload_to_va (0x000007ff.f0940000, "
                                    "0x00000000.40000000, 0x00000000.00000008) failed\n"},
        refusal_case{"mdload_no_destination",
                     [](caged_board&) { return mdload(absent, absent, absent, 8); },
                     dload_buffer + "halvex_dload(): Both PA and VA are invalid\n"},
        refusal_case{"mclear_no_address", [](caged_board&) { return mclear(absent, absent, 8); },
                     "halvex_mem_clear(): Both VA and PA are invalid\n"},
        refusal_case{"mclear_invalid_pa",
                     [](caged_board&) { return mclear(absent, uint64_t{1} << 43, 8); },
                     "halvex_mem_clear(): Invalid PA 0x00000800.00000000\n"},
        refusal_case{"mclear_null_length",
                     [](caged_board& b) { return mclear(absent, b.slice, 0); },
                     "halvex_mem_clear(): NULL length\n"},
        refusal_case{"mclear_length_past_32_bits",
                     [](caged_board& b) { return mclear(absent, b.slice, 0x80000000); },
                     "halvex_mem_clear(): Invalid length 0x00000000.80000000\n"},
        refusal_case{"mclear_pa_range_wraps",
                     [](caged_board&) { return mclear(absent, 0x7fffffffff8, 0x10); },
                     "halvex_bzero_mem(): PA: 0x000007ff.fffffff8  Length: 16 bytes\n"
                     "halvex_bzero_mem(): Invalid PA range 0x000007ff.fffffff8 length "
                     "0x00000000.00000010\n"
                     "halvex_mem_clear(): halvex_bzero_mem(0xffffffff.ffffffff, "
                     "0x000007ff.fffffff8, 16) failed\n"},
        refusal_case{"mdload_va_crosses_the_mapping",
                     [](caged_board& b) {
                         // Maps a single 8 KB page, va to va + 0x1fff. The download must fail for
                         // its range and not for want of any mapping, so this step has to succeed
                         // first.
                         EXPECT_EQ(b.run(alloc(absent, va, b.slice, 0x2000, 0x12)), 1u);
                         // Starts in the last doubleword of the page and ends at va + 0x2008, 8
                         // bytes past it. The whole range is refused, including the half that is
                         // mapped.
                         return mdload(absent, va + 0x1ff8, absent, 0x10);
                     },
                     dload_buffer + "halvex_dload_to_va(): VA range 0x00000000.40001ff8 length "
                                    "0x00000000.00000010 is not mapped\n"
                                    "halvex_dload(): halvex_dload_to_va (0x000007ff.f0940000, "
                                    "0x00000000.40001ff8, 0x00000000.00000010) failed\n"}),
    [](const testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

// A physical range that passes every check but that no memory decodes: the trap is reported
// and the command ends with 2 instead of stopping the processor, which polls again.
TEST(MemoryCommands, ClearOfMemoryThatIsNotThereTrapsAndFails) {
    caged_board b;
    std::string printed;
    // The address is aligned and far below 1 << 43, so nothing stops the command before its first
    // store.
    EXPECT_EQ(b.run(mclear(absent, 0x20000000, 0x40), &printed), 2u);
    // Only the first line, the trap lines that matter and the last line are compared; the text
    // between them is left open.
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
              "halvex_bzero_mem(): PA: 0x00000000.20000000  Length: 64 bytes\n");
    EXPECT_NE(printed.find("\tData Access Error from address 00000000.20000000. AFSR = "
                           "00001000.00000000\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\t(TO) Time-out from system bus\n"), std::string::npos);
    const std::string last =
        "halvex_mem_clear(): halvex_bzero_mem(0xffffffff.ffffffff, "
        "0x00000000.20000000, 64) failed\n";
    // Without this check a shorter output would make the subtraction below wrap, and substr would
    // throw instead of the test failing with a clear result.
    ASSERT_GE(printed.size(), last.size());
    EXPECT_EQ(printed.substr(printed.size() - last.size()), last);
    // A clear that succeeds on the same processor proves that it went back to polling after the
    // trap.
    EXPECT_EQ(b.run(mclear(absent, b.slice, 8)), 1u);
}

// The command line's memory commands: "-" for an absent parameter, the tp fields each fills.
TEST(MemoryCommandLine, WordsToParameters) {
    // `out` is only the beginning of the expected output; what follows it is not compared.
    struct cli_case {
        std::vector<std::string> words;
        int exit;
        std::string out;
    };
    // The addresses are written out because no board object is at hand here: 0x4000000 is the
    // slice of the tester. mclear and dalloc take no word for the fields that their helpers above
    // fill with absent. The mdload has a length of 0, so it is acknowledged and then refused, and
    // test_rc=2 becomes exit code 1.
    const std::vector<cli_case> cases = {
        {{"mclear", "0x4001000", "0x40"}, 0, "ack=1\ntest_rc=1\n"},
        {{"alloc", "-", "0x40000000", "0x4000000", "0x2000", "0x12"}, 0, "ack=1\ntest_rc=1\n"},
        {{"dalloc", "0x40000000", "0x2000"}, 0, "ack=1\ntest_rc=1\n"},
        {{"mdload", "-", "-", "0x4000000", "0"}, 1, "ack=1\ntest_rc=2\n"},
    };
    for (const cli_case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        cli::cmd_options o;
        o.board.board_file = caged_board_file;
        o.cpu = tester;
        o.words = c.words;
        testing::internal::CaptureStdout();
        // Stays at -1 if the call throws, which matches no expected exit code.
        int exit = -1;
        // The macro catches an exception, so the capture below is still ended and the next case
        // can start its own.
        EXPECT_NO_THROW(exit = cli::run_single_command(o));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(exit, c.exit);
        EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    }
}

TEST(MemoryCommandLine, BadWordsAreInputErrors) {
    // One fault in each: mclear without its length, alloc with four of its five words, dalloc with
    // a word too many, and mdload with a word that is not a number.
    const std::vector<std::vector<std::string>> cases = {
        {"mclear", "0x4001000"},
        {"alloc", "-", "1", "2", "3"},
        {"dalloc", "1", "2", "3", "4"},
        {"mdload", "-", "x", "1", "2"},
        {"jump", "-"},  // only the memory commands take "-"
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(words[0]);
        cli::cmd_options o;
        o.board.board_file = caged_board_file;
        o.words = words;
        // Bad words are thrown as an input error, unlike a command that the SC refuses, which
        // returns an exit code.
        EXPECT_THROW(cli::run_single_command(o), cli::input_error);
    }
}

}  // namespace
