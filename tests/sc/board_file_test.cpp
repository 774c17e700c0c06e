// Board files: the shipped boards load and describe realistic boards; bad files are refused
// with one line naming the file and the problem.
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "sc/board.h"
#include "tools/simport/sim_port.h"

namespace {

// The two literals are joined at compile time, so TORVEL_SOURCE_DIR has to be defined as a quoted
// string.
std::string boards_dir() { return TORVEL_SOURCE_DIR "/boards"; }

// Models are gathered over all four boards and compared as a whole at the end, so taking the last
// processor of some model out of the shipped files fails here, as does adding a fifth model.
TEST(ShippedBoards, LoadAndCoverEveryModel) {
    std::set<uint16_t> models;
    for (const char* name : {"exp", "pci", "cagedpci", "linkio"}) {
        SCOPED_TRACE(name);
        const sc::board_desc b = sc::load_board(boards_dir() + "/" + name + ".json");
        // Ties the file name to the image: exp.json has to name torvel_exp.
        EXPECT_EQ(b.image, std::string("torvel_") + name);
        for (const auto& p : b.processors) {
            models.insert(p.model);
            // Bits 8:5 of an agent id hold the low four bits of the node: 0x0a8 >> 5 is 5. The
            // mask also drops the 0x200 of a second core, so 0x2a8 gives 0x15 & 0x0f = 5 too.
            EXPECT_EQ(p.aid >> 5 & 0x0f, b.node & 0x0f) << "processor " << p.index;
        }
    }
    EXPECT_EQ(models, (std::set<uint16_t>{0x14, 0x15, 0x18, 0x19}));
}

// On platforms 1 and 2 a second core is its first core's id plus 0x200; on platform 3 it has
// bit 2 of the port set. Either way the first core's id keeps that bit clear.
TEST(ShippedBoards, SecondCoreIdsFollowThePlatform) {
    for (const char* name : {"exp", "pci", "cagedpci", "linkio"}) {
        SCOPED_TRACE(name);
        const sc::board_desc b = sc::load_board(boards_dir() + "/" + name + ".json");
        // For example, first core 0x0a8 pairs with 0x2a8 on platform 2, and 0x088 with 0x08c on
        // platform 3.
        const uint16_t second_core_bit = b.platform == 3 ? 0x004 : 0x200;
        for (const auto& first : b.processors) {
            // Processors 0 and 1 are first cores; 2 and 3 are the second cores of 0 and 1, which
            // is the index + 2 below.
            if (first.index >= 2) {
                continue;
            }
            // Were the bit already set here, the OR below would give both cores the same id.
            EXPECT_EQ(first.aid & second_core_bit, 0) << "processor " << first.index;
            // The partner is searched for by index, so the order in the file does not matter, and
            // a first core without a second one passes.
            for (const auto& second : b.processors) {
                if (second.index == first.index + 2) {
                    EXPECT_EQ(second.aid, first.aid | second_core_bit);
                }
            }
        }
    }
}

// Loading a board and building a simulated one from it are separate steps, and a file that passes
// the loader can still be turned down by make_sim_port.
TEST(ShippedBoards, TheSimulatedBoardAcceptsThem) {
    for (const char* name : {"exp", "pci", "cagedpci", "linkio"}) {
        SCOPED_TRACE(name);
        const sc::board_desc b = sc::load_board(boards_dir() + "/" + name + ".json");
        try {
            simport::make_sim_port(b)->shutdown();
        } catch (const std::invalid_argument& e) {
            // Not fatal, so the loop goes on and one run reports every board that is turned down.
            ADD_FAILURE() << e.what();
        }
    }
}

// Mixes the accepted spellings in one file: node and aid are hex strings, index and model plain
// numbers, so model 21 has to read back as 0x15.
TEST(BoardFile, NumbersAsHexStringsOrJsonNumbersAndOptionalFields) {
    const std::string path = testing::TempDir() + "/board_ok.json";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before load_board opens the file.
    std::ofstream(path) << R"({"name": "b", "image": "torvel_pci", "platform": 1, "node": "0x3",
        "processors": [{"index": 1, "model": 21, "aid": "0x79"}],
        "chips": [{"type": "tavrik", "ioc": 1, "leaf": "B", "on": true}],
        "faults": ["stuck_bit=0x4", "missing_device"]})";
    const sc::board_desc b = sc::load_board(path);
    EXPECT_EQ(b.node, 3);
    ASSERT_EQ(b.processors.size(), 1u);
    EXPECT_EQ(b.processors[0].index, 1u);
    EXPECT_EQ(b.processors[0].model, 0x15);
    EXPECT_EQ(b.processors[0].aid, 0x79);
    // The file gives neither memory nor seed: the first comes back empty and the second as 1.
    EXPECT_TRUE(b.memory.empty());
    EXPECT_EQ(b.seed, 1u);
    ASSERT_EQ(b.chips.size(), 1u);
    // Settings are kept as text whatever their JSON type, so 1 becomes "1" and true becomes
    // "true". The type field is not among them.
    EXPECT_EQ(b.chips[0].settings,
              (std::map<std::string, std::string>{{"ioc", "1"}, {"leaf", "B"}, {"on", "true"}}));
    // A fault is split at its "=" into name and argument; without one the argument is empty.
    ASSERT_EQ(b.faults.size(), 2u);
    EXPECT_EQ(b.faults[0].name, "stuck_bit");
    EXPECT_EQ(b.faults[0].argument, "0x4");
    EXPECT_EQ(b.faults[1].name, "missing_device");
    EXPECT_EQ(b.faults[1].argument, "");
}

// A file to be refused. The name becomes part of both the test name and the file name, so it has
// to be unique and made of letters, digits and underscores.
struct bad_file {
    std::string name;
    std::string content;
    std::string message;  // after "<path>: "
};

// A board whose fields before "processors" are `head`, with `rest` for the remaining ones.
std::string board(const std::string& head, const std::string& rest) {
    // Plain text joining, with no JSON library between, so that rows can hold what a JSON object
    // could not, such as the same field twice. Neither part may be empty, or a stray comma would
    // spoil the JSON.
    return "{" + head + ", " + rest + "}";
}
// These strings have to stay above bad_files: its initializer uses them, and objects in one source
// file are constructed in the order of their definitions.
const std::string good_head = R"("name": "b", "image": "torvel_exp", "platform": 2, "node": 5)";
// Agent 0xa8 lies in node 5, the node of good_head, so the two together break no rule and a
// refusal comes from what a row adds.
const std::string one_cpu = R"("processors": [{"index": 0, "model": "0x19", "aid": "0xa8"}])";
std::string with_cpu(const std::string& extra) { return board(good_head, one_cpu + ", " + extra); }
// The list is pasted in before the closing bracket. The processor_at_the_io_sram_controller row
// relies on that: it closes the processors array itself and opens "chips", which the bracket added
// here then ends.
std::string cpus(const std::string& list) {
    return board(good_head, "\"processors\": [" + list + "]");
}
const std::string cpu0 = R"({"index": 0, "model": "0x19", "aid": "0xa8"})";

// Some rows break two rules and so fix the order of the checks. The index_4, model_0x16 and
// second_core_of_a_one_core_model rows use agent 1, which is in node 0 and not 5, yet the index,
// the model or the core is what must be reported. The control_bytes_in_a_field_name row expects
// the escape byte as the visible text \x1b, so that a file cannot send control sequences to the
// terminal through the message.
const std::vector<bad_file> bad_files{
    {"empty", "", "not valid JSON"},
    {"truncated", R"({"name": )", "not valid JSON"},
    {"array", "[1, 2]", "board: must be an object"},
    {"missing_processors", "{" + good_head + "}", "board: missing field \"processors\""},
    {"unknown_field", with_cpu(R"("colour": "red")"), "board: unknown field \"colour\""},
    {"unknown_image",
     board(R"("name": "b", "image": "torvel_x", "platform": 2, "node": 5)", one_cpu),
     "image: unknown image \"torvel_x\""},
    {"platform_0",
     board(R"("name": "b", "image": "torvel_exp", "platform": 0, "node": 5)", one_cpu),
     "platform: 0 is not a platform code (1, 2 or 3)"},
    {"platform_4",
     board(R"("name": "b", "image": "torvel_exp", "platform": 4, "node": 5)", one_cpu),
     "platform: 4 is not a platform code (1, 2 or 3)"},
    {"node_too_large",
     board(R"("name": "b", "image": "torvel_exp", "platform": 2, "node": 32)", one_cpu),
     "node: 0x20 is above the largest value 0x1f"},
    {"negative_node",
     board(R"("name": "b", "image": "torvel_exp", "platform": 2, "node": -1)", one_cpu),
     "node: must be a non-negative integer or a \"0x...\" string"},
    {"bad_hex",
     board(R"("name": "b", "image": "torvel_exp", "platform": 2, "node": "0x5g")", one_cpu),
     "node: \"0x5g\" is not a number (decimal or \"0x...\")"},
    {"no_processors", cpus(""), "processors: a board needs at least one processor"},
    {"index_4", cpus(R"({"index": 4, "model": "0x19", "aid": 1})"),
     "processors[0].index: 0x4 is above the largest value 0x3"},
    {"repeated_index", cpus(cpu0 + R"(, {"index": 0, "model": "0x19", "aid": "0xa9"})"),
     "processors[1].index: processor 0 appears twice"},
    {"model_0x16", cpus(R"({"index": 0, "model": "0x16", "aid": 1})"),
     "processors[0].model: 0x16 is not a processor model (0x14, 0x15, 0x18 or 0x19)"},
    {"aid_of_11_bits", cpus(R"({"index": 0, "model": "0x19", "aid": "0x400"})"),
     "processors[0].aid: 0x400 is above the largest value 0x3ff"},
    {"processor_without_aid", cpus(R"({"index": 0, "model": "0x19"})"),
     "processors[0]: missing field \"aid\""},
    {"second_core_of_a_one_core_model", cpus(R"({"index": 2, "model": "0x15", "aid": 1})"),
     "processors: processor 2 is a second core, but model 0x15 has one core"},
    {"cores_of_one_chip_differ", cpus(cpu0 + R"(, {"index": 2, "model": "0x18", "aid": "0x2a8"})"),
     "processors: processors 0 and 2 are the cores of one chip but have different models"},
    {"empty_memory_range", with_cpu(R"("memory": [{"base": 0, "size": 0}])"),
     "memory[0]: the range is empty or wraps around"},
    {"chip_without_type", with_cpu(R"("chips": [{"expander": 5}])"),
     "chips[0]: must be an object with a \"type\""},
    {"chip_setting_of_a_list", with_cpu(R"("chips": [{"type": "pellux", "ports": [1]}])"),
     "chips[0].ports: must be a string, an integer or a boolean"},
    {"fault_of_a_number", with_cpu(R"("faults": [3])"), "faults[0]: must be a non-empty string"},
    {"fault_without_name", with_cpu(R"("faults": ["=3"])"), "faults[0]: the fault has no name"},
    {"seed_as_float", with_cpu(R"("seed": 1.5)"),
     "seed: must be a non-negative integer or a \"0x...\" string"},
    {"field_given_twice", board(good_head + R"(, "node": 5)", one_cpu),
     "the field \"node\" is given twice"},
    {"field_of_a_processor_given_twice",
     cpus(R"({"index": 0, "model": "0x19", "aid": "0xa8", "aid": "0xa9"})"),
     "the field \"aid\" is given twice"},
    {"control_bytes_in_a_field_name", with_cpu("\"col\\u001b[2Jour\": 1"),
     "board: unknown field \"col\\x1b[2Jour\""},
    {"processor_of_another_node", cpus(R"({"index": 0, "model": "0x19", "aid": "0x68"})"),
     "processors[0].aid: agent 0x068 is in node 3, but the board's node is 5"},
    {"second_core_not_its_first_plus_0x200",
     cpus(cpu0 + R"(, {"index": 2, "model": "0x19", "aid": "0x2a9"})"),
     "processors[1].aid: processor 2 is the second core of processor 0 (agent 0x0a8) and needs "
     "agent 0x2a8, not 0x2a9"},
    {"second_core_of_another_node",
     cpus(cpu0 + R"(, {"index": 2, "model": "0x19", "aid": "0x0a8"})"),
     "processors[1].aid: agent 0x0a8 is in node 5, but the board's node is 5"},
    {"halvex_second_core_without_port_bit_2",
     board(R"("name": "b", "image": "torvel_cagedpci", "platform": 3, "node": 4)",
           R"("processors": [{"index": 0, "model": "0x18", "aid": "0x088"},
                            {"index": 2, "model": "0x18", "aid": "0x089"}])"),
     "processors[1].aid: processor 2 is the second core of processor 0 (agent 0x088) and needs "
     "agent 0x08c, not 0x089"},
    {"processor_at_the_io_sram_controller",
     cpus(R"({"index": 0, "model": "0x19", "aid": "0xb8"}], "chips": [{"type": "iosram", )"
          R"("board": 6})"),
     "processors[0].aid: agent 0x0b8 is the I/O SRAM controller's of board 6"},
    {"expander_of_another_node", with_cpu(R"("chips": [{"type": "pellux", "expander": 6}])"),
     "chips[0].expander: 6 is not the board's node 5"},
};

// What() of the error load_board raises for `path`, or "" when it loads.
std::string refusal(const std::string& path) {
    try {
        sc::load_board(path);
        // No message matches an empty string, so a file that loads by mistake fails the comparison
        // in the caller.
        return "";
    } catch (const sc::board_error& e) {
        // Only board_error counts as a refusal; an exception of another type passes through and
        // fails the test.
        return e.what();
    }
}

class BadBoardFile : public testing::TestWithParam<bad_file> {};

TEST_P(BadBoardFile, RefusedWithOneLine) {
    const bad_file& c = GetParam();
    const std::string path = testing::TempDir() + "/bad_board_" + c.name + ".json";
    std::ofstream(path, std::ios::trunc) << c.content;
    // The whole text is compared, so rewording a message in the loader means changing its row in
    // bad_files too.
    EXPECT_EQ(refusal(path), path + ": " + c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBoardFile, testing::ValuesIn(bad_files),
                         [](const testing::TestParamInfo<bad_file>& i) { return i.param.name; });

// Files that are no board description to read: a device, a file the system will not read.
TEST(BoardFile, DevicesAndUnreadableFilesAreRefused) {
    // Reading /dev/zero would never reach an end, so the refusal has to come from the file's type
    // and not from its content.
    EXPECT_EQ(refusal("/dev/zero"), "/dev/zero: not a regular file");
    // The system presents this one as a regular file, so it passes the type check; it is the read
    // at offset 0 that fails, as no memory is mapped there.
    EXPECT_EQ(refusal("/proc/self/mem"), "/proc/self/mem: cannot read the file");
}

TEST(BoardFile, MissingFileAndDirectoryAreRefused) {
    const std::string missing = testing::TempDir() + "/no_such_board.json";
    EXPECT_EQ(refusal(missing), missing + ": no such file");
    // The directory exists and can be opened by path, so it needs a message of its own, apart from
    // that for a missing file.
    EXPECT_EQ(refusal(testing::TempDir()),
              testing::TempDir() + ": is a directory, not a board description");
}

}  // namespace
