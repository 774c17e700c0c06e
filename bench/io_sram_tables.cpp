// The domain tables the SC writes into the I/O SRAM on every boot of a board that has one, and
// reads back: through the leaf-B memory window of the SRAM's PCI controller, as the SC's bulk
// transfer, against the same bytes as one-byte transactions through that window.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/sim/board.h"
#include "sc/board.h"
#include "sc/tables.h"
#include "tools/simport/sim_port.h"

namespace {

struct expander {
    sc::board_desc desc = sc::load_board(TORVEL_SOURCE_DIR "/boards/exp.json");
    std::unique_ptr<sc::board_port> port = simport::make_sim_port(desc);
    std::vector<uint8_t> tables = sc::io_sram_tables(desc);
    uint64_t at = sc::io_sram_address(desc);
    ~expander() { port->shutdown(); }
};

void sc_io_sram_tables_bulk(benchmark::State& state) {
    expander e;
    std::vector<uint8_t> back(e.tables.size());
    for (auto _ : state) {
        e.port->write(e.at, e.tables.data(), e.tables.size());
        e.port->read(e.at, back.data(), back.size());
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * e.tables.size()));
}
BENCHMARK(sc_io_sram_tables_bulk)->Unit(benchmark::kMillisecond)->UseRealTime();

void sc_io_sram_tables_by_byte(benchmark::State& state) {
    expander e;
    sim::bus& bus = simport::simulated_board(*e.port)->physical();
    std::vector<uint8_t> back(e.tables.size());
    for (auto _ : state) {
        for (size_t i = 0; i < e.tables.size(); ++i) {
            bus.write(e.at + i, 1, e.tables[i], sim::sc_initiator);
        }
        for (size_t i = 0; i < back.size(); ++i) {
            back[i] = static_cast<uint8_t>(bus.read(e.at + i, 1, sim::sc_initiator).value_or(0));
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * e.tables.size()));
}
BENCHMARK(sc_io_sram_tables_by_byte)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
