// The emulated target: the emulator as a child process, the shared window as a mapped file,
// and the emulator's monitor for the processor's program counter.
#include "sc/emu_port.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/emu_loader/emu_window.h"
#include "sc/big_endian.h"

namespace sc {

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// A processor that branches to itself for good: fw::halt's loop and the loader's park.
constexpr uint32_t branch_to_self = 0x30800000;  // ba,a .
constexpr uint64_t ram_mbytes = 256;
// The trap table's half for traps above trap level 0, where the reset slots are, and its slots.
constexpr uint64_t upper_half_slots = 0x4000;
constexpr uint64_t slot_size = 32;
// The emulator keeps 41 physical address bits: the firmware's boot-bus addresses and their
// truncated form both name the window.
constexpr uint64_t phys_bits_mask = (uint64_t{1} << 41) - 1;

// Joins the last max_lines non-empty lines with " | ": of five lines and a limit of 2, the loop
// starts at index 3. A file that cannot be opened gives an empty string.
std::string tail_of(const fs::path& file, size_t max_lines) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    std::string out;
    for (size_t i = lines.size() > max_lines ? lines.size() - max_lines : 0; i < lines.size();
         ++i) {
        out += (out.empty() ? "" : " | ") + lines[i];
    }
    return out;
}

// What the emulator said when it stopped: its fatal line and the program counter it gave.
std::string emulator_verdict(const fs::path& log) {
    std::ifstream in(log);
    std::string verdict;
    for (std::string line; std::getline(in, line);) {
        // Takes each line with "fatal" in it, but a "pc:" line only after a fatal one and only
        // once, so register dumps without a fatal line add nothing.
        if (line.find("fatal") != std::string::npos ||
            (line.rfind("pc:", 0) == 0 && !verdict.empty() &&
             verdict.find("pc:") == std::string::npos)) {
            verdict += (verdict.empty() ? "" : ", ") + line;
        }
    }
    return verdict.empty() ? tail_of(log, 2) : verdict;
}

// An unreadable file and an empty one both come back as an empty vector, which place_image reports
// as missing.
std::vector<uint8_t> read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Owns one emulator process for its whole life. Control passes through mailbox words in the shared
// window (state, go, trap details), while the monitor socket serves for resets, the program
// counter and quitting. Everything acquired here is released by stop_emulator.
class emu_port final : public board_port {
public:
    emu_port(const board_desc& board, const emu_options& options);
    ~emu_port() override { stop_emulator(); }

    void read(uint64_t phys, void* dst, size_t n) override;
    void write(uint64_t phys, const void* src, size_t n) override;
    void place_image(const std::string& image, uint64_t phys) override;
    void start_cpu(unsigned index, uint64_t pc) override;
    void reset_cpu(unsigned index, reset_kind kind) override;
    bool cpu_running(unsigned index) override;
    std::string cpu_stop_reason(unsigned index) override;
    std::optional<uint64_t> take_sc_interrupt() override { return std::nullopt; }
    void pass(uint64_t accesses) override;
    // The emulator runs in real time: its board time is the time since it was started.
    std::optional<uint64_t> board_time_ns() override {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - started_at_)
                .count());
    }
    void shutdown() override { stop_emulator(); }

private:
    // Mailbox words are 8 bytes, big-endian. Both accessors need the window mapped, so they must
    // not be used after stop_emulator has run.
    uint64_t word(uint64_t offset) const { return load_be(window_ + offset, 8); }
    void set_word(uint64_t offset, uint64_t v) { store_be(window_ + offset, 8, v); }
    // The window offset of [phys, phys + n), if it lies wholly inside.
    std::optional<uint64_t> window_offset(uint64_t phys, size_t n) const;
    bool alive();
    std::optional<uint64_t> program_counter();
    std::string monitor(const std::string& command);
    void check_index(unsigned index) const;
    void stop_emulator();
    void wait_ready(uint32_t ms);

    emu_options options_;
    // Set when the object is built, before the fork, so board time also counts the emulator's own
    // start and is not restarted by reset_cpu.
    clock_type::time_point started_at_ = clock_type::now();
    fs::path dir_;
    uint8_t* window_ = nullptr;
    pid_t pid_ = -1;
    int exit_status_ = 0;
    // Set once the child has been reaped. From then on its pid must not be waited for or
    // signalled, since the system may give the number to another process.
    bool exited_ = false;
    // Opened by wait_ready during construction and kept across resets; -1 means not connected, and
    // monitor() then answers with an empty string.
    int monitor_fd_ = -1;
    // Sticky: once it is non-empty, cpu_running answers false without looking again, until
    // reset_cpu clears it.
    std::string stop_reason_;
    std::vector<uint8_t> image_;  // as placed at physical 0
    // Set by start_cpu and never cleared, so a second start is refused and reset_cpu is the way to
    // enter the image again.
    bool started_ = false;
    // Bytes the SC wrote where the emulated machine has nothing (the I/O board's SRAM): kept
    // for the SC's own reads, never seen by the processor.
    std::map<uint64_t, uint8_t> elsewhere_;
};

// Builds the folder, the window and the process in that order, then waits for the loader. A
// constructor that throws does not get its destructor run, so each failure path must clean up
// itself: by removing the folder before the window is mapped, and through stop_emulator
// afterwards.
emu_port::emu_port(const board_desc& board, const emu_options& options) : options_(options) {
    if (board.processors.empty()) {
        throw std::invalid_argument("board " + board.name + " has no processor");
    }
    const processor_desc& cpu0 = board.processors.front();
    // A model named in the options wins, and the board's model number is then not looked up at
    // all; a board with an unlisted number can still run that way.
    if (options_.cpu_model.empty()) {
        const auto model = emu_cpu_model(cpu0.model);
        if (!model) {
            throw std::invalid_argument(
                fmt::format("the emulator has no processor model for 0x{:x}", cpu0.model));
        }
        options_.cpu_model = *model;
    }
    if (options_.loader.empty()) {
        options_.loader = (fs::path(options_.images) / "torvel_emu_loader.bin").string();
    }
    if (!fs::exists(options_.loader)) {
        throw std::runtime_error(options_.loader +
                                 " is missing: build the sparc64 preset first (cmake --preset "
                                 "sparc64 && cmake --build --preset sparc64)");
    }
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/torvel-emu-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) {
        throw std::runtime_error(std::string("cannot make a folder for the emulator: ") +
                                 std::strerror(errno));
    }
    dir_ = made;
    const fs::path window_file = dir_ / "window";
    const int fd = ::open(window_file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // The file gets its full size before it is mapped, because touching a mapped page beyond the
    // end of its file raises SIGBUS.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(emu_window::size)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        fs::remove_all(dir_);
        throw std::runtime_error("cannot make the emulator's shared window in " + dir_.string());
    }
    // MAP_SHARED makes stores here visible to the emulator, which maps the same file as its memory
    // backend. The mapping stays valid after the descriptor is closed.
    void* m = mmap(nullptr, emu_window::size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) {
        fs::remove_all(dir_);
        throw std::runtime_error("cannot map the emulator's shared window");
    }
    window_ = static_cast<uint8_t*>(m);

    // The emulator listens on this socket and, with wait=off, runs on without a client; wait_ready
    // connects once the loader has reported.
    const fs::path socket_path = dir_ / "monitor";
    std::vector<std::string> args = {
        options_.emulator,
        "-M",
        "sun4u",
        "-cpu",
        options_.cpu_model,
        "-m",
        std::to_string(ram_mbytes),
        "-bios",
        options_.loader,
        "-nodefaults",
        "-display",
        "none",
        "-serial",
        "file:" + (dir_ / "uart").string(),
        "-monitor",
        "unix:" + socket_path.string() + ",server=on,wait=off",
        "-object",
        fmt::format("memory-backend-file,id=window,share=on,mem-path={},size={}",
                    window_file.string(), emu_window::size),
        "-device",
        "nvme,serial=torvel,pmrdev=window,bus=pciB,addr=2.0",
    };
    // A pipe closed on exec tells a failed exec (errno) from a started emulator (nothing).
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        stop_emulator();
        throw std::runtime_error("cannot start the emulator: no pipe");
    }
    const std::string log = (dir_ / "emulator.log").string();
    pid_ = fork();
    if (pid_ == 0) {
        ::close(report[0]);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (null >= 0) {
            dup2(null, 0);
        }
        // The pointers refer to the strings in args, which the child has as its own copy and which
        // must stay unchanged until the exec.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when the exec failed. errno is saved first, as the write may change it.
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        // _exit leaves out the exit handlers and the flushing of stdio buffers, which the child
        // shares as copies with the parent and which would otherwise take effect twice.
        _exit(127);
    }
    ::close(report[1]);
    if (pid_ < 0) {
        ::close(report[0]);
        stop_emulator();
        throw std::runtime_error("cannot start the emulator: fork failed");
    }
    int exec_errno = 0;
    // Blocks until the child reports an errno or the exec closes the last write end. The parent's
    // own write end has to be closed before this, or a successful exec would leave the read
    // waiting for good. Zero bytes means the emulator was started.
    const ssize_t got = ::read(report[0], &exec_errno, sizeof exec_errno);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof exec_errno)) {
        stop_emulator();
        if (exec_errno == ENOENT) {
            throw std::runtime_error(options_.emulator +
                                     " is not installed: install the Debian package "
                                     "qemu-system-sparc (./torvel test installs it)");
        }
        throw std::runtime_error(options_.emulator +
                                 " cannot be run: " + std::strerror(exec_errno));
    }
    wait_ready(options_.ready_ms);
}

// Polls the mailbox until the loader says it is ready; the emulator ending, or the time
// running out, ends the wait with what the emulator and the UART last said.
void emu_port::wait_ready(uint32_t ms) {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(ms);
    while (word(emu_window::mb_state) != emu_window::state_ready) {
        if (!alive()) {
            // The log is read before stop_emulator, which normally deletes the folder it lies in.
            // The same order holds for the UART file below.
            const std::string why = emulator_verdict(dir_ / "emulator.log");
            stop_emulator();
            if (why.find("unable to find CPU model") != std::string::npos) {
                throw std::invalid_argument(fmt::format(
                    "the emulator has no processor model \"{}\" (qemu-system-sparc64 -cpu help "
                    "lists them)",
                    options_.cpu_model));
            }
            throw std::runtime_error("the emulator ended before the loader was ready: " + why);
        }
        if (clock_type::now() > deadline) {
            const std::string uart = tail_of(dir_ / "uart", 2);
            stop_emulator();
            throw std::runtime_error(fmt::format("the loader was not ready within {} ms (UART: {})",
                                                 ms, uart.empty() ? "nothing" : uart));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Up to 100 tries with 10 ms between them, about a second in all, each with a new socket.
    // After a reset the connection is still open, so the loop does not run.
    for (int i = 0; i < 100 && monitor_fd_ < 0; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (dir_ / "monitor").string();
        // The structure was zeroed and one byte is held back, so the path always ends in a zero
        // byte.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            monitor_fd_ = fd;
            // Reads the greeting up to the first prompt. Left unread, that prompt would end the
            // answer to the next command too early and shift every later answer.
            monitor("");
        } else {
            if (fd >= 0) {
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (monitor_fd_ < 0) {
        stop_emulator();
        throw std::runtime_error("cannot reach the emulator's monitor");
    }
}

// Also reaps the child when it has ended, so its status is collected here once; later calls answer
// false from exited_ without asking the system.
bool emu_port::alive() {
    if (exited_ || pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_status_ = status;
        return false;
    }
    return true;
}

// One monitor command; the answer up to the next prompt (bounded: the monitor answers at once
// or the emulator is gone).
std::string emu_port::monitor(const std::string& command) {
    if (monitor_fd_ < 0) {
        return {};
    }
    if (!command.empty()) {
        const std::string line = command + "\n";
        // Without MSG_NOSIGNAL, writing to an emulator that has gone would raise SIGPIPE and by
        // default end this process.
        if (::send(monitor_fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
            return {};
        }
    }
    // A successful answer still contains the prompt, so it is never empty. An empty string
    // therefore means failure: not connected, a failed send, a closed socket or no prompt within
    // two seconds. reset_cpu relies on this difference.
    std::string answer;
    const auto deadline = clock_type::now() + std::chrono::seconds(2);
    while (answer.size() < 7 || answer.compare(answer.size() - 7, 7, "(qemu) ") != 0) {
        if (clock_type::now() > deadline) {
            return {};
        }
        pollfd p{monitor_fd_, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is checked again even when the emulator
        // stays silent.
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[4096];
        const ssize_t n = ::recv(monitor_fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            return {};
        }
        answer.append(buf, static_cast<size_t>(n));
    }
    return answer;
}

std::optional<uint64_t> emu_port::program_counter() {
    const std::string regs = monitor("info registers");
    // The newline is part of the search so that a line beginning "npc: " cannot match. The five
    // matched characters are skipped and the next 16 read as hexadecimal.
    const size_t at = regs.find("\npc: ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(regs.substr(at + 5, 16), nullptr, 16);
}

std::optional<uint64_t> emu_port::window_offset(uint64_t phys, size_t n) const {
    // Tries the full base and then the one cut to 41 bits. The range must fit as a whole: 16 bytes
    // starting 8 before the window's end give nullopt. Comparing differences avoids a sum that
    // could wrap.
    for (const uint64_t base :
         {emu_window::firmware_base, emu_window::firmware_base & phys_bits_mask}) {
        if (phys >= base && phys - base <= emu_window::size &&
            n <= emu_window::size - (phys - base)) {
            return phys - base;
        }
    }
    return std::nullopt;
}

void emu_port::read(uint64_t phys, void* dst, size_t n) {
    auto* out = static_cast<uint8_t*>(dst);
    if (const auto off = window_offset(phys, n)) {
        std::memcpy(out, window_ + *off, n);
        return;
    }
    // Outside the window, bytes below the image's size come from the copy kept by place_image, not
    // from the emulated memory, so what the program stores there does not show. Other addresses
    // give what the SC wrote, or zero.
    for (size_t i = 0; i < n; ++i) {
        const uint64_t a = phys + i;
        if (a < image_.size()) {
            out[i] = image_[a];
        } else {
            const auto it = elsewhere_.find(a);
            out[i] = it != elsewhere_.end() ? it->second : 0;
        }
    }
}

void emu_port::write(uint64_t phys, const void* src, size_t n) {
    const auto* in = static_cast<const uint8_t*>(src);
    // A write that lies wholly in the window lands in shared memory, where the emulated machine
    // sees it. This is also the way commands reach the firmware's mailboxes.
    if (const auto off = window_offset(phys, n)) {
        std::memcpy(window_ + *off, in, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        elsewhere_[phys + i] = in[i];
    }
}

void emu_port::place_image(const std::string& image, uint64_t phys) {
    // Other code here uses physical addresses and program counters directly as offsets into
    // image_, which is right only for an image at 0.
    if (phys != 0) {
        throw std::invalid_argument(
            fmt::format("the emulated target places images at physical 0, not 0x{:x}", phys));
    }
    const fs::path file = fs::path(options_.images) / (image + ".bin");
    std::vector<uint8_t> bytes = read_file(file);
    if (bytes.empty()) {
        throw std::runtime_error(file.string() + " is missing: build the sparc64 preset first");
    }
    if (bytes.size() > emu_window::image_room) {
        throw std::invalid_argument(fmt::format("{} is {} bytes; the loader takes at most {}",
                                                file.string(), bytes.size(),
                                                emu_window::image_room));
    }
    std::memcpy(window_ + emu_window::image_offset, bytes.data(), bytes.size());
    // The size is rounded up to whole 8-byte words: 13 bytes become 16, and 16 stay 16.
    set_word(emu_window::mb_image_size, (bytes.size() + 7) & ~uint64_t{7});
    // Moved last, since the copy and the size above still need the bytes.
    image_ = std::move(bytes);
}

void emu_port::check_index(unsigned index) const {
    if (index != 0) {
        throw std::invalid_argument(
            fmt::format("the emulated target has processor 0 only, not {}", index));
    }
}

void emu_port::start_cpu(unsigned index, uint64_t pc) {
    check_index(index);
    if (started_) {
        throw std::invalid_argument("processor 0 is already running");
    }
    // Refuses a start before place_image as well as an entry point beyond the image, as the loader
    // would otherwise be sent to an address with no code of ours.
    if (image_.empty() || pc >= image_.size()) {
        throw std::invalid_argument(fmt::format("no placed image holds 0x{:x}", pc));
    }
    started_ = true;
    set_word(emu_window::mb_go, emu_window::go_flag | pc);
}

// The emulated machine's reset starts the loader again; it leaves memory as it is and enters
// the image at the upper-half slot of the reset's type, at the highest trap level.
void emu_port::reset_cpu(unsigned index, reset_kind kind) {
    check_index(index);
    if (!started_) {
        throw std::invalid_argument("processor 0 is not running");
    }
    // Both words are cleared before the reset. A ready state left over would end the wait below at
    // once, and an old go word would already be there when the restarted loader looks for one.
    set_word(emu_window::mb_state, 0);
    set_word(emu_window::mb_go, 0);
    if (monitor("system_reset").empty()) {
        throw std::runtime_error("the emulator's monitor did not take the reset");
    }
    // Cleared only once the monitor has taken the reset, so a refused reset leaves the earlier
    // reason in place.
    stop_reason_.clear();
    wait_ready(options_.ready_ms);
    // The kind's number picks the slot: kind 1 gives 0x4000 + 1 * 32 = 0x4020, kind 3 gives
    // 0x4060.
    const uint64_t slot = upper_half_slots + static_cast<uint64_t>(kind) * slot_size;
    set_word(emu_window::mb_go, emu_window::go_flag | emu_window::keep_memory | slot);
}

// Goes from the cheapest and most final evidence to the costliest: a known reason, the process,
// the mailbox, and last a monitor query. Each stop it finds is recorded in stop_reason_, so this
// call changes state.
bool emu_port::cpu_running(unsigned index) {
    if (index != 0 || !started_) {
        return false;
    }
    if (!stop_reason_.empty()) {
        return false;
    }
    // Must come before the mailbox reads: after stop_emulator the window is unmapped, and alive()
    // answering false keeps the code below from touching it.
    if (!alive()) {
        const std::string log = emulator_verdict(dir_ / "emulator.log");
        const std::string uart = tail_of(dir_ / "uart", 1);
        stop_reason_ = "the emulator ended" + (log.empty() ? "" : ": " + log) +
                       (uart.empty() ? "" : " (UART: " + uart + ")");
        return false;
    }
    if (word(emu_window::mb_state) == emu_window::state_trapped) {
        stop_reason_ = fmt::format("trap 0x{:x} at tl {}, tpc 0x{:x}, reported by the loader",
                                   word(emu_window::mb_trap_tt), word(emu_window::mb_trap_tl),
                                   word(emu_window::mb_trap_tpc));
        return false;
    }
    // start_cpu and reset_cpu both leave the go flag set, so ready with the flag set is a loader
    // about to act on it, while ready with the flag clear was not caused by either.
    if (word(emu_window::mb_state) == emu_window::state_ready &&
        (word(emu_window::mb_go) & emu_window::go_flag) == 0) {
        stop_reason_ = "the emulated machine reset itself: the loader waits for a go word";
        return false;
    }
    if (word(emu_window::mb_state) != emu_window::state_entered) {
        return true;  // the loader is still copying
    }
    const auto pc = program_counter();
    // The instruction is looked up in the placed image. An unknown program counter, or one outside
    // the image, counts as running, so a failed monitor query does not report a halt.
    if (pc && *pc + 4 <= image_.size() && load_be(image_.data() + *pc, 4) == branch_to_self) {
        stop_reason_ = fmt::format("halted at 0x{:x}", *pc);
        return false;
    }
    return true;
}

std::string emu_port::cpu_stop_reason(unsigned index) {
    if (index != 0) {
        return "no such processor";
    }
    // Called for its side effect of refreshing stop_reason_. An empty result means no stop was
    // found, which is also the answer before start_cpu.
    cpu_running(index);
    return stop_reason_;
}

// The emulator runs on by itself: a pass is a pause between two of the SC's polls.
void emu_port::pass(uint64_t accesses) {
    // The pause grows with the number of accesses: 10 accesses at a pass_us of 5 sleep for 50
    // microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(accesses * options_.pass_us));
}

// Each step is guarded by its own field and resets it or marks it done, so repeated calls are
// harmless: failure paths, shutdown and the destructor may all come here.
void emu_port::stop_emulator() {
    if (monitor_fd_ >= 0) {
        ::send(monitor_fd_, "quit\n", 5, MSG_NOSIGNAL);
    }
    if (pid_ > 0 && !exited_) {
        // Gives the emulator three seconds to obey the quit, then kills it; the blocking waitpid
        // afterwards leaves no zombie. When the monitor was never connected no quit was sent, and
        // a running emulator is killed after the full wait.
        const auto deadline = clock_type::now() + std::chrono::seconds(3);
        while (alive() && clock_type::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (alive()) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &exit_status_, 0);
            exited_ = true;
        }
    }
    if (monitor_fd_ >= 0) {
        ::close(monitor_fd_);
        monitor_fd_ = -1;
    }
    if (window_ != nullptr) {
        munmap(window_, emu_window::size);
        window_ = nullptr;
    }
    // Setting the variable to anything, even an empty value, keeps the folder with its logs and
    // window file.
    if (!dir_.empty() && std::getenv("TORVEL_EMU_KEEP") == nullptr) {
        std::error_code ec;
        // The error_code form is used because this also runs from the destructor, where an
        // exception would end the program.
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

}  // namespace

// The strings are passed unchanged as the emulator's -cpu argument and must match its own names
// exactly. An unlisted number such as 0x17 gives nullopt, which the port's constructor turns into
// an error.
std::optional<std::string> emu_cpu_model(uint16_t model) {
    switch (model) {
        case 0x14:
            return "Sun UltraSparc III";
        case 0x15:
            return "Sun UltraSparc III Cu";
        case 0x16:
            return "Sun UltraSparc IIIi";
        case 0x18:
            return "Sun UltraSparc IV";
        case 0x19:
            return "Sun UltraSparc IV+";
        default:
            return std::nullopt;
    }
}

// Returns only when the emulator is running, its loader is ready and the monitor is connected; any
// failure on the way is thrown.
std::unique_ptr<board_port> make_emu_port(const board_desc& board, const emu_options& options) {
    return std::make_unique<emu_port>(board, options);
}

// Works on a copy and drops every processor but index 0. The port takes its processor model from
// the first entry, so the filter also ensures that this entry is processor 0.
board_desc emu_board(const board_desc& board) {
    board_desc b = board;
    std::erase_if(b.processors, [](const processor_desc& p) { return p.index != 0; });
    if (b.processors.empty()) {
        throw std::invalid_argument("board " + board.name +
                                    " has no processor 0, the one the emulated target runs");
    }
    return b;
}

std::unique_ptr<session> boot_emu(const board_desc& board, const boot_options& options,
                                  console_listener listener, const emu_options& emu) {
    // Faults from either source are refused before any process is started, so this error leaves
    // nothing to clean up.
    if (!options.faults.empty() || !board.faults.empty()) {
        throw std::invalid_argument("the emulated target has no fault models: drop the faults");
    }
    board_desc b = emu_board(board);
    // The port has to be made while b is still whole, since the next statement moves it into the
    // session.
    auto port = make_emu_port(b, emu);
    return std::make_unique<session>(std::move(b), std::move(port), options, std::move(listener));
}

}  // namespace sc
