// The reset path of the cross-built images as a processor meets it: every reset slot of both
// halves of the trap table branches to its handler; the handlers change nothing the saved-state
// record keeps before alternate globals 3 ... 7 are stored, reach the saved-state routines with
// the return address in alternate %g7, and enter por_common with their reset kind in alternate
// %g6; por_common starts by priming the return-address predictor; save_state stores every
// window register before it writes one. Addresses come from the symbol table of each image's
// ELF file, instructions from its flat .bin.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "expected_headers.h"
#include "sc/elf_symbols.h"
#include "sparc_branch.h"
#include "sparc_effects.h"

namespace images_test {
namespace {

using sc::elf_symbol;
using sc::read_elf_symbols;

// Which handler each reset slot leads to: the upper half's power-on slot, then trap types 2 ... 5
// of both halves.
struct reset_slot {
    size_t slot;
    const char* handler;
};
constexpr reset_slot reset_slots[] = {
    {0x4020, "poweron_reset_handler"},  {0x0040, "watchdog_reset_handler"},
    {0x4040, "watchdog_reset_handler"}, {0x0060, "external_reset_handler"},
    {0x4060, "external_reset_handler"}, {0x0080, "software_reset_handler"},
    {0x4080, "software_reset_handler"}, {0x00a0, "red_state_trap_handler"},
    {0x40a0, "red_state_trap_handler"},
};
constexpr size_t slot_branch = 8;  // the branch follows the breakpoint clear and the membar

// The reset kind each handler leaves in alternate %g6 for por_common (power-on: none, 0), and
// whether it saves a state: then it parks globals 3 ... 7 first and reaches save_state and
// save_nested. The RED-state handler also clears the record's alternate %g1 (offset 0x98).
struct handler_case {
    const char* handler;
    uint64_t kind;
    bool saves_state;
    bool clears_alt_g1;
};
constexpr handler_case handlers[] = {
    {"poweron_reset_handler", 0, false, false}, {"watchdog_reset_handler", 2, true, false},
    {"external_reset_handler", 3, true, false}, {"software_reset_handler", 4, true, false},
    {"red_state_trap_handler", 5, true, true},
};

constexpr uint32_t g1 = 1;
constexpr uint32_t g2 = 2;
constexpr uint32_t g6 = 6;
constexpr uint32_t g7 = 7;
constexpr uint32_t first_windowed = 8;  // %o0; %o0 ... %i7 are 8 ... 31
constexpr uint32_t first_local = 16;    // %l0; the locals and ins are 16 ... 31
constexpr uint32_t cwp_reg = 9;         // rd of wrpr %cwp
constexpr uint32_t insn_nop = 0x01000000;
constexpr uint32_t predictor_calls = 8;
constexpr int64_t record_alt_g1 = 0x98;

uint32_t rd_of(uint32_t insn) { return (insn >> 25) & 0x1f; }
uint32_t rs1_of(uint32_t insn) { return (insn >> 14) & 0x1f; }
uint32_t op3_of(uint32_t insn) { return (insn >> 19) & 0x3f; }

// mov \kind, %g6: or %g0, simm13, %g6.
bool sets_g6_to(uint32_t insn, uint64_t kind) {
    constexpr uint32_t op3_or = 0x02;
    return insn >> 30 == 2 && op3_of(insn) == op3_or && rd_of(insn) == g6 && rs1_of(insn) == 0 &&
           simm13(insn) == static_cast<int64_t>(kind);
}

// wrpr ..., %cwp.
bool writes_cwp(uint32_t insn) {
    constexpr uint32_t op3_wrpr = 0x32;
    return insn >> 30 == 2 && op3_of(insn) == op3_wrpr && rd_of(insn) == cwp_reg;
}

class ResetPath : public ::testing::TestWithParam<expected_header> {
protected:
    void SetUp() override {
        const std::string base = std::string(TORVEL_SPARC64_IMAGE_DIR) + "/" + GetParam().image;
        bin_ = base + ".bin";
        bytes_ = read_file(bin_);
        ASSERT_FALSE(bytes_.empty()) << bin_ << " is missing: build the sparc64 preset first";
        const std::vector<uint8_t> elf = read_file(base + ".elf");
        ASSERT_FALSE(elf.empty()) << base << ".elf is missing: build the sparc64 preset first";
        const auto symbols = read_elf_symbols(elf);
        ASSERT_TRUE(symbols.has_value()) << base << ".elf has no readable symbol table";
        symbols_ = *symbols;
    }

    static std::vector<uint8_t> read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            return {};
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // The symbol's address and size; fails the test when the image lacks it or it does not lie
    // inside the .bin.
    elf_symbol symbol(const std::string& name) {
        const auto it = symbols_.find(name);
        if (it == symbols_.end()) {
            ADD_FAILURE() << bin_ << ": no symbol " << name;
            return {0, 0};
        }
        if (it->second.addr % 4 != 0 || it->second.addr > bytes_.size() ||
            it->second.size > bytes_.size() - it->second.addr) {
            ADD_FAILURE() << bin_ << ": " << name << " lies outside the image";
            return {0, 0};
        }
        return it->second;
    }

    // The instructions of a function, by address.
    std::vector<std::pair<uint64_t, uint32_t>> code(const std::string& name) {
        const elf_symbol s = symbol(name);
        std::vector<std::pair<uint64_t, uint32_t>> out;
        for (uint64_t pc = s.addr; pc + 4 <= s.addr + s.size; pc += 4) {
            out.emplace_back(pc, word(pc));
        }
        return out;
    }

    uint32_t word(uint64_t at) const {
        return (uint32_t{bytes_[at]} << 24) | (uint32_t{bytes_[at + 1]} << 16) |
               (uint32_t{bytes_[at + 2]} << 8) | bytes_[at + 3];
    }

    std::string bin_;
    std::vector<uint8_t> bytes_;
    std::map<std::string, elf_symbol> symbols_;
};

TEST_P(ResetPath, EachResetSlotBranchesToItsHandler) {
    for (const reset_slot& r : reset_slots) {
        SCOPED_TRACE(testing::Message() << bin_ << ": slot 0x" << std::hex << r.slot);
        const uint64_t at = r.slot + slot_branch;
        EXPECT_EQ(branch_target(word(at), at), std::optional<uint64_t>(symbol(r.handler).addr))
            << "not a branch to " << r.handler;
    }
}

// Up to the stores of globals 3 ... 7 (into the record, or into xir_scratch on the externally
// initiated reset) a handler may change alternate globals 1 and 2, %asi and the condition codes,
// nothing else.
TEST_P(ResetPath, StateSavingHandlersParkTheGlobalsBeforeChangingAnyOther) {
    for (const handler_case& h : handlers) {
        if (!h.saves_state) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << bin_ << ": " << h.handler);
        std::set<uint32_t> parked;
        for (const auto& [pc, insn] : code(h.handler)) {
            if (parked.size() == 5) {
                break;
            }
            if (const std::optional<uint32_t> r = stored_register(insn); r && *r >= 3 && *r <= 7) {
                parked.insert(*r);
                continue;
            }
            const insn_effect e = effect_of(insn);
            EXPECT_FALSE(e.other_state)
                << "0x" << std::hex << insn << " at 0x" << pc << " changes state before the save";
            EXPECT_TRUE(!e.reg || *e.reg == g1 || *e.reg == g2)
                << "0x" << std::hex << insn << " at 0x" << pc << " writes register " << std::dec
                << *e.reg << " before the save";
        }
        EXPECT_EQ(parked.size(), 5u) << "globals 3 ... 7 are not all stored";
    }
}

// sethi %hi(routine), %g7; jmpl %g7 + %lo(routine), %g7: the saved-state routines return
// through alternate %g7 and need no stack.
TEST_P(ResetPath, StateSavingHandlersReachBothSaveRoutinesWithTheLinkInG7) {
    const std::set<uint64_t> routines = {symbol("save_state").addr, symbol("save_nested").addr};
    for (const handler_case& h : handlers) {
        SCOPED_TRACE(testing::Message() << bin_ << ": " << h.handler);
        std::set<uint64_t> reached;
        std::optional<uint64_t> g7_hi;
        for (const auto& [pc, insn] : code(h.handler)) {
            constexpr uint32_t op3_jmpl = 0x38;
            if (insn >> 30 == 0 && ((insn >> 22) & 7) == 4 && rd_of(insn) == g7) {
                g7_hi = uint64_t{insn & 0x3fffff} << 10;
            } else if (g7_hi && insn >> 30 == 2 && op3_of(insn) == op3_jmpl && rs1_of(insn) == g7 &&
                       rd_of(insn) == g7 && simm13(insn)) {
                reached.insert(*g7_hi + static_cast<uint64_t>(*simm13(insn)));
            }
        }
        EXPECT_EQ(reached, h.saves_state ? routines : std::set<uint64_t>{});
    }
}

TEST_P(ResetPath, OnlyTheRedStateHandlerClearsTheRecordsAlternateG1) {
    for (const handler_case& h : handlers) {
        SCOPED_TRACE(testing::Message() << bin_ << ": " << h.handler);
        bool clears = false;
        for (const auto& [pc, insn] : code(h.handler)) {
            clears = clears || (stored_register(insn) == 0u && rs1_of(insn) == g1 &&
                                simm13(insn) == record_alt_g1);
        }
        EXPECT_EQ(clears, h.clears_alt_g1);
    }
}

// Every branch to por_common carries the reset kind into alternate %g6 in its delay slot.
TEST_P(ResetPath, HandlersEnterPorCommonWithTheirResetKind) {
    const uint64_t por_common = symbol("por_common").addr;
    for (const handler_case& h : handlers) {
        SCOPED_TRACE(testing::Message() << bin_ << ": " << h.handler);
        const auto insns = code(h.handler);
        unsigned entries = 0;
        for (size_t i = 0; i + 1 < insns.size(); ++i) {
            if (branch_target(insns[i].second, insns[i].first) == por_common) {
                ++entries;
                EXPECT_TRUE(sets_g6_to(insns[i + 1].second, h.kind))
                    << "delay slot 0x" << std::hex << insns[i + 1].second << " at 0x"
                    << insns[i + 1].first << " does not set %g6 to " << h.kind;
            }
        }
        EXPECT_GE(entries, 1u) << "no branch to por_common";
    }
}

TEST_P(ResetPath, PorCommonFirstPrimesTheReturnAddressPredictor) {
    const auto insns = code("por_common");
    ASSERT_GE(insns.size(), 2 * predictor_calls) << bin_;
    for (uint32_t i = 0; i < predictor_calls; ++i) {
        const auto& [pc, insn] = insns[2 * i];
        SCOPED_TRACE(testing::Message() << bin_ << ": call " << i << " at 0x" << std::hex << pc);
        EXPECT_EQ(insn >> 30, 1u) << "not a call";
        EXPECT_EQ(branch_target(insn, pc), std::optional<uint64_t>(pc + 8));
        EXPECT_EQ(insns[2 * i + 1].second, insn_nop);
    }
}

// The window walk comes first: all sixteen locals and ins are stored, under a write of cwp,
// before any windowed register is written.
TEST_P(ResetPath, SaveStateStoresTheWindowsBeforeWritingAny) {
    std::set<uint32_t> stored;
    bool cwp_written = false;
    for (const auto& [pc, insn] : code("save_state")) {
        const std::optional<uint32_t> written = effect_of(insn).reg;
        if (written && *written >= first_windowed) {
            break;
        }
        cwp_written = cwp_written || writes_cwp(insn);
        if (const std::optional<uint32_t> r = stored_register(insn); r && *r >= first_local) {
            EXPECT_TRUE(cwp_written) << bin_ << ": window register stored before cwp is set";
            stored.insert(*r);
        }
    }
    EXPECT_EQ(stored.size(), 16u) << bin_;
}

INSTANTIATE_TEST_SUITE_P(Images, ResetPath, ::testing::ValuesIn(expected_headers),
                         image_param_name{});

}  // namespace
}  // namespace images_test
