// What makes one image: its 32-byte header, start point, phase list and (on the host) the
// further code the image exposes by address.
#pragma once

#include <cstdint>

#include "hw/hw.h"
#include "testfw/records.h"

namespace fw {

// Image header, 32 bytes at image offset 0: magic "VRDX", twelve bytes that are zero but for the
// link image's 0x01, 0x05 at offsets 8 and 9, the NUL-terminated six-byte name, the build date
// and time, the version and a closing 0x3f.
struct image_header {
    uint8_t bytes[32];
};

struct header_fields {
    char name0;       // 'x', 'i' or 'w': the name is name0 + "POST"
    uint8_t minute;   // build minute
    bool link_bytes;  // bytes 0x08/0x09 = 0x01, 0x05
};

constexpr image_header make_header(header_fields f) {
    image_header h{};
    h.bytes[0] = 'V';
    h.bytes[1] = 'R';
    h.bytes[2] = 'D';
    h.bytes[3] = 'X';
    if (f.link_bytes) {
        h.bytes[0x08] = 0x01;
        h.bytes[0x09] = 0x05;
    }
    h.bytes[0x10] = static_cast<uint8_t>(f.name0);
    h.bytes[0x11] = 'P';
    h.bytes[0x12] = 'O';
    h.bytes[0x13] = 'S';
    h.bytes[0x14] = 'T';
    h.bytes[0x15] = 0;
    h.bytes[0x16] = 0x07;  // build year 2006, big-endian
    h.bytes[0x17] = 0xd6;
    h.bytes[0x18] = 5;     // month
    h.bytes[0x19] = 9;     // day
    h.bytes[0x1a] = 0x15;  // hour
    h.bytes[0x1b] = f.minute;
    h.bytes[0x1c] = 5;  // version 5.19.6
    h.bytes[0x1d] = 19;
    h.bytes[0x1e] = 6;
    h.bytes[0x1f] = 0x3f;
    return h;
}

// Host-side description of code an image exposes by address beyond its tables: the SC reaches
// these through memory calls and jumps.
using trap_entry_fn = trap_return (*)(uint32_t trap_type);
using image_call_fn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
using start_fn = void (*)();

struct image_entry_point {
    const char* name;
    image_call_fn fn;
};
// The entry points the SC calls in every image (through the memory call), by name.
extern const image_entry_point sc_entry_points[];

// A routine the firmware runs from a cache (host): its code, and the size of its body from its
// first instruction to its end label, which the image gives it in bytes.
struct cache_resident_routine {
    image_call_fn fn;
    uint32_t size;
};
// Every such routine of the common core, ended by a null fn.
extern const cache_resident_routine cache_resident_routines[];

// Code the firmware copies elsewhere and runs from the copy (host): its routines in the order
// they lie in the image, each with the size of its body, and the number of bytes the firmware
// copies from the first routine on. The image gives the block that many bytes of text.
struct copied_code_block {
    const cache_resident_routine* routines;  // ended by a null fn
    uint32_t size;
};
// The boot-firmware decoder and its helpers, which run from the download's scratch window.
extern const copied_code_block relvin_decoder_block;

// The handlers behind the reset slots: power-on (the upper half's slot 1), then trap types 2
// (watchdog), 3 (externally initiated), 4 (software-initiated) and 5 (RED state) of both halves.
struct reset_entries {
    start_fn poweron;
    start_fn watchdog;
    start_fn external;
    start_fn software;
    start_fn red_state;
};

struct image_desc {
    const char* name;  // "torvel_exp", "torvel_pci", "torvel_cagedpci", "torvel_linkio"
    const image_header* header;
    start_fn start_point;
    const phase_record* phases;  // null: the image has no phases yet
    // Every trap slot of the table leads here on the host; null until the image has a trap
    // layer, in which case a trap stops the processor.
    trap_entry_fn trap_entry;
    const image_entry_point* entry_points;  // ended by a record with a null name; may be null
    // Records the firmware refers to by itself (the empty records, the command records): single
    // records, not arrays (null_trec carries no last-record flag); lists ended by a null entry;
    // may be null.
    const test_record* const* builtin_tests;
    const subtest_record* const* builtin_subtests;
    // The reset slots; null: they lead to the trap entry like every other slot.
    const reset_entries* resets = nullptr;
    const cache_resident_routine* cache_routines = cache_resident_routines;
    const copied_code_block* copied_code = &relvin_decoder_block;
};

// The four images of the tree.
const image_desc* find_image(const char* name);
extern const image_desc* const all_images[4];

}  // namespace fw

// Placement of the per-image data that the loader and the SC find at fixed offsets. On the
// target the linker script puts these sections at image offsets 0 and 0x6000; on the host the
// image builder writes the same values there.
#if defined(TORVEL_SPARC64)
#define TORVEL_IMAGE_HEADER [[gnu::section(".image.header"), gnu::used]]
#define TORVEL_TEST_TABLE_POINTER [[gnu::section(".image.ttp"), gnu::used]]
// A function only the SC calls (by its symbol, through the memory call): kept in the image
// although nothing in it refers to the function.
#define TORVEL_SC_ENTRY(name) [[gnu::section(".text.sc_entry." #name), gnu::used]]
#else
#define TORVEL_IMAGE_HEADER
#define TORVEL_TEST_TABLE_POINTER [[maybe_unused]]
#define TORVEL_SC_ENTRY(name)
#endif
