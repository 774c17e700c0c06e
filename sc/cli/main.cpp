// torvel-sc: the system controller's command line.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/coverage.h"
#include "tools/tables/listing.h"

// The options are bound to local variables, the arguments are parsed into them, and one command
// then runs on the result. Mistakes on the command line end with 2, other exceptions with 1, and
// otherwise the command's own code is returned.
int main(int argc, char** argv) {
    CLI::App app{"torvel-sc: system controller for torvel boards"};
    // Exactly one subcommand must be given. The dispatch below relies on this: when none of its
    // tests match, the command can only be run.
    app.require_subcommand(1);

    // CLI11 keeps references to the variables given to add_option and fills them in parse(), so
    // they have to live as long as app. This one is also read by a handler further down, to name
    // the image in an error.
    std::string image;
    auto* tables = app.add_subcommand("tables", "list an image's phases, tests and subtests");
    tables->add_option("IMAGE", image, "host image name (torvel_exp, ...) or path to a .bin file")
        ->required();

    // Left empty when the option is absent, which list_faults takes as a request for the faults
    // without a board to narrow them.
    std::string faults_board;
    auto* faults = app.add_subcommand("faults", "list the faults the simulated board offers");
    faults->add_option("--board", faults_board, "only the faults of this board's parts");

    std::string image_name, image_out;
    auto* image_cmd = app.add_subcommand("image", "write a host image's bytes to a file");
    image_cmd->add_option("NAME", image_name, "host image name")->required();
    image_cmd->add_option("-o,--output", image_out, "file to write")->required();

    cli::run_options run;
    // A default board makes --board optional for run, while cmd, debug, xcall and coverage require
    // it. The macro has to expand to a string literal, because it is joined to the file name by
    // literal concatenation.
    run.board.board_file = TORVEL_BOARDS_DIR "/exp.json";
    // Decided from standard output rather than input: with the output sent to a pipe or a file,
    // run_board gets false here and passes it on to its status line.
    run.terminal = isatty(STDOUT_FILENO) != 0;
    auto* run_cmd = app.add_subcommand("run", "boot a board and run its POST on every processor");
    run_cmd->add_option("--board", run.board.board_file, "board description (JSON)");
    // Each --inject takes a single value, so the words after it are parsed on their own instead of
    // being taken for more faults.
    run_cmd->add_option("--inject", run.board.inject, "switch a fault on: NAME or NAME=ARGUMENT")
        ->allow_extra_args(false);
    // Seeds are kept as text so that an absent one stays empty and leaves the board's default
    // alone. They are converted inside run_command, where a bad one is reported by its handlers.
    std::string run_seed, cmd_seed;
    run_cmd->add_option("--seed", run_seed, "seed of the simulated board");
    run_cmd->add_option("--boot-firmware", run.board.boot_firmware,
                        "packed boot-firmware image for the PROM (default: the project's own)");
    // The numbers of run are also stored as text. run_board converts them, checks their ranges and
    // names the option in the error, which lets values such as 0x10 be written in C syntax.
    run_cmd->add_option("--cpu", run.cpu, "run on this processor index only");
    run_cmd->add_option("--level", run.level, "diagnostic level (default 0x10)");
    run_cmd->add_option("--verbosity", run.verbosity, "verbosity level (default 0x10)");
    run_cmd->add_option("--error-level", run.error_level, "error level (default 0x40)");
    run_cmd->add_option("--test-flags,--tcflags", run.test_flags, "test-control flags (default 0)");
    run_cmd->add_option("--phase", run.phase,
                        "only this phase (position in the phase list, from 0)");
    run_cmd->add_option("--test", run.test, "only the test records with this id");
    run_cmd->add_option("--subtest", run.subtest,
                        "only subtest N of test ID (ID.N), by run-subtest");
    run_cmd->add_option("--expanders-in-use", run.expanders_in_use,
                        "tp1 of the test commands: bit n marks expander n in use (default 0)");
    run_cmd->add_option("--loops", run.loops,
                        "loop every subtest: the SC ends each loop after N passes (sets the "
                        "loop flag)");
    run_cmd->add_option("--time-limit", run.time_limit,
                        "stop the run after this many seconds of board time");
    run_cmd->add_flag("--handoff", run.handoff,
                      "end a passing run by downloading the boot firmware and handing every "
                      "processor over to it; print what each was handed");
    // This option and the two addresses below are accepted by the parser without --handoff; the
    // combination is checked by run_board before the board is booted.
    run_cmd->add_option("--boot-cpu", run.boot_cpu,
                        "with --handoff: the boot processor's index (default 0)");
    run_cmd->add_option("--text-pa", run.text_pa,
                        "with --handoff: physical address of the firmware's text (default 4 MB "
                        "into the lowest memory bank)");
    run_cmd->add_option("--data-pa", run.data_pa,
                        "with --handoff: physical address of the firmware's data (default 8 MB "
                        "into the lowest memory bank)");
    // Adds the same three options to run, cmd and debug. The second parameter is a reference
    // because the options write to that object during parse(), long after the lambda has returned;
    // passing a copy would leave them bound to a dead object.
    const auto target_options = [](CLI::App* sub, cli::board_options& b) {
        sub->add_option("--target", b.target,
                        "sim (the simulated board, default) or qemu (the cross-built image on "
                        "an emulated SPARC V9, processor 0)");
        sub->add_option("--emu-cpu", b.emu_cpu,
                        "the emulator's processor model (default: from processor 0's model)");
        sub->add_option("--images", b.images,
                        "folder of the flat images and the loader PROM (default: "
                        "build/sparc64/images of the source tree)");
    };
    target_options(run_cmd, run.board);
    run_cmd->add_option("--json", run.json, "write the JSON report to this file");
    run_cmd->add_option("--junit", run.junit, "write the JUnit XML report to this file");

    cli::cmd_options cmd;
    auto* cmd_cmd =
        app.add_subcommand("cmd", "boot a board and issue one command to one processor");
    cmd_cmd->add_option("--board", cmd.board.board_file, "board description (JSON)")->required();
    cmd_cmd->add_option("--cpu", cmd.cpu, "processor index (default 0)");
    // The single value matters more here than for run, since the words of the command can follow
    // directly: in "--inject NAME peek ADDR SIZE ASI" the option ends at NAME and peek starts the
    // command.
    cmd_cmd->add_option("--inject", cmd.board.inject, "switch a fault on: NAME or NAME=ARGUMENT")
        ->allow_extra_args(false);
    cmd_cmd->add_option("--seed", cmd_seed, "seed of the simulated board");
    target_options(cmd_cmd, cmd.board);
    cmd_cmd->add_option("--allowance", cmd.allowance,
                        "seconds of board time the command may take (default 4)");
    cmd_cmd->add_option("--boot-firmware", cmd.board.boot_firmware,
                        "packed boot-firmware image for the PROM (default: the project's own)");
    // The command's name and its operands are gathered in one list of words. The parser asks for
    // at least one and doesn't check the number or form of the operands.
    cmd_cmd
        ->add_option("COMMAND", cmd.words,
                     "noop | peek ADDR SIZE ASI | poke ADDR SIZE ASI VALUE | "
                     "dload SRC VDST PDST LEN | jump ADDR | call FN [A0 A1 A2 A3] | "
                     "alloc SA VA PA LEN FLAGS | dalloc VA LEN [FLAGS] | "
                     "mdload SRC VDST PDST LEN | mclear PA LEN | raw CODE [TP1 .. TP6]")
        ->required();

    cli::debug_options debug;
    std::string debug_seed;
    auto* debug_cmd = app.add_subcommand(
        "debug", "boot a board and drive one processor's debugger, interactively or by script");
    debug_cmd->add_option("--board", debug.board.board_file, "board description (JSON)")
        ->required();
    debug_cmd->add_option("--cpu", debug.cpu, "processor index (default 0)");
    debug_cmd
        ->add_option("--inject", debug.board.inject, "switch a fault on: NAME or NAME=ARGUMENT")
        ->allow_extra_args(false);
    debug_cmd->add_option("--seed", debug_seed, "seed of the simulated board");
    target_options(debug_cmd, debug.board);
    debug_cmd->add_option("--allowance", debug.allowance,
                          "seconds of board time each command may take (default 4)");
    debug_cmd->add_option("--script", debug.script,
                          "read the debugger commands from this file instead of the terminal");
    cli::xcall_options xcall;
    std::string xcall_seed;
    auto* xcall_cmd = app.add_subcommand(
        "xcall", "boot a board and send one processor a cross-call from the scripted master");
    xcall_cmd->add_option("--board", xcall.board.board_file, "board description (JSON)")
        ->required();
    xcall_cmd->add_option("--to", xcall.to, "processor index of the slave")->required();
    xcall_cmd
        ->add_option("--inject", xcall.board.inject, "switch a fault on: NAME or NAME=ARGUMENT")
        ->allow_extra_args(false);
    xcall_cmd->add_option("--seed", xcall_seed, "seed of the simulated board");
    xcall_cmd->add_option("--allowance", xcall.allowance,
                          "seconds of board time for each acknowledgement and the task (default "
                          "4)");
    xcall_cmd->add_flag("--no-ack", xcall.no_ack, "ask for no acknowledgement (task word bit 22)");
    // As with cmd, the task and its data words form one list that is not interpreted here.
    xcall_cmd
        ->add_option("TASK", xcall.words,
                     "echo | status | result | read-stick | write-stick | leave-cache-run | "
                     "read-memory | write-memory | clear-memory | saturate-0 | saturate-1 | "
                     "saturate-2 | coherency | a code 0x80000 ... 0xfffff; then up to 7 data "
                     "words")
        ->required();

    cli::coverage_options coverage;
    auto* coverage_cmd = app.add_subcommand(
        "coverage",
        "inject every fault the board offers over its parameter's classes and show "
        "which test detects each");
    coverage_cmd->add_option("--board", coverage.board_file, "board description (JSON)")
        ->required();
    coverage_cmd->add_option("--jobs", coverage.jobs,
                             "runs at a time, each a process (default: the host's processors)");
    coverage_cmd->add_option("--json", coverage.json, "write the JSON report to this file");
    coverage_cmd->add_option("--run-limit", coverage.run_limit,
                             "seconds one run may take before it counts as broken (default 60)");

    // The rules on which pack options go together are not declared to the parser.
    // pack_boot_firmware checks them: exactly one of --elf, --text and --builtin, and --data or
    // --bss-offset only beside --text.
    cli::pack_options pack;
    CLI::App* pack_cmd = app.add_subcommand("pack", "make a boot-firmware image for the PROM");
    pack_cmd->add_option("--elf", pack.elf, "ELF file: text and data from its loadable segments");
    pack_cmd->add_option("--text", pack.text, "raw text file");
    pack_cmd->add_option("--data", pack.data, "raw data file (with --text)");
    // Stored as text so that an absent offset can be told from 0: absent means directly after the
    // data, while 0 means at its start.
    pack_cmd->add_option("--bss-offset", pack.bss_offset,
                         "uninitialised data's offset from the data (default: after it)");
    pack_cmd->add_option("--bss-length", pack.bss_length, "uninitialised data's length");
    pack_cmd->add_flag("--builtin", pack.builtin, "the project's own stand-in boot firmware");
    pack_cmd->add_option("-o,--output", pack.output, "file to write")->required();

    // A first word that is neither an option nor a command is a mistyped command: say so
    // instead of asking for a command.
    const auto known = [&app](const std::string& word) {
        // The filter that accepts everything is needed: called without one, get_subcommands()
        // returns the subcommands already parsed, and before parse() that list is empty.
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == word) {
                return true;
            }
        }
        return false;
    };
    // Has to come before parse(). A first word starting with '-' is left to the parser, so --help
    // still works, and with no argument at all the parser reports the lacking command. An empty
    // first word matches no name and is refused here.
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
        std::cerr << "torvel-sc: unknown command '" << argv[1]
                  << "' (tables, faults, image, run, cmd, debug, xcall, coverage or pack)\n";
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp derives from ParseError, so it needs the earlier handler; otherwise asking
        // for help would be reported as an error. exit() prints the help text and returns 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Parse errors end with 2 like other bad input, in place of the differing codes that
        // CLI11's exit() would give.
        std::cerr << "torvel-sc: " << e.what() << '\n';
        return 2;
    }

    const auto run_command = [&]() -> int {
        try {
            // Seeds can be converted without asking which command was given: the options belong to
            // separate subcommands and one subcommand is parsed, so the seeds of the others are
            // empty. A command's seed has to be set before its dispatch, as the options are read
            // by the call.
            if (!run_seed.empty()) {
                run.board.seed = cli::parse_seed(run_seed);
            }
            if (!cmd_seed.empty()) {
                cmd.board.seed = cli::parse_seed(cmd_seed);
            }
            if (!debug_seed.empty()) {
                debug.board.seed = cli::parse_seed(debug_seed);
            }
            if (debug_cmd->parsed()) {
                return cli::run_debugger(debug);
            }
            if (!xcall_seed.empty()) {
                xcall.board.seed = cli::parse_seed(xcall_seed);
            }
            if (tables->parsed()) {
                return cli::list_image_tables(image);
            }
            if (faults->parsed()) {
                return cli::list_faults(faults_board);
            }
            if (image_cmd->parsed()) {
                return cli::write_image(image_name, image_out);
            }
            if (pack_cmd->parsed()) {
                return cli::pack_boot_firmware(pack);
            }
            if (cmd_cmd->parsed()) {
                return cli::run_single_command(cmd);
            }
            if (xcall_cmd->parsed()) {
                return cli::run_xcall(xcall);
            }
            if (coverage_cmd->parsed()) {
                // Coverage gets the path of the running program. The link in /proc names the real
                // executable whatever argv[0] says, for example when the program was found through
                // PATH. If the link cannot be read, the exception ends in the last handler, with
                // code 1.
                coverage.sc_binary = std::filesystem::read_symlink("/proc/self/exe").string();
                return cli::run_coverage(coverage, std::cout, std::cerr);
            }
            return cli::run_board(run);
        } catch (const cli::input_error& e) {
            // The order of the handlers matters. The first one that matches is taken, so
            // std::exception has to be last: placed earlier it would turn the more specific errors
            // after it from code 2 into code 1.
            std::cerr << "torvel-sc: " << e.what() << '\n';
            return 2;
        } catch (const sc::board_error& e) {
            std::cerr << "torvel-sc: " << e.what() << '\n';
            return 2;
        } catch (const tables::listing_error& e) {
            // The message gets the image's name in front, from the operand of the tables command.
            // run_board turns the listing errors of its run into input_error with the board's
            // image name, so those arrive at the first handler.
            std::cerr << "torvel-sc: " << image << ": " << e.what() << '\n';
            return 2;
        } catch (const std::invalid_argument& e) {
            std::cerr << "torvel-sc: " << e.what() << '\n';
            return 2;
        } catch (const std::exception& e) {
            // What gets here is not known to be a mistake in the input, for instance a failed
            // allocation or file system call, hence the different code.
            std::cerr << "torvel-sc: " << e.what() << '\n';
            return 1;
        }
    };
    // An option given with an empty value is a mistake, not a request for the default.
    // (coverage checks its own numbers.)
    for (const CLI::App* sub : {tables, faults, image_cmd, run_cmd, cmd_cmd, debug_cmd, xcall_cmd, pack_cmd}) {
        // Options of the other subcommands hold no results worth checking.
        if (!sub->parsed()) {
            continue;
        }
        for (const CLI::Option* opt : sub->get_options()) {
            // The results hold the texts as they were given, so an empty value can still be told
            // from an absent option, which the bound string cannot show. Without this check,
            // faults --board "" would list the faults as if no board had been named.
            for (const std::string& value : opt->results()) {
                if (opt->count() > 0 && value.empty()) {
                    std::cerr << "torvel-sc: " << opt->get_name() << ": an empty value\n";
                    return 2;
                }
            }
        }
    }

    // The code is held back until the output has been checked. Exceptions derived from
    // std::exception have been turned into codes inside the lambda.
    const int code = run_command();
    // Output that could not be written is lost work: say so instead of exiting 0.
    std::cout.flush();
    // Buffered text may fail only when it is flushed, so the stream is tested after the flush. A
    // failure replaces the command's code, even a 0, with 2.
    if (!std::cout) {
        std::cerr << "torvel-sc: cannot write the output\n";
        return 2;
    }
    return code;
}
