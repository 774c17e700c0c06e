// torvel-sc's exit codes for bad usage and unusable input: 2, with one line on stderr.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct outcome {
    int code;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

outcome run_sc(const std::string& args) {
    // ctest runs the cases of this file as parallel processes: each needs its own files.
    const std::string tag = std::to_string(getpid());
    const std::string out = testing::TempDir() + "/sc_cli_out_" + tag;
    const std::string err = testing::TempDir() + "/sc_cli_err_" + tag;
    const std::string cmd =
        std::string(TORVEL_SC_BINARY) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

std::string temp_file(const std::string& name, const std::string& content) {
    std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
}

struct usage_case {
    std::string name;
    std::string args;
    std::string err_contains;
};

class BadUsage : public testing::TestWithParam<usage_case> {};

TEST_P(BadUsage, ExitsWithTwoAndOneLine) {
    const auto r = run_sc(GetParam().args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
    EXPECT_NE(r.err.find(GetParam().err_contains), std::string::npos) << r.err;
}

const std::string bad_json = temp_file("cli_bad.json", "{\"name\": ");
const std::string short_image = temp_file("cli_short.bin", std::string(0x100, '\0'));
const std::string no_file = testing::TempDir() + "/cli_no_such_file";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadUsage,
    testing::Values(usage_case{"no_command", "", "torvel-sc: "},
                    usage_case{"unknown_command", "frobnicate", "torvel-sc: "},
                    usage_case{"tables_without_image", "tables", "torvel-sc: "},
                    usage_case{"tables_of_a_missing_file", "tables " + no_file,
                               "neither a host image name nor a file"},
                    usage_case{"tables_of_a_short_image", "tables " + short_image,
                               "ends before its test-table pointer"},
                    usage_case{"image_without_output", "image torvel_exp", "torvel-sc: "},
                    usage_case{"image_of_an_unknown_name", "image torvel_x -o " + no_file,
                               "torvel_x: no such host image"},
                    usage_case{"faults_of_a_bad_board", "faults --board " + bad_json,
                               bad_json + ": not valid JSON"},
                    usage_case{"run_of_a_missing_board", "run --board " + no_file,
                               no_file + ": no such file"},
                    usage_case{"run_of_a_bad_board", "run --board " + bad_json, "not valid JSON"},
                    usage_case{"run_with_a_bad_seed", "run --seed many", "torvel-sc: "},
                    usage_case{"run_with_an_extra_argument", "run extra", "torvel-sc: "}),
    [](const testing::TestParamInfo<usage_case>& i) { return i.param.name; });

// The listing comes from the bytes alone: a host image and the file written from it list alike.
TEST(Cli, TablesOfAHostImageAndOfItsFileAgree) {
    for (const char* image : {"torvel_exp", "torvel_pci", "torvel_cagedpci", "torvel_linkio"}) {
        SCOPED_TRACE(image);
        const std::string file =
            testing::TempDir() + "/" + std::to_string(getpid()) + "_" + image + ".bin";
        ASSERT_EQ(run_sc(std::string("image ") + image + " -o " + file).code, 0);
        const auto by_name = run_sc(std::string("tables ") + image);
        const auto by_file = run_sc("tables " + file);
        EXPECT_EQ(by_name.code, 0) << by_name.err;
        EXPECT_EQ(by_file.code, 0) << by_file.err;
        EXPECT_EQ(by_name.out, by_file.out);
    }
}

TEST(Cli, HelpIsNotAnError) {
    const auto r = run_sc("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("tables"), std::string::npos);
}

}  // namespace
