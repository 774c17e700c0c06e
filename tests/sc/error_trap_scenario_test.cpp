// Memory and bus errors on booted boards of every processor model: the SC switches error
// reporting on through a poke of the error enable register, an error is injected at an address
// of the board's memory and the SC peeks there. An uncorrectable error fails the peek with the
// report of the model's form and the processor goes on with the next command.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/board.h"
#include "platform/sim/faults.h"
#include "sc/board.h"
#include "sc/mailbox.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"

#include "tests/sc/booted_board.h"

namespace {

constexpr uint64_t target = 0x3000040;               // in the memory of every board file
constexpr uint64_t phys_io_doubleword = 0x158;       // size 8, space 0x15
constexpr uint64_t error_enable_doubleword = 0x4b8;  // size 8, space 0x4b
constexpr uint64_t all_error_enables = 0xb;

std::string sc_hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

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

// ---- Corrected errors at every bit, with the failing DIMM named.

// The failing-bit map of the memory modules, by bit index (0 ... 127 data, 128 ... 136 check
// bits): DRAM device, DIMM, DQ base, as the board's module documentation lists them.
struct dimm_bit {
    unsigned dram;
    unsigned dimm;
    unsigned dq_base;
};
const dimm_bit dimm_map[137] = {
    {3, 0, 139},  {3, 0, 135},  {3, 0, 131},  {1, 2, 135},  {2, 1, 135},  {0, 3, 131},
    {1, 2, 131},  {2, 1, 131},  {4, 3, 127},  {4, 3, 123},  {4, 3, 119},  {4, 3, 115},
    {5, 2, 127},  {5, 2, 123},  {5, 2, 119},  {5, 2, 115},  {6, 1, 127},  {6, 1, 123},
    {6, 1, 119},  {6, 1, 115},  {7, 0, 127},  {7, 0, 123},  {7, 0, 119},  {7, 0, 115},
    {8, 3, 111},  {8, 3, 107},  {8, 3, 103},  {8, 3, 99},   {9, 1, 79},   {9, 1, 75},
    {9, 1, 71},   {9, 1, 67},   {10, 0, 79},  {10, 0, 75},  {10, 0, 71},  {10, 0, 67},
    {11, 3, 63},  {11, 3, 59},  {11, 3, 55},  {11, 3, 51},  {12, 2, 63},  {12, 2, 59},
    {12, 2, 55},  {12, 2, 51},  {13, 1, 63},  {13, 1, 59},  {13, 1, 55},  {13, 1, 51},
    {14, 0, 63},  {14, 0, 59},  {14, 0, 55},  {15, 3, 47},  {15, 3, 43},  {15, 3, 39},
    {16, 2, 47},  {16, 2, 43},  {17, 1, 47},  {17, 1, 43},  {17, 1, 39},  {17, 1, 35},
    {18, 2, 111}, {18, 2, 107}, {18, 2, 103}, {18, 2, 99},  {19, 1, 111}, {19, 1, 107},
    {19, 1, 103}, {19, 1, 99},  {20, 0, 111}, {20, 0, 107}, {20, 0, 103}, {20, 0, 99},
    {21, 3, 87},  {21, 3, 83},  {22, 2, 91},  {22, 2, 87},  {22, 2, 83},  {23, 1, 91},
    {23, 1, 87},  {23, 1, 83},  {24, 0, 95},  {24, 0, 91},  {24, 0, 87},  {24, 0, 83},
    {25, 3, 79},  {25, 3, 75},  {25, 3, 71},  {25, 3, 67},  {26, 2, 79},  {26, 2, 75},
    {26, 2, 71},  {26, 2, 67},  {27, 0, 47},  {27, 0, 43},  {27, 0, 39},  {27, 0, 35},
    {28, 3, 31},  {28, 3, 27},  {28, 3, 23},  {28, 3, 19},  {29, 2, 31},  {29, 2, 27},
    {29, 2, 23},  {29, 2, 19},  {30, 1, 31},  {30, 1, 27},  {30, 1, 23},  {30, 1, 19},
    {31, 0, 31},  {31, 0, 27},  {31, 0, 23},  {31, 0, 19},  {32, 3, 15},  {32, 3, 11},
    {32, 3, 7},   {32, 3, 3},   {33, 2, 15},  {33, 2, 11},  {33, 2, 7},   {33, 2, 3},
    {34, 1, 15},  {34, 1, 11},  {34, 1, 7},   {34, 1, 3},   {35, 0, 15},  {35, 0, 11},
    {35, 0, 7},   {35, 0, 3},   {16, 2, 35},  {15, 3, 35},  {14, 0, 51},  {16, 2, 39},
    {0, 3, 135},  {21, 3, 91},  {23, 1, 95},  {22, 2, 95},  {21, 3, 95},
};

struct model_board {
    const char* name;
    const char* board;
    unsigned cpu;
    uint16_t aid;
    uint8_t platform;
    bool two_core;
};

const std::vector<model_board> ce_boards = {
    {"model_0x14", "pci.json", 0, 0x078, 1, false},
    {"model_0x15", "pci.json", 1, 0x079, 1, false},
    {"model_0x18", "cagedpci.json", 0, 0x088, 3, true},
    {"model_0x19", "exp.json", 0, 0x0a8, 2, true},
};

// Each chip gets one 256 MB bank at a multiple of its size, so the locator's decoding finds it:
// chip 0 at 0x10000000, chip 1 at 0x20000000; the SC's own memory stays below.
sc::board_desc with_aligned_banks(const model_board& m) {
    sc::board_desc d = sc::load_board(std::string(TORVEL_SOURCE_DIR "/boards/") + m.board);
    const uint64_t own = d.memory.front().controller ? 0x4000000 : d.memory.front().size;
    d.memory = {{0, own, std::nullopt, std::nullopt},
                {0x10000000, 0x10000000, 0u, std::nullopt},
                {0x20000000, 0x10000000, 1u, std::nullopt}};
    return d;
}

// The located errors' boot: the board with aligned banks, the processor under test and the
// SC's poke that switches error reporting on.
struct error_board {
    booted_board b;
    sim::board* sim;
    unsigned index;
    sc::dcb_channel& cpu;

    explicit error_board(const model_board& m)
        : b(with_aligned_banks(m)),
          sim(simport::simulated_board(b.s->port())),
          index(m.cpu),
          cpu(b.s->cpu(m.cpu)) {}

    // False when the board is not simulated or the poke failed.
    bool errors_on() {
        return sim != nullptr &&
               cpu.run(with_tps(sc::DCB_POKE, {0, error_enable_doubleword, all_error_enables}))
                       .test_rc == 1u;
    }
    void write_doubleword(uint64_t at, uint64_t value) {
        std::vector<uint8_t> bytes(8);
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
        }
        b.s->port().write(at, bytes.data(), bytes.size());
    }
    std::string& console() { return b.text[index]; }
    // The no-op after a peek: it runs once the error is handled and the processor goes on; the
    // console then holds what the handler printed.
    const std::string& go_on() {
        EXPECT_EQ(cpu.run(sc::command{}).test_rc, 1u) << "the processor goes on\n" << console();
        b.s->drain();
        return console();
    }
};

// A bank's place in the failing-part names: slot, port and bank 0 on platform 3, node, slot,
// port and bank 0 elsewhere.
std::string bank_prefix(const model_board& m) {
    const unsigned port = m.aid & 3;
    return m.platform == 3
               ? "SB" + std::to_string(m.aid >> 5) + "/P" + std::to_string(port) + "/B0"
               : "N" + std::to_string(m.aid >> 5) + "/SB" + std::to_string((m.aid & 0x1f) >> 2) +
                     "/P" + std::to_string(port) + "/B0";
}

class LocatedErrorScenario : public testing::TestWithParam<model_board> {};

// A corrected error at each of the 128 data and 9 check bits of a chunk: the peek reads the
// corrected data, the handler prints the bit and the DIMM it lies on, and the processor goes on.
TEST_P(LocatedErrorScenario, EveryBitIsCorrectedReportedAndTheRunGoesOn) {
    const model_board& m = GetParam();
    error_board e(m);
    ASSERT_TRUE(e.errors_on());
    // A chunk of the processor's own chip's bank, the third of its 64-byte block.
    const uint64_t chunk = 0x10000000 + 0x10000000 * (m.cpu & 1) + 0x2460;
    const uint64_t data = 0x0123456789abcdef;
    e.write_doubleword(chunk, data);
    const unsigned port = m.aid & 3;
    const std::string prefix = bank_prefix(m);
    for (unsigned bit = 0; bit < 137; ++bit) {
        SCOPED_TRACE(bit);
        const bool check = bit >= 128;
        sim::apply_fault(*e.sim, {check ? "dram-ce-check" : "dram-ce-data",
                                  sc_hex(chunk) + ":" + std::to_string(check ? bit - 128 : bit)});
        e.console().clear();
        const sc::command_result r = e.cpu.run(with_tps(sc::DCB_PEEK, {chunk, phys_io_doubleword}));
        EXPECT_EQ(r.ack, 1);
        EXPECT_EQ(e.cpu.read(sc::dcb::tp[2]), data) << "the peek reads the corrected data";
        e.sim->clear_injected_errors();
        // The corrected-error trap is disrupting: taken at the processor's next interrupt point
        // with interrupts on, which may be its command loop after the peek. The next command
        // runs once it is handled, and the processor goes on.
        const std::string& out = e.go_on();
        const std::string corrected = check ? "Corrected ECC bit " + std::to_string(bit - 128)
                                            : "Corrected data bit " + std::to_string(bit);
        EXPECT_NE(out.find(corrected + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\t(CE) Correctable system data ECC error\n"), std::string::npos);
        // A check bit on the two-core models is reported at the other 16-byte half.
        const uint64_t afar = m.two_core && check ? chunk ^ 0x10 : chunk;
        const unsigned q = static_cast<unsigned>((afar & 0x30) >> 4);
        const dimm_bit& d = dimm_map[bit];
        const unsigned j = 13300 + 1000 * port + 100 * d.dimm;
        const std::string dimm_line = prefix + "/D" + std::to_string(d.dimm) + " DIMM bit DQ" +
                                      std::to_string(d.dq_base - q) + " on J" + std::to_string(j) +
                                      " DRAM " + std::to_string(d.dram) + "\n";
        EXPECT_NE(out.find(dimm_line), std::string::npos) << dimm_line << "\nin\n" << out;
    }
}

// An uncorrectable error in a bank: the peek fails, the four DIMMs of the bank pair are named,
// the "MEMFAIL" message records it with the first DIMM's connector, and the processor goes on.
TEST_P(LocatedErrorScenario, UncorrectableErrorNamesTheBankAndIsRecorded) {
    const model_board& m = GetParam();
    error_board e(m);
    ASSERT_TRUE(e.errors_on());
    const uint64_t chunk = 0x10000000 + 0x10000000 * (m.cpu & 1) + 0x2460;
    sim::apply_fault(*e.sim, {"dram-ue", sc_hex(chunk) + ":3:100"});
    e.console().clear();
    EXPECT_EQ(e.cpu.run(with_tps(sc::DCB_PEEK, {chunk, phys_io_doubleword})).test_rc, 2u);
    e.sim->clear_injected_errors();
    const std::string& out = e.go_on();
    const unsigned port = m.aid & 3;
    const std::string prefix = bank_prefix(m);
    std::string js;
    for (unsigned d = 0; d < 4; ++d) {
        js += "J" + std::to_string(13300 + 1000 * port + 100 * d) + " ";
    }
    EXPECT_NE(out.find(prefix + " on " + js + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t(UE) Uncorrectable system data ECC error\n"), std::string::npos) << out;
    // The scrub of the failing 64-byte block (the chunk is not its first) traps nowhere.
    EXPECT_EQ(out.find("inside an error handler"), std::string::npos) << out;
    const sc::mailbox_failures f = sc::read_mailbox(e.b.s->port(), e.b.s->sram(), m.cpu);
    ASSERT_EQ(f.memory.size(), 1u);
    EXPECT_EQ(f.memory[0].kind, "UECC");
    EXPECT_EQ(f.memory[0].bank, 0u);
    EXPECT_EQ(f.memory[0].j, 13300 + 1000 * port);
    EXPECT_EQ(f.memory[0].aid, m.aid);
    EXPECT_EQ(f.memory[0].afsr & (uint64_t{1} << 34), uint64_t{1} << 34);
}

// A corrected memory-tag error: the tag bit is named by the tag rule (tag data bit t on DRAM t,
// DIMM 3 - t, DQ 0x8b less the chunk number; tag check bit t on DRAM t - 3, DIMM 6 - t, DQ 0x8f
// less it) and the peek reads its data.
TEST_P(LocatedErrorScenario, CorrectedMemoryTagErrorNamesItsDimm) {
    const model_board& m = GetParam();
    error_board e(m);
    ASSERT_TRUE(e.errors_on());
    // The tag belongs to the 64-byte block; the failing address is the block's (chunk 0).
    const uint64_t block = 0x10000000 + 0x10000000 * (m.cpu & 1) + 0x2440;
    const unsigned port = m.aid & 3;
    const std::string prefix = bank_prefix(m);
    struct tag_bit {
        unsigned position;
        unsigned dram;
        unsigned dimm;
        unsigned dq;
    };
    for (const tag_bit& t : {tag_bit{0, 0, 3, 0x8b}, tag_bit{2, 2, 1, 0x8b}, tag_bit{3, 0, 3, 0x8f},
                             tag_bit{6, 3, 0, 0x8f}}) {
        SCOPED_TRACE(t.position);
        sim::apply_fault(*e.sim,
                         {"dram-mtag-ce", sc_hex(block) + ":" + std::to_string(t.position)});
        e.console().clear();
        EXPECT_EQ(e.cpu.run(with_tps(sc::DCB_PEEK, {block + 0x20, phys_io_doubleword})).ack, 1);
        e.sim->clear_injected_errors();
        const std::string& out = e.go_on();
        EXPECT_NE(out.find("\t(EMC) Correctable Mtag ECC error\n"), std::string::npos) << out;
        const std::string line = prefix + "/D" + std::to_string(t.dimm) + " DIMM bit DQ" +
                                 std::to_string(t.dq) + " on J" +
                                 std::to_string(13300 + 1000 * port + 100 * t.dimm) + " DRAM " +
                                 std::to_string(t.dram) + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
    }
}

// External-cache data errors on a cacheable load (space 0x14): the fast ECC trap. A corrected
// one is decoded, its module named, the line displaced and the load executed again, so the
// peek reads the data; an uncorrectable one names the module (both modules on the two-core
// models) in the "ECHFAIL" message and fails the peek. Zelvan logs them as third-level cache
// errors in its extension register.
struct ecache_case {
    const char* name;
    const char* board;
    unsigned cpu;
    const char* corrected_module;    // the line naming the module of the corrected error
    const char* uncorrectable;       // the line of the uncorrectable one
    std::vector<uint32_t> recorded;  // the modules the uncorrectable one records
};

const std::vector<ecache_case> ecache_cases = {
    {"model_0x14", "pci.json", 0, "\tEcache dimm J4400\n", "\tEcache dimm J4400\n", {4400}},
    {"model_0x15", "pci.json", 1, "\tEcache dimm J5400\n", "\tEcache dimm J5400\n", {5400}},
    {"model_0x18",
     "cagedpci.json",
     0,
     "\tEcache dimm J6400\n",
     "\tBoth Ecache dimms J6400 and J6300 may be bad.\n",
     {6400, 6300}},
    {"model_0x19",
     "exp.json",
     0,
     "\tEcache dimm J4400\n",
     "\tBoth Ecache dimms J4400 and J4300 may be bad.\n",
     {4400, 4300}},
};

class EcacheScenario : public testing::TestWithParam<ecache_case> {};

TEST_P(EcacheScenario, CorrectedIsRetriedUncorrectableFailsThePeek) {
    const ecache_case& c = GetParam();
    error_board e({c.name, c.board, c.cpu, 0, 0, false});
    ASSERT_TRUE(e.errors_on());
    constexpr uint64_t cached_doubleword = 0x148;  // size 8, space 0x14
    const uint64_t chunk = 0x10000000 + 0x10000000 * (c.cpu & 1) + 0x2460;
    const uint64_t data = 0x1122334455667788;
    e.write_doubleword(chunk, data);

    sim::apply_fault(*e.sim, {"ecache-data-ce", sc_hex(chunk) + ":7"});
    e.console().clear();
    EXPECT_EQ(e.cpu.run(with_tps(sc::DCB_PEEK, {chunk, cached_doubleword})).ack, 1);
    EXPECT_EQ(e.cpu.read(sc::dcb::tp[2]), data);
    EXPECT_TRUE(e.sim->injected().empty()) << "the handler displaced the line";
    std::string out = e.go_on();
    EXPECT_NE(out.find("\tFast Ecache ECC Error from address 00000000."), std::string::npos) << out;
    EXPECT_NE(out.find("Corrected data bit 7\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.corrected_module), std::string::npos) << out;

    sim::apply_fault(*e.sim, {"ecache-data-ue", sc_hex(chunk) + ":7:9"});
    e.console().clear();
    EXPECT_EQ(e.cpu.run(with_tps(sc::DCB_PEEK, {chunk, cached_doubleword})).test_rc, 2u);
    e.sim->clear_injected_errors();
    out = e.go_on();
    EXPECT_NE(out.find(c.uncorrectable), std::string::npos) << out;
    const sc::mailbox_failures f = sc::read_mailbox(e.b.s->port(), e.b.s->sram(), c.cpu);
    std::vector<uint32_t> recorded;
    for (const sc::ecache_failure& e : f.ecache) {
        recorded.push_back(e.j);
    }
    EXPECT_EQ(recorded, c.recorded);
}

// External-cache tag errors (the first-generation model logs none, and the peek just reads its
// data there): a hardware-corrected one is reported, the test is not failed for it and the peek
// reads its data; an uncorrectable one fails the run of the trap and the processor goes on.
TEST_P(EcacheScenario, TagErrors) {
    const ecache_case& c = GetParam();
    const bool first_generation = std::string(c.name) == "model_0x14";
    const bool zelvan = std::string(c.name) == "model_0x19";
    error_board e({c.name, c.board, c.cpu, 0, 0, false});
    ASSERT_TRUE(e.errors_on());
    constexpr uint64_t cached_doubleword = 0x148;
    const uint64_t line = 0x10000000 + 0x10000000 * (c.cpu & 1) + 0x2440;
    e.write_doubleword(line, 0x0102030405060708);

    sim::apply_fault(*e.sim, {"ecache-tag-ce", sc_hex(line)});
    e.console().clear();
    EXPECT_EQ(e.cpu.run(with_tps(sc::DCB_PEEK, {line, cached_doubleword})).ack, 1);
    EXPECT_EQ(e.cpu.read(sc::dcb::tp[2]), 0x0102030405060708u);
    const std::string& out = e.go_on();
    const std::string thce = zelvan ? "\t(L3_THCE) Single bit ECC error on L3$ tag access\n"
                                    : "\t(THCE) Hardware corrected CPU E$ Tag ECC error\n";
    EXPECT_EQ(out.find(thce) != std::string::npos, !first_generation) << out;
    if (first_generation) {
        EXPECT_EQ(out, "") << "nothing is logged, nothing reported";
    }

    sim::apply_fault(*e.sim, {"ecache-tag-ue", sc_hex(line)});
    e.console().clear();
    e.cpu.run(with_tps(sc::DCB_PEEK, {line, cached_doubleword}));
    e.sim->clear_injected_errors();
    e.go_on();
    EXPECT_TRUE(e.b.s->port().cpu_running(c.cpu)) << e.b.s->port().cpu_stop_reason(c.cpu);
}

INSTANTIATE_TEST_SUITE_P(Models, EcacheScenario, testing::ValuesIn(ecache_cases),
                         [](const auto& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Models, LocatedErrorScenario, testing::ValuesIn(ce_boards),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
