// The symbol table of a linked image's ELF file (64-bit, big-endian), read without any tool.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sc {

struct elf_symbol {
    uint64_t addr;
    uint64_t size;
};

// Every named symbol of the file's symbol table; nullopt when the bytes are not a 64-bit
// big-endian ELF file with a symbol table that lies inside them.
std::optional<std::map<std::string, elf_symbol>> read_elf_symbols(const std::vector<uint8_t>& elf);

}  // namespace sc
