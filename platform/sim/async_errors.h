// The processor's asynchronous fault registers and the errors they log: the fault status
// (AFSR, 0x4c) and address (AFAR, 0x4d) with their secondary pair from implementation 0x15 on,
// Zelvan's (0x19) two extension status registers, and the traps an error raises. The register
// description below is the model's own, written from what the processor does, apart from the
// firmware's report tables.
//
// Logging: an error sets its status bit (an extension bit for Zelvan's third-level cache). The
// first error since the status held no error bits also latches its address and syndromes (data
// ECC in bits 8:0, memory-tag ECC in 19:16); a second error of a kind whose bit is still set
// sets "multiple errors" (bit 53) and latches nothing. The secondary pair latches the first
// error while its own status holds no error bits. Error bits are cleared by writing ones; the
// syndrome fields clear with the last error bit.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

class asi_map;

namespace afsr_bit {
inline constexpr unsigned ce = 33;    // corrected memory data
inline constexpr unsigned ue = 34;    // uncorrectable memory data
inline constexpr unsigned ucu = 41;   // uncorrectable external-cache data, load
inline constexpr unsigned ucc = 42;   // corrected external-cache data, load
inline constexpr unsigned berr = 43;  // bus error
inline constexpr unsigned to = 44;    // bus time-out
inline constexpr unsigned emu = 47;   // uncorrectable memory tag
inline constexpr unsigned emc = 48;   // corrected memory tag
inline constexpr unsigned me = 53;    // multiple errors of one kind
inline constexpr unsigned tue = 55;   // uncorrectable external-cache tag
inline constexpr unsigned thce = 57;  // hardware-corrected external-cache tag
}  // namespace afsr_bit

// Zelvan's third-level cache, in the extension status registers.
namespace afsr_ext_bit {
inline constexpr unsigned l3_ucu = 4;
inline constexpr unsigned l3_ucc = 5;
inline constexpr unsigned l3_tue = 8;
inline constexpr unsigned l3_thce = 10;
}  // namespace afsr_ext_bit

inline constexpr uint64_t syndrome_field = 0x1ff;         // bits 8:0
inline constexpr uint64_t mtag_syndrome_field = 0xf0000;  // bits 19:16
inline constexpr unsigned mtag_syndrome_shift = 16;

// One register of the description.
struct fault_reg_def {
    const char* name;
    uint32_t asi;
    uint64_t addr;
    uint16_t first_model;  // the first implementation that has it
    uint16_t last_model;   // the last one
    uint64_t reset;
    uint64_t writable;      // bits a store sets to the value written
    uint64_t clear_by_one;  // bits a store of one clears
};
// The error enable register (0x4b at 0): bit 0 CEEN, bit 1 NCEEN; bit 13, a diagnostic, makes
// every block store send check bits 0 for each of its 16-byte chunks, so that a receiver that
// checks them sees the chunk's set data bits as an ECC error (one set bit: a correctable error
// at that bit). Memory keeps no check bits of its own in the model: a block stored there is
// stored as its data.
inline constexpr uint64_t ceen = 1;
inline constexpr uint64_t nceen = 2;
inline constexpr uint64_t force_zero_check = uint64_t{1} << 13;

// The registers of every model.
std::span<const fault_reg_def> fault_register_table();

// What one error logs. `status` and `ext` are single bits (either may be 0).
struct logged_error {
    uint64_t status = 0;
    uint64_t ext = 0;
    uint16_t syndrome = 0;
    uint8_t mtag_syndrome = 0;
    uint64_t afar = 0;
};

class async_fault_unit {
public:
    explicit async_fault_unit(uint16_t model);
    // Claims the model's registers in address spaces 0x4c and 0x4d.
    void install(asi_map& r);

    void log(const logged_error& e);
    // Sets a register of the model to `value` as it stands, every bit (a test's preset, as if
    // errors had been logged); false for a register the model lacks.
    bool preset(uint32_t asi, uint64_t addr, uint64_t value);
    uint64_t status() const { return values_[afsr]; }
    uint64_t ext1() const { return values_[ext_1]; }
    uint64_t address() const { return values_[afar]; }

private:
    enum index : unsigned { afsr, afsr_2, ext_1, ext_2, afar, afar_2, count };
    bool has(index i) const;
    uint64_t error_bits(index i) const;
    void store(index i, uint64_t value);

    uint16_t model_;
    uint64_t values_[count] = {};
};

}  // namespace sim
