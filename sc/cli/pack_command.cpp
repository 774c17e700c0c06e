// torvel-sc pack: the boot-firmware image the SC places in the boot-bus PROM's chain.
#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "sc/cli/commands.h"
#include "sc/cli/numbers.h"
#include "tools/pack/elf.h"
#include "tools/pack/image.h"

namespace cli {

// `what` is the option's name for the error message. The stream buffer iterators copy the bytes
// unchanged, white space included, and an empty file gives an empty vector.
std::vector<uint8_t> read_file(const std::string& path, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw input_error(fmt::format("{}: cannot read {}", what, path));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int pack_boot_firmware(const pack_options& options, std::ostream& out) {
    // Counts the sources given: --elf together with --builtin makes 2, none of them makes 0, and
    // both are refused.
    const int sources =
        (options.elf.empty() ? 0 : 1) + (options.text.empty() ? 0 : 1) + (options.builtin ? 1 : 0);
    if (sources != 1) {
        throw input_error("pack: give one of --elf FILE, --text FILE or --builtin");
    }
    if (options.text.empty() && (!options.data.empty() || !options.bss_offset.empty())) {
        throw input_error("pack: --data and --bss-offset go with --text");
    }
    pack::boot_firmware fw;
    if (options.builtin) {
        fw = pack::default_boot_firmware();
    } else if (!options.elf.empty()) {
        try {
            fw = pack::boot_firmware_from_elf(read_file(options.elf, "--elf"));
        } catch (const std::invalid_argument& e) {
            throw input_error(fmt::format("pack: {}: {}", options.elf, e.what()));
        }
    } else {
        fw.text = read_file(options.text, "--text");
        if (!options.data.empty()) {
            fw.data = read_file(options.data, "--data");
        }
        // Without an offset the uninitialised data starts where the data ends: 0x120 bytes of data
        // give offset 0x120. A given one is limited to 32 bits, so the cast loses nothing.
        fw.bss_offset = options.bss_offset.empty()
                            ? static_cast<uint32_t>(fw.data.size())
                            : static_cast<uint32_t>(
                                  parse_number(options.bss_offset, "--bss-offset", 0xffffffff));
    }
    // An ELF file and the built-in firmware bring their own length.
    if (!options.builtin && options.elf.empty()) {
        fw.bss_length =
            static_cast<uint32_t>(parse_number(options.bss_length, "--bss-length", 0x7fffffff));
    }
    if (fw.text.size() > 0x80000) {
        throw input_error(
            fmt::format("pack: {} bytes of text do not fit the boot firmware's "
                        "512 KB text page",
                        fw.text.size()));
    }
    // The sum is taken in 64 bits: in 32 bits, offset 0xffffffff plus length 1 would wrap to 0 and
    // pass. The data's size is tested separately because the sum does not contain it.
    if (uint64_t{fw.bss_offset} + fw.bss_length > 0x400000 || fw.data.size() > 0x400000) {
        throw input_error(
            "pack: the data and uninitialised data do not fit the boot firmware's "
            "4 MB data page");
    }
    const std::vector<uint8_t> image = pack::pack_image(fw);
    std::ofstream file(options.output, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    if (!file) {
        throw input_error(fmt::format("pack: cannot write {}", options.output));
    }
    // The lengths and sums printed are read back from the packed bytes, so they are those of the
    // image itself. The dereference relies on pack_image producing an image that read_image_info
    // accepts.
    const pack::image_info info = *pack::read_image_info(image);
    out << fmt::format(
        "{}: text {} -> {} bytes (sum {:#06x}), data {} -> {} bytes (sum {:#06x}), "
        "uninitialised {} bytes at data + {:#x}, image {} bytes\n",
        options.output, fw.text.size(), info.text_length, info.text_sum, fw.data.size(),
        info.data_length, info.data_sum, info.bss_length, info.bss_offset, image.size());
    return 0;
}

}  // namespace cli
