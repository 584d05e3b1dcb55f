// A virtual PC with one adapter, a test program and a painted top row, brought to the middle
// of a tick with the row's first sample taken, so that a banner's trace starts clean.
#pragma once

#include "machine/virtual_pc.h"
#include "tests/resident/test_program.h"
#include "tests/support/fault_check.h"

#include <array>
#include <cstdint>
#include <vector>

namespace common_test {

// At its end the bench checks that no fault was reported (tests/support/fault_check.h).
struct BannerBench {
    explicit BannerBench(const machine::PcConfig& config = {});
    ~BannerBench() { end_check_.at_end(machine.faults()); }
    BannerBench(const BannerBench&) = delete;
    BannerBench& operator=(const BannerBench&) = delete;
    // The test provokes faults and asserts on them itself.
    void expect_faults() { end_check_.expect_faults(); }

    std::size_t tone_count() const { return machine.trace().events("tone").size(); }
    std::vector<RowFrame> frames() const { return row_frames(machine.trace()); }
    // Every store program code makes into text memory, as linear addresses.
    const std::vector<std::uint32_t>& text_stores() const { return text_stores_; }

    machine::VirtualPc pc;
    machine::Machine& machine;
    TestProgram program;
    std::array<machine::Cell, 80> original;

private:
    std::vector<std::uint32_t> text_stores_;
    test_support::FaultCheck end_check_;
};

// Ticks a banner of `length` characters takes: 80 + n - 1 steps, the pause, the tones.
constexpr std::uint64_t banner_ticks(std::uint64_t length, bool tones) {
    return 80 + length + 13 + (tones ? 6 : 0);
}

} // namespace common_test
