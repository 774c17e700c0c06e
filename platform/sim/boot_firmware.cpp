// The boot firmware as the simulated board sees it. The firmware itself is outside the system:
// on the board its entry is an event. A call that reaches offset 0xc0 of a text carrying the
// firmware's identification word at offset 8 records what the processor was handed (its
// arguments, its state, its translations) and then follows the stand-in firmware's one rule: an
// entry whose first two instructions are "retl; mov N, %o0" returns N; any other keeps the
// processor, which stops there for good.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/cpu.h"
#include "platform/sim/host_memory.h"

namespace sim {

namespace {

constexpr uint64_t entry_offset = 0xc0;
constexpr uint64_t ident_offset = 8;
constexpr uint64_t ident = 0x0000000056524458;  // four zero bytes, then "VRDX"
constexpr uint32_t retl = 0x81c3e008;           // jmpl %o7 + 8, %g0
constexpr uint32_t mov_to_o0 = 0x90102000;      // or %g0, simm13, %o0
constexpr uint32_t mov_mask = 0xffffe000;
constexpr uint64_t dcu_immu = 1u << 2;
constexpr uint64_t tte_valid = uint64_t{1} << 63;

uint64_t big_endian(const uint8_t* b, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        v = v << 8 | b[i];
    }
    return v;
}

std::vector<handoff_tlb_entry> valid_entries(const tlb& t) {
    std::vector<handoff_tlb_entry> out;
    for (unsigned part = 0; part < t.parts(); ++part) {
        for (unsigned i = 0; i < t.entries(part); ++i) {
            const tlb_entry& e = t.entry({part, i});
            if ((e.data & tte_valid) != 0) {
                out.push_back({part, i, e.tag, e.data});
            }
        }
    }
    return out;
}

}  // namespace

bool processor::read_dram(uint64_t pa, uint8_t* dst, size_t n) const {
    if (n == 0 || !board_.in_dram(pa) || !board_.in_dram(pa + n - 1) ||
        !board_.physical().claimed(pa, n)) {
        return false;
    }
    board_.physical().sc_read(pa, dst, n);
    return true;
}

std::optional<uint64_t> processor::code_pa(uint64_t addr) {
    if ((caches_.dcu & dcu_immu) == 0) {
        return addr;
    }
    const std::optional<translation> t =
        itlb_.lookup(addr, itlb_.primary_context & tag_context_mask);
    if (!t) {
        return std::nullopt;
    }
    return t->pa;
}

std::optional<uint64_t> processor::enter_boot_firmware(uint64_t addr,
                                                       const std::array<uint64_t, 5>& a) {
    const std::optional<uint64_t> pa = code_pa(addr);
    if (!pa || *pa < entry_offset) {
        return std::nullopt;
    }
    const uint64_t text = *pa - entry_offset;
    std::array<uint8_t, 8> word{};
    std::array<uint8_t, 8> code{};
    if (!read_dram(text + ident_offset, word.data(), word.size()) ||
        big_endian(word.data(), 8) != ident || !read_dram(*pa, code.data(), code.size())) {
        return std::nullopt;
    }
    handoff_event e;
    e.entry = addr;
    e.text_pa = text;
    e.args = a;
    e.pstate = st_.pstate;
    e.tl = st_.tl;
    e.dcu = caches_.dcu;
    internal_.read(fw::asi::error_enable, 0, e.error_enable);
    e.asi = st_.asi;
    e.itlb = valid_entries(itlb_);
    e.dtlb = valid_entries(dtlb_);
    // The record as the firmware would load it from the argument: host memory where the host
    // build keeps the image's globals, or memory.
    if (const void* host = host_bytes(a[3], 16, false); host != nullptr) {
        std::array<uint64_t, 2> r{};
        std::memcpy(r.data(), host, sizeof r);
        e.record = r;
        e.record_in_host_memory = true;
    } else if (std::array<uint8_t, 16> b{}; a[3] != 0 && read_dram(a[3], b.data(), b.size())) {
        e.record = std::array<uint64_t, 2>{big_endian(b.data(), 8), big_endian(b.data() + 8, 8)};
    }
    const auto first = static_cast<uint32_t>(big_endian(code.data(), 4));
    const auto second = static_cast<uint32_t>(big_endian(code.data() + 4, 4));
    if (first == retl && (second & mov_mask) == mov_to_o0) {
        const int64_t simm13 = static_cast<int64_t>(uint64_t{second} << 51) >> 51;
        e.returned = true;
        e.result = static_cast<uint64_t>(simm13);
        handoff_ = e;
        return e.result;
    }
    handoff_ = e;
    halt("in the boot firmware since its entry at " + hex(addr));
}

}  // namespace sim
