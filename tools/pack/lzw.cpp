/*
 * Compresses bytes into LZW codes of growing width and computes the checksum of a section. The
 * compressor extends the current string while the table knows it, then emits its code at the width
 * a model of the decoder gives. Each code must be written before the model is told of it, because
 * the model then moves on to the next width.
 */
#include "tools/pack/lzw.h"

#include <unordered_map>

namespace pack {

namespace {

class bit_writer {
public:
    void put(uint32_t code, uint32_t bits) {
        // Codes are packed from the low bit up: 0x101 in 9 bits on an empty buffer writes 01 and
        // keeps one set bit.
        buffer_ |= uint64_t{code} << held_;
        held_ += bits;
        while (held_ >= 8) {
            out_.push_back(static_cast<uint8_t>(buffer_));
            buffer_ >>= 8;
            held_ -= 8;
        }
    }
    std::vector<uint8_t> finish() {
        if (held_ > 0) {
            out_.push_back(static_cast<uint8_t>(buffer_));
        }
        return std::move(out_);
    }
    uint64_t bits_written() const { return out_.size() * 8 + held_; }

private:
    std::vector<uint8_t> out_;
    uint64_t buffer_ = 0;
    uint32_t held_ = 0;
};

// The decoder's view of the stream: the width it reads the next code with and the entry it
// makes next. The first code makes no entry; a clear resets both.
class decoder_view {
public:
    uint32_t width() const { return width_; }
    void took_code() {
        if (first_) {
            first_ = false;
            return;
        }
        if (next_ < table_size) {
            ++next_;
        }
        // When next_ reaches 0x200 the width becomes 10 and the limit 0x3ff. At max_bits the limit
        // is table_size, which next_ never passes, so the width stops growing.
        if (next_ > limit_) {
            ++width_;
            limit_ = width_ == max_bits ? table_size : (1u << width_) - 1;
        }
    }
    void took_clear() {
        width_ = 9;
        limit_ = 0x1ff;
        // One step before a fresh start's value would do, because first_ stays false and the first
        // code after a clear already advances next_.
        next_ = end_code;
    }

private:
    bool first_ = true;
    uint32_t width_ = 9;
    uint32_t limit_ = 0x1ff;
    uint32_t next_ = first_free;
};

}  // namespace

std::vector<uint8_t> lzw_compress(std::span<const uint8_t> data, const lzw_options& options) {
    bit_writer out;
    decoder_view view;
    if (data.empty()) {
        if (options.end_code) {
            out.put(end_code, view.width());
        }
        return out.finish();
    }
    std::unordered_map<uint32_t, uint32_t> table;  // prefix << 8 | byte -> code
    std::vector<uint32_t> length(table_size, 1);
    uint32_t free = first_free;
    uint64_t codes = 0;
    uint64_t in_since_clear = 0;
    uint64_t bits_at_clear = 0;
    uint64_t checkpoint = options.check_gap;
    uint64_t best_ratio = 0;

    const auto emit = [&](uint32_t code) {
        out.put(code, view.width());
        view.took_code();
        ++codes;
    };
    const auto clear = [&] {
        out.put(clear_code, view.width());
        view.took_clear();
        table.clear();
        free = first_free;
        in_since_clear = 0;
        bits_at_clear = out.bits_written();
        checkpoint = options.check_gap;
        best_ratio = 0;
    };

    uint32_t w = data[0];
    in_since_clear = 1;
    for (size_t i = 1; i < data.size(); ++i) {
        const uint8_t c = data[i];
        const uint32_t key = w << 8 | c;
        // A known string that is too long counts as a miss. Its key stays in the table, but a new
        // code is still used up below, in step with the decoder.
        if (const auto it = table.find(key);
            it != table.end() && length[it->second] <= max_string) {
            w = it->second;
            ++in_since_clear;
            continue;
        }
        emit(w);
        bool clear_now = options.clear_every != 0 && codes % options.clear_every == 0;
        if (free < table_size) {
            table.emplace(key, free);
            length[free] = (w >= 0x100 ? length[w] : 1) + 1;
            ++free;
        } else if (options.check_gap != 0 && in_since_clear >= checkpoint) {
            checkpoint = in_since_clear + options.check_gap;
            const uint64_t bits = out.bits_written() - bits_at_clear;
            // Input bytes per output bit, scaled by 65536: 3000 bytes in 12000 bits give 16384. A
            // check that does not beat the best so far asks for a clear.
            const uint64_t ratio = bits == 0 ? 0 : (in_since_clear << 16) / bits;
            if (ratio > best_ratio) {
                best_ratio = ratio;
            } else {
                clear_now = true;
            }
        }
        if (clear_now) {
            clear();
        }
        // The byte that broke the match starts the next string, after any clear.
        w = c;
        ++in_since_clear;
    }
    emit(w);
    if (options.end_code) {
        out.put(end_code, view.width());
    }
    return out.finish();
}

uint16_t section_checksum(std::span<const uint8_t> data) {
    uint16_t sum = 0;
    size_t i = 0;
    for (; i + 1 < data.size(); i += 2) {
        // Big-endian pairs are added modulo 65536, and an odd last byte is added as it is: 12 34
        // 56 sums to 0x128a and returns 0xed75.
        sum = static_cast<uint16_t>(sum + (data[i] << 8 | data[i + 1]));
    }
    if (i < data.size()) {
        sum = static_cast<uint16_t>(sum + data[i]);
    }
    const uint16_t c = static_cast<uint16_t>(~sum);
    return c == 0 ? 0xffff : c;
}

}  // namespace pack
