/*
 * Maps each byte of an access to a register through locate(), so an access may cover part of a
 * register or span several. Values sit in table order beside the definitions, which are only
 * viewed and must outlive the object.
 */
#include "platform/sim/reg_file.h"

namespace sim {

reg_file::reg_file(std::span<const reg_def> defs) : defs_(defs), values_(defs.size()) { reset(); }

void reg_file::reset() {
    for (size_t i = 0; i < defs_.size(); ++i) {
        values_[i] = defs_[i].reset;
    }
}

bool reg_file::locate(uint64_t offset, size_t& index, unsigned& shift) const {
    for (size_t i = 0; i < defs_.size(); ++i) {
        const reg_def& d = defs_[i];
        if (offset >= d.offset && offset - d.offset < d.width) {
            index = i;
            // Big-endian: in a 4-byte register the first byte has shift 24 and the last has shift
            // 0.
            shift = 8 * static_cast<unsigned>(d.width - 1 - (offset - d.offset));
            return true;
        }
    }
    return false;
}

uint64_t reg_file::read(uint64_t offset, unsigned size) const {
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
        size_t r = 0;
        unsigned shift = 0;
        const uint64_t byte = locate(offset + i, r, shift) ? (values_[r] >> shift) & 0xff : 0;
        v = (v << 8) | byte;
    }
    return v;
}

void reg_file::write(uint64_t offset, unsigned size, uint64_t value) {
    for (unsigned i = 0; i < size; ++i) {
        size_t r = 0;
        unsigned shift = 0;
        if (!locate(offset + i, r, shift)) {
            continue;
        }
        const uint64_t byte = (value >> (8 * (size - 1 - i))) & 0xff;
        // Writability is applied per byte: with writable 0xff in a 4-byte register, only the last
        // byte's mask is nonzero.
        const uint64_t mask = (defs_[r].writable >> shift) & 0xff;
        values_[r] = (values_[r] & ~(mask << shift)) | ((byte & mask) << shift);
    }
}

}  // namespace sim
