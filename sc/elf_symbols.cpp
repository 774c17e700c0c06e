/*
 * Parses the bytes of an ELF file into a map from symbol name to address and size. The entry point
 * checks the file header, walks the section headers to the first symbol table, follows that
 * section's link to its string table and stores each entry that has a non-empty name. The reader's
 * accessors index the bytes unchecked, so each block must pass has() before anything in it is
 * read.
 */
#include "sc/elf_symbols.h"

namespace sc {

namespace {

constexpr uint8_t elf_class_64 = 2;
constexpr uint8_t elf_data_big_endian = 2;
constexpr uint32_t sht_symtab = 2;
constexpr size_t section_header_size = 64;
constexpr size_t symbol_size = 24;

// Big-endian fields, with every read checked against the end of the bytes.
class reader {
public:
    explicit reader(const std::vector<uint8_t>& b) : bytes_(b) {}

    bool has(uint64_t off, uint64_t n) const {
        // Subtracting off, rather than adding n to it, cannot wrap for huge values. With 100
        // bytes, off 90 and n 20 fail because 20 > 10.
        return off <= bytes_.size() && n <= bytes_.size() - off;
    }

    uint64_t be(uint64_t off, unsigned n) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            v = (v << 8) | bytes_[off + i];
        }
        return v;
    }

    std::optional<std::string> name(uint64_t table, uint64_t table_size, uint64_t index) const {
        std::string s;
        // An index past the table's end, or a name without a zero byte before it, ends in nullopt.
        for (uint64_t i = index; i < table_size; ++i) {
            const uint8_t c = bytes_[table + i];
            if (c == 0) {
                return s;
            }
            s.push_back(static_cast<char>(c));
        }
        return std::nullopt;
    }

private:
    const std::vector<uint8_t>& bytes_;
};

}  // namespace

std::optional<std::map<std::string, elf_symbol>> read_elf_symbols(const std::vector<uint8_t>& elf) {
    const reader r(elf);
    if (!r.has(0, 64) || r.be(0, 4) != 0x7f454c46 || elf[4] != elf_class_64 ||
        elf[5] != elf_data_big_endian) {
        return std::nullopt;
    }
    const uint64_t shoff = r.be(0x28, 8);
    const uint64_t shnum = r.be(0x3c, 2);
    if (r.be(0x3a, 2) != section_header_size || !r.has(shoff, shnum * section_header_size)) {
        return std::nullopt;
    }
    for (uint64_t s = 0; s < shnum; ++s) {
        const uint64_t sh = shoff + s * section_header_size;
        if (r.be(sh + 4, 4) != sht_symtab) {
            continue;
        }
        const uint64_t sym_off = r.be(sh + 0x18, 8);
        const uint64_t sym_size = r.be(sh + 0x20, 8);
        const uint64_t link = r.be(sh + 0x28, 4);
        if (link >= shnum || !r.has(sym_off, sym_size)) {
            return std::nullopt;
        }
        const uint64_t strtab = shoff + link * section_header_size;
        const uint64_t str_off = r.be(strtab + 0x18, 8);
        const uint64_t str_size = r.be(strtab + 0x20, 8);
        if (!r.has(str_off, str_size)) {
            return std::nullopt;
        }
        std::map<std::string, elf_symbol> symbols;
        // Only whole entries are read: a 60-byte table gives two, and the last 12 bytes are
        // ignored.
        for (uint64_t e = sym_off; e + symbol_size <= sym_off + sym_size; e += symbol_size) {
            const std::optional<std::string> n = r.name(str_off, str_size, r.be(e, 4));
            if (n && !n->empty()) {
                // When two entries share a name, the later one replaces the earlier.
                symbols[*n] = {r.be(e + 8, 8), r.be(e + 16, 8)};
            }
        }
        return symbols;
    }
    return std::nullopt;
}

}  // namespace sc
