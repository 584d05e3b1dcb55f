#include "tests/resident/test_program.h"

#include "resident/banner.h"

#include <cstring>

namespace common_test {

namespace {

constexpr std::uint16_t BANNER_ROUTINE_OFFSET = 0x0100;

// The banner routine as a watcher's worker would run it: find the data through the segment
// the code knows, enable interrupts (the delays need the timer), show the notice.
template <std::uint16_t DATA_SEGMENT> pc::Return banner_routine(pc::Platform& p) {
    auto& data = *static_cast<ProgramData*>(p.near_data(DATA_SEGMENT));
    p.enable_interrupts();
    resident::show_banner(p, data.common, data.notice, data.kind, data.id);
    return pc::Return::normal;
}

pc::FarRoutine banner_routine_for(const ProgramPlace& place) {
    if (place.data_segment == FIRST_PROGRAM.data_segment)
        return banner_routine<FIRST_PROGRAM.data_segment>;
    return banner_routine<SECOND_PROGRAM.data_segment>;
}

} // namespace

TestProgram::TestProgram(machine::Machine& machine, const ProgramPlace& place)
    : machine_(machine), place_(place) {
    data() = ProgramData{}; // loaded zero-filled
    resident::init_common(state(), place_.data_segment);
    resident::keep_launch_references(state(), block());
    set_flags(resident::FLAG_ACTIVE | resident::FLAG_BEEP | resident::FLAG_BANNER);
    const pc::FarAddress routine{place_.code_segment, BANNER_ROUTINE_OFFSET};
    machine_.bind(routine, banner_routine_for(place_), "test program");
    machine_.set_vector(place_.banner_vector, routine);
}

ProgramData& TestProgram::data() {
    return *reinterpret_cast<ProgramData*>(
        machine_.memory().host_pointer(static_cast<std::uint32_t>(place_.data_segment) << 4));
}

void TestProgram::set_flags(std::uint8_t flags) {
    machine_.memory().write8(block().resident_flags_ref(), flags);
}

void TestProgram::set_seen_ids(std::uint32_t mail, std::uint32_t notice) {
    machine_.memory().write32(block().seen_mail_id_ref(), mail);
    machine_.memory().write32(block().seen_notice_id_ref(), notice);
}

void TestProgram::prepare(std::string_view text, resident::NoticeKind kind, std::uint32_t id) {
    ProgramData& d = data();
    const std::size_t length = text.size() < NOTICE_BYTES - 1 ? text.size() : NOTICE_BYTES - 1;
    std::memcpy(d.notice, text.data(), length);
    d.notice[length] = '\0';
    d.kind = kind;
    d.id = id;
}

std::uint64_t TestProgram::show(std::string_view text, resident::NoticeKind kind,
                                std::uint32_t id) {
    prepare(text, kind, id);
    pc::Registers& r = machine_.registers();
    r.ss = STACK_SEGMENT;
    r.sp = STACK_TOP;
    r.flags = static_cast<std::uint16_t>(r.flags | pc::FLAG_INTERRUPT);
    const std::uint64_t before = machine_.ticks_since_boot();
    enter_banner(machine_, place_);
    return machine_.ticks_since_boot() - before;
}

void enter_banner(machine::Machine& machine, const ProgramPlace& place) {
    machine.interrupt(place.banner_vector);
}

std::array<machine::Cell, 80> paint_top_row(machine::TextAdapter& video) {
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!#%&()+,-./:;<=>?@[";
    for (int column = 0; column < 80; ++column) {
        // 0x80 upwards: never the banner's own attributes.
        const auto attribute = static_cast<std::uint8_t>(0x80 + column);
        video.put_text(0, column, std::string_view(&LETTERS[column], 1), attribute);
    }
    return video.row_cells(0);
}

RowFrame frame_of(const std::array<machine::Cell, 80>& cells) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    RowFrame frame;
    for (const machine::Cell& cell : cells) {
        frame.text += static_cast<char>(cell.character);
        frame.attrs += HEX[cell.attribute >> 4];
        frame.attrs += HEX[cell.attribute & 0x0F];
    }
    return frame;
}

std::vector<RowFrame> row_frames(const machine::Trace& trace) {
    std::vector<RowFrame> frames;
    for (const auto& event : trace.events("row"))
        frames.push_back(
            RowFrame{event["text"].get<std::string>(), event["attrs"].get<std::string>()});
    return frames;
}

std::vector<RowFrame> expected_frames(const std::array<machine::Cell, 80>& original,
                                      std::string_view text, std::uint8_t attribute) {
    if (text.size() > resident::BANNER_MAX_TEXT)
        text = text.substr(0, resident::BANNER_MAX_TEXT);
    const std::size_t length = text.size();
    std::vector<RowFrame> frames;
    auto frame_with = [&](std::size_t first_column, std::size_t first_char, std::size_t count) {
        auto cells = original;
        for (std::size_t c = 0; c < count; ++c)
            cells[first_column + c] =
                machine::Cell{static_cast<std::uint8_t>(text[first_char + c]), attribute};
        return frame_of(cells);
    };
    for (std::size_t i = 0; i < 80; ++i)
        frames.push_back(frame_with(79 - i, 0, std::min(i + 1, length)));
    for (std::size_t j = 1; j <= length; ++j)
        frames.push_back(frame_with(0, j, std::min<std::size_t>(length - j, 80)));
    return frames;
}

std::vector<RowFrame> without_repeats(const RowFrame& before, const std::vector<RowFrame>& frames) {
    std::vector<RowFrame> shown;
    const RowFrame* last = &before;
    for (const RowFrame& frame : frames) {
        if (!(frame == *last))
            shown.push_back(frame);
        last = &frame;
    }
    return shown;
}

std::string text_of_length(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('A' + i % 26);
    return text;
}

} // namespace common_test
