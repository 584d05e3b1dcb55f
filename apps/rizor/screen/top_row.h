// The top text row as the user sees it, cell by cell: the glyph drawn (code page 437 as UTF-8)
// and the attribute. It is read from the adapter or from a {"ev":"row"} trace event, so that the
// foreground's own row and the frames of a banner compare cell for cell.
#pragma once

#include "machine/video.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace rizor {

struct TopRow {
    std::array<std::string, machine::TextAdapter::COLUMNS> glyphs;
    std::array<std::uint8_t, machine::TextAdapter::COLUMNS> attributes{};
    friend bool operator==(const TopRow&, const TopRow&) = default;
};

// The top row of the displayed page now.
TopRow top_row_of(const machine::TextAdapter& video);

// The frame a "row" event carries; nothing when the event is not one (or is damaged).
std::optional<TopRow> top_row_from_event(const nlohmann::json& event);

// The 80 glyphs as one UTF-8 line.
std::string row_text(const TopRow& row);

// What a banner shows in `frame`: the glyphs from the first to the last cell that differ from
// the row's own picture `own`, empty when none does.
std::string banner_window(const TopRow& frame, const TopRow& own);

} // namespace rizor
