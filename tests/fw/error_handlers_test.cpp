// The error-trap handlers run at trap level 1 on each processor model with chosen fault status
// and address: their results to the dispatch, the report lines, what they clear and re-enable,
// the test result they leave, the scrub of the failing block and the nested-trap guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "errors/error_report.h"
#include "errors/error_traps.h"
#include "errors/locate.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/cpu.h"
#include "platform/sim/faults.h"
#include "start/expect.h"
#include "start/identity.h"
#include "start/post_bss.h"

namespace fwtest {
namespace {

using ErrorHandlersTest = fw_test;
namespace A = fw::asi;

constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }
constexpr uint64_t ignore_ce = bit(61);  // feature word: corrected errors ignored

// One trap as the handler meets it, and what it must leave behind. The first fault fields go to
// the registers through preset, features goes to the control block.
struct handler_case {
    const char* what;
    uint16_t model;
    uint64_t afsr;
    uint64_t afar;
    uint64_t ext1;
    uint64_t features;
    // A std::function holds the wrappers below as well as handlers that take no argument; it is
    // called inside the body, on the simulated processor.
    std::function<uint32_t()> handler;
    uint32_t rc;
    std::vector<std::string> lines;   // each printed somewhere
    std::vector<std::string> absent;  // none of these printed
    // Equal to afsr where the handler leaves the logged bits standing, 0 where they are cleared.
    uint64_t afsr_after;
    bool failed;  // the test result is 2 afterwards
};

// These two handlers take the agent id. Asking for it inside the wrapper puts get_aid on the
// running processor, not at the time the table is built.
uint32_t ecc() { return fw::ecc_err_handler(fw::get_aid()); }
uint32_t fast() { return fw::fast_ecc_err_handler(fw::get_aid()); }

// The trap state a handler finds: trap level 1, a trapped state with floating point on.
void enter_trap_level_1() {
    // The level must be set first: on SPARC V9 the trap type, state and both program counters
    // exist once per trap level, and a write goes to the set of the current one.
    fw::wrpr(fw::pr::tl, 1);
    fw::wrpr(fw::pr::tt, 0x63);
    // The saved processor state starts at bit 8 of this register, so 0x1600 stands for floating
    // point enabled, privileged and interrupts enabled.
    fw::wrpr(fw::pr::tstate, 0x0000001600);
    fw::wrpr(fw::pr::tpc, 0x6100);
    fw::wrpr(fw::pr::tnpc, 0x6104);
}

// Places the values in the simulated fault unit directly, not by a firmware store. It acts on the
// current processor, so it is called from within a body. The same ext1 goes to 0x10 and 0x18,
// which is why the third-level tag case prints 0x400 for both AFSR1 EXT and AFSR2 EXT.
void preset(uint64_t afsr, uint64_t afar, uint64_t ext1) {
    sim::async_fault_unit& u = sim::processor::current()->async_faults();
    u.preset(A::async_fault_status, 0, afsr);
    u.preset(A::async_fault_addr, 0, afar);
    u.preset(A::async_fault_status, 0x10, ext1);
    u.preset(A::async_fault_status, 0x18, ext1);
}

// Runs one handler per row on a board of the row's model and checks its return value, its text,
// the status left and the test result. In this table 1 and 3 come from the fast ECC and access
// error handlers, 5 goes with corrected errors, 6 with errors that cannot be put right, and 7 with
// a status that ecc_err_handler does not know.
TEST_F(ErrorHandlersTest, ResultsReportsAndClears) {
    // Bit 33 is the corrected data error; the row that uses it expects no report at all, because
    // the feature word says to ignore it.
    const uint64_t ce = bit(33);
    // The memory tag rows carry their syndrome in bits 19 to 16: 0xd is reported as data bit 2,
    // 0x8 as check bit 3, and 0x3 fits no single bit, so the result is 6 instead of 5. The two
    // rows with bit 57 differ in address alone: both return 5, but the one at 0x33f8f000040 also
    // fails the test. On model 0x14 bit 55 is not an error bit, so its row must not print TUE
    // although the bit is set.
    const std::vector<handler_case> cases = {
        {"multibit vector error",
         0x15,
         bit(45),
         0x2000,
         0,
         0,
         ecc,
         6,
         {"\tUncorrectable multibit error occurred. Cannot handle.\n",
          "\t(IVU) Interrupt Vector Uncorrectable error\n"},
         {},
         0,
         true},
        {"corrected error ignored",
         0x18,
         ce | 0x03b,
         0x2000,
         0,
         ignore_ce,
         ecc,
         5,
         {},
         {"Access Error", "(CE)", "Corrected"},
         0,
         false},
        {"hardware-corrected tag error outside the windows",
         0x15,
         bit(57),
         0x1000,
         0,
         0,
         ecc,
         5,
         {"\t(THCE) Hardware corrected CPU E$ Tag ECC error\n",
          "\tData Access Error from address 00000000.00001000. AFSR = 02000000.00000000\n"
          "Secondary AFAR "},
         {},
         bit(57),
         false},
        {"hardware-corrected tag error in a special window",
         0x15,
         bit(57),
         0x33f8f000040,
         0,
         0,
         ecc,
         5,
         {"(THCE)"},
         {},
         bit(57),
         true},
        {"uncorrectable tag error",
         0x18,
         bit(55),
         0x1000,
         0,
         0,
         ecc,
         6,
         {"\t(TUE) Uncorrectable CPU E$ Tag ECC error\n"},
         {},
         bit(55),
         true},
        {"third-level tag error corrected",
         0x19,
         0,
         0x1000,
         bit(10),
         0,
         ecc,
         5,
         {" AFSR1 EXT: 00000000.00000400  AFSR2 EXT: 00000000.00000400\n",
          "\t(L3_THCE) Single bit ECC error on L3$ tag access\n"},
         {},
         0,
         true},
        {"nothing the handler knows",
         0x15,
         bit(43),
         0x1000,
         0,
         0,
         ecc,
         7,
         {"\t(BERR) Bus Error from system bus\n"},
         {},
         bit(43),
         true},
        {"E$ data error for write-back on Zelvan",
         0x19,
         bit(37),
         0x1000,
         0,
         0,
         ecc,
         6,
         {"L2-cache failed\n", "\t(WDU) UnCorrectable ECC error from E-Cache for write-back\n"},
         {},
         0,
         true},
        {"memory tag corrected, data bit",
         0x15,
         bit(48) | 0xdu << 16,
         0x1000,
         0,
         0,
         ecc,
         5,
         {"Corrected MTAG data bit 00000000.00000002\n"},
         {},
         0,
         true},
        {"memory tag corrected, check bit",
         0x15,
         bit(48) | 0x8u << 16,
         0x1000,
         0,
         0,
         ecc,
         5,
         {"Corrected MTAG ECC bit 00000000.00000003\n"},
         {},
         0,
         true},
        {"memory tag syndrome of no single bit",
         0x15,
         bit(48) | 0x3u << 16,
         0x1000,
         0,
         0,
         ecc,
         6,
         {"Incorrect MTAG syndrome"},
         {"Corrected MTAG"},
         0,
         true},
        {"fast ECC without a logged error",
         0x18,
         0,
         0x2040,
         0,
         0,
         fast,
         1,
         {"\tFast E$ ECC Error from addr 00000000.00002040. AFSR = 0. Cannot handle\n"},
         {},
         0,
         true},
        {"fast ECC, tag error handled by software",
         0x15,
         bit(56),
         0x2040,
         0,
         0,
         fast,
         1,
         {"\tFast Ecache ECC Error from address 00000000.00002040. AFSR = 01000000.00000000\n"
          "Secondary AFAR ",
          "\t(TSCE) S/W handled correctable CPU E$ Tag Ecc error\n"},
         {},
         0,
         true},
        {"fast ECC, first generation: short form, no bits above 53",
         0x14,
         bit(55) | bit(44),
         0x2040,
         0,
         0,
         fast,
         6,
         {"\tFast Ecache ECC Error from address 00000000.00002040. AFSR = 00801000.00000000\n",
          "\t(TO) Time-out from system bus\n"},
         {"Secondary", "(TUE)"},
         bit(55) | bit(44),
         true},
        {"data cache parity",
         0x18,
         0,
         0,
         0,
         0,
         fw::dcache_parity_handler,
         6,
         {"Data Cache Parity Error"},
         {},
         0,
         true},
        {"instruction cache parity",
         0x18,
         0,
         0,
         0,
         0,
         fw::icache_parity_handler,
         6,
         {"Instruction Cache Parity Error"},
         {},
         0,
         true},
        {"data access error, bus time-out",
         0x14,
         bit(44),
         0x3000,
         0,
         0,
         fw::data_acc_err_handler,
         3,
         {"DCU = ",
          "\tData Access Error from address 00000000.00003000. AFSR = 00001000.00000000\n",
          "\t(TO) Time-out from system bus\n"},
         {"Secondary"},
         0,
         true},
        {"instruction access error",
         0x15,
         bit(43),
         0x3000,
         0,
         0,
         fw::inst_acc_err_handler,
         3,
         {"\tInstruction Access Error from address 00000000.00003000."},
         {"DCU = "},
         0,
         true},
    };
    for (const handler_case& c : cases) {
        use_board(c.model, 1);
        write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, c.features);
        // At level 0xff messages are printed too, so a string from the absent list is missing
        // because the handler did not report it and not because the level hid it.
        write_be(dcb_addr + fw::dcb_off::error_level, 1, 0xff);
        write_be(dcb_addr + fw::dcb_off::tcflags, 4, 0x80);  // every report printed
        uint32_t rc = 0;
        uint64_t afsr_after = 0;
        body = [&] {
            // The trap level comes before the fault registers, and both before the handler, as
            // they would be when a real trap arrives.
            enter_trap_level_1();
            preset(c.afsr, c.afar, c.ext1);
            rc = c.handler();
            // Read straight after the handler and still at trap level 1, before anything else can
            // change the status.
            afsr_after = fw::ldxa(0, A::async_fault_status);
            // Back to level 0, so the body does not end in a trapped state.
            fw::wrpr(fw::pr::tl, 0);
        };
        run_to_end();
        const std::string out = published();
        EXPECT_EQ(rc, c.rc) << c.what;
        // The lines are searched for anywhere in the output; their order is not checked.
        for (const std::string& l : c.lines) {
            EXPECT_NE(out.find(l), std::string::npos) << c.what << ": no \"" << l << "\" in\n"
                                                      << out;
        }
        for (const std::string& l : c.absent) {
            EXPECT_EQ(out.find(l), std::string::npos) << c.what << ": \"" << l << "\" in\n" << out;
        }
        EXPECT_EQ(afsr_after, c.afsr_after) << std::hex << c.what;
        // An equality of two truth values: rows that should not fail are held to a result other
        // than 2 as well.
        EXPECT_EQ(read_be(dcb_addr + fw::dcb_off::test_rc, 4) == 2, c.failed) << c.what;
    }
}

// Calls the report routine directly, with the status as an argument and nothing preset in the
// fault registers, so the kept word can only come from that argument. Bit 34 is what brings up the
// (UE) line.
TEST_F(ErrorHandlersTest, ReportKeepsTheStatusInTheScratchWord) {
    uint64_t scratch = 0;
    body = [&] {
        enter_trap_level_1();
        fw::dump_async_error(fw::report_data, bit(34) | 0x11c, 0x4000);
        scratch = fw::my_bss().xir_scratch[0];
        fw::wrpr(fw::pr::tl, 0);
    };
    run_to_end();
    EXPECT_EQ(scratch, bit(34) | 0x11c);
    EXPECT_NE(published().find("\t(UE) Uncorrectable system data ECC error\n"), std::string::npos);
}

// Ignoring a corrected error includes forgetting that its trap was taken, so that code asking for
// the last trap type afterwards does not see it.
TEST_F(ErrorHandlersTest, CorrectedIgnoredClearsTheLastTrapType) {
    use_board(0x18, 1);
    write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, ignore_ce);
    // Starts at 1, so the 0 expected at the end must have been read by the body.
    uint32_t type_after = 1;
    body = [&] {
        enter_trap_level_1();
        // Stands in for the record of the trap just taken, with the same type as
        // enter_trap_level_1 sets.
        fw::my_bss().trap_taken = 0x63;
        preset(bit(33) | 0x03b, 0x2000, 0);
        fw::ecc_err_handler(fw::get_aid());
        type_after = fw::get_trap_type();
        fw::wrpr(fw::pr::tl, 0);
    };
    run_to_end();
    EXPECT_EQ(type_after, 0u);
}

// Checks the state in which the fast ECC handler leaves the processor: reporting on again and the
// status empty, so that the next error can be seen.
TEST_F(ErrorHandlersTest, FastEccReenablesErrorsAndClears) {
    use_board(0x15, 1);
    uint64_t enables = 0;
    uint64_t afsr = 1;
    body = [&] {
        // Reporting is off at the start, so the 0xb read at the end is the handler's own work.
        fw::stxa(0, A::error_enable, 0);
        enter_trap_level_1();
        preset(bit(56), 0x2040, 0);
        fw::fast_ecc_err_handler(fw::get_aid());
        enables = fw::ldxa(0, A::error_enable);
        afsr = fw::ldxa(0, A::async_fault_status);
        fw::wrpr(fw::pr::tl, 0);
    };
    run_to_end();
    EXPECT_EQ(enables, 0xbu);
    EXPECT_EQ(afsr, 0u);
}

// A corrected external-cache error before the cache's geometry is known: the handler learns the
// size first, so its displacing load goes to the next cache-size step and not to the failing
// line itself (which would trap again inside the handler); the load is executed again.
TEST_F(ErrorHandlersTest, FastEccDisplacesTheLineEvenBeforeTheGeometryIsKnown) {
    use_board(0x15, 1);
    // The fault is placed at 0x2040, the same address that preset logs below, so the line the
    // handler is told about is the bad one.
    sim::apply_fault(board(), {"ecache-data-ce", "0x2040:3"});
    uint32_t rc = 0;
    uint64_t ec_size = 0;
    body = [&] {
        // Reporting has to be on here: a second touch of the bad line would otherwise go unnoticed
        // instead of trapping.
        fw::stxa(0, A::error_enable, 0xb);
        // A size of 0 means the geometry is not known yet; the check after the run wants to see it
        // filled in.
        fw::my_bss().ec_size = 0;
        enter_trap_level_1();
        preset(bit(42) | 0x097, 0x2040, 0);
        rc = fw::fast_ecc_err_handler(fw::get_aid());
        ec_size = fw::my_bss().ec_size;
        fw::wrpr(fw::pr::tl, 0);
    };
    run_to_end();
    EXPECT_EQ(rc, 1u);
    EXPECT_NE(ec_size, 0u);
    // The injected fault leaves the board's list when its line is pushed out, so an empty list is
    // the proof of the displacement.
    EXPECT_TRUE(board().injected().empty()) << "the bad line was displaced";
    // This is part of the text printed by the nested-trap guard; its absence shows that no second
    // error trap came.
    EXPECT_EQ(published().find("inside an error handler"), std::string::npos) << published();
}

// The access error's scrub rewrites the failing block with what the read gave and fresh check
// bits; a bus error or time-out read nothing, so its block is left as it is.
TEST_F(ErrorHandlersTest, AccessErrorScrubsMemoryButNotAfterABusError) {
    struct scrub_case {
        const char* fault;
        const char* arg;
        uint64_t afsr;
        // For the uncorrectable error this is 0x1111111111111112: the two inverted bits are
        // written back as read, now with check bits that match them. Good data is not recovered.
        uint64_t after;  // the first doubleword of the block afterwards
    };
    // Both rows use the same block and contents, so only the kind of error decides whether the
    // block is rewritten.
    const std::vector<scrub_case> cases = {
        // Data bits 64 and 65 are bits 0 and 1 of the doubleword at the lower address.
        {"dram-ue", "0x200000:64:65", bit(34), 0x1111111111111111 ^ 3},
        {"bus-timeout", "0x200000", bit(44), 0x1111111111111111},
    };
    for (const scrub_case& c : cases) {
        use_board(0x14, 1);
        // The known contents are stored first and the fault is then laid over them.
        write_be(0x200000, 8, 0x1111111111111111);
        sim::apply_fault(board(), {c.fault, c.arg});
        uint32_t rc = 0;
        uint64_t enables = 0;
        body = [&] {
            enter_trap_level_1();
            preset(c.afsr, 0x200000, 0);
            rc = fw::data_acc_err_handler();
            enables = fw::ldxa(0, A::error_enable);
            fw::wrpr(fw::pr::tl, 0);
        };
        run_to_end();
        // Any fault still in place is taken away before the block is read back, so the comparison
        // is about what memory holds.
        board().clear_injected_errors();
        EXPECT_EQ(rc, 3u) << c.fault;
        // The handler has to turn reporting back on in both cases, with or without a scrub.
        EXPECT_EQ(enables, 0xbu) << c.fault << ": reporting on again";
        EXPECT_EQ(read_be(0x200000, 8), c.after) << c.fault;
    }
}

// The same status at trap level 1 is an ordinary corrected error. At level 2 the handler must not
// start over: it prints one line, clears the status and returns 6.
TEST_F(ErrorHandlersTest, AnErrorTrapInsideAHandlerIsNotHandledAgain) {
    use_board(0x15, 1);
    write_be(dcb_addr + fw::dcb_off::error_level, 1, 0xff);
    uint32_t rc = 0;
    uint64_t afsr = 1;
    body = [&] {
        enter_trap_level_1();
        // Raises the level once more. The trap type is then written again, because level 2 has a
        // register of its own.
        fw::wrpr(fw::pr::tl, 2);
        fw::wrpr(fw::pr::tt, 0x63);
        preset(bit(33) | 0x03b, 0x2000, 0);
        rc = fw::ecc_err_handler(fw::get_aid());
        // The variable starts at 1, so the 0 expected below shows that the status was cleared even
        // though the error was not handled.
        afsr = fw::ldxa(0, A::async_fault_status);
        fw::wrpr(fw::pr::tl, 0);
    };
    run_to_end();
    EXPECT_EQ(rc, 6u);
    EXPECT_EQ(afsr, 0u);
    EXPECT_NE(published().find("Error trap at trap level 2 inside an error handler: not handled\n"),
              std::string::npos);
}

// The handler may switch floating point on only when the trapped code had it enabled in its saved
// state and the FEF bit is set in the floating-point register state. If either is missing it
// returns 2.
TEST_F(ErrorHandlersTest, FloatingPointDisabled) {
    struct fp_case {
        uint64_t tstate;
        uint64_t fprs;
        uint32_t rc;
    };
    // 0x1000 is the PEF bit, 0x10, moved up by the 8 bits at which the state is saved; 4 is FEF.
    const std::vector<fp_case> cases = {
        {0x1000, 4, 1},  // the trapped state had PEF and FEF is set: enable and re-execute
        {0x0000, 4, 2},
        {0x1000, 0, 2},
    };
    for (const fp_case& c : cases) {
        use_board(0x14, 1);
        uint32_t rc = 0;
        uint64_t pstate = 0;
        body = [&] {
            // Starts with floating point and interrupts both off, so finding them on afterwards is
            // the handler's doing.
            fw::wrpr(fw::pr::pstate, fw::pstate::priv);
            fw::wr_asr(fw::asr::fprs, c.fprs);
            // The level has to be raised before the saved state is written, since that register
            // belongs to a trap level.
            fw::wrpr(fw::pr::tl, 1);
            fw::wrpr(fw::pr::tstate, c.tstate);
            rc = fw::fp_disabled_handler();
            pstate = fw::rdpr(fw::pr::pstate);
            fw::wrpr(fw::pr::tl, 0);
            // Gives the processor floating point back, and at level 0, before the body ends.
            fw::wrpr(fw::pr::pstate, fw::pstate::priv | fw::pstate::pef);
        };
        run_to_end();
        EXPECT_EQ(rc, c.rc) << std::hex << c.tstate << " " << c.fprs;
        const uint64_t on = fw::pstate::pef | fw::pstate::ie;
        // Holds both ways: with result 1 the two bits must both be on, with result 2 they must not
        // both be on.
        EXPECT_EQ((pstate & on) == on, c.rc == 1) << std::hex << pstate;
    }
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// The memory test's uncorrectable error: the expected block in f0..f14 and the block read in
// f16..f30 are combined into the failing bits, kept in 64 bytes past the reset record of the
// processor's XIR area, and each failing bit of the error's chunk is located.
struct locator_case {
    // Names the row in failure messages.
    const char* what;
    uint32_t area_size;
    uint64_t afar;
    // The block read: the expected one with these bits inverted in its doublewords.
    std::vector<std::pair<unsigned, uint64_t>> flips;
    size_t located;   // locate reports
    bool check_bits;  // "Multibit error occurred in the ECC check bits"
    bool no_area;     // "No XIR area ..."
};

// The two blocks are 64 bytes each and lie next to each other on 64-byte boundaries, as block
// loads require.
constexpr uint64_t expected_at = 0x300000;
constexpr uint64_t read_at = 0x300040;
constexpr uint32_t xir_offset = 0x8000;  // from the SRAM's base

TEST_F(ErrorHandlersTest, MemoryTestLocatorFindsTheFailingBitsOfTheChunk) {
    // The last row makes the area end at 0xb10, short of the scratch at 0xb40 to 0xb7f, so the
    // routine must say so and write nothing. In the third row the chunk named by the address,
    // doublewords 2 and 3, is equal in both blocks, so the error is put down to the check bits.
    const std::vector<locator_case> cases = {
        // Chunk 1 of the block (AFAR bits 5:4): doublewords 2 and 3. Both of the first one's
        // bits are located; the second doubleword is not looked at.
        {"first doubleword", 0xc00, 0x400010, {{2, 0x5}, {3, 0x1}}, 2, false, false},
        {"second doubleword only", 0xc00, 0x400010, {{3, 0x8000000000000000}}, 1, false, false},
        {"another chunk's bits", 0xc00, 0x400010, {{0, 0xff}}, 0, true, false},
        {"area too small for the scratch", 0xb10, 0x400010, {{2, 0x5}}, 0, false, true},
    };
    for (const locator_case& c : cases) {
        use_board(0x15, 1);
        write_be(dcb_addr + fw::dcb_off::error_level, 1, 0xff);
        write_be(dcb_addr + fw::dcb_off::tcflags, 4, 0x80);
        // The size given for CPU0XIR is what tells the firmware whether the scratch fits; it is
        // the only directory value that changes between rows.
        write_directory({{"CPU0DCB", 0x400, 0x1000}, {"CPU0XIR", c.area_size, xir_offset}}, 1);
        std::vector<uint8_t> expected(64), got(64);
        for (unsigned i = 0; i < 64; ++i) {
            // All 64 bytes come out different, the largest being 0xb6 for the last one, so a byte
            // taken from the wrong place shows up.
            expected[i] = static_cast<uint8_t>(0x11 * (i % 8) + i);
        }
        got = expected;
        for (const auto& [dw, bits] : c.flips) {
            for (unsigned k = 0; k < 8; ++k) {
                // Memory is big-endian, so byte 0 takes the highest eight bits. The mask 0x5 in
                // doubleword 2 changes byte 23, and 0x8000000000000000 in doubleword 3 changes
                // byte 24.
                got[8 * dw + k] ^= static_cast<uint8_t>(bits >> (56 - 8 * k));
            }
        }
        write(expected_at, expected);
        write(read_at, got);
        // Marks the bytes just behind the area so that a write beyond its end would be noticed.
        write(sram + xir_offset + 0xc00, std::vector<uint8_t>(8, 0xa5));  // past a full area
        // Fills 0xb10 to 0xb7f, the stretch that includes the scratch. The row with the small area
        // expects all of it unchanged.
        write(sram + xir_offset + 0xb10, std::vector<uint8_t>(0x70, 0x5a));
        body = [&] {
            fw::my_bss().xir_scratch[1] = 0;  // polarity: XOR
            // The block space applies to the two loads only; the primary space is put back before
            // the routine runs, so its own accesses are ordinary ones.
            fw::set_asi(fw::asi::block);
            fw::lddf0_asi(expected_at);
            fw::lddf16_asi(read_at);
            fw::set_asi(fw::asi::primary);
            // The routine takes the data from the floating-point registers just loaded; the
            // address picks the chunk through bits 5 and 4.
            fw::locate_DIMM_mem_test_multibit_error(c.afar, uint64_t{1} << 34);
        };
        run_to_end();
        const std::string out = published();
        size_t located = 0;
        // Each located bit is expected to print this phrase once, so counting it counts the bits.
        // Starting the next search one character further on keeps the loop from finding the same
        // place again.
        for (size_t at = out.find("does not map to any bank"); at != std::string::npos;
             at = out.find("does not map to any bank", at + 1)) {
            ++located;
        }
        EXPECT_EQ(located, c.located) << c.what << "\n" << out;
        EXPECT_EQ(
            out.find("\tMultibit error occurred in the ECC check bits\n") != std::string::npos,
            c.check_bits)
            << c.what;
        EXPECT_EQ(out.find("No XIR area") != std::string::npos, c.no_area) << c.what;
        // Checked in every row, including the one where the area is shorter than usual.
        EXPECT_EQ(read(sram + xir_offset + 0xc00, 8), std::vector<uint8_t>(8, 0xa5)) << c.what;
        if (!c.no_area) {
            // The scratch holds the failing bits of the whole block.
            std::vector<uint8_t> diff(64);
            for (unsigned i = 0; i < 64; ++i) {
                // Covers the whole block, not just the chunk that was searched, so in the third
                // row the 0xff in byte 7 must be there too.
                diff[i] = static_cast<uint8_t>(expected[i] ^ got[i]);
            }
            EXPECT_EQ(read(sram + xir_offset + 0xb40, 64), diff) << c.what;
        } else {
            // The filler must have survived byte for byte; a write of even part of the failing
            // bits would break it.
            EXPECT_EQ(read(sram + xir_offset + 0xb10, 0x70), std::vector<uint8_t>(0x70, 0x5a))
                << c.what << ": nothing written";
        }
    }
}

}  // namespace
}  // namespace fwtest
