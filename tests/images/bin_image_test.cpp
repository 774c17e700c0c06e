// The cross-built flat images as a loader and the SC read them: the header, the power-on slot at
// 0x20 and the start point it leads to, the reset slots, the window, trap-instruction and common
// entry slots, the zero slots of trap types 0x180...0x1ff and the test-table pointer at 0x6000.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "expected_headers.h"
#include "sparc_branch.h"
#include "sparc_wrpr.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/listing.h"

namespace images_test {
namespace {

constexpr size_t power_on_slot = 0x20;
constexpr size_t zero_slots_begin = 0x180 * 32;
constexpr size_t zero_slots_end = 0x200 * 32;
constexpr size_t test_table_pointer = 0x6000;
constexpr size_t code_begin = test_table_pointer + 8;

// What a start point writes before it branches to the main loop: window 0 with one window in use
// and six free, and the image's own trap table at its link address 0. Register numbers are those
// of the wrpr instruction.
struct privileged_write {
    const char* name;
    uint32_t reg;
    uint64_t value;
};
constexpr privileged_write start_point_writes[] = {
    {"cwp", 9, 0},         {"tba", 5, 0},       {"cansave", 10, 6},
    {"canrestore", 11, 0}, {"otherwin", 13, 0}, {"cleanwin", 12, 6},
};
// The reset slots: types 2 ... 5 of both halves and the upper half's power-on slot.
constexpr size_t reset_slots[] = {0x40, 0x60, 0x80, 0xa0, 0x4020, 0x4040, 0x4060, 0x4080, 0x40a0};
// What each holds: stxa %g0, [%g0] 0x60 (the instruction breakpoint) and membar #Sync, then a
// branch whose delay slot executes (not annulled) and sets pstate to 0x35.
constexpr uint32_t clear_breakpoint = 0xc0f00c00;
// The common entry's first three words: ldxa [%g0] 0x45, %g1; andn %g1, 8, %g4;
// stxa %g4, [%g0] 0x45 (the data MMU off, before any other address-space access).
constexpr uint32_t read_dcu_control = 0xc2d808a0;
constexpr uint32_t clear_dmmu_bit = 0x88286008;
constexpr uint32_t write_dcu_control = 0xc8f008a0;
constexpr uint32_t membar_sync = 0x8143e040;
constexpr uint32_t annul_bit = 1u << 29;
constexpr uint32_t pstate_reg = 6;
constexpr uint64_t reset_pstate = 0x35;

// Slot offsets of a trap type in the half for trap level 0 (types from 1) and above 0 (from 0).
constexpr size_t lower_slot(uint32_t tt) { return power_on_slot + (tt - 1) * 32; }
constexpr size_t upper_slot(uint32_t tt) { return 0x4000 + tt * 32; }

constexpr uint32_t insn_done = 0x81f00000;
constexpr uint32_t insn_retry = 0x83f00000;
constexpr uint32_t insn_saved = 0x81880000;
constexpr uint32_t insn_restored = 0x83880000;
constexpr uint32_t cleanwin_reg = 12;

bool is_saved(uint32_t insn) { return insn == insn_saved; }
bool is_restored(uint32_t insn) { return insn == insn_restored; }
bool writes_cleanwin(uint32_t insn) {
    const std::optional<wrpr_write> w = decode_wrpr(insn);
    return w.has_value() && w->reg == cleanwin_reg;
}

// A window handler re-executes the trapping save or restore with `retry`, right after the
// instruction that settles the window counters.
struct window_slot {
    const char* name;
    size_t slot;
    bool (*settles)(uint32_t insn);
};
constexpr window_slot window_slots[] = {
    {"spill 0 normal", lower_slot(0x80), is_saved},
    {"fill 0 normal", lower_slot(0xc0), is_restored},
    {"clean window", lower_slot(0x24), writes_cleanwin},
    {"spill 0 normal above level 0", upper_slot(0x80), is_saved},
    {"fill 0 normal above level 0", upper_slot(0xc0), is_restored},
    {"clean window above level 0", upper_slot(0x24), writes_cleanwin},
};
// A window handler ends within this many instructions: sixteen registers and a few more.
constexpr size_t window_handler_limit = 24;

// Types of both halves that go to the common entry: errors, floating point, the MMU and
// interrupt types, the other normal spill and fill sets, trap instructions and the last types.
constexpr size_t common_slots[] = {
    lower_slot(0x0a),  lower_slot(0x20), lower_slot(0x32), lower_slot(0x60), lower_slot(0x63),
    lower_slot(0x68),  lower_slot(0x70), lower_slot(0x84), lower_slot(0xc4), lower_slot(0x100),
    lower_slot(0x17f), upper_slot(0x0a), upper_slot(0x68), upper_slot(0xff),
};

// The start point is a short straight run: its branch comes within this many instructions.
constexpr size_t start_point_limit = 16;

uint64_t read_be(const std::vector<uint8_t>& bytes, size_t off, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | bytes[off + i];
    }
    return v;
}

class BinImage : public ::testing::TestWithParam<expected_header> {
protected:
    void SetUp() override {
        path_ = std::string(TORVEL_SPARC64_IMAGE_DIR) + "/" + GetParam().image + ".bin";
        std::ifstream in(path_, std::ios::binary);
        ASSERT_TRUE(in) << path_ << " is missing: build the sparc64 preset first";
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes_.size(), code_begin) << path_ << ": ends before its code";
    }

    std::string path_;
    std::vector<uint8_t> bytes_;
};

TEST_P(BinImage, HeaderFields) { check_header(bytes_, GetParam()); }

TEST_P(BinImage, PowerOnSlotBranchesIntoTheCode) {
    const auto insn = static_cast<uint32_t>(read_be(bytes_, power_on_slot, 4));
    const std::optional<uint64_t> target = branch_target(insn, power_on_slot);
    ASSERT_TRUE(target.has_value())
        << path_ << ": 0x" << std::hex << insn << " at 0x20 is not an unconditional branch or call";
    EXPECT_GE(*target, code_begin) << path_ << ": branch target 0x" << std::hex << *target;
    EXPECT_LT(*target, bytes_.size()) << path_ << ": branch target 0x" << std::hex << *target;
    EXPECT_EQ(*target % 4, 0u) << path_ << ": branch target 0x" << std::hex << *target;
}

TEST_P(BinImage, StartPointSetsWindowsAndTrapBaseThenBranches) {
    const std::optional<uint64_t> start =
        branch_target(static_cast<uint32_t>(read_be(bytes_, power_on_slot, 4)), power_on_slot);
    ASSERT_TRUE(start.has_value() && *start >= code_begin && *start < bytes_.size())
        << path_ << ": the power-on slot does not lead into the code";
    std::map<uint32_t, std::optional<uint64_t>> written;
    std::optional<uint64_t> main_loop;
    for (uint64_t pc = *start; !main_loop && pc < *start + 4 * start_point_limit; pc += 4) {
        ASSERT_LE(pc + 4, bytes_.size()) << path_ << ": the start point runs off the image";
        const auto insn = static_cast<uint32_t>(read_be(bytes_, pc, 4));
        if (const std::optional<wrpr_write> w = decode_wrpr(insn)) {
            written[w->reg] = w->value;
        }
        main_loop = branch_target(insn, pc);
    }
    ASSERT_TRUE(main_loop.has_value()) << path_ << ": no branch within " << start_point_limit
                                       << " instructions of the start point";
    EXPECT_GE(*main_loop, code_begin) << path_ << ": main loop at 0x" << std::hex << *main_loop;
    EXPECT_LT(*main_loop, bytes_.size()) << path_ << ": main loop at 0x" << std::hex << *main_loop;
    EXPECT_NE(*main_loop, *start) << path_ << ": the start point branches to itself";
    for (const privileged_write& e : start_point_writes) {
        const auto it = written.find(e.reg);
        ASSERT_NE(it, written.end()) << path_ << ": the start point does not write " << e.name;
        EXPECT_EQ(it->second, std::optional<uint64_t>(e.value))
            << path_ << ": the start point's last write of " << e.name;
    }
}

TEST_P(BinImage, ResetSlotsHoldTheResetPattern) {
    for (const size_t slot : reset_slots) {
        SCOPED_TRACE(testing::Message() << path_ << ": slot 0x" << std::hex << slot);
        EXPECT_EQ(read_be(bytes_, slot, 4), clear_breakpoint);
        EXPECT_EQ(read_be(bytes_, slot + 4, 4), membar_sync);
        const auto branch = static_cast<uint32_t>(read_be(bytes_, slot + 8, 4));
        const std::optional<uint64_t> target = branch_target(branch, slot + 8);
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(branch & annul_bit, 0u) << "the delay slot must run";
        EXPECT_GE(*target, code_begin);
        EXPECT_LT(*target, bytes_.size());
        const std::optional<wrpr_write> w =
            decode_wrpr(static_cast<uint32_t>(read_be(bytes_, slot + 12, 4)));
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->reg, pstate_reg);
        EXPECT_EQ(w->value, std::optional<uint64_t>(reset_pstate));
    }
}

TEST_P(BinImage, WindowSlotsLeadToTheirHandlers) {
    for (const window_slot& w : window_slots) {
        SCOPED_TRACE(testing::Message()
                     << path_ << ": " << w.name << " slot 0x" << std::hex << w.slot);
        const std::optional<uint64_t> handler =
            branch_target(static_cast<uint32_t>(read_be(bytes_, w.slot, 4)), w.slot);
        ASSERT_TRUE(handler.has_value() && *handler >= code_begin &&
                    *handler + 4 * window_handler_limit <= bytes_.size());
        uint64_t pc = *handler;
        while (pc < *handler + 4 * window_handler_limit && read_be(bytes_, pc, 4) != insn_retry) {
            pc += 4;
        }
        ASSERT_LT(pc, *handler + 4 * window_handler_limit) << "no retry in the handler";
        ASSERT_GT(pc, *handler);
        EXPECT_TRUE(w.settles(static_cast<uint32_t>(read_be(bytes_, pc - 4, 4))))
            << "the retry does not follow the window-counter update";
    }
}

TEST_P(BinImage, TrapInstructionOneReturnsAtOnce) {
    EXPECT_EQ(read_be(bytes_, lower_slot(0x101), 4), insn_done) << path_;
}

TEST_P(BinImage, GeneralSlotsShareTheCommonEntry) {
    const std::optional<uint64_t> entry =
        branch_target(static_cast<uint32_t>(read_be(bytes_, common_slots[0], 4)), common_slots[0]);
    ASSERT_TRUE(entry.has_value() && *entry >= code_begin && *entry + 24 <= bytes_.size())
        << path_ << ": the first common slot does not lead into the code";
    EXPECT_EQ(read_be(bytes_, *entry, 4), read_dcu_control) << path_;
    EXPECT_EQ(read_be(bytes_, *entry + 4, 4), clear_dmmu_bit) << path_;
    EXPECT_EQ(read_be(bytes_, *entry + 8, 4), write_dcu_control) << path_;
    EXPECT_EQ(read_be(bytes_, *entry + 12, 4), membar_sync) << path_;
    EXPECT_EQ(read_be(bytes_, *entry + 16, 4), clear_breakpoint) << path_;
    EXPECT_EQ(read_be(bytes_, *entry + 20, 4), membar_sync) << path_;
    for (const size_t slot : common_slots) {
        EXPECT_EQ(branch_target(static_cast<uint32_t>(read_be(bytes_, slot, 4)), slot), entry)
            << path_ << ": slot 0x" << std::hex << slot;
    }
}

TEST_P(BinImage, SlotsWithoutEntryHoldZeroWords) {
    for (size_t off = zero_slots_begin; off < zero_slots_end; off += 4) {
        ASSERT_EQ(read_be(bytes_, off, 4), 0u) << path_ << ": word at 0x" << std::hex << off;
    }
}

TEST_P(BinImage, TestTablePointerIsNullOrInsideTheImage) {
    const uint64_t ptr = read_be(bytes_, test_table_pointer, 8);
    if (ptr == 0) {
        return;
    }
    EXPECT_GE(ptr, code_begin) << path_ << ": test-table pointer 0x" << std::hex << ptr;
    EXPECT_LT(ptr, bytes_.size()) << path_ << ": test-table pointer 0x" << std::hex << ptr;
    EXPECT_EQ(ptr % 8, 0u) << path_ << ": test-table pointer 0x" << std::hex << ptr;
}

// The SC reads the tables of the cross-built image and of the host build of the same image from
// their bytes alone; both must list the same phases, tests and subtests.
TEST_P(BinImage, TablesListTheSameAsTheHostImage) {
    const auto host = simport::host_image_bytes(GetParam().image);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(tables::list_tables(bytes_), tables::list_tables(*host));
}

INSTANTIATE_TEST_SUITE_P(Images, BinImage, ::testing::ValuesIn(expected_headers),
                         image_param_name{});

}  // namespace
}  // namespace images_test
