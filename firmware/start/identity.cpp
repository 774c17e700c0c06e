// Processor identity from the version, system-bus configuration and core-id registers.
#include "start/identity.h"

#include "cpu/model.h"
#include "dcb/sram.h"
#include "hw/hw.h"

namespace fw {

namespace {
uint32_t agent_id_bits(uint64_t sysbus_config) { return (sysbus_config >> 17) & 0x3ff; }
}  // namespace

uint32_t cpu_impl() { return static_cast<uint32_t>((rdpr(pr::ver) >> 32) & 0xffff); }

uint32_t get_pid() {
    // Bit 17 is the lowest bit of the agent id and tells the two chips apart.
    const uint32_t chip = static_cast<uint32_t>((ldxa(0, asi::sysbus_config) >> 17) & 1);
    if (cpu_impl() < impl::dravin) {
        return chip;
    }
    const uint32_t core = static_cast<uint32_t>(ldxa(0x10, asi::core_regs) & 1);
    // Core 1 of chip 0 gives 2 * 1 + 0 = 2; models below dravin stop at 0 or 1.
    return 2 * core + chip;
}

uint32_t get_cid() { return get_pid(); }

uint32_t get_aid() {
    // From dravin on, the core's id is read at address 0x10, apart from the one get_iid reads.
    const uint64_t addr = cpu_impl() < impl::dravin ? 0 : 0x10;
    return agent_id_bits(ldxa(addr, asi::sysbus_config));
}

uint32_t get_iid() { return agent_id_bits(ldxa(0, asi::sysbus_config)); }

uint64_t get_stack() {
    static constexpr const char* stack_tags[max_cpus] = {"CPU0STK", "CPU1STK", "P0C1STK",
                                                         "P1C1STK"};
    const uint32_t pid = get_pid();
    const char* tag = stack_tags[pid < max_cpus ? pid : 0];
    sram_entry e{};
    if (sram_find(sram_local_dir, tag, e)) {
        // The stack grows downwards, so its top is the first address past the entry.
        return sram_local_dir + e.offset + e.size;
    }
    return default_stack_top;
}

}  // namespace fw
