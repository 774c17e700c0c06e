// torvel-sc run as a process of its own, as a user runs it: its exit code and what it printed.
// ctest runs the cases of a test file as parallel processes, so each process keeps the output in
// files named after its id.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace sc_process {

struct outcome {
    int code;  // the exit code; -1 when the process did not exit
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A path of this process's own in the test's temporary folder.
inline std::string temp_path(const std::string& name) {
    return testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

// A file of this process's own holding `content`.
inline std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

// torvel-sc with `args` (shell words) and no standard input; `tag` names its output files.
inline outcome run(const std::string& args, const std::string& tag) {
    const std::string pid = std::to_string(getpid());
    const std::string out = testing::TempDir() + "/" + tag + "_out_" + pid;
    const std::string err = testing::TempDir() + "/" + tag + "_err_" + pid;
    const std::string cmd =
        std::string(TORVEL_SC_BINARY) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

}  // namespace sc_process
