// Error reporting on and off and the clearing of the logged errors, per processor model: the
// error enable register, the caches' ECC checking bits, the fault status registers afterwards,
// and the line printed when corrected errors are ignored during the memory test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dcb/dcb.h"
#include "errors/error_traps.h"
#include "fw/fw_fixture.h"
#include "hw/hw.h"
#include "platform/sim/cpu.h"

namespace fwtest {
namespace {

using ErrControlTest = fw_test;
namespace A = fw::asi;

// Takes n from 0 to 63, since a shift by 64 or more is undefined for a 64-bit value.
constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }
// Feature-word bits: 12 second-level cache off, 14 third-level cache off, 61 ignore corrected
// errors.
constexpr uint64_t l2_off = bit(12);
constexpr uint64_t l3_off = bit(14);
constexpr uint64_t ignore_ce = bit(61);

// Fields are filled by position in read_back and in the case table, so adding or moving one means
// changing both. The defaulted comparison makes one expectation cover all six registers.
struct regs {
    uint64_t estate = 0;
    uint64_t ecr = 0;  // external-cache control (third level on Zelvan)
    uint64_t l2cr = 0;
    uint64_t afsr = 0;
    uint64_t ext1 = 0;
    uint64_t afar = 0;
    bool operator==(const regs&) const = default;
};

// Googletest prints both sides of a failed comparison through this, in hex, so a wrong register
// bit can be read straight from the log.
std::ostream& operator<<(std::ostream& os, const regs& r) {
    return os << std::hex << "{estate 0x" << r.estate << ", ecr 0x" << r.ecr << ", l2cr 0x"
              << r.l2cr << ", afsr 0x" << r.afsr << ", ext1 0x" << r.ext1 << ", afar 0x" << r.afar
              << "}";
}

// Reads from the test's side, through processor 0 of the board, rather than with a firmware load.
// The result of read is not looked at: if it stores nothing, v stays 0.
uint64_t internal(sim::board& b, uint32_t space, uint64_t addr) {
    uint64_t v = 0;
    b.cpu(0).internal_registers().read(space, addr, v);
    return v;
}

// The order of the braces must be that of the fields of regs. The fault status space is read
// twice, at address 0 for afsr and at 0x10 for ext1.
regs read_back(sim::board& b) {
    return {internal(b, A::error_enable, 0),
            internal(b, A::ecache_control, 0),
            internal(b, A::l2_control, 0),
            internal(b, A::async_fault_status, 0),
            internal(b, A::async_fault_status, 0x10),
            internal(b, A::async_fault_addr, 0)};
}

// Every error bit of the model, a syndrome and an address logged; other bits of the control
// registers set so a change of them shows.
void log_everything(uint16_t model) {
    sim::async_fault_unit& u = sim::processor::current()->async_faults();
    // The shift binds before the OR, so the value is 0xfffffffe000001ff: bits 63 to 33 and the low
    // nine bits.
    u.preset(A::async_fault_status, 0, ~uint64_t{0} << 33 | 0x1ff);
    u.preset(A::async_fault_addr, 0, 0x12340);
    // Only this model gets a value in the second status word, so the rows of the other models
    // expect ext1 to be 0.
    if (model == 0x19) {
        u.preset(A::async_fault_status, 0x10, 0x3fff);
    }
}

struct control_case {
    const char* what;
    uint16_t model;
    uint64_t features;
    // A plain function pointer without arguments, so that it can be compared with enable_mem_test
    // when the printed line is checked.
    void (*op)();
    uint64_t estate_before;
    uint64_t ecr_before;
    uint64_t l2cr_before;
    regs after;
};

// The table takes functions without arguments; these two fix the argument, 0 outside the memory
// test and 1 for it.
void enable_ce() { fw::enable_error_checking(0); }
void enable_mem_test() { fw::enable_error_checking(1); }

// Bits above 59 (first generation: above 53) are not error bits: they survive the clear.
constexpr uint64_t left_later = ~uint64_t{0} << 60;
// Bits 63 to 54 stay, 0xffc0000000000000; for later models left_later is 0xf000000000000000.
constexpr uint64_t left_first_gen = ~uint64_t{0} << 54;

// Each row starts from a full error log and chosen control registers, runs one operation and
// compares all six registers. The clear rows leave the enables alone, and the disable rows leave
// the log alone. Disabling takes away single bits: 0xff becomes 0xf4, as bits 0, 1 and 3 go, and
// on 0x19 an l2cr of 0x7 becomes 0x4. Enabling sets the same bits and also clears the log.
TEST_F(ErrControlTest, EnableDisableAndClearPerModel) {
    // Ignored corrected errors matter only in the memory test: the enable register then ends as
    // 0xa, without bit 0, where the other later-model enable rows end as 0xb. The two cache-off
    // rows show that each level is switched by itself: with l2_off l2cr stays 0, with l3_off ecr
    // does.
    const std::vector<control_case> cases = {
        {"clear, first generation",
         0x14,
         0,
         fw::clear_errors,
         0xb,
         0,
         0,
         {0xb, 0, 0, left_first_gen, 0, 0}},
        {"clear, Dravin", 0x18, 0, fw::clear_errors, 0xb, 0, 0, {0xb, 0, 0, left_later, 0, 0}},
        {"clear, Zelvan", 0x19, 0, fw::clear_errors, 0xb, 0, 0, {0xb, 0, 0, left_later, 0, 0}},
        {"disable, first generation",
         0x14,
         0,
         fw::disable_err_checking,
         0xff,
         0x2000400,
         0x3,
         {0xf4, 0x2000000, 0x3, left_first_gen | ~uint64_t{0} << 33 | 0x1ff, 0, 0x12340}},
        {"disable, 0x15",
         0x15,
         0,
         fw::disable_err_checking,
         0xb,
         0x2000401,
         0x3,
         {0, 0x1, 0x3, ~uint64_t{0} << 33 | 0x1ff, 0, 0x12340}},
        {"disable, Zelvan",
         0x19,
         0,
         fw::disable_err_checking,
         0xb,
         0x2000401,
         0x7,
         {0, 0x1, 0x4, ~uint64_t{0} << 33 | 0x1ff, 0x3fff, 0x12340}},
        {"enable, first generation",
         0x14,
         0,
         fw::enable_err_checking,
         0x4,
         0,
         0,
         {0xf, 0x400, 0, left_first_gen, 0, 0}},
        {"enable, Dravin",
         0x18,
         0,
         fw::enable_err_checking,
         0,
         0,
         0,
         {0xb, 0x2000400, 0, left_later, 0, 0}},
        {"enable, Zelvan, both levels",
         0x19,
         0,
         fw::enable_err_checking,
         0,
         0,
         0,
         {0xb, 0x2000400, 0x3, left_later, 0, 0}},
        {"enable, Zelvan, second level off",
         0x19,
         l2_off,
         fw::enable_err_checking,
         0,
         0,
         0,
         {0xb, 0x2000000, 0, left_later, 0, 0}},
        {"enable, Zelvan, third level off",
         0x19,
         l3_off,
         fw::enable_err_checking,
         0,
         0,
         0,
         {0xb, 0, 0x3, left_later, 0, 0}},
        {"enable, corrected errors ignored outside the memory test",
         0x18,
         ignore_ce,
         enable_ce,
         0,
         0,
         0,
         {0xb, 0x2000400, 0, left_later, 0, 0}},
        {"enable for the memory test, corrected errors ignored",
         0x18,
         ignore_ce,
         enable_mem_test,
         0,
         0,
         0,
         {0xa, 0x2000400, 0, left_later, 0, 0}},
        {"enable for the memory test, corrected errors heeded",
         0x18,
         0,
         enable_mem_test,
         0,
         0,
         0,
         {0xb, 0x2000400, 0, left_later, 0, 0}},
    };
    for (const control_case& c : cases) {
        use_board(c.model, 1);
        write_be(dcb_addr + fw::dcb_off::ostrel_features, 8, c.features);
        // Capturing the case by reference is sound because run_to_end is called in the same pass
        // of the loop.
        body = [&c] {
            log_everything(c.model);
            // The starting values go in before the operation, so a bit that it should keep, such
            // as bit 2 of 0x4 in the first-generation enable row, can be told from one it sets.
            fw::stxa(0, A::error_enable, c.estate_before);
            fw::stxa(0, A::ecache_control, c.ecr_before);
            fw::stxa(0, A::l2_control, c.l2cr_before);
            c.op();
        };
        run_to_end();
        // Compared after the run has ended, so these reads cannot disturb the operation under
        // test.
        EXPECT_EQ(read_back(board()), c.after) << c.what;
        const bool says_ceen =
            published().find("Clearing CEEN in e$ error enable register.\n") != std::string::npos;
        // Checked in both directions: the line must appear in the one row that has both conditions
        // and must be absent from the rest. The equality with ignore_ce works because that row
        // sets no other feature bit.
        EXPECT_EQ(says_ceen, c.op == enable_mem_test && c.features == ignore_ce) << c.what;
    }
}

}  // namespace
}  // namespace fwtest
