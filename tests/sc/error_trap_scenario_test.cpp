// Memory and bus errors on booted boards of every processor model: the SC switches error
// reporting on through a poke of the error enable register, an error is injected at an address
// of the board's memory and the SC peeks there. An uncorrectable error fails the peek with the
// report of the model's form and the processor goes on with the next command.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"

#include "tests/sc/booted_board.h"

namespace {

constexpr uint64_t target = 0x3000040;               // in the memory of every board file
constexpr uint64_t phys_io_doubleword = 0x158;       // size 8, space 0x15
constexpr uint64_t error_enable_doubleword = 0x4b8;  // size 8, space 0x4b
constexpr uint64_t all_error_enables = 0xb;

sc::command with_tps(uint8_t code, std::initializer_list<uint64_t> tps) {
    sc::command c;
    c.code = code;
    size_t i = 0;
    for (uint64_t v : tps) {
        c.tp[i++] = v;
    }
    return c;
}

struct processor_choice {
    const char* name;
    const char* board;
    unsigned cpu;
    bool secondary;  // the model has the secondary fault registers
    // The failing address of an error whose syndrome names no single bit: the two-core models
    // give the other 16-byte half of the 32-byte unit.
    const char* ue_afar;
};

const std::vector<processor_choice> processors = {
    {"model_0x14", "pci.json", 0, false, "00000000.03000040"},
    {"model_0x15", "pci.json", 1, true, "00000000.03000040"},
    {"model_0x18", "cagedpci.json", 0, true, "00000000.03000050"},
    {"model_0x19", "exp.json", 0, true, "00000000.03000050"},
};

class ErrorScenario : public testing::TestWithParam<processor_choice> {
protected:
    void SetUp() override {
        b_ = std::make_unique<booted_board>(std::string(TORVEL_SOURCE_DIR "/boards/") +
                                            GetParam().board);
        sim_ = simport::simulated_board(b_->s->port());
        ASSERT_NE(sim_, nullptr);
        ASSERT_EQ(run(with_tps(sc::DCB_POKE, {0, error_enable_doubleword, all_error_enables})), 1u);
    }

    uint32_t run(const sc::command& c) {
        const sc::command_result r = b_->s->cpu(GetParam().cpu).run(c);
        EXPECT_EQ(r.ack, 1);
        b_->s->drain();
        return r.test_rc;
    }
    uint32_t peek(uint64_t addr) { return run(with_tps(sc::DCB_PEEK, {addr, phys_io_doubleword})); }
    std::string& console() { return b_->text[GetParam().cpu]; }
    void inject(const char* fault, const std::string& arg) {
        sim::apply_fault(*sim_, {fault, arg});
    }

    std::unique_ptr<booted_board> b_;
    sim::board* sim_ = nullptr;
};

TEST_P(ErrorScenario, UncorrectableErrorFailsThePeekAndTheProcessorGoesOn) {
    inject("dram-ue", "0x3000040:5:77");
    console().clear();
    EXPECT_EQ(peek(target), 2u);
    const std::string out = console();
    EXPECT_NE(out.find(std::string("\tData Access Error from address ") + GetParam().ue_afar +
                       ". AFSR = 00000004.0000011f\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Secondary AFAR ") != std::string::npos, GetParam().secondary) << out;
    EXPECT_NE(out.find("\t(UE) Uncorrectable system data ECC error\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DCU = "), std::string::npos) << out;

    sim_->clear_injected_errors();
    console().clear();
    EXPECT_EQ(peek(target), 1u) << console();
    EXPECT_EQ(run(sc::command{}), 1u);
}

TEST_P(ErrorScenario, BusTimeOutFailsThePeek) {
    inject("bus-timeout", "0x3000040");
    console().clear();
    EXPECT_EQ(peek(target + 8), 2u);
    EXPECT_NE(console().find("\t(TO) Time-out from system bus\n"), std::string::npos) << console();
    sim_->clear_injected_errors();
    EXPECT_EQ(peek(target + 8), 1u);
}

INSTANTIATE_TEST_SUITE_P(Models, ErrorScenario, testing::ValuesIn(processors),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
