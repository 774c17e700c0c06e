// torvel-sc coverage: each injection is a `torvel-sc run` of its own, in up to --jobs processes
// at a time, each writing its JSON report into a directory of its own; the verdicts come from
// the reports and the exit codes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "sc/cli/commands.h"
#include "sc/cli/coverage.h"
#include "sc/cli/numbers.h"
#include "tools/tables/table_reader.h"

// Runs each planned injection as a child process and turns what it leaves behind into a verdict.
// run_coverage checks the options, loads the board, builds the plan and passes it to
// run_injections, whose runner fills its job slots, polls the children without blocking and gives
// each ended run to judge. Results come back through files in a scratch directory, named by the
// injection's index in the plan. The same index places the verdict, so verdicts line up with the
// plan whatever order the runs end in.
extern char** environ;

namespace cli {

namespace {

using clock_type = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, which is how a run that wrote no report
// ends up with an empty json.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory of the run's own under the temporary directory, removed with the object.
class scratch_dir {
public:
    scratch_dir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "torvel-coverage-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable buffer, and pattern holds
        // the real name only after the call.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory for the runs");
        }
        path_ = pattern;
    }
    ~scratch_dir() {
        // The error_code overload reports a failed removal without throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct child {
    // The index is the injection's position in the plan. The start time comes from a steady clock,
    // so setting the host's clock does not shorten or stretch the limit.
    pid_t pid = -1;
    size_t index = 0;
    clock_type::time_point started;
};

class runner {
public:
    runner(const std::string& sc_binary, const std::string& board_file,
           const std::vector<injection>& plan, unsigned jobs, std::chrono::seconds limit,
           std::ostream& progress)
        : sc_binary_(sc_binary),
          board_file_(board_file),
          plan_(plan),
          jobs_(jobs),
          limit_(limit),
          progress_(progress) {}

    // Alternates between filling free slots and polling the running children until each injection
    // has a verdict. jobs_ must be at least 1, or nothing would start and the loop would not end;
    // run_injections sees to that.
    std::vector<verdict> run() {
        std::vector<verdict> verdicts(plan_.size());
        std::vector<child> running;
        size_t next = 0;
        size_t done = 0;
        // Progress is reported about every tenth of the plan: 47 runs give a step of 4, so lines
        // appear at 4, 8 and so on to 44, then at 47. The lower bound of 1 keeps the modulo below
        // from dividing by zero for plans under 10 runs.
        const size_t step = std::max<size_t>(1, plan_.size() / 10);
        while (done < plan_.size()) {
            while (running.size() < jobs_ && next < plan_.size()) {
                running.push_back(spawn(next++));
            }
            bool ended = false;
            for (auto it = running.begin(); it != running.end();) {
                std::optional<run_end> end = poll(*it);
                if (!end) {
                    ++it;
                    continue;
                }
                verdicts[it->index] = judge(*end);
                // erase returns the iterator to the next child, so only the branch for a child
                // still running advances it.
                it = running.erase(it);
                ended = true;
                if (++done % step == 0 || done == plan_.size()) {
                    progress_ << fmt::format("[coverage] {} of {} runs done\n", done, plan_.size())
                              << std::flush;
                }
            }
            // Sleeps only when no child ended in this pass; otherwise the freed slots are refilled
            // at once.
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return verdicts;
    }

private:
    std::filesystem::path file(size_t index, const char* what) const {
        return dir_.path() / fmt::format("{}.{}", index, what);
    }

    child spawn(size_t index) {
        const std::string json = file(index, "json").string();
        const std::string err = file(index, "err").string();
        std::vector<std::string> args = {sc_binary_,  "run",      "--board",
                                         board_file_, "--inject", plan_[index].inject(),
                                         "--json",    json};
        if (!plan_[index].level.empty()) {
            args.push_back("--level");
            args.push_back(plan_[index].level);
        }
        // argv points into the strings of args, so args must not change from here until
        // posix_spawn has returned.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With /dev/null as stdin a child cannot wait for input or take the terminal's.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file(index, "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        // posix_spawn returns the error number itself, so the message is made from rc and not from
        // errno. The binary is taken as a path, without a search of PATH.
        const int rc =
            posix_spawn(&pid, sc_binary_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error(
                fmt::format("cannot start {}: {}", sc_binary_, std::strerror(rc)));
        }
        return {pid, index, clock_type::now()};
    }

    // The end of a child, once it has ended or run past the limit (then it is ended).
    std::optional<run_end> poll(const child& c) {
        int status = 0;
        // With WNOHANG the result is 0 while the child still runs, its pid once it has ended and
        // been reaped, and negative on failure.
        pid_t r = waitpid(c.pid, &status, WNOHANG);
        run_end end;
        if (r == 0) {
            if (clock_type::now() - c.started < limit_) {
                return std::nullopt;
            }
            // SIGKILL cannot be caught or ignored, so the blocking wait that follows gets the
            // child's end and leaves no zombie. It also fills status for the checks below, where r
            // is still 0.
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            end.killed = fmt::format("no end within {} s", limit_.count());
        }
        if (r < 0) {
            end.killed = "lost the run's process";
        } else if (WIFEXITED(status)) {
            // The test for an empty killed keeps the time limit's reason from being replaced by
            // "ended by signal 9". A child ended by a signal keeps exit_code at -1.
            end.exit_code = WEXITSTATUS(status);
        } else if (end.killed.empty() && WIFSIGNALED(status)) {
            end.killed = fmt::format("ended by signal {}", WTERMSIG(status));
        }
        end.json = slurp(file(c.index, "json"));
        end.err = slurp(file(c.index, "err"));
        end.out = slurp(file(c.index, "out"));
        return end;
    }

    // The runner keeps references to its arguments, so they must outlive it. The scratch directory
    // is a member and goes away with the runner, after the files have been read into the run_end
    // objects.
    const std::string& sc_binary_;
    const std::string& board_file_;
    const std::vector<injection>& plan_;
    unsigned jobs_;
    std::chrono::seconds limit_;
    std::ostream& progress_;
    scratch_dir dir_;
};

}  // namespace

std::vector<verdict> run_injections(const std::string& sc_binary, const std::string& board_file,
                                    const std::vector<injection>& plan, unsigned jobs,
                                    std::chrono::seconds limit, std::ostream& progress) {
    return runner(sc_binary, board_file, plan, std::max(1u, jobs), limit, progress).run();
}

int run_coverage(const coverage_options& o, std::ostream& out, std::ostream& progress) {
    // hardware_concurrency may return 0 when the number is not known.
    const unsigned host = std::max(1u, std::thread::hardware_concurrency());
    const auto jobs = o.jobs ? static_cast<unsigned>(parse_number(*o.jobs, "--jobs", 1024)) : host;
    const auto limit = parse_number(o.run_limit, "--run-limit", 86400);
    if (jobs == 0) {
        throw input_error("--jobs: must be at least 1");
    }
    if (limit == 0) {
        throw input_error("--run-limit: must be at least 1");
    }
    const sc::board_desc board = sc::load_board(o.board_file);
    // The report is opened before the first run, so a path that cannot be written fails at once
    // and not after the whole plan has run.
    std::optional<std::ofstream> json;
    if (!o.json.empty()) {
        json.emplace(o.json, std::ios::binary | std::ios::trunc);
        if (!*json) {
            throw input_error(fmt::format("--json: cannot write {}", o.json));
        }
    }
    const std::vector<injection> plan = coverage_plan(board);
    progress << fmt::format("[coverage] board {}: {} runs, {} at a time\n",
                            tables::printable(board.name), plan.size(), jobs)
             << std::flush;
    const std::vector<verdict> verdicts = run_injections(o.sc_binary, o.board_file, plan, jobs,
                                                         std::chrono::seconds(limit), progress);

    const coverage_summary s = summarize(plan, verdicts);
    // A missed fault in the SC protocol's memory does not fail the command, but a broken run does:
    // 3 missed protocol runs with all else detected give 0, one broken protocol run gives 1.
    const int code = s.chip.missed == 0 && s.chip.broke == 0 && s.protocol.broke == 0 ? 0 : 1;
    out << coverage_matrix(board, plan, verdicts) << std::flush;
    if (json) {
        write_coverage_json(*json, o.board_file, board, plan, verdicts, code);
        // Closing flushes the buffered output, so a write error such as a full disk may show only
        // after it.
        json->close();
        if (!*json) {
            throw input_error(fmt::format("--json: cannot write {}", o.json));
        }
    }
    return code;
}

}  // namespace cli
