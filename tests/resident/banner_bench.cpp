/*
 * Paints the row before the store watch is added, so the painting cannot appear among the recorded
 * stores, and clears the trace last.
 */
#include "tests/resident/banner_bench.h"

namespace common_test {

BannerBench::BannerBench(const machine::PcConfig& config)
    : pc(config), machine(pc.machine()), program(machine) {
    original = paint_top_row(pc.video());
    machine.add_write_watch(0xB0000, 0xBFFFF,
                            [this](std::uint32_t linear) { text_stores_.push_back(linear); });
    machine.run_for(2 * machine::Machine::TICK_CYCLES + 1000);
    machine.trace().clear();
}

} // namespace common_test
