/*
 * Turns the matches of a name lookup into output: repeats are dropped first, then the rest become
 * either an aligned text table or one line of JSON. The table and the test for repeats share
 * `row_of`, so two matches count as the same when their address and their printed row agree.
 */
#include "apps/atalk/lookup_table.h"

#include "apps/tool/station.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>

namespace atalk_tool {

namespace {

constexpr std::size_t COLUMNS = 4;
using Row = std::array<std::string, COLUMNS>;

Row row_of(const atalk::NbpMatch& match) {
    return {match.entity.object, match.entity.type, match.entity.zone,
            tool::format_address(match.address)};
}

} // namespace

std::vector<atalk::NbpMatch> distinct_matches(const std::vector<atalk::NbpMatch>& found) {
    std::vector<atalk::NbpMatch> distinct;
    for (const atalk::NbpMatch& match : found) {
        // The first of several equal matches stays, so the order of arrival is kept. Each match is
        // compared with all those kept so far, which suits the short lists of a lookup.
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const auto& kept) {
            return kept.address == match.address && row_of(kept) == row_of(match);
        });
        if (!seen)
            distinct.push_back(match);
    }
    return distinct;
}

std::string lookup_table(const std::vector<atalk::NbpMatch>& matches) {
    // The heading is a row like the others, so it counts towards the widths: with "Printer" as the
    // longest name the column is 7 wide, and "NAME" gets 3 + 2 spaces after it.
    std::vector<Row> rows = {{"NAME", "TYPE", "ZONE", "ADDRESS"}};
    for (const atalk::NbpMatch& match : matches)
        rows.push_back(row_of(match));
    std::array<std::size_t, COLUMNS> widths{};
    for (const Row& row : rows)
        for (std::size_t column = 0; column < COLUMNS; ++column)
            widths[column] = std::max(widths[column], row[column].size());
    std::string text;
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < COLUMNS; ++column) {
            text += row[column];
            // The last column gets no padding, so lines do not end in spaces.
            if (column + 1 < COLUMNS)
                text += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

std::string lookup_json(const std::vector<atalk::NbpMatch>& matches) {
    // Made an array explicitly, so that no matches print as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const atalk::NbpMatch& match : matches) {
        list.push_back({{"name", match.entity.object},
                        {"type", match.entity.type},
                        {"zone", match.entity.zone},
                        {"address", tool::format_address(match.address)},
                        {"net", match.address.network},
                        {"node", match.address.node},
                        {"socket", match.address.socket}});
    }
    // Names come from the network and need not be UTF-8; with the `replace` handler bad bytes
    // become U+FFFD, where the default handler would throw.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace atalk_tool
