// What sits on the physical bus: memories, the boot-bus controller and, later, one model per
// board chip. A device sees big-endian values; the processor turns them round for the
// little-endian address space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class bus;

// Who makes a bus access: a processor index 0..3, or the SC through its port.
inline constexpr int sc_initiator = -1;

class device {
public:
    virtual ~device() = default;

    // A processor's access of `size` bytes (1, 2, 4 or 8) at physical address `addr`; the value
    // holds the bytes in big-endian order, right-aligned.
    virtual uint64_t read(uint64_t addr, unsigned size, int cpu) = 0;
    virtual void write(uint64_t addr, unsigned size, uint64_t value, int cpu) = 0;

    // The SC's own path to the bytes (loading, inspecting). By default a sequence of byte
    // accesses by the SC initiator; memories override it with their raw contents.
    virtual void sc_read(uint64_t addr, uint8_t* dst, size_t n);
    virtual void sc_write(uint64_t addr, const uint8_t* src, size_t n);

    // For the processors' access fast path: the host address of the bytes of [addr, addr + n)
    // when processor loads (stores, when `store`) there may go straight to those bytes in
    // big-endian order, with no other effect; null otherwise. Plain storage offers it; a model
    // with any behaviour of its own keeps the default.
    virtual uint8_t* page_bytes(uint64_t, size_t, bool) { return nullptr; }
    // A 64-byte block transfer (addr 64-byte aligned, words[0] at addr) that the device takes as
    // one transaction; false leaves it to eight 8-byte accesses. A device that counts or routes
    // whole blocks (the link controller's loopback) overrides it.
    virtual bool block(uint64_t, uint64_t*, bool, int) { return false; }
    // A 64-byte block store with the check bits the processor sent for each of its four 16-byte
    // chunks (check[c] for words[2c], words[2c + 1]; sim::ecc), for a device that checks them
    // on arrival (the PCI I/O controller); false leaves the block to `block` and the single
    // accesses, which carry no check bits.
    virtual bool checked_block_store(uint64_t, const uint64_t*, const uint16_t*, int) {
        return false;
    }
    // The bus maps the device (once per region).
    virtual void mapped_on(bus&) {}
};

}  // namespace sim
