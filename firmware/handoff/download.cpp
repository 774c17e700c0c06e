// The boot firmware's download: the image chain walk, the scratch window, the two sections and
// the uninitialised data.
#include "board/mapping.h"
#include "board/topology.h"
#include "cpu/util.h"
#include "dcb/sram.h"
#include "handoff/relvin.h"
#include "hw/hw.h"
#include "images/image.h"
#include "start/bringup.h"
#include "start/post_bss.h"
#include "testfw/errors.h"
#include "testfw/printf.h"

namespace fw {

// Where the decoder's block starts in the image and its entries' offsets in it
// (decompress.cpp).
uint64_t relvin_block_start();
uint64_t relvin_entry_bzero_phys();
uint64_t relvin_entry_bzero_virt();
uint64_t relvin_entry_decompress();

namespace {

constexpr uint64_t W = window::base;
constexpr uint64_t chain_base = bootbus_va;
// The image chain lies in the boot-bus PROM; a next-offset past it, or more headers than it can
// hold, ends the walk as if the chain had ended.
constexpr uint64_t chain_size = 0x800000;
constexpr uint64_t chain_max_images = chain_size / relvin::header_size;
constexpr uint64_t dcu_mmus = 0xc;
constexpr uint32_t slots = 18;
constexpr uint64_t full_entries = 16;
constexpr uint64_t page_4m_mask = 0x7ffffc00000;
constexpr uint64_t tag_page_mask = ~uint64_t{0x1fff};

const char* const section_names[] = {"Text", "Data"};

// What one download found, for the report after it.
struct download_job {
    uint64_t text_pa;
    uint64_t data_pa;
    uint32_t failure;   // 0, or the failure code
    uint32_t computed;  // the sum the decoder gave for the failing section
    int32_t stream_at;  // for a malformed section: compressed bytes taken when it stopped
};

uint64_t lowest_slice(bool& found) {
    map_isrm();
    found = false;
    uint64_t lowest = ~uint64_t{0};
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (get_slice_size(slot) != 0) {
            const uint64_t base = get_slice_start_addr(slot);
            if (!found || base < lowest) {
                lowest = base;
            }
            found = true;
        }
    }
    if (!found) {
        Error_func("No valid memory in the whole domain!\n");
        return 0;
    }
    return lowest;
}

// Whether a fully-associative entry of the TLB maps the window's page onto `pa`.
bool window_entry(uint32_t tag_space, uint32_t data_space, uint64_t pa) {
    for (uint64_t e = 0; e < full_entries; ++e) {
        const uint64_t data = ldxa(e * 8, data_space);
        if ((ldxa(e * 8, tag_space) & tag_page_mask) == W && (data >> 63) != 0 &&
            (data & page_4m_mask) == (pa & page_4m_mask)) {
            return true;
        }
    }
    return false;
}

// The header of the image named "RLVN " in the chain, or 0.
uint64_t find_image() {
    uint64_t offset = 0;
    for (uint64_t n = 0; n < chain_max_images; ++n) {
        const uint64_t header = chain_base + offset;
        bool same = true;
        for (uint64_t i = 0; i < sizeof relvin::image_name && same; ++i) {
            same = lduba(header + relvin::name + i, asi::phys_io) ==
                   static_cast<uint8_t>(relvin::image_name[i]);
        }
        if (same) {
            return header;
        }
        offset = lduwa(header + relvin::next_image, asi::phys_io);
        if (offset == 0 || offset > chain_size - relvin::header_size - relvin::comp_header_size) {
            return 0;
        }
    }
    return 0;
}

uint64_t header_field(uint64_t field, unsigned width) {
    const uint64_t at = W + window::comp_header + field;
    return width == 1 ? ldub(at) : width == 2 ? lduh(at) : lduw(at);
}

int32_t signed_field(uint64_t field) { return static_cast<int32_t>(header_field(field, 4)); }

uint64_t run_copy(uint64_t entry, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) {
    return call_image(W + entry, a0, a1, a2, a3, 0);
}

// Decodes one section from the copy; false (with the job told why) when its sum is not the
// header's.
bool decode_section(download_job& job, unsigned which, uint64_t src, uint64_t dst, int32_t len,
                    uint64_t room, uint32_t expected) {
    const uint32_t got =
        static_cast<uint32_t>(run_copy(relvin_entry_decompress(), src, dst,
                                       static_cast<uint64_t>(static_cast<int64_t>(len)), room));
    if (got == expected) {
        return true;
    }
    job.failure = which == 0 ? relvin::bad_text : relvin::bad_data;
    job.computed = got;
    if ((got & decode_failed) != 0) {
        job.stream_at = len - static_cast<int32_t>(lduw(W + window::input + window::in_left));
    }
    return false;
}

uint64_t download_body(uint64_t arg) {
    download_job& job = *reinterpret_cast<download_job*>(arg);
    bool memory = false;
    const uint64_t m = lowest_slice(memory);
    if (!memory) {
        job.failure = relvin::no_window;
        return 1;
    }
    if (my_bss().mapped == 0) {
        map_torvel();
    }
    stxa(0, asi::dcu_control, ldxa(0, asi::dcu_control) | dcu_mmus);
    membar_sync();
    map_idtlb(W, W, window::tte | (m & tte_pa_mask));
    membar_sync();
    if (!window_entry(asi::dtlb_tag_read, asi::dtlb_data_access, m) ||
        !window_entry(asi::itlb_tag_read, asi::itlb_data_access, m)) {
        vprintf("The scratch window %L is not mapped onto %L\n", W, m);
        job.failure = relvin::no_window;
        return 1;
    }

    const uint64_t image = find_image();
    if (image == 0) {
        job.failure = relvin::not_found;
        return 1;
    }
    copy_2_mem(image, relvin::header_size, W + window::image_header);
    copy_2_mem(image + relvin::comp_header, relvin::comp_header_size, W + window::comp_header);
    if (header_field(relvin::magic, 2) != relvin::magic_value) {
        job.failure = relvin::bad_magic;
        return 1;
    }
    if (header_field(relvin::code_bits, 1) != relvin::max_bits) {
        job.failure = relvin::bad_code_bits;
        return 1;
    }
    // The uninitialised data lies in the data's page; an area reaching past it would clear
    // memory the boot firmware never maps.
    const uint64_t bss_offset = header_field(relvin::bss_offset, 4);
    const int32_t bss_length = signed_field(relvin::bss_length);
    if (bss_length > 0 && (bss_offset > relvin::data_room ||
                           static_cast<uint64_t>(bss_length) > relvin::data_room - bss_offset)) {
        vprintf("Uninitialised data of %x bytes at %x runs past the data's %x bytes\n",
                static_cast<uint64_t>(bss_length), bss_offset, relvin::data_room);
        job.failure = relvin::bad_bss;
        return 1;
    }

    const uint64_t block = relvin_block_start();
    for (uint64_t o = 0; o < window::code_size; o += 8) {
        stx(W + window::code + o, ldx(block + o));
    }
    for (uint64_t o = 0; o < window::code_size; o += 32) {
        flush(W + window::code + o);
    }

    if (!decode_section(job, 0, image + relvin::text_start, job.text_pa,
                        signed_field(relvin::text_length), relvin::text_room,
                        static_cast<uint32_t>(header_field(relvin::text_sum, 2))) ||
        !decode_section(job, 1, image + header_field(relvin::data_offset, 4), job.data_pa,
                        signed_field(relvin::data_length), relvin::data_room,
                        static_cast<uint32_t>(header_field(relvin::data_sum, 2)))) {
        return 1;
    }

    vprintf("Decompress RELVIN done\n");
    run_copy(relvin_entry_bzero_phys(), job.data_pa + bss_offset,
             static_cast<uint64_t>(static_cast<int64_t>(bss_length)), 0, 0);
    run_copy(relvin_entry_bzero_virt(), W + window::image_header,
             window::end - window::image_header, 0, 0);
    init_ret_stack();
    bzero_virt(W + window::code, static_cast<int32_t>(window::code_size));
    stxa(W, asi::dtlb_demap, 0);
    stxa(W, asi::itlb_demap, 0);
    membar_sync();
    return 1;
}

}  // namespace

uint64_t get_min_pa() {
    bool found = false;
    return lowest_slice(found);
}

uint32_t download_relvin(uint64_t text_pa, uint64_t data_pa) {
    download_job job{text_pa, data_pa, 0, 0, -1};
    // A trap on the way (memory that does not answer at a destination, an input that runs off
    // the boot-bus space) ends the download, not the processor.
    if (recovery_call(download_body, addr_of(&job)) != 1 && job.failure == 0) {
        job.failure = relvin::trapped;
    }
    if (job.failure == 0) {
        return 1;
    }
    tprintf("bad = %d\n", job.failure);
    if (job.failure == relvin::bad_text || job.failure == relvin::bad_data) {
        const char* section = section_names[job.failure - relvin::bad_text];
        vprintf("Bad %s section checksum: 0x%04X\n", addr_of(section), job.computed & 0xffff);
        if (job.stream_at >= 0) {
            vprintf("Bad %s section code stream at compressed byte %d\n", addr_of(section),
                    static_cast<uint64_t>(job.stream_at));
        }
    }
    return 2;
}

TORVEL_SC_ENTRY(download_relvin)
uint64_t download_relvin_call(uint64_t, uint64_t text_pa, uint64_t data_pa, uint64_t, uint64_t) {
    return download_relvin(text_pa, data_pa);
}

}  // namespace fw
