// torvel-sc tables, faults and image: what the SC can say about images and boards without
// booting one.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "sc/board.h"
#include "sc/cli/commands.h"
#include "tools/simport/sim_port.h"
#include "tools/tables/listing.h"

namespace cli {

namespace {

// The first bytes of every image's header.
constexpr std::string_view image_mark = "VRDX";

// Images are a few megabytes; a larger file is not one.
constexpr uintmax_t max_image_file = 64u << 20;

// A host image by name, or else the bytes of a file.
std::vector<uint8_t> image_bytes(const std::string& image) {
    if (auto host = simport::host_image_bytes(image)) {
        return std::move(*host);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(image, ec)) {
        throw input_error(fmt::format("{}: neither a host image name nor a file", image));
    }
    if (std::filesystem::file_size(image, ec) > max_image_file) {
        throw input_error(fmt::format("{}: too large for an image", image));
    }
    std::ifstream in(image, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) {
        throw input_error(fmt::format("{}: cannot read the file", image));
    }
    return bytes;
}

}  // namespace

int list_image_tables(const std::string& image) {
    const std::vector<uint8_t> bytes = image_bytes(image);
    const std::string listing = tables::list_tables(bytes);
    // Every image starts with its header's mark: a file without it (a file of zeros, ...) is no
    // image, whatever its table pointer happens to hold.
    if (!std::equal(image_mark.begin(), image_mark.end(), bytes.begin())) {
        throw input_error(fmt::format("{}: not an image (no \"{}\" header at offset 0)",
                                      tables::printable(image), image_mark));
    }
    std::cout << listing;
    return 0;
}

int list_faults(const std::string& board_file) {
    std::optional<sc::board_desc> board;
    if (!board_file.empty()) {
        board = sc::load_board(board_file);
    }
    for (const auto& f : simport::list_faults(board ? &*board : nullptr)) {
        std::cout << f.name << "  " << f.description << '\n';
        std::string tests;
        for (const std::string& t : f.tests) {
            tests += (tests.empty() ? "" : ", ") + tables::printable(t);
        }
        if (f.sc_protocol) {
            tests = "SC protocol";
        } else if (f.cross_call) {
            tests = "the cross-call master's checks (torvel-sc xcall, wait_while_slaves_busy)";
        } else if (tests.empty()) {
            tests = "none: no test of an image exercises it, so no board offers it";
        }
        std::cout << "    tests: " << tests << '\n';
    }
    return 0;
}

int write_image(const std::string& name, const std::string& output) {
    const auto bytes = simport::host_image_bytes(name);
    if (!bytes) {
        throw input_error(fmt::format("{}: no such host image", name));
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    out.close();
    if (!out) {
        throw input_error(fmt::format("{}: cannot write the file", output));
    }
    return 0;
}

}  // namespace cli
