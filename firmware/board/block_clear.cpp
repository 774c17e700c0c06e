/*
 * Zeroes a range with 64-byte block stores, and with smaller stores where alignment or length
 * rules a block out. zero_block_bank has to run first, because block_clear stores whatever the
 * bank holds. The address space set on entry serves the block stores alone; the smaller physical
 * stores name their own.
 */
#include "board/block_clear.h"

#include "cpu/fpu.h"
#include "dcb/sram.h"
#include "hw/hw.h"

namespace fw {

namespace {

constexpr uint64_t block_bytes = 64;

void store_zero(uint64_t addr, uint64_t size, store_path path) {
    const bool phys = path == store_path::physical_addr;
    switch (size) {
        case 8:
            phys ? stxa(addr, asi::phys_io, 0) : stx(addr, 0);
            break;
        case 4:
            phys ? stwa(addr, asi::phys_io, 0) : stw(addr, 0);
            break;
        case 2:
            phys ? stha(addr, asi::phys_io, 0) : sth(addr, 0);
            break;
        default:
            phys ? stba(addr, asi::phys_io, 0) : stb(addr, 0);
            break;
    }
}

}  // namespace

// At 0x1006 with 5 bytes left, 8 and 4 fail on alignment and the result is 2; then 0x1008 with 3
// left gives 2, and the last byte 1.
uint64_t piece_size(uint64_t addr, uint64_t remaining) {
    uint64_t size = 8;
    while (size > 1 && ((addr & (size - 1)) != 0 || size > remaining)) {
        size /= 2;
    }
    return size;
}

void zero_block_bank() {
    fpu_enable();
    set_asi(asi::block);
    lddf0_asi(sram_local_dir);
    lddf16_asi(sram_local_dir);
    xor_0_16();
    set_asi(asi::primary);
}

void block_clear(uint64_t addr, uint64_t len, store_path path) {
    set_asi(asi::block_commit);
    membar_sync();
    while (len > 0) {
        if (addr % block_bytes == 0 && len >= block_bytes) {
            stdf16_asi(addr);
            addr += block_bytes;
            len -= block_bytes;
            continue;
        }
        const uint64_t size = piece_size(addr, len);
        store_zero(addr, size, path);
        addr += size;
        len -= size;
    }
    membar_sync();
    set_asi(asi::primary);
}

}  // namespace fw
