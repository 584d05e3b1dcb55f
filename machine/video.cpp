#include "machine/video.h"

#include "machine/bios_data_area.h"
#include "wire/cp437.h"
#include "wire/hex_text.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace machine {

namespace {

constexpr std::uint8_t VIDEO_VECTOR = 0x10;
constexpr std::uint32_t COLOUR_TEXT_LINEAR = 0xB8000;
constexpr std::uint32_t COLOUR_TEXT_LAST = 0xBFFFF;
constexpr std::uint32_t MONO_TEXT_LINEAR = 0xB0000;
constexpr std::uint16_t BLANK_CELL = 0x0720; // a space in light grey on black
// Snow writes closer together than this belong to one burst, which is reported once.
constexpr std::uint64_t SNOW_BURST_GAP_CYCLES = PIT_INPUT_HZ;
// The time INT 10h takes for the functions served here, beyond the INT itself.
constexpr std::uint64_t VIDEO_SERVICE_CYCLES = 40;

// EGA/VGA additions to the BIOS data area.
constexpr std::uint16_t BDA_ROWS_MINUS_ONE = 0x84;
constexpr std::uint16_t BDA_CHARACTER_HEIGHT = 0x85;
// EGA information byte: bit 7 the last mode set kept memory, bits 5-6 memory size.
constexpr std::uint8_t EGA_INFO_KEPT_MEMORY = 0x80;
constexpr std::uint8_t EGA_INFO_256K = 0x60;
// Equipment word bits 4-5: initial video mode.
constexpr std::uint16_t EQUIPMENT_VIDEO_MASK = 0x0030;
constexpr std::uint16_t EQUIPMENT_VIDEO_EGA = 0x0000;
constexpr std::uint16_t EQUIPMENT_VIDEO_COLOUR_80 = 0x0020;
constexpr std::uint16_t EQUIPMENT_VIDEO_MONO = 0x0030;

// CRTC registers that hold the display start address (in cells).
constexpr std::uint8_t CRTC_START_HIGH = 0x0C;
constexpr std::uint8_t CRTC_START_LOW = 0x0D;

// Offsets of the adapter's ports from its base (0x3D0 colour, 0x3B0 mono).
constexpr std::uint16_t PORT_CRTC_INDEX = 0x4;
constexpr std::uint16_t PORT_CRTC_DATA = 0x5;
constexpr std::uint16_t PORT_MODE_CONTROL = 0x8;
constexpr std::uint16_t PORT_COLOUR_SELECT = 0x9;
constexpr std::uint16_t PORT_STATUS = 0xA;

struct ModeInfo {
    std::uint8_t mode;
    std::uint16_t columns;
    std::uint16_t page_length;
    bool text;
};

constexpr ModeInfo MODES[] = {
    {0x00, 40, 2048, true},   {0x01, 40, 2048, true},   {0x02, 80, 4096, true},
    {0x03, 80, 4096, true},   {0x04, 40, 16384, false}, {0x05, 40, 16384, false},
    {0x06, 80, 16384, false}, {0x07, 80, 4096, true},   {0x13, 40, 64000, false},
};

const ModeInfo* find_mode(std::uint8_t mode) {
    for (const ModeInfo& info : MODES)
        if (info.mode == mode)
            return &info;
    return nullptr;
}

std::uint16_t port_base(bool colour) {
    return colour ? 0x3D0 : 0x3B0;
}

} // namespace

const char* adapter_name(Adapter adapter) {
    switch (adapter) {
    case Adapter::cga:
        return "CGA";
    case Adapter::mda:
        return "MDA";
    case Adapter::ega:
        return "EGA";
    case Adapter::vga:
        return "VGA";
    }
    return "adapter";
}

const CrtTiming& crt_timing(Adapter adapter) {
    // In PIT cycles (1.193 MHz), rounded: the line from its rate, its horizontal retrace from
    // the dots of a line not shown (CGA 16 of 76; MDA 162 of 882 dots, EGA 104 of 744, VGA
    // 160 of 800).
    static constexpr CrtTiming CGA{LINE_CYCLES, HORIZONTAL_RETRACE_CYCLES, LINES_PER_FRAME,
                                   FIRST_BLANK_LINE};
    static constexpr CrtTiming MDA{65, 12, 370, 350};
    static constexpr CrtTiming EGA{55, 8, 364, 350};
    static constexpr CrtTiming VGA{38, 8, MAX_LINES_PER_FRAME, 400};
    switch (adapter) {
    case Adapter::mda:
        return MDA;
    case Adapter::ega:
        return EGA;
    case Adapter::vga:
        return VGA;
    case Adapter::cga:
        break;
    }
    return CGA;
}

std::uint8_t TextAdapter::default_mode(Adapter adapter) {
    return adapter == Adapter::mda ? 7 : 3;
}

TextAdapter::TextAdapter(Machine& machine, Adapter adapter, std::uint8_t video_mode,
                         std::uint8_t active_page)
    : machine_(machine), adapter_(adapter), timing_(crt_timing(adapter)) {
    // A part that answers as the one before it lengthens that one: on a colour adapter the
    // whole of vertical retrace is one part, so that a wait for its end is one skip.
    std::uint32_t parts = 0;
    const auto add_part = [&](std::uint32_t end, std::uint8_t value) {
        if (parts > 0 && status_values_[parts - 1] == value) {
            status_ends_[parts - 1] = end;
            return;
        }
        status_ends_[parts] = end;
        status_values_[parts] = value;
        ++parts;
    };
    const std::uint32_t line_cycles = timing_.line_cycles;
    for (std::uint32_t line = 0; line < timing_.lines_per_frame; ++line) {
        add_part(line * line_cycles + line_cycles - timing_.horizontal_retrace_cycles,
                 status_of(line, false));
        add_part((line + 1) * line_cycles, status_of(line, true));
    }
    status_answers_ =
        ClockedAnswers{timing_.frame_cycles(), parts, status_ends_.data(), status_values_.data()};
    std::uint8_t mode = video_mode == DEFAULT_MODE ? default_mode(adapter) : video_mode;
    if (!mode_supported(mode))
        throw std::invalid_argument(std::string("the ") + adapter_name(adapter) +
                                    " cannot show video mode " + std::to_string(mode));

    Memory& memory = machine.memory();
    memory.write16(bda::at(bda::CRTC_PORT), crtc_port());
    std::uint16_t equipment = memory.read16(bda::at(bda::EQUIPMENT));
    equipment = static_cast<std::uint16_t>(equipment & ~EQUIPMENT_VIDEO_MASK);
    if (adapter == Adapter::mda)
        equipment |= EQUIPMENT_VIDEO_MONO;
    else if (adapter == Adapter::cga)
        equipment |= EQUIPMENT_VIDEO_COLOUR_80;
    else
        equipment |= EQUIPMENT_VIDEO_EGA;
    memory.write16(bda::at(bda::EQUIPMENT), equipment);
    // Without an EGA/VGA BIOS nothing writes these bytes and they stay 0.
    const bool enhanced = adapter == Adapter::ega || adapter == Adapter::vga;
    memory.write8(bda::at(bda::EGA_INFO), enhanced ? EGA_INFO_256K : 0);
    memory.write8(bda::at(BDA_ROWS_MINUS_ONE), enhanced ? ROWS - 1 : 0);
    memory.write8(bda::at(BDA_CHARACTER_HEIGHT), adapter == Adapter::vga ? 16 : enhanced ? 14 : 0);

    set_mode(mode);
    if (active_page >= page_count())
        throw std::invalid_argument(std::string("the ") + adapter_name(adapter) +
                                    " has no display page " + std::to_string(active_page) +
                                    " in video mode " + std::to_string(mode));
    select_page(active_page);

    machine.bind_host(
        bios::VIDEO_SERVICE, [this] { return video_service(); }, "BIOS");
    machine.set_vector(VIDEO_VECTOR, bios::VIDEO_SERVICE);
    machine.add_port_device(port_base(colour()),
                            static_cast<std::uint16_t>(port_base(colour()) + 0xF), this);
    if (adapter == Adapter::cga)
        machine.add_write_watch(COLOUR_TEXT_LINEAR, COLOUR_TEXT_LAST,
                                [this](std::uint32_t linear) { watch_for_snow(linear); });
    machine.add_tick_listener([this] { sample_top_row(); });
}

// --- modes and pages ---------------------------------------------------------------------

bool TextAdapter::mode_supported(std::uint8_t mode) const {
    switch (adapter_) {
    case Adapter::mda:
        return mode == 7;
    case Adapter::cga:
    case Adapter::ega:
        return mode <= 6;
    case Adapter::vga:
        return mode <= 6 || mode == 0x13;
    }
    return false;
}

std::uint32_t TextAdapter::text_window_bytes() const {
    switch (adapter_) {
    case Adapter::mda:
        return 4096;
    case Adapter::cga:
        return 16384;
    case Adapter::ega:
    case Adapter::vga:
        return 32768;
    }
    return 4096;
}

std::uint8_t TextAdapter::page_count() const {
    const ModeInfo* info = find_mode(mode());
    if (info == nullptr || !info->text || adapter_ == Adapter::mda)
        return 1;
    std::uint32_t pages = text_window_bytes() / info->page_length;
    return static_cast<std::uint8_t>(pages > 8 ? 8 : pages);
}

std::uint8_t TextAdapter::mode() const {
    return machine_.memory().read8(bda::at(bda::VIDEO_MODE));
}

std::uint8_t TextAdapter::active_page() const {
    return machine_.memory().read8(bda::at(bda::ACTIVE_PAGE));
}

void TextAdapter::set_mode(std::uint8_t requested) {
    const bool enhanced = adapter_ == Adapter::ega || adapter_ == Adapter::vga;
    // An EGA/VGA BIOS takes bit 7 of the mode as "keep the contents of video memory".
    const bool keep_memory = enhanced && (requested & 0x80) != 0;
    const std::uint8_t mode = enhanced ? static_cast<std::uint8_t>(requested & 0x7F) : requested;
    if (!mode_supported(mode))
        return;
    const ModeInfo& info = *find_mode(mode);
    Memory& memory = machine_.memory();
    memory.write8(bda::at(bda::VIDEO_MODE), mode);
    memory.write16(bda::at(bda::COLUMNS), info.columns);
    memory.write16(bda::at(bda::PAGE_LENGTH), info.page_length);
    memory.write16(bda::at(bda::PAGE_START), 0);
    memory.write8(bda::at(bda::ACTIVE_PAGE), 0);
    for (std::uint16_t page = 0; page < 8; ++page)
        memory.write16(bda::at(static_cast<std::uint16_t>(bda::CURSOR_POSITIONS + page * 2)), 0);
    if (enhanced) {
        std::uint8_t info_byte = memory.read8(bda::at(bda::EGA_INFO));
        info_byte = static_cast<std::uint8_t>(keep_memory ? info_byte | EGA_INFO_KEPT_MEMORY
                                                          : info_byte & ~EGA_INFO_KEPT_MEMORY);
        memory.write8(bda::at(bda::EGA_INFO), info_byte);
    }
    crtc_[CRTC_START_HIGH] = 0;
    crtc_[CRTC_START_LOW] = 0;
    if (info.text && !keep_memory)
        clear_text_memory();
}

void TextAdapter::clear_text_memory() {
    const std::uint32_t first = colour() ? COLOUR_TEXT_LINEAR : MONO_TEXT_LINEAR;
    Memory& memory = machine_.memory();
    for (std::uint32_t offset = 0; offset < text_window_bytes(); offset += 2)
        memory.write16(first + offset, BLANK_CELL);
}

void TextAdapter::select_page(std::uint8_t page) {
    if (page >= page_count())
        return;
    Memory& memory = machine_.memory();
    const std::uint16_t length = memory.read16(bda::at(bda::PAGE_LENGTH));
    const auto start = static_cast<std::uint16_t>(page * length);
    memory.write8(bda::at(bda::ACTIVE_PAGE), page);
    memory.write16(bda::at(bda::PAGE_START), start);
    // The CRTC counts the start address in cells.
    crtc_[CRTC_START_HIGH] = static_cast<std::uint8_t>((start / 2) >> 8);
    crtc_[CRTC_START_LOW] = static_cast<std::uint8_t>(start / 2);
}

// --- INT 10h -------------------------------------------------------------------------------

pc::Return TextAdapter::video_service() {
    machine_.enable_interrupts(); // the video BIOS runs with interrupts enabled
    machine_.spend(VIDEO_SERVICE_CYCLES);
    pc::Registers& r = machine_.registers();
    switch (r.ah()) {
    case 0x00: // set video mode
        set_mode(r.al());
        break;
    case 0x05: // select active display page
        if (colour())
            select_page(r.al());
        break;
    case 0x0F: { // get video mode: AL mode, AH columns, BH active page
        const auto columns =
            static_cast<std::uint8_t>(machine_.memory().read16(bda::at(bda::COLUMNS)));
        r.ax = static_cast<std::uint16_t>((columns << 8) | mode());
        r.bx = static_cast<std::uint16_t>((active_page() << 8) | r.bl());
        break;
    }
    case 0x12: // EGA/VGA alternate select; a CGA or MDA BIOS knows nothing of it
        if (r.bl() == 0x10 && (adapter_ == Adapter::ega || adapter_ == Adapter::vga)) {
            // BH 0: colour mode; BL 3: 256 KiB; CH feature bits; CL switches (enhanced
            // colour display).
            r.bx = 0x0003;
            r.cx = 0x0009;
        }
        break;
    default: // cursor, scrolling, writing characters: not served, registers unchanged
        break;
    }
    return pc::Return::normal;
}

// --- ports and retrace -------------------------------------------------------------------

bool TextAdapter::in_horizontal_retrace_at(std::uint64_t cycles) const {
    return cycles % timing_.line_cycles >= timing_.line_cycles - timing_.horizontal_retrace_cycles;
}

bool TextAdapter::in_vertical_retrace_at(std::uint64_t cycles) const {
    return (cycles / timing_.line_cycles) % timing_.lines_per_frame >= timing_.first_blank_line;
}

bool TextAdapter::in_retrace_at(std::uint64_t cycles) const {
    return in_horizontal_retrace_at(cycles) || in_vertical_retrace_at(cycles);
}

std::uint8_t TextAdapter::status() const {
    const std::uint64_t now = machine_.now();
    return status_of(
        static_cast<std::uint32_t>((now / timing_.line_cycles) % timing_.lines_per_frame),
        in_horizontal_retrace_at(now));
}

std::uint8_t TextAdapter::status_of(std::uint32_t line, bool horizontal) const {
    const bool vertical = line >= timing_.first_blank_line;
    std::uint8_t value = 0;
    if (colour()) {
        if (horizontal || vertical)
            value |= DisplayStatus::RETRACE;
        if (vertical)
            value |= DisplayStatus::VERTICAL_RETRACE;
    } else {
        if (horizontal)
            value |= DisplayStatus::MDA_HORIZONTAL_DRIVE;
        if (!horizontal && !vertical)
            value |= DisplayStatus::MDA_VIDEO;
    }
    return value;
}

std::uint8_t TextAdapter::read_port(std::uint16_t port) {
    switch (port - port_base(colour())) {
    case PORT_CRTC_DATA:
        return crtc_[crtc_index_];
    case PORT_STATUS:
        return status();
    default:
        return 0xFF; // index, mode and colour registers are write-only
    }
}

std::uint64_t TextAdapter::next_change(std::uint16_t port, std::uint64_t now) {
    if (port - port_base(colour()) != PORT_STATUS)
        return ONLY_WHEN_WRITTEN; // the CRTC's registers hold what was written
    const std::uint64_t frame_cycles = timing_.frame_cycles();
    const std::uint64_t frame_start = now - now % frame_cycles;
    // On a colour adapter the register reads the same through all of vertical retrace.
    if (colour() && in_vertical_retrace_at(now))
        return frame_start + frame_cycles;
    const std::uint64_t line_cycles = timing_.line_cycles;
    const std::uint64_t line_start = now - now % line_cycles;
    const std::uint64_t horizontal =
        in_horizontal_retrace_at(now)
            ? line_start + line_cycles
            : line_start + line_cycles - timing_.horizontal_retrace_cycles;
    const std::uint64_t vertical =
        in_vertical_retrace_at(now)
            ? frame_start + frame_cycles
            : frame_start + static_cast<std::uint64_t>(timing_.first_blank_line) * line_cycles;
    return horizontal < vertical ? horizontal : vertical;
}

const PortDevice::ClockedAnswers* TextAdapter::clocked_answers(std::uint16_t port) const {
    return port - port_base(colour()) == PORT_STATUS ? &status_answers_ : nullptr;
}

void TextAdapter::write_port(std::uint16_t port, std::uint8_t value) {
    switch (port - port_base(colour())) {
    case PORT_CRTC_INDEX:
        crtc_index_ = static_cast<std::uint8_t>(value & 0x1F);
        break;
    case PORT_CRTC_DATA:
        crtc_[crtc_index_] = value;
        break;
    case PORT_MODE_CONTROL:
        mode_control_ = value;
        break;
    case PORT_COLOUR_SELECT:
        colour_select_ = value;
        break;
    default:
        break;
    }
}

void TextAdapter::watch_for_snow(std::uint32_t linear) {
    // Only the 80-column text modes fetch a cell per character clock with no time to spare:
    // in 40 columns and in the graphics modes the CGA lets the processor in without snow.
    if (!in_retrace_at(machine_.now()) && snows_in_mode(mode()))
        report_snow(linear);
}

bool TextAdapter::snows_in_mode(std::uint8_t mode) {
    return mode == 2 || mode == 3;
}

void TextAdapter::report_snow(std::uint32_t linear) {
    const std::uint64_t now = machine_.now();
    ++snow_writes_;
    const bool new_burst = !snow_seen_ || now - last_snow_at_ > SNOW_BURST_GAP_CYCLES;
    snow_seen_ = true;
    last_snow_at_ = now;
    if (!new_burst)
        return;
    char text[80];
    std::snprintf(text, sizeof text, "CGA snow: write at B800:%04X while the display was drawing",
                  static_cast<unsigned>(linear - COLOUR_TEXT_LINEAR));
    machine_.faults().report(text);
}

// --- what the user sees ------------------------------------------------------------------

std::uint32_t TextAdapter::displayed_page_linear() const {
    if (!colour())
        return MONO_TEXT_LINEAR;
    const Memory& memory = machine_.memory();
    const std::uint32_t length = memory.read16(bda::at(bda::PAGE_LENGTH));
    const std::uint32_t offset = (active_page() * length) % text_window_bytes();
    return COLOUR_TEXT_LINEAR + offset;
}

std::array<Cell, TextAdapter::COLUMNS> TextAdapter::row_cells(int row) const {
    std::array<Cell, COLUMNS> cells{};
    if (row < 0 || row >= ROWS)
        return cells;
    const Memory& memory = machine_.memory();
    const std::uint32_t first =
        displayed_page_linear() + static_cast<std::uint32_t>(row) * COLUMNS * 2;
    for (int column = 0; column < COLUMNS; ++column) {
        const std::uint32_t at = first + static_cast<std::uint32_t>(column) * 2;
        cells[column] = Cell{memory.read8(at), memory.read8(at + 1)};
    }
    return cells;
}

std::array<Cell, TextAdapter::ROWS * TextAdapter::COLUMNS> TextAdapter::screen_cells() const {
    std::array<Cell, ROWS * COLUMNS> cells{};
    for (int row = 0; row < ROWS; ++row) {
        const auto line = row_cells(row);
        for (int column = 0; column < COLUMNS; ++column)
            cells[row * COLUMNS + column] = line[column];
    }
    return cells;
}

int TextAdapter::shown_columns() const {
    const int columns = machine_.memory().read16(bda::at(bda::COLUMNS));
    return columns > 0 && columns <= COLUMNS ? columns : COLUMNS;
}

bool TextAdapter::shows(const std::array<Cell, ROWS * COLUMNS>& cells) const {
    static_assert(sizeof(Cell) == 2, "a cell is its character byte, then its attribute");
    // The page lies whole inside the text window, which does not wrap.
    return std::memcmp(machine_.memory().host_pointer(displayed_page_linear()), cells.data(),
                       sizeof cells) == 0;
}

std::vector<std::string> TextAdapter::screen_lines() const {
    std::vector<std::string> lines;
    lines.reserve(ROWS);
    for (int row = 0; row < ROWS; ++row) {
        std::string line;
        for (const Cell& cell : row_cells(row))
            wire::append_cp437_utf8(line, cell.character);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string TextAdapter::screen_text() const {
    std::string text;
    for (const std::string& line : screen_lines()) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

void TextAdapter::put_text(int row, int column, std::string_view cp437_text,
                           std::uint8_t attribute) {
    if (row < 0 || row >= ROWS)
        return;
    Memory& memory = machine_.memory();
    const std::uint32_t first =
        displayed_page_linear() + static_cast<std::uint32_t>(row) * COLUMNS * 2;
    for (std::size_t i = 0; i < cp437_text.size(); ++i) {
        const long long at_column = static_cast<long long>(column) + static_cast<long long>(i);
        if (at_column < 0)
            continue;
        if (at_column >= COLUMNS)
            break;
        const auto character = static_cast<std::uint8_t>(cp437_text[i]);
        memory.write16(first + static_cast<std::uint32_t>(at_column) * 2,
                       static_cast<std::uint16_t>((attribute << 8) | character));
    }
}

// Runs at every tick: a comparison of 160 bytes unless the row changed, and nothing at all
// while nobody reads the trace.
void TextAdapter::sample_top_row() {
    Trace& trace = machine_.trace();
    if (!trace.active())
        return;
    const std::uint8_t page = colour() ? active_page() : 0;
    const std::uint8_t* cells = machine_.memory().host_pointer(displayed_page_linear());
    if (row_written_ && page == last_row_page_ &&
        std::memcmp(cells, last_row_.data(), last_row_.size()) == 0)
        return;
    row_written_ = true;
    last_row_page_ = page;
    std::memcpy(last_row_.data(), cells, last_row_.size());

    // The row as wide as the mode shows it: in 40-column modes the next 40 cells are row 2.
    const int columns = shown_columns();
    std::string text;
    std::string attrs;
    text.reserve(static_cast<std::size_t>(columns) * 3);
    attrs.reserve(static_cast<std::size_t>(columns) * 2);
    for (int column = 0; column < columns; ++column) {
        wire::append_cp437_utf8(text, cells[column * 2]);
        const std::uint8_t attribute = cells[column * 2 + 1];
        wire::append_hex_upper(attrs, attribute, 2);
    }
    trace.emit("row", {{"page", page}, {"text", std::move(text)}, {"attrs", std::move(attrs)}});
}

} // namespace machine
