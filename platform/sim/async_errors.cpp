/*
 * Models the asynchronous fault registers from one table that says which models have a register
 * and what a store does to its bits. The unit claims its model's registers in the map, whose
 * callbacks return the values as they stand and pass stores through the clearing rules. Errors
 * come in by a separate path that sets bits and latches addresses and syndromes. Both paths share
 * one value array, so what software has not yet cleared decides what the next error latches.
 */
#include "platform/sim/async_errors.h"

#include "hw/hw.h"
#include "platform/sim/asi_map.h"

namespace sim {

namespace {

constexpr uint64_t bits(unsigned hi, unsigned lo) {
    // A shift by 64 is undefined, so hi = 63 takes the all-ones mask instead; bits(13, 0) gives
    // 0x3fff.
    return ((hi == 63 ? ~uint64_t{0} : (uint64_t{1} << (hi + 1)) - 1)) & ~((uint64_t{1} << lo) - 1);
}

// The first-generation model logs bits 33..53, the later ones up to 59.
constexpr uint64_t first_gen_errors = bits(53, 33);
constexpr uint64_t later_errors = bits(59, 33);
constexpr uint64_t ext_errors = bits(13, 0);
constexpr uint64_t address_bits = bits(42, 4);

constexpr fault_reg_def table[] = {
    {"AFSR", fw::asi::async_fault_status, 0x00, 0x14, 0x14, 0, 0, first_gen_errors},
    {"AFSR", fw::asi::async_fault_status, 0x00, 0x15, 0x19, 0, 0, later_errors},
    {"AFSR_2", fw::asi::async_fault_status, 0x08, 0x15, 0x19, 0, 0, later_errors},
    {"AFSR_EXT", fw::asi::async_fault_status, 0x10, 0x19, 0x19, 0, 0, ext_errors},
    {"AFSR_EXT_2", fw::asi::async_fault_status, 0x18, 0x19, 0x19, 0, 0, ext_errors},
    {"AFAR", fw::asi::async_fault_addr, 0x00, 0x14, 0x19, 0, address_bits, 0},
    {"AFAR_2", fw::asi::async_fault_addr, 0x08, 0x15, 0x19, 0, address_bits, 0},
};

}  // namespace

std::span<const fault_reg_def> fault_register_table() { return table; }

namespace {

const fault_reg_def* def_of(uint16_t model, uint32_t asi, uint64_t addr) {
    for (const fault_reg_def& d : table) {
        if (d.asi == asi && d.addr == addr && model >= d.first_model && model <= d.last_model) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace

async_fault_unit::async_fault_unit(uint16_t model) : model_(model) {}

namespace {
struct place {
    uint32_t asi;
    uint64_t addr;
};
// Indexed by the unit's index enum, so the order here must match it.
constexpr place places[] = {
    {fw::asi::async_fault_status, 0x00}, {fw::asi::async_fault_status, 0x08},
    {fw::asi::async_fault_status, 0x10}, {fw::asi::async_fault_status, 0x18},
    {fw::asi::async_fault_addr, 0x00},   {fw::asi::async_fault_addr, 0x08},
};
}  // namespace

bool async_fault_unit::has(index i) const {
    return def_of(model_, places[i].asi, places[i].addr) != nullptr;
}

uint64_t async_fault_unit::error_bits(index i) const {
    const fault_reg_def* d = def_of(model_, places[i].asi, places[i].addr);
    return d != nullptr ? values_[i] & d->clear_by_one : 0;
}

void async_fault_unit::store(index i, uint64_t value) {
    // Not null here: stores come only from the callbacks of installed registers, and install skips
    // those the model lacks.
    const fault_reg_def* d = def_of(model_, places[i].asi, places[i].addr);
    uint64_t v = values_[i];
    v = (v & ~d->writable) | (value & d->writable);
    v &= ~(value & d->clear_by_one);
    // Bit 53 is among the clearable bits, so the syndromes stay while it alone is left.
    if ((i == afsr || i == afsr_2) && (v & d->clear_by_one) == 0) {
        v &= ~(syndrome_field | mtag_syndrome_field);  // the syndromes go with the last error
    }
    values_[i] = v;
}

void async_fault_unit::install(asi_map& r) {
    for (unsigned k = 0; k < count; ++k) {
        const auto i = static_cast<index>(k);
        const fault_reg_def* d = def_of(model_, places[i].asi, places[i].addr);
        if (d == nullptr) {
            continue;
        }
        values_[i] = d->reset;
        // The one-byte range matches the exact register address only. The callbacks hold this, so
        // the unit must outlive their use and stay where it is.
        r.add(
            d->asi, d->addr, d->addr + 1,
            [this, i](uint64_t, uint64_t& v) {
                v = values_[i];
                return true;
            },
            [this, i](uint64_t, uint64_t v) {
                store(i, v);
                return true;
            });
    }
}

bool async_fault_unit::preset(uint32_t asi, uint64_t addr, uint64_t value) {
    for (unsigned k = 0; k < count; ++k) {
        if (places[k].asi == asi && places[k].addr == addr && has(static_cast<index>(k))) {
            // Goes around store, which would clear the error bits written as ones instead of
            // setting them.
            values_[k] = value;
            return true;
        }
    }
    return false;
}

void async_fault_unit::log(const logged_error& e) {
    const bool ext_error = e.ext != 0 && has(ext_1);
    // Taken before any bit is set below, or the new error would look like an earlier one and its
    // address would not be latched.
    const bool primary_clear = error_bits(afsr) == 0 && (values_[ext_1] & ext_errors) == 0;
    const bool repeated = (e.status != 0 && (values_[afsr] & e.status) != 0) ||
                          (ext_error && (values_[ext_1] & e.ext) != 0);
    const uint64_t syndromes =
        (e.syndrome & syndrome_field) |
        (uint64_t{e.mtag_syndrome} << mtag_syndrome_shift & mtag_syndrome_field);
    // With bit 33 held, another bit 33 error only adds bit 53; a bit 34 error adds its own bit but
    // leaves the first address in place.
    if (repeated) {
        values_[afsr] |= uint64_t{1} << afsr_bit::me;
        return;
    }
    if (primary_clear) {
        values_[afsr] = (values_[afsr] & ~(syndrome_field | mtag_syndrome_field)) | syndromes;
        values_[afar] = e.afar & address_bits;
    }
    values_[afsr] |= e.status;
    if (ext_error) {
        values_[ext_1] |= e.ext;
    }
    // ext_2 is tested too because an error with only an extension bit leaves no error bit in
    // afsr_2.
    if (has(afsr_2) && error_bits(afsr_2) == 0 && (!has(ext_2) || values_[ext_2] == 0)) {
        values_[afsr_2] = e.status | syndromes;
        values_[afar_2] = e.afar & address_bits;
        if (ext_error) {
            values_[ext_2] = e.ext;
        }
    }
}

}  // namespace sim
