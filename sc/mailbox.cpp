/*
 * Turns the raw bytes of a processor's mailbox area into failure records, and those records into
 * one-line texts. read_mailbox copies the area off the board in a single read and passes it to
 * parse_mailbox, which looks up each message by its key in the directory and decodes the
 * big-endian fields. An area that is absent, unrecognised or without messages gives empty lists,
 * so callers cannot tell these cases apart. Nothing is kept between calls.
 */
#include "sc/mailbox.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "sc/big_endian.h"

namespace sc {

namespace {

// This byte holds the index of the last entry, not a count, so a value of 0 still means one entry
// to look at.
constexpr uint32_t dir_last = 0x09;
constexpr uint32_t dir_entries = 0x10;
constexpr uint32_t dir_entry_size = 16;
constexpr uint32_t dir_room = 5;  // entries 0x10 .. 0x5f
constexpr uint32_t key_len = 8;

struct message {
    uint32_t offset;  // in the area
    uint32_t size;
};

// A key that fills all 8 bytes has no NUL; find then gives npos and substr keeps the whole key.
// The caller must make sure that 8 bytes are there.
std::string key_at(std::span<const uint8_t> area, uint32_t at) {
    std::string k(reinterpret_cast<const char*>(area.data() + at), key_len);
    return k.substr(0, k.find('\0'));
}

// The first directory entry of `key` whose message lies wholly inside the area.
std::optional<message> find(std::span<const uint8_t> area, uint32_t area_offset,
                            std::string_view key) {
    // The 16-byte minimum covers both the key at 0 and the index byte at 9 read below.
    if (area.size() < dir_entries || key_at(area, 0) != "POSTMBX") {
        return std::nullopt;
    }
    // A byte of 0xff is cut to 4, so at most five entries are searched.
    const uint32_t last = std::min<uint32_t>(area[dir_last], dir_room - 1);
    for (uint32_t i = 0; i <= last; ++i) {
        const uint32_t e = dir_entries + i * dir_entry_size;
        if (e + dir_entry_size > area.size() || key_at(area, e) != key) {
            continue;
        }
        // An entry is the 8-byte key, then a 4-byte size and a 4-byte offset. Both are held in 64
        // bits for the range checks.
        const uint64_t size = load_be(area.data() + e + 8, 4);
        const uint64_t offset = load_be(area.data() + e + 12, 4);
        // The first test keeps the unsigned subtraction from wrapping, and the second does so for
        // the third. With an area of 0x200 bytes at 0x400, a message at 0x500 starts 0x100 in, so
        // size 0x100 fits and 0x101 does not.
        if (offset < area_offset || offset - area_offset > area.size() ||
            size > area.size() - (offset - area_offset)) {
            return std::nullopt;
        }
        return message{static_cast<uint32_t>(offset - area_offset), static_cast<uint32_t>(size)};
    }
    return std::nullopt;
}

}  // namespace

mailbox_failures parse_mailbox(std::span<const uint8_t> area, uint32_t area_offset) {
    mailbox_failures out;
    // The full size, 0x08 + 4 * 0x20 = 0x88, is required whatever the count says, so the loop
    // needs no check per entry.
    if (const auto m = find(area, area_offset, "MEMFAIL"); m && m->size >= memfail::size) {
        const uint8_t* msg = area.data() + m->offset;
        const uint32_t n = std::min<uint32_t>(msg[0], memfail::entries);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = msg + memfail::first + memfail::entry_size * i;
            memory_failure f;
            std::string kind(reinterpret_cast<const char*>(e), 8);
            f.kind = kind.substr(0, kind.find('\0'));
            f.bank = e[8];
            f.dimm = e[9];
            f.dq = e[10];
            f.dram = e[11];
            f.j = static_cast<uint32_t>(load_be(e + 12, 4));
            f.afsr = load_be(e + 16, 8);
            f.aid = static_cast<uint16_t>(load_be(e + 24, 2));
            out.memory.push_back(f);
        }
    }
    if (const auto m = find(area, area_offset, "ECHFAIL")) {
        const uint8_t* msg = area.data() + m->offset;
        uint32_t room = 0;
        // Counts the entries whose side byte and connector word both lie inside the message. A
        // size of 12 has room for two, 8 for one, and 7 for none, as the first word ends at 8.
        while (room < echfail::entries && echfail::side + room < m->size &&
               echfail::j + 4 * (room + 1) <= m->size) {
            ++room;
        }
        // With no room the count byte is not read: the message may be empty and start right at the
        // area's end.
        const uint32_t n = room == 0 ? 0 : std::min<uint32_t>(msg[0], room);
        for (uint32_t k = 0; k < n; ++k) {
            out.ecache.push_back({static_cast<uint32_t>(load_be(msg + echfail::j + 4 * k, 4)),
                                  msg[echfail::side + k]});
        }
    }
    return out;
}

mailbox_failures read_mailbox(board_port& port, const sram_layout& layout, unsigned index) {
    const sram_area* a = layout.find(cpu_area_key(cpu_area::mailbox, index));
    if (a == nullptr) {
        return {};
    }
    std::vector<uint8_t> bytes(a->size);
    port.read(sram_base + a->offset, bytes.data(), bytes.size());
    // The area's offset goes along because the directory counts from the start of the SRAM, while
    // the copy starts at 0.
    return parse_mailbox(bytes, a->offset);
}

// The kind is raw mailbox bytes, so unprintable ones become '?' before they reach the text. For
// "UECC" the DIMM number, DQ and DRAM fields are left out.
std::string describe(const memory_failure& f) {
    std::string kind;
    for (const char c : f.kind) {
        kind += c >= 0x20 && c < 0x7f ? c : '?';
    }
    if (f.kind == "UECC") {
        return fmt::format(
            "failing part: DIMM J{} (uncorrectable, agent {:#05x} logical bank {}, AFSR {:#x})",
            f.j, f.aid, f.bank, f.afsr);
    }
    return fmt::format(
        "failing part: DIMM J{} ({}, agent {:#05x} logical bank {} DIMM {}, DQ{}, DRAM {}, "
        "AFSR {:#x})",
        f.j, kind, f.aid, f.bank, f.dimm, f.dq, f.dram, f.afsr);
}

std::string describe(const ecache_failure& f) {
    return fmt::format("failing part: E$ module J{} (side {})", f.j, f.side);
}

}  // namespace sc
