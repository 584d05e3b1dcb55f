// The text adapters: CGA, MDA and EGA/VGA personalities of one device. Each keeps its text
// memory at its real segment, fills the BIOS data area as its BIOS would (mode, columns, page
// length, active page, CRTC port, EGA information byte), answers INT 10h (set mode, select
// page, get mode, EGA/VGA configuration), shows retrace timing on its status port from the
// virtual clock, reports CGA snow, and samples the displayed top row into the trace.
#pragma once

#include "machine/machine.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

enum class Adapter : std::uint8_t { cga, mda, ega, vga };

const char* adapter_name(Adapter adapter);

// One cell of text memory: the character code (code page 437) and its attribute.
struct Cell {
    std::uint8_t character = 0x20;
    std::uint8_t attribute = 0x07;
    friend bool operator==(Cell a, Cell b) = default;
};

// Retrace timing, in PIT input cycles: a line of which the last part is horizontal retrace,
// and a frame whose lines from the last one shown on are vertical blanking.
struct CrtTiming {
    std::uint32_t line_cycles;
    std::uint32_t horizontal_retrace_cycles;
    std::uint32_t lines_per_frame;
    std::uint32_t first_blank_line; // the lines shown
    std::uint64_t frame_cycles() const {
        return static_cast<std::uint64_t>(line_cycles) * lines_per_frame;
    }
};
// Each adapter's own, from its CRT timings (the line rate, the lines of a frame and those
// shown, the dots of a line and those shown): CGA 15.7 kHz, 262 lines, 200 shown, 60 Hz; MDA
// 18.4 kHz, 370 lines, 350 shown, 50 Hz; EGA on an enhanced display 21.8 kHz, 364 lines, 350
// shown, 60 Hz; VGA text 31.5 kHz, 449 lines, 400 shown, 70 Hz.
const CrtTiming& crt_timing(Adapter adapter);

// The CGA's, which the other text adapters' programs were written against.
constexpr std::uint32_t LINE_CYCLES = 76;
constexpr std::uint32_t HORIZONTAL_RETRACE_CYCLES = 16;
constexpr std::uint32_t LINES_PER_FRAME = 262;
constexpr std::uint32_t FIRST_BLANK_LINE = 200;
// The most lines of any adapter's frame (the VGA's).
constexpr std::uint32_t MAX_LINES_PER_FRAME = 449;

// The bits of the colour status port 0x3DA (and of the MDA's 0x3BA).
struct DisplayStatus {
    static constexpr std::uint8_t RETRACE = 0x01;          // 0x3DA: horizontal or vertical retrace
    static constexpr std::uint8_t VERTICAL_RETRACE = 0x08; // 0x3DA
    static constexpr std::uint8_t MDA_HORIZONTAL_DRIVE = 0x01; // 0x3BA
    static constexpr std::uint8_t MDA_VIDEO = 0x08;            // 0x3BA: dots being drawn
};

class TextAdapter final : public PortDevice {
public:
    static constexpr int ROWS = 25;
    static constexpr int COLUMNS = 80;
    static constexpr std::uint16_t COLOUR_SEGMENT = 0xB800;
    static constexpr std::uint16_t MONO_SEGMENT = 0xB000;
    static constexpr std::uint16_t COLOUR_CRTC_PORT = 0x3D4;
    static constexpr std::uint16_t MONO_CRTC_PORT = 0x3B4;
    static constexpr std::uint16_t COLOUR_STATUS_PORT = 0x3DA;
    static constexpr std::uint16_t MONO_STATUS_PORT = 0x3BA;
    // Passed as the mode: the adapter's own default (3 on colour adapters, 7 on the MDA).
    static constexpr std::uint8_t DEFAULT_MODE = 0xFF;

    // Brings the adapter up as its BIOS leaves it after POST, in `video_mode` with
    // `active_page` displayed, and binds INT 10h. A mode or page that the adapter cannot show
    // is a configuration error (std::invalid_argument).
    TextAdapter(Machine& machine, Adapter adapter, std::uint8_t video_mode = DEFAULT_MODE,
                std::uint8_t active_page = 0);
    TextAdapter(const TextAdapter&) = delete;
    TextAdapter& operator=(const TextAdapter&) = delete;

    Adapter adapter() const { return adapter_; }
    bool colour() const { return adapter_ != Adapter::mda; }
    std::uint16_t text_segment() const { return colour() ? COLOUR_SEGMENT : MONO_SEGMENT; }
    std::uint16_t crtc_port() const { return colour() ? COLOUR_CRTC_PORT : MONO_CRTC_PORT; }
    std::uint16_t status_port() const { return colour() ? COLOUR_STATUS_PORT : MONO_STATUS_PORT; }
    static std::uint8_t default_mode(Adapter adapter);

    // INT 10h functions 00h and 05h, for stand-ins that change the screen as the BIOS would.
    // A mode or page the adapter cannot show is ignored, as its BIOS would ignore it.
    void set_mode(std::uint8_t mode);
    void select_page(std::uint8_t page);
    std::uint8_t mode() const;
    std::uint8_t active_page() const;

    // The status port's value at the current virtual time.
    std::uint8_t status() const;
    bool in_retrace() const { return in_retrace_at(machine_.now()); }
    bool in_retrace_at(std::uint64_t cycles) const;
    bool in_horizontal_retrace_at(std::uint64_t cycles) const;
    bool in_vertical_retrace_at(std::uint64_t cycles) const;
    const CrtTiming& timing() const { return timing_; }

    // The displayed page (MDA: the only one) as the user sees it, 25 rows of 80 cells. Lines
    // are UTF-8 with every cell shown, blanks included.
    std::array<Cell, COLUMNS> row_cells(int row) const;
    std::array<Cell, ROWS * COLUMNS> screen_cells() const;
    // The mode's width in columns as the BIOS keeps it (40 in modes 0 and 1), at most 80.
    int shown_columns() const;
    // Whether the displayed page holds exactly `cells`: cheap enough to ask at every tick.
    bool shows(const std::array<Cell, ROWS * COLUMNS>& cells) const;
    std::vector<std::string> screen_lines() const;
    std::string screen_text() const; // the lines joined by '\n', for dumps
    // Linear address of the first cell of the displayed page.
    std::uint32_t displayed_page_linear() const;

    // Writes cells straight into the displayed page, the way a foreground program's screen is
    // painted before a test: no cost, no snow check. Cells past the end of the row are
    // dropped; `cp437_text` is taken byte by byte.
    void put_text(int row, int column, std::string_view cp437_text, std::uint8_t attribute);

    std::uint8_t crtc_register(std::uint8_t index) const { return crtc_[index & 0x1F]; }
    // CGA stores made by program code while the display was drawing, reported or not.
    std::uint64_t snow_writes() const { return snow_writes_; }

    std::uint8_t read_port(std::uint16_t port) override;
    void write_port(std::uint16_t port, std::uint8_t value) override;
    // The status register's bits follow the beam: they can change only where a line's
    // retrace or the frame's vertical retrace begins or ends (on a colour adapter, not
    // within vertical retrace, where both its bits stay set).
    std::uint64_t next_change(std::uint16_t port, std::uint64_t now) override;
    // The status register through a frame: each line in two parts, drawn and horizontal
    // retrace, with next_change's ends (vertical retrace begins and ends where a line does,
    // and is one part on a colour adapter).
    const ClockedAnswers* clocked_answers(std::uint16_t port) const override;

private:
    pc::Return video_service();
    bool mode_supported(std::uint8_t mode) const;
    std::uint8_t page_count() const;
    std::uint32_t text_window_bytes() const;
    void clear_text_memory();
    void watch_for_snow(std::uint32_t linear);
    static bool snows_in_mode(std::uint8_t mode);
    [[gnu::cold, gnu::noinline]] void report_snow(std::uint32_t linear);
    std::uint8_t status_of(std::uint32_t line, bool horizontal_retrace) const;
    void sample_top_row();

    Machine& machine_;
    Adapter adapter_;
    const CrtTiming& timing_;
    std::array<std::uint8_t, 32> crtc_{};
    std::uint8_t crtc_index_ = 0;
    std::uint8_t mode_control_ = 0;
    std::uint8_t colour_select_ = 0;

    // The status register's answers through a frame, at most two parts a line.
    static constexpr std::uint32_t STATUS_PARTS = 2 * MAX_LINES_PER_FRAME;
    std::array<std::uint32_t, STATUS_PARTS> status_ends_{};
    std::array<std::uint8_t, STATUS_PARTS> status_values_{};
    ClockedAnswers status_answers_;

    std::uint64_t snow_writes_ = 0;
    std::uint64_t last_snow_at_ = 0;
    bool snow_seen_ = false;

    bool row_written_ = false;
    std::uint8_t last_row_page_ = 0;
    std::array<std::uint8_t, COLUMNS * 2> last_row_{};
};

} // namespace machine
