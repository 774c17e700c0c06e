// torvel-sc debug: boots a board and drives one processor's debugger, line by line, from a
// terminal (with line editing and history) or from a script.
#include <unistd.h>

#include <cxxabi.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "sc/big_endian.h"
#include "sc/board.h"
#include "sc/cli/commands.h"
#include "sc/cli/line_editor.h"
#include "sc/cli/numbers.h"
#include "sc/debugger.h"
#include "sc/elf_symbols.h"
#include "sc/session.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/table_reader.h"

namespace cli {

namespace {

// Boots a board and lets a user drive the debugger of one of its processors. run_debugger checks
// the options, boots a session whose listener gathers that processor's console bytes in a string,
// waits until the processor is ready, and then passes each script or terminal line through split
// to debug_shell::run. The shell shares the console string and prints its complete lines after a
// command. Most debugger requests need a stopped processor, so enter usually comes first. A
// bad_line ends a script with 2 but only brings a new prompt at a terminal; a cpu_error ends
// either with 1.
constexpr const char* prompt = "(debug) ";

constexpr const char* help_text =
    "commands (numbers in C syntax; ADDR may also name an image entry point):\n"
    "  enter                      stop the processor (command 0xab)\n"
    "  continue | c               let the stopped program go on until it stops or its command "
    "ends\n"
    "  break ADDR                 instruction breakpoint at a code address (on the emulated\n"
    "                             target the debugger-entry instruction placed there)\n"
    "  srbreak ADDR               save/restore breakpoint\n"
    "  watch va|pa ADDR [MASK] [r|w|rw]   data watchpoint (mask 0xff, rw by default; not on\n"
    "                             the emulated target, whose processor has none)\n"
    "  trap TYPE [1|2|both]       trap watch at trap level 1, above it, or both (default 1)\n"
    "  ignore ADDR | enable ADDR  ignore the debugger-entry instruction at ADDR, or stop again\n"
    "  delete break|srbreak ADDR | delete watch va|pa | delete trap TYPE [1|2|both]\n"
    "  list                       breakpoints, watchpoints and trap watches\n"
    "  state [FIELD ...]          the saved state (all fields, or the ones named)\n"
    "  set FIELD VALUE            change a field of the saved state; it is loaded on continue\n"
    "  cmd WORDS                  a control-block command while the program runs "
    "(as torvel-sc cmd)\n"
    "  history                    the lines entered\n"
    "  help | quit\n";

// A line that is no valid command.
class bad_line : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything from the first # on is dropped, even inside a word; without one, find gives npos and
// substr keeps the whole line. "break 0x10 # here" gives two words, and a blank or comment line
// gives none, which run accepts and ignores.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Keeps references to the session, the options, the output and the console string, so all four
// must outlive the shell. Bad input leaves it as a bad_line exception, and run's return value only
// tells whether to go on.
class debug_shell {
public:
    debug_shell(sc::session& s, const debug_options& o, std::ostream& out, std::string& console)
        : s_(s),
          dbg_(s, o.cpu),
          o_(o),
          out_(out),
          console_(console),
          emulated_(emulated(o.board)) {}

    // Runs one line; false when it asks to quit.
    bool run(const std::vector<std::string>& w, const std::vector<std::string>& history) {
        // An empty line returns before flush_console, so console output gathered so far stays
        // until a later command prints it.
        if (w.empty()) {
            return true;
        }
        const std::string& c = w[0];
        if (c == "quit" || c == "exit" || c == "q") {
            return false;
        }
        if (c == "help" || c == "?") {
            out_ << help_text;
        } else if (c == "history") {
            for (size_t i = 0; i < history.size(); ++i) {
                out_ << fmt::format("{:4}  {}\n", i + 1, history[i]);
            }
        } else if (c == "enter") {
            // The counts passed to args include the command word itself, so 1, 1 means that no
            // argument is allowed.
            args(w, 1, 1);
            show(dbg_.enter(o_.allowance));
        } else if (c == "continue" || c == "c") {
            args(w, 1, 1);
            need_stop();
            show(dbg_.resume(o_.allowance));
        } else if (c == "break" || c == "srbreak" || c == "ignore" || c == "enable") {
            args(w, 2, 2);
            const sc::dbg_op op = c == "break"     ? sc::dbg_op::set_ibp
                                  : c == "srbreak" ? sc::dbg_op::set_srbp
                                  : c == "ignore"  ? sc::dbg_op::ignore_bp
                                                   : sc::dbg_op::enable_bp;
            if (emulated_ && c == "break") {
                // The emulated processor has no instruction-breakpoint register that stops it.
                need_stop();
                // Goes to the debugger's own place and not through request, so need_stop has to be
                // called here; request makes that check for the other operations.
                out_ << (dbg_.place(address(w[1])) == 0 ? "done\n" : "refused\n");
            } else {
                request(op, address(w[1]));
            }
        } else if (c == "watch") {
            args(w, 3, 5);
            if (emulated_) {
                throw bad_line("watch: the emulated target's processor has no data watchpoints");
            }
            const uint64_t physical = kind(w[1]);
            const uint64_t addr = address(w[2]);
            // In rw, bit 1 stands for reads and bit 0 for writes, so the default of 3 watches
            // both.
            uint64_t mask = 0xff;
            uint64_t rw = 3;
            // The mask and the access word may come in either order, and a repeated one replaces
            // the earlier. A word that is not r, w or rw is read as the mask.
            for (size_t i = 3; i < w.size(); ++i) {
                if (w[i] == "r" || w[i] == "w" || w[i] == "rw") {
                    rw = w[i] == "r" ? 2 : w[i] == "w" ? 1 : 3;
                } else {
                    mask = number(w[i], 0xff, "MASK");
                }
            }
            // The third argument packs the mask into the low byte and rw above it: "watch va
            // 0x1000 0x0f w" sends 0x0f and 1 << 8, which is 0x10f. The limit of 0xff on MASK
            // keeps the two from overlapping.
            request(sc::dbg_op::set_wpt, physical, addr, mask | rw << 8);
        } else if (c == "trap") {
            args(w, 2, 3);
            request(sc::dbg_op::set_trap, number(w[1], 0xffff, "TYPE"), levels(w, 2));
        } else if (c == "delete" || c == "del" || c == "d") {
            remove(w);
        } else if (c == "list") {
            args(w, 1, 1);
            list();
        } else if (c == "state" || c == "regs") {
            state(w);
        } else if (c == "set") {
            args(w, 3, 3);
            need_stop();
            const auto f = sc::find_state_field(w[1]);
            if (!f) {
                throw bad_line(fmt::format("set: no field \"{}\" (state lists them)", w[1]));
            }
            // The largest value that fits the field: a width of 4 bytes gives 0xffffffff. Width 8
            // is handled apart because shifting a 64-bit value by 64 is undefined in C++.
            const uint64_t max = f->width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * f->width)) - 1;
            const uint64_t v = number(w[2], max, w[1]);
            dbg_.write_field(*f, v);
            out_ << fmt::format("{} = {:#x}\n", f->name, v);
        } else if (c == "cmd") {
            if (w.size() < 2) {
                throw bad_line("cmd: no command given");
            }
            sc::command cmd;
            try {
                // The leading "cmd" is dropped before parsing. A parse error becomes a bad_line,
                // so it is handled like any other mistyped command.
                cmd = parse_dcb_command(std::vector<std::string>(w.begin() + 1, w.end()));
            } catch (const input_error& e) {
                throw bad_line(e.what());
            }
            cmd.time_allowance = o_.allowance;
            show(dbg_.run(cmd));
            // A peek's value is read from the third of the channel's tp fields, index 2, printed
            // as tp3. It is shown only when the command ran to its end and not when the processor
            // stopped on the way.
            if (cmd.code == sc::DCB_PEEK && !dbg_.stopped()) {
                out_ << fmt::format("tp3={:#x}\n", dbg_.channel().read(sc::dcb::tp[2]));
            }
        } else {
            throw bad_line(fmt::format("unknown command \"{}\" (help lists them)", c));
        }
        flush_console();
        return true;
    }

    // Moves complete console lines to the output, each marked with "| ". A last line without its
    // newline stays in console_ and is printed once a later flush finds the rest. run_debugger
    // also calls this after an error, because run does not reach its own call when a command
    // throws.
    void flush_console() {
        s_.drain();
        // Read again on each flush, as the value may have changed since the last one. It is used
        // only to recognise the notes below, and while it is 0 no line is filtered.
        entry_ = sc::read_be(s_.port(), dbg_.area() + sc::dbg_area::request_entry, 8);
        size_t at = 0;
        while (at < console_.size()) {
            const size_t nl = console_.find('\n', at);
            if (nl == std::string::npos) {
                break;
            }
            // A note is recognised by the entry address in two halves: an entry of 0x100002000
            // matches a line starting with "Jumping to memory 00000001.00002000 ".
            const std::string line = console_.substr(at, nl - at);
            // The firmware's own notes on the memory calls that carry the debugger's requests.
            const bool request_note = line == "mem_call() returned!" ||
                                      line.rfind(fmt::format("Jumping to memory {:08x}.{:08x} ",
                                                             entry_ >> 32, entry_ & 0xffffffff),
                                                 0) == 0;
            if (!request_note || entry_ == 0) {
                out_ << "| " << line << '\n';
            }
            at = nl + 1;
        }
        // at stands just past the last newline found, so this removes the lines dealt with and
        // leaves the unfinished one.
        console_.erase(0, at);
    }

private:
    void args(const std::vector<std::string>& w, size_t min, size_t max) {
        if (w.size() < min || w.size() > max) {
            throw bad_line(
                fmt::format("{}: {} word(s) expected (help shows the form)", w[0],
                            min == max ? std::to_string(min) : fmt::format("{} to {}", min, max)));
        }
    }

    // Turns parse_number's input_error into a bad_line, which the loop in run_debugger answers
    // with a new prompt or, in a script, with the line number and exit code 2.
    static uint64_t number(const std::string& text, uint64_t max, const std::string& what) {
        try {
            return parse_number(text, what, max);
        } catch (const input_error& e) {
            throw bad_line(e.what());
        }
    }

    uint64_t address(const std::string& text) {
        // The first character decides: a digit means a number, which covers 0x forms too, and
        // anything else is looked up as a name. The board file is loaded again only for a name.
        if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
            return number(text, UINT64_MAX, "ADDR");
        }
        const sc::board_desc board = sc::load_board(o_.board.board_file);
        // On the emulated target the name comes from the ELF file's symbols and not from the host
        // image; both ways end in a bad_line when the name is unknown.
        if (emulated_) {
            return target_symbol(board.image, text);
        }
        if (const auto a = simport::host_image_symbol(board.image, text)) {
            return *a;
        }
        throw bad_line(
            fmt::format("\"{}\" is neither a number nor an entry point of {}", text, board.image));
    }

    // A function of the cross-built image by its symbol in the linked ELF file beside the flat
    // image: the symbol itself, or its C++ name with or without the parameter list.
    uint64_t target_symbol(const std::string& image, const std::string& name) {
        const std::string elf_file = emu_images(o_.board) + "/" + image + ".elf";
        std::vector<uint8_t> elf;
        try {
            elf = read_file(elf_file, "the image's ELF file");
        } catch (const input_error& e) {
            throw bad_line(e.what());
        }
        const auto symbols = sc::read_elf_symbols(elf);
        if (!symbols) {
            throw bad_line(fmt::format("{}: no symbol table", elf_file));
        }
        for (const auto& [symbol, at] : *symbols) {
            int status = 0;
            // __cxa_demangle returns memory from malloc, so the pointer is released with free. For
            // a name that is not a mangled C++ one, status is not 0 and the symbol itself is used.
            const std::unique_ptr<char, void (*)(void*)> plain(
                abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
            const std::string cxx = status == 0 && plain ? plain.get() : symbol;
            // A symbol _ZN2sc4bootEi is found by that name, by "sc::boot(int)" or by "sc::boot".
            // Without the parameter list the first overload in the table's order wins, so a
            // certain one needs its mangled name. A parameter list with spaces cannot be typed,
            // because split has already cut it into words.
            if (symbol == name || cxx == name || cxx.substr(0, cxx.find('(')) == name) {
                return at.addr;
            }
        }
        throw bad_line(
            fmt::format("\"{}\" is neither a number nor a function of {}", name, elf_file));
    }

    static uint64_t kind(const std::string& w) {
        if (w == "va" || w == "pa") {
            return w == "pa" ? 1 : 0;
        }
        throw bad_line(fmt::format("watch: \"{}\" is neither va nor pa", w));
    }

    // The result is a set of bits: 1 for trap level 1, 2 for the levels above it, 3 for both. A
    // missing word gives 1, the default of the trap command; remove chooses its own default before
    // it calls this.
    static uint64_t levels(const std::vector<std::string>& w, size_t at) {
        if (w.size() <= at || w[at] == "1") {
            return 1;
        }
        if (w[at] == "2") {
            return 2;
        }
        if (w[at] == "both") {
            return 3;
        }
        throw bad_line(fmt::format("trap: level \"{}\" is none of 1, 2, both", w[at]));
    }

    // The check before work that needs the processor held in the debugger. It throws, so nothing
    // after it in the command is carried out.
    void need_stop() {
        if (!dbg_.stopped()) {
            throw bad_line("the processor is not stopped (enter stops it)");
        }
    }

    // A result of 0 means that the debugger accepted the request. A refusal is only printed and
    // not thrown, so a script goes on and its exit code stays as it was.
    void request(sc::dbg_op op, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
        need_stop();
        out_ << (dbg_.request(op, a, b, c) == 0 ? "done\n" : "refused\n");
    }

    void remove(const std::vector<std::string>& w) {
        if (w.size() < 2) {
            throw bad_line("delete: break, srbreak, watch or trap expected");
        }
        const std::string& what = w[1];
        // Breakpoints on the emulated target were set with place, so they are taken back with
        // unplace; the request below serves the other targets.
        if (what == "break" && emulated_) {
            args(w, 3, 3);
            need_stop();
            out_ << (dbg_.unplace(address(w[2])) == 0 ? "done\n" : "refused\n");
        } else if (what == "break" || what == "srbreak") {
            args(w, 3, 3);
            request(what == "break" ? sc::dbg_op::del_ibp : sc::dbg_op::del_srbp, address(w[2]));
        } else if (what == "watch") {
            args(w, 3, 3);
            request(sc::dbg_op::del_wpt, kind(w[2]));
        } else if (what == "trap") {
            args(w, 3, 4);
            // Without a level word the delete asks for both levels, 3, while trap sets only level
            // 1 by default. "delete trap 0x68" therefore covers a watch set with either level.
            const uint64_t l = w.size() > 3 ? levels(w, 3) : 3;
            request(sc::dbg_op::del_trap, number(w[2], 0xffff, "TYPE"), l);
        } else {
            throw bad_line(
                fmt::format("delete: \"{}\" is none of break, srbreak, watch, trap", what));
        }
    }

    void show(const sc::debug_stop& st) {
        // A resume or command that comes back without a stop has run to its end, so its result is
        // printed in place of a trap and program counter.
        if (!st.stopped) {
            out_ << fmt::format("running: the command ended with result {}\n", st.test_rc);
            return;
        }
        out_ << fmt::format("stopped: trap {:#x} at tl {}, pc {:#x}, next pc {:#x}\n", st.tt, st.tl,
                            st.tpc, st.tnpc);
    }

    void list() {
        // Unlike state and set, list does not call need_stop, so it can also be used while the
        // program runs.
        const sc::debugger_tables t = dbg_.tables();
        const auto addrs = [&](const char* name, const std::vector<uint64_t>& v) {
            out_ << name << ':';
            for (uint64_t a : v) {
                out_ << fmt::format(" {:#x}", a);
            }
            out_ << (v.empty() ? " none\n" : "\n");
        };
        if (emulated_) {
            addrs("breakpoints (entry instructions placed)", dbg_.placed());
        }
        addrs("breakpoints", t.breakpoints);
        // The value holds the mask in its upper 32 bits and the match in its lower 32:
        // 0xffffffc011223344 prints as mask 0xffffffc0 and match 0x11223344.
        out_ << fmt::format("breakpoint register: mask {:#010x} match {:#010x}\n",
                            t.ibp_value >> 32, t.ibp_value & 0xffffffff);
        addrs("save/restore breakpoints", t.sr_breakpoints);
        addrs("ignored entry instructions", t.ignored);
        const auto watch = [&](const char* name, const sc::debugger_tables::watch& x) {
            // A mask of 0 selects no byte, so it is shown as no watchpoint whatever the address
            // holds. The rw bits are the ones the watch command sends, 2 for read and 1 for write.
            if (x.mask == 0) {
                out_ << name << " watchpoint: none\n";
                return;
            }
            out_ << fmt::format("{} watchpoint: {:#x} mask {:#04x}{}{}\n", name, x.addr, x.mask,
                                (x.rw & 2) != 0 ? " read" : "", (x.rw & 1) != 0 ? " write" : "");
        };
        watch("virtual", t.va);
        watch("physical", t.pa);
        const auto traps = [&](const char* name, const std::vector<uint32_t>& v) {
            out_ << name << ':';
            for (uint32_t x : v) {
                out_ << fmt::format(" {:#x}", x);
            }
            out_ << (v.empty() ? " none\n" : "\n");
        };
        traps("trap watches at tl 1", t.traps_tl1);
        traps("trap watches above tl 1", t.traps_tl2);
    }

    void state(const std::vector<std::string>& w) {
        need_stop();
        std::vector<sc::state_field> fields;
        // With no names given the loop below does not run and the full list stands.
        if (w.size() == 1) {
            fields = sc::state_fields();
        }
        for (size_t i = 1; i < w.size(); ++i) {
            // Each name is looked up before the first field is read, so one wrong name prints an
            // error and no partial state.
            const auto f = sc::find_state_field(w[i]);
            if (!f) {
                throw bad_line(fmt::format("state: no field \"{}\"", w[i]));
            }
            fields.push_back(*f);
        }
        for (const sc::state_field& f : fields) {
            out_ << fmt::format("{:<10} {:#x}\n", f.name, dbg_.read_field(f));
        }
    }

    sc::session& s_;
    sc::debugger dbg_;
    const debug_options& o_;
    std::ostream& out_;
    // The same string the console listener in run_debugger appends to; flush_console takes the
    // printed lines out of it.
    std::string& console_;
    bool emulated_;
    uint64_t entry_ = 0;
};

}  // namespace

int run_debugger(const debug_options& options, std::ostream& out) {
    const sc::board_desc board = sc::load_board(options.board.board_file);
    // The processor is sought by its index field, which need not be its position in the board's
    // list.
    if (std::none_of(board.processors.begin(), board.processors.end(),
                     [&](const sc::processor_desc& p) { return p.index == options.cpu; })) {
        throw input_error(fmt::format("{}: board {} has no processor {}", options.board.board_file,
                                      tables::printable(board.name), options.cpu));
    }
    if (emulated(options.board) && options.cpu != 0) {
        throw input_error(
            fmt::format("--cpu {}: the emulated target runs processor 0 only", options.cpu));
    }
    std::vector<std::string> script;
    const bool scripted = !options.script.empty();
    // The whole script is read before the board is booted, so an unreadable file fails early.
    // Comment lines and blank ones are kept, which makes n + 1 the line number in the file.
    if (scripted) {
        std::ifstream in(options.script);
        if (!in) {
            throw input_error(fmt::format("--script: cannot read {}", options.script));
        }
        for (std::string line; std::getline(in, line);) {
            script.push_back(line);
        }
    }

    // A stop saves the whole state, and the default images read registers the emulated
    // processor lacks on the way: the emulated target debugs the emulator flavour's images
    // unless --images names others.
    debug_options with_images = options;
    // Only the copy is changed. The shell gets this copy too, so target_symbol looks for the ELF
    // file in the same directory the images are booted from.
    if (emulated(options.board) && options.board.images.empty()) {
        with_images.board.images = TORVEL_SPARC64_EMU_IMAGES;
    }
    // The listener's lambdas hold a reference to this string. It is declared before the session so
    // that it is destroyed after it.
    std::string console;
    const unsigned cpu = options.cpu;
    sc::console_listener listener{[&](unsigned c, std::string_view bytes) {
                                      if (c == cpu) {
                                          console.append(bytes);
                                      }
                                  },
                                  [&](unsigned c, const std::string& problem) {
                                      if (c == cpu) {
                                          // The newline at the end makes the message a complete
                                          // line; without it flush_console would hold it back.
                                          console += "console ring broken: " + problem + "\n";
                                      }
                                  }};
    const auto session = sc::boot(board, boot_options_of(with_images.board), listener);
    int code = 0;
    try {
        // The console output of the boot is drained and thrown away once the processor is ready,
        // so the first command shows only what follows it.
        session->cpu(cpu).wait_ready(sc::boot_allowance);
        session->drain();
        console.clear();
        debug_shell shell(*session, with_images, out, console);
        out << fmt::format("cpu {} of {} polls for commands; \"help\" lists the debugger's\n", cpu,
                           tables::printable(board.name));
        // A script does not read from the editor, so it gets -1 and not the terminal's descriptor.
        line_editor editor(scripted ? -1 : STDIN_FILENO);
        std::vector<std::string> history;
        for (size_t n = 0;; ++n) {
            std::optional<std::string> line;
            if (scripted) {
                if (n >= script.size()) {
                    break;
                }
                line = script[n];
                // Echoing the prompt and the line makes a script's output read like a session at a
                // terminal.
                out << prompt << *line << '\n';
                history.push_back(*line);
            } else {
                line = editor.read(prompt);
                if (!line) {
                    break;
                }
                history = editor.history();
            }
            try {
                if (!shell.run(split(*line), history)) {
                    break;
                }
            } catch (const bad_line& e) {
                if (scripted) {
                    // The output goes first, so the error on stderr comes after the commands that
                    // led to it when both end in the same place.
                    out.flush();
                    std::cerr << fmt::format("torvel-sc: {} line {}: {}\n", options.script, n + 1,
                                             e.what());
                    return 2;
                }
                out << e.what() << '\n';
            } catch (const sc::cpu_error&) {
                // Passed on to the outer handler, which prints it and ends the session with 1; the
                // handler after this one would let the loop carry on.
                throw;
            } catch (const std::runtime_error& e) {
                // The failed command left run before its own flush, so the console lines that came
                // before the error are printed here, ahead of its message.
                shell.flush_console();
                out << e.what() << '\n';
                // The script carries on with its next line, and the failure shows only in the
                // final exit code. At a terminal the user has seen the message, and the code stays
                // 0.
                if (scripted) {
                    code = 1;
                }
            }
        }
    } catch (const sc::cpu_error& e) {
        out << e.what() << '\n';
        code = 1;
    }
    session->drain();
    return code;
}

}  // namespace cli
