/*
 * Turns the top row of the PC's text screen into a picture of 80 cells, read either from the
 * adapter or from the text and hex attributes of a trace event. Both ways give the same TopRow, so
 * rows can be compared by column whatever their source. A damaged event is refused as a whole, and
 * banner_window cuts out of one row the stretch where it departs from another.
 */
#include "apps/rizor/screen/top_row.h"

#include "apps/tool/number.h"
#include "wire/cp437.h"

#include <string_view>

namespace rizor {

namespace {

constexpr int COLUMNS = machine::TextAdapter::COLUMNS;

// The length of the UTF-8 sequence that `lead` starts, 0 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    // Continuation bytes (0x80..0xBF) and 0xF8..0xFF end here, and top_row_from_event refuses the
    // event on 0.
    return 0;
}

} // namespace

TopRow top_row_of(const machine::TextAdapter& video) {
    const auto cells = video.row_cells(0);
    TopRow row;
    for (int column = 0; column < COLUMNS; ++column) {
        const auto at = static_cast<std::size_t>(column);
        row.glyphs[at] = std::string(wire::cp437_glyph_utf8(cells[at].character));
        row.attributes[at] = cells[at].attribute;
    }
    return row;
}

std::optional<TopRow> top_row_from_event(const nlohmann::json& event) {
    if (!event.contains("text") || !event["text"].is_string() || !event.contains("attrs") ||
        !event["attrs"].is_string()) {
        return std::nullopt;
    }
    const std::string& text = event["text"].get_ref<const std::string&>();
    const std::string& attrs = event["attrs"].get_ref<const std::string&>();
    // Two hex digits a cell; checked first so that substr below stays in range for the last
    // column.
    if (attrs.size() != COLUMNS * 2) {
        return std::nullopt;
    }
    TopRow row;
    std::size_t at = 0;
    for (std::size_t column = 0; column < COLUMNS; ++column) {
        // Text that runs out before column 80 also gives 0, so a short row fails like a bad lead
        // byte.
        const std::size_t length =
            at < text.size() ? sequence_length(static_cast<unsigned char>(text[at])) : 0;
        const std::optional<std::uint8_t> attribute =
            tool::hex_byte(std::string_view(attrs).substr(column * 2, 2));
        if (length == 0 || at + length > text.size() || !attribute) {
            return std::nullopt;
        }
        row.glyphs[column] = text.substr(at, length);
        row.attributes[column] = *attribute;
        at += length;
    }
    // Bytes left over mean more than 80 glyphs.
    if (at != text.size()) {
        return std::nullopt;
    }
    return row;
}

std::string row_text(const TopRow& row) {
    std::string text;
    for (const std::string& glyph : row.glyphs) {
        text += glyph;
    }
    return text;
}

std::string banner_window(const TopRow& frame, const TopRow& own) {
    int first = -1;
    int last = -1;
    for (int column = 0; column < COLUMNS; ++column) {
        const auto at = static_cast<std::size_t>(column);
        // A change of attribute alone counts too.
        if (frame.glyphs[at] != own.glyphs[at] || frame.attributes[at] != own.attributes[at]) {
            first = first < 0 ? column : first;
            last = column;
        }
    }
    std::string window;
    // Cells between the two ends are kept even where they match: differences at 10 and 14 give
    // columns 10..14. With none, first stays -1 and nothing is added.
    for (int column = first; first >= 0 && column <= last; ++column) {
        window += frame.glyphs[static_cast<std::size_t>(column)];
    }
    return window;
}

} // namespace rizor
