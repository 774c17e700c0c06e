// The hardware access interface on the host: every primitive goes to the simulated processor
// that runs the calling code. The loads and stores come here when their inline fast path
// (hw_host.h) does not take them.
#include <stdexcept>

#include "hw/hw.h"
#include "platform/sim/cpu.h"

namespace fw {

namespace {
// The lookup is repeated for each primitive and its result is not kept, so a call acts on
// whichever processor is current at that moment. With none current it throws before anything is
// dereferenced.
sim::processor& cpu() {
    sim::processor* p = sim::processor::current();
    if (p == nullptr) {
        throw std::logic_error("hardware access outside a simulated processor");
    }
    return *p;
}
}  // namespace

namespace host {
uint64_t load(uint64_t addr, uint32_t asi, unsigned size) { return cpu().load(addr, asi, size); }
void store(uint64_t addr, uint32_t asi, unsigned size, uint64_t value) {
    cpu().store(addr, asi, size, value);
}
// Only a register number and an address cross this interface; the data stays between the processor
// and its memory.
void load_bank(unsigned reg, uint64_t addr) { cpu().load_bank(reg, addr); }
void store_bank(unsigned reg, uint64_t addr) { cpu().store_bank(reg, addr); }
void load_fp(unsigned reg, uint64_t addr) { cpu().load_fp(reg, addr); }
void store_fp(unsigned reg, uint64_t addr) { cpu().store_fp(reg, addr); }
}  // namespace host

// The caller names no address space, so sim::default_asi goes in its place. The last argument is
// the width in bytes: 1, 2, 4 or 8.
uint64_t lduba_asi(uint64_t addr) { return cpu().load(addr, sim::default_asi, 1); }
uint64_t lduha_asi(uint64_t addr) { return cpu().load(addr, sim::default_asi, 2); }
uint64_t lduwa_asi(uint64_t addr) { return cpu().load(addr, sim::default_asi, 4); }
uint64_t ldxa_asi(uint64_t addr) { return cpu().load(addr, sim::default_asi, 8); }
void stba_asi(uint64_t addr, uint64_t v) { cpu().store(addr, sim::default_asi, 1, v); }
void stha_asi(uint64_t addr, uint64_t v) { cpu().store(addr, sim::default_asi, 2, v); }
void stwa_asi(uint64_t addr, uint64_t v) { cpu().store(addr, sim::default_asi, 4, v); }
void stxa_asi(uint64_t addr, uint64_t v) { cpu().store(addr, sim::default_asi, 8, v); }
void set_asi(uint32_t asi) { cpu().set_asi(asi); }
uint32_t get_asi() { return cpu().get_asi(); }

void membar_sync() { cpu().sync(); }
// Takes the same path as membar_sync, and the address is dropped, so the effect cannot depend on
// it.
void flush(uint64_t) { cpu().sync(); }
void flushw() { cpu().sync(); }

uint64_t rdpr(pr reg) { return cpu().rdpr(reg); }
void wrpr(pr reg, uint64_t v) { cpu().wrpr(reg, v); }
uint64_t rd_asr(uint32_t n) { return cpu().rd_asr(n); }
void wr_asr(uint32_t n, uint64_t v) { cpu().wr_asr(n, v); }

// The flag selects the inverted form: false for xor, true for xnor.
void xor_0_16() { cpu().combine_banks(false); }
void xnor_0_16() { cpu().combine_banks(true); }

void enable_interrupts() { cpu().set_interrupt_enable(true); }
void disable_interrupts() { cpu().set_interrupt_enable(false); }
// The same as write_last_trap(0); there is no separate cleared state.
void clear_last_trap() { cpu().set_last_trap(0); }
uint64_t read_last_trap() { return cpu().last_trap(); }
void write_last_trap(uint64_t type) { cpu().set_last_trap(type); }

// Nothing here catches exceptions, so a flow that leaves the processor's call passes straight on
// to the caller.
uint64_t recovery_call(recovery_fn fn, uint64_t arg) { return cpu().recovery_call(fn, arg); }
uint64_t call_image(uint64_t addr, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                    uint64_t a4) {
    return cpu().call_image(addr, {a0, a1, a2, a3, a4});
}
uint64_t recovery_call_image(uint64_t addr, uint64_t arg) {
    return cpu().recovery_call_image(addr, arg);
}
void jump_image(uint64_t addr) { cpu().jump_image(addr); }
void jump_image_alt_globals(uint64_t addr, uint64_t slots) {
    cpu().jump_image_alt_globals(addr, slots);
}
// Unlike the primitives that go through cpu(), this one and image_limit answer 0 when no processor
// is current instead of throwing.
uint64_t image_addr(const void* object) {
    const sim::processor* p = sim::processor::current();
    return p != nullptr ? p->image_addr(object) : 0;
}
uint64_t image_limit() {
    const sim::processor* p = sim::processor::current();
    return p != nullptr ? p->image_limit() : 0;
}
void debugger_entry() { cpu().debugger_entry(); }
// The first argument is ignored; only the monitor function reaches the processor.
void switch_context(uint64_t, void (*monitor)()) { cpu().switch_context(monitor); }
bool in_monitor_context() { return cpu().in_monitor_context(); }
// A fixed answer that needs no current processor.
bool monitor_context_available() { return true; }
uint64_t step_marker() { return cpu().step_marker(); }
// This query and the two functions after it do not touch the processor, so they have no effect and
// cannot throw, wherever they are called.
bool window_mode_at_trap_exit(bool) { return false; }
void store_normal_globals(uint64_t) {}
void load_normal_globals(uint64_t) {}
void halt() { cpu().halt("halted"); }

}  // namespace fw
