// A small resident program for the tests: its CommonState and a notice buffer live in a data
// segment of the virtual PC, its launch block in a PSP of its own, and its banner routine is
// entered through an interrupt vector, so that show_banner runs at interrupt time with
// interrupts enabled, as the watchers' workers and call-backs run it.
#pragma once

#include "machine/machine.h"
#include "machine/video.h"
#include "resident/common_state.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common_test {

// The test's own stack, clear of the programs' segments.
constexpr std::uint16_t STACK_SEGMENT = 0x7F00;
constexpr std::uint16_t STACK_TOP = 0x1000;

constexpr std::uint16_t NOTICE_BYTES = 400;

// The program's near data, at offset 0 of its data segment.
struct ProgramData {
    resident::CommonState common;
    char notice[NOTICE_BYTES];
    resident::NoticeKind kind;
    std::uint32_t id;
};

// Where one test program sits in memory.
struct ProgramPlace {
    std::uint16_t code_segment;
    std::uint16_t data_segment;
    std::uint16_t psp_segment;
    std::uint8_t banner_vector;
};
constexpr ProgramPlace FIRST_PROGRAM{0x7000, 0x7100, 0x6000, 0x61};
constexpr ProgramPlace SECOND_PROGRAM{0x7200, 0x7300, 0x6100, 0x62};

class TestProgram {
public:
    // Loads the program: zero-filled data, init_common, launch block references kept, the
    // banner routine bound and its vector set. The flags byte starts with all three flags on.
    TestProgram(machine::Machine& machine, const ProgramPlace& place = FIRST_PROGRAM);

    ProgramData& data();
    resident::CommonState& state() { return data().common; }
    resident::LaunchBlock block() const { return resident::LaunchBlock{place_.psp_segment}; }
    const ProgramPlace& place() const { return place_; }

    void set_flags(std::uint8_t flags);
    void set_seen_ids(std::uint32_t mail, std::uint32_t notice);
    // Puts the notice into the program's buffer and the call's arguments into its data.
    void prepare(std::string_view text, resident::NoticeKind kind, std::uint32_t id);
    // INT to the banner routine from the foreground, on the test's stack, interrupts enabled;
    // gives the timer ticks the call took.
    std::uint64_t show(std::string_view text, resident::NoticeKind kind, std::uint32_t id);

private:
    machine::Machine& machine_;
    ProgramPlace place_;
};

// Enters the banner routine of `place` from wherever the machine is (an interrupt handler).
void enter_banner(machine::Machine& machine, const ProgramPlace& place);

// A top row with a different character and attribute in every column, painted on the
// displayed page, so that any cell put back wrongly shows.
std::array<machine::Cell, 80> paint_top_row(machine::TextAdapter& video);

// A row as the trace's `row` event shows it: the text (ASCII here) and the attributes as hex.
struct RowFrame {
    std::string text;
    std::string attrs;
    friend bool operator==(const RowFrame&, const RowFrame&) = default;
};
RowFrame frame_of(const std::array<machine::Cell, 80>& cells);
std::vector<RowFrame> row_frames(const machine::Trace& trace);

// What the user should see at every step of a banner over `original`: the row's own cells
// with a window of text characters, scroll-in steps 0..79 and then scroll-out steps 1..n-1;
// the text is cut at the banner's limit.
std::vector<RowFrame> expected_frames(const std::array<machine::Cell, 80>& original,
                                      std::string_view text, std::uint8_t attribute);
// The frames as the trace shows them: a frame equal to the row before it is not reported.
std::vector<RowFrame> without_repeats(const RowFrame& before, const std::vector<RowFrame>& frames);

std::string text_of_length(std::size_t length);

} // namespace common_test
