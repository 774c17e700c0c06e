// The cross-built images on the emulated SPARC V9: each shipped board's image, unmodified,
// boots from the loader PROM to its command loop and serves the SC through the shared window;
// the emulator flavour of the images also runs the reset path and reports a trap.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sc/board.h"
#include "sc/dcb.h"
#include "sc/elf_symbols.h"
#include "sc/emu_port.h"
#include "sc/saved_state.h"
#include "sc/session.h"

namespace {

constexpr uint64_t sram = 0x7fff0900000;
constexpr uint64_t tocsram = 0x544f435352414d00;  // "TOCSRAM\0"
// A doubleword in the SRAM past every area of a one-processor board, below the download buffer.
constexpr uint64_t scratch = sram + 0x30000;
// A physical address that nothing on the emulated machine decodes (within its 41 bits).
constexpr uint64_t unassigned = 0x10000000000;
constexpr uint8_t asi_phys = 0x15;
constexpr uint8_t asi_dcu_control = 0x45;
constexpr uint64_t dcu_dmmu = 8;

std::string images_dir(const char* flavour_dir) {
    if (const char* e = std::getenv("TORVEL_EMU_IMAGES")) {
        return e;
    }
    return flavour_dir;
}

struct emu_run {
    std::string console;
    std::unique_ptr<sc::session> session;

    sc::dcb_channel& cpu() { return session->cpu(0); }
};

emu_run boot(const std::string& board_file, const std::string& images, uint64_t entry = 0x20) {
    emu_run r;
    sc::emu_options emu;
    emu.images = images;
    sc::boot_options options;
    options.entry = entry;
    std::string* text = &r.console;
    r.session = sc::boot_emu(sc::load_board(board_file), options,
                             {[text](unsigned, std::string_view b) { text->append(b); },
                              [text](unsigned, const std::string& p) { *text += "BROKEN " + p; }},
                             emu);
    return r;
}

sc::command peek(uint64_t addr, uint8_t size, uint8_t asi) {
    sc::command c;
    c.code = sc::DCB_PEEK;
    c.tp[0] = addr;
    c.tp[1] = sc::access_tp2(size, asi);
    return c;
}

sc::command poke(uint64_t addr, uint8_t size, uint8_t asi, uint64_t value) {
    sc::command c = peek(addr, size, asi);
    c.code = sc::DCB_POKE;
    c.tp[2] = value;
    return c;
}

sc::command noop() {
    sc::command c;
    c.code = sc::DCB_NOOP;
    return c;
}

// The report's trap stack: the data access error (0x32) at trap level 1 and nothing above it,
// so the trap table's slot led straight to the entry.
void expect_one_data_access_error(const std::string& console) {
    EXPECT_NE(console.find("\n01  32  "), std::string::npos) << console;
    EXPECT_EQ(console.find("\n02  "), std::string::npos) << console;
}

struct image_case {
    const char* board;
    const char* banner;  // a line every image prints on its way to the command loop
};

class unmodified_image : public ::testing::TestWithParam<image_case> {};

// Boot, banner, noop, peek of the directory, poke and peek, and a peek that traps: one boot per
// image, since the emulator takes a while to start.
TEST_P(unmodified_image, serves_the_sc_from_its_command_loop) {
    const image_case& c = GetParam();
    emu_run r = boot(std::string(TORVEL_SOURCE_DIR) + "/boards/" + c.board,
                     images_dir(TORVEL_SPARC64_IMAGE_DIR));
    sc::dcb_channel& cpu = r.cpu();
    ASSERT_NO_THROW(cpu.wait_ready(sc::boot_allowance)) << r.console;
    r.session->drain();
    EXPECT_NE(r.console.find(c.banner), std::string::npos) << r.console;

    sc::command_result n = cpu.run(noop());
    EXPECT_EQ(n.ack, 1);
    EXPECT_EQ(n.test_rc, 1u);

    sc::command_result p = cpu.run(peek(sram, 8, asi_phys));
    ASSERT_EQ(p.test_rc, 1u) << r.console;
    EXPECT_EQ(cpu.read(sc::dcb::tp[2]), tocsram);

    const uint64_t value = 0x0123456789abcdefu;
    ASSERT_EQ(cpu.run(poke(scratch, 8, asi_phys, value)).test_rc, 1u);
    uint8_t seen[8] = {};
    r.session->port().read(scratch, seen, 8);
    EXPECT_EQ(seen[0], 0x01);
    EXPECT_EQ(seen[7], 0xef);
    ASSERT_EQ(cpu.run(peek(scratch, 4, asi_phys)).test_rc, 1u);
    EXPECT_EQ(cpu.read(sc::dcb::tp[2]), 0x01234567u);

    // The peek lends itself the data MMU, so the unassigned address traps; the trap unwinds
    // to the command, which ends with result 2, and the data MMU is off again afterwards.
    try {
        EXPECT_EQ(cpu.run(peek(unassigned, 8, asi_phys)).test_rc, 2u) << r.console;
        r.session->drain();
        // The data access error's handler reports it; the report stops at the first register
        // the emulated processor lacks.
        EXPECT_NE(r.console.find("\tData Access Error from address "), std::string::npos)
            << r.console;
        expect_one_data_access_error(r.console);
        EXPECT_EQ(cpu.run(noop()).test_rc, 1u) << r.console;
        ASSERT_EQ(cpu.run(peek(0, 8, asi_dcu_control)).test_rc, 1u);
        EXPECT_EQ(cpu.read(sc::dcb::tp[2]) & dcu_dmmu, 0u);
    } catch (const sc::cpu_error& e) {
        r.session->drain();
        FAIL() << e.what() << "\n" << r.console;
    }
}

INSTANTIATE_TEST_SUITE_P(boards, unmodified_image,
                         ::testing::Values(image_case{"exp.json", "expander torvel"},
                                           image_case{"pci.json", "pci torvel"},
                                           image_case{"cagedpci.json", "pci torvel"},
                                           image_case{"linkio.json",
                                                      "Link I/O board power-on self-test"}),
                         [](const ::testing::TestParamInfo<image_case>& i) {
                             std::string n = i.param.board;
                             return n.substr(0, n.find('.'));
                         });

// The emulator flavour: the absent registers left out, so the reset path and a full trap
// report run as on the board.
std::string flavour_images() { return images_dir(TORVEL_EMU_FLAVOUR_IMAGE_DIR); }

// Lets the emulated processor run until it stops, for at most `polls` SC polls.
void run_until_stopped(emu_run& r, uint64_t polls) {
    for (uint64_t i = 0; i < polls && r.session->port().cpu_running(0); ++i) {
        r.session->run_for(1);
    }
    r.session->drain();
}

// The address of fw::halt's branch to itself in the flavour's exp image.
uint64_t halt_loop() {
    std::ifstream in(flavour_images() + "/torvel_exp.elf", std::ios::binary);
    const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
    const auto symbols = sc::read_elf_symbols(elf);
    if (!symbols || symbols->count("_ZN2fw4haltEv") == 0) {
        return 0;
    }
    // rdpr %pstate; andn; wrpr; then the loop.
    return symbols->at("_ZN2fw4haltEv").addr + 12;
}

TEST(emulator_flavour, power_on_reset_slot_runs_the_reset_path_into_torvel_main) {
    const uint64_t halt = halt_loop();
    ASSERT_NE(halt, 0u) << "torvel_exp.elf is missing: build the sparc64-emu preset first";
    emu_run r = boot(std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json", flavour_images(), 0x4020);
    run_until_stopped(r, 1000);
    ASSERT_FALSE(r.session->port().cpu_running(0)) << r.console;
    // por_common leaves the trap level into the image's torvel_main, whose return lands in
    // fw::halt; any trap on the way would have reached the loader's table instead.
    EXPECT_EQ(r.session->port().cpu_stop_reason(0), fmt::format("halted at {:#x}", halt))
        << r.console;
}

// A reset of a processor in its command loop: the loader enters the software-reset slot with
// memory kept, the state goes into the SRAM record and torvel_main says it should not be there.
TEST(emulator_flavour, software_reset_saves_the_state_and_ends_in_torvel_main) {
    emu_run r = boot(std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json", flavour_images());
    ASSERT_NO_THROW(r.cpu().wait_ready(sc::boot_allowance)) << r.console;
    r.session->drain();
    r.console.clear();
    sc::assert_reset(*r.session, 0, sc::reset_kind::software);
    run_until_stopped(r, 1000);
    ASSERT_FALSE(r.session->port().cpu_running(0)) << r.console;
    EXPECT_EQ(r.session->port().cpu_stop_reason(0).rfind("halted at", 0), 0u)
        << r.session->port().cpu_stop_reason(0);
    EXPECT_EQ(r.console, "Never should go to here!!\n");
    const sc::saved_state st = sc::read_saved_state(*r.session, 0);
    EXPECT_EQ(st.size_word, 0xb10u);
    EXPECT_EQ(st.state_word, 0x500u);
}

TEST(emulator_flavour, a_trap_is_reported_in_full_and_unwound) {
    emu_run r = boot(std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json", flavour_images());
    sc::dcb_channel& cpu = r.cpu();
    ASSERT_NO_THROW(cpu.wait_ready(sc::boot_allowance)) << r.console;
    try {
        EXPECT_EQ(cpu.run(peek(unassigned, 8, asi_phys)).test_rc, 2u);
        EXPECT_EQ(cpu.run(noop()).test_rc, 1u);
    } catch (const sc::cpu_error& e) {
        r.session->drain();
        FAIL() << e.what() << "\n" << r.console;
    }
    r.session->drain();
    // The data access error's handler reports it: the status and address registers, the
    // extension registers and the trap stack, none of whose reads traps.
    EXPECT_NE(r.console.find("\tData Access Error from address 00000000.00000000. AFSR = "
                             "00000000.00000000\nSecondary AFAR "),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find(" AFSR1 EXT: "), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("The register dump trapped"), std::string::npos) << r.console;
    expect_one_data_access_error(r.console);
}

// The flavour's switch touches only the flavour: the default images keep every access to the
// performance and dispatch control registers (16 ... 18), the flavour's have none.
bool control_register_access(uint32_t w) {
    const uint32_t op = w >> 30, op3 = (w >> 19) & 0x3f, rd = (w >> 25) & 0x1f,
                   rs1 = (w >> 14) & 0x1f;
    return op == 2 &&
           ((op3 == 0x28 && rs1 >= 16 && rs1 <= 18) || (op3 == 0x30 && rd >= 16 && rd <= 18));
}

unsigned control_accesses(const std::string& dir, const std::string& image,
                          const std::string& symbol) {
    std::ifstream elf_in(dir + "/" + image + ".elf", std::ios::binary);
    const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(elf_in)), {});
    std::ifstream bin_in(dir + "/" + image + ".bin", std::ios::binary);
    const std::vector<uint8_t> bin((std::istreambuf_iterator<char>(bin_in)), {});
    const auto symbols = sc::read_elf_symbols(elf);
    EXPECT_TRUE(symbols && symbols->count(symbol)) << dir << "/" << image << ": no " << symbol;
    if (!symbols || symbols->count(symbol) == 0) {
        return 0;
    }
    const sc::elf_symbol f = symbols->at(symbol);
    unsigned n = 0;
    for (uint64_t a = f.addr; a + 4 <= f.addr + f.size && a + 4 <= bin.size(); a += 4) {
        const uint32_t w = (uint32_t{bin[a]} << 24) | (uint32_t{bin[a + 1]} << 16) |
                           (uint32_t{bin[a + 2]} << 8) | bin[a + 3];
        n += control_register_access(w) ? 1 : 0;
    }
    return n;
}

TEST(emulator_flavour, leaves_the_default_images_alone) {
    for (const char* image : {"torvel_exp", "torvel_pci", "torvel_cagedpci", "torvel_linkio"}) {
        // por_common: dispatch control in steps 3 (twice) and 6; save_state: three registers;
        // the register dump reads the dispatch control.
        EXPECT_EQ(control_accesses(TORVEL_SPARC64_IMAGE_DIR, image, "por_common"), 3u) << image;
        EXPECT_EQ(control_accesses(TORVEL_SPARC64_IMAGE_DIR, image, "save_state"), 3u) << image;
        EXPECT_GE(control_accesses(TORVEL_SPARC64_IMAGE_DIR, image, "_ZN2fw8dump_cpuEv"), 1u)
            << image;
        for (const char* f : {"por_common", "save_state", "_ZN2fw8dump_cpuEv"}) {
            EXPECT_EQ(control_accesses(TORVEL_EMU_FLAVOUR_IMAGE_DIR, image, f), 0u)
                << image << " " << f;
        }
    }
}

struct cli_result {
    int exit_code;
    std::string out;
};

cli_result torvel_sc(const std::string& args) {
    const std::string command = std::string(TORVEL_SC_BINARY) + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    cli_result r{-1, {}};
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
        r.out.append(buf, n);
    }
    const int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(torvel_sc_qemu, cmd_peek_prints_the_directory_word_and_run_says_what_is_missing) {
    const std::string board = std::string(" --board ") + TORVEL_SOURCE_DIR + "/boards/exp.json";
    const std::string images = std::string(" --images ") + images_dir(TORVEL_SPARC64_IMAGE_DIR);
    const cli_result peek =
        torvel_sc("cmd --target qemu" + board + images + " peek 0x7fff0900000 8 0x15");
    EXPECT_EQ(peek.exit_code, 0) << peek.out;
    EXPECT_NE(peek.out.find("tp3=0x544f435352414d00\n"), std::string::npos) << peek.out;

    const cli_result run = torvel_sc("run --target qemu" + board + images);
    EXPECT_NE(run.out.find("[cpu0] @(#) expander torvel"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("no models of the board's chips"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("results of board expander"), std::string::npos) << run.out;
    EXPECT_EQ(run.exit_code, 1) << run.out;  // the CPU-to-SC interrupt has no chip to come from

    EXPECT_EQ(torvel_sc("cmd --target qemu --cpu 1" + board + images + " noop").exit_code, 2);
    EXPECT_EQ(torvel_sc("cmd --target board" + board + " noop").exit_code, 2);
    const cli_result model =
        torvel_sc("cmd --target qemu --emu-cpu Nope" + board + images + " noop");
    EXPECT_EQ(model.exit_code, 2) << model.out;
    EXPECT_NE(model.out.find("no processor model \"Nope\""), std::string::npos) << model.out;
    EXPECT_EQ(
        torvel_sc("cmd --target qemu --inject pellux-node=1" + board + images + " noop").exit_code,
        2);
}

TEST(emu_port, refuses_what_the_emulated_target_has_not) {
    const sc::board_desc board =
        sc::load_board(std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json");
    sc::boot_options with_fault;
    with_fault.faults.push_back({"pellux-node", "1"});
    sc::emu_options emu;
    emu.images = images_dir(TORVEL_SPARC64_IMAGE_DIR);
    EXPECT_THROW(sc::boot_emu(board, with_fault, {}, emu), std::invalid_argument);
    EXPECT_EQ(sc::emu_board(board).processors.size(), 1u);
    EXPECT_EQ(sc::emu_cpu_model(0x19).value_or(""), "Sun UltraSparc IV+");
    EXPECT_FALSE(sc::emu_cpu_model(0x11));
}

TEST(emu_port, a_missing_emulator_says_what_to_install) {
    const sc::board_desc board =
        sc::load_board(std::string(TORVEL_SOURCE_DIR) + "/boards/exp.json");
    sc::emu_options emu;
    emu.images = images_dir(TORVEL_SPARC64_IMAGE_DIR);
    emu.emulator = "qemu-system-sparc64-not-here";
    try {
        sc::make_emu_port(board, emu);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("install the Debian package qemu-system-sparc"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
