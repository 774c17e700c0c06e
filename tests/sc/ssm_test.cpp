// Command 0xaa on the expander board: with the control block's ssm byte 1 the processor's
// system-bus configuration carries its node numbers and its good banks' decoding registers the
// coherent-memory bit; with any other value nothing changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sc/booted_board.h"
#include "sc/dcb.h"

namespace {

const std::string exp_board = std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json";
constexpr sc::dcb_field ssm_byte{0x70, 1};

uint64_t peek(sc::dcb_channel& cpu, uint64_t addr, uint8_t asi) {
    sc::command c;
    c.code = sc::DCB_PEEK;
    c.tp = {addr, sc::access_tp2(8, asi), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(cpu.run(c).test_rc, 1u);
    return cpu.read(sc::dcb::tp[2]);
}

uint32_t setup_ssm(sc::dcb_channel& cpu, uint64_t master) {
    sc::command c;
    c.code = 0xaa;
    c.tp = {master, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return cpu.run(c).test_rc;
}

TEST(SetupSsm, NodeNumbersAndCoherentMemoryOnlyInSsmMode) {
    struct ssm_case {
        uint8_t ssm;
        bool changes;
    };
    for (const ssm_case c : {ssm_case{0, false}, ssm_case{2, false}, ssm_case{1, true}}) {
        SCOPED_TRACE("ssm byte " + std::to_string(c.ssm));
        booted_board b(exp_board);
        sc::dcb_channel& cpu = b.s->cpu(0);
        const uint64_t config = peek(cpu, 0, 0x4a);
        const uint64_t bank0 = peek(cpu, 0x10, 0x72);
        cpu.write(ssm_byte, c.ssm);
        EXPECT_EQ(setup_ssm(cpu, 0x0a8), 1u);
        const uint64_t config_after = peek(cpu, 0, 0x4a);
        const uint64_t bank0_after = peek(cpu, 0x10, 0x72);
        if (!c.changes) {
            EXPECT_EQ(config_after, config);
            EXPECT_EQ(bank0_after, bank0);
            continue;
        }
        // Node 5: bit 0, 2 x 5 in bits 8:3, 2 x 6 in bits 14:9; bits 2:1 and 63:15 kept.
        const uint64_t expect = (config & 0xffffffffffff8006) | 1 | (10 << 3) | (12 << 9);
        EXPECT_EQ(config_after, expect);
        EXPECT_EQ(bank0_after, bank0 | 0x0010000000000000);
    }
}

}  // namespace
