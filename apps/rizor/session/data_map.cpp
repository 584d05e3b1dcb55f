#include "apps/rizor/session/data_map.h"

#include "apps/rizor/script/script_line.h"
#include "apps/tool/number.h"

#include <algorithm>

namespace rizor {

namespace {

constexpr std::uint64_t OFFSET_MAX = 0xFFFF;

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < line.size() && !is_blank(line[end])) {
            ++end;
        }
        if (end > at) {
            words.emplace_back(line.substr(at, end - at));
        }
        at = end;
    }
    return words;
}

// "field NAME OFFSET WIDTH" or "flag NAME OFFSET WIDTH".
wire::Result<DataField, std::string> field_of(const std::vector<std::string>& words) {
    if (words.size() != 4) {
        return wire::failure(words[0] + " needs a name, an offset and a width");
    }
    wire::Result<std::uint64_t, std::string> offset = tool::parse_number(words[2], OFFSET_MAX);
    wire::Result<std::uint64_t, std::string> width = tool::parse_number(words[3], 4);
    if (!offset) {
        return wire::failure(words[1] + ": " + offset.error());
    }
    if (!width || (*width != 1 && *width != 2 && *width != 4)) {
        return wire::failure(words[1] + ": the width must be 1, 2 or 4, not " +
                             tool::in_quotes(words[3]));
    }
    return DataField{words[1], static_cast<std::uint16_t>(*offset),
                     static_cast<std::uint8_t>(*width)};
}

wire::Result<void, std::string> read_line(const std::vector<std::string>& words, DataMap& map,
                                          bool& segment_seen) {
    const std::string& kind = words[0];
    if (kind == "data_paragraphs_after_psp") {
        wire::Result<std::uint64_t, std::string> paragraphs =
            words.size() == 2
                ? tool::parse_number(words[1], OFFSET_MAX)
                : wire::Result<std::uint64_t, std::string>(wire::failure("needs one number"));
        if (!paragraphs) {
            return wire::failure(kind + ": " + paragraphs.error());
        }
        map.data_paragraphs_after_psp = static_cast<std::uint16_t>(*paragraphs);
        segment_seen = true;
        return {};
    }
    if (kind == "field" || kind == "flag") {
        wire::Result<DataField, std::string> field = field_of(words);
        if (!field) {
            return wire::failure(field.error());
        }
        (kind == "field" ? map.fields : map.flags).push_back(*field);
        return {};
    }
    if (kind == "state") {
        wire::Result<std::uint64_t, std::string> value =
            words.size() == 3 ? tool::parse_number(words[1], OFFSET_MAX)
                              : wire::Result<std::uint64_t, std::string>(
                                    wire::failure("needs a value and a name"));
        if (!value) {
            return wire::failure("state: " + value.error());
        }
        map.states[static_cast<std::uint32_t>(*value)] = words[2];
        return {};
    }
    return wire::failure("unknown entry " + tool::in_quotes(kind));
}

} // namespace

const DataField* DataMap::field(std::string_view name) const {
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [name](const DataField& field) { return field.name == name; });
    return found == fields.end() ? nullptr : &*found;
}

std::string DataMap::state_name(std::uint32_t value) const {
    const auto found = states.find(value);
    return found == states.end() ? std::to_string(value) : found->second;
}

wire::Result<DataMap, std::string> parse_data_map(std::string_view text) {
    DataMap map;
    bool segment_seen = false;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        line = line.substr(0, line.find('#'));
        const std::vector<std::string> words = words_of(line);
        if (words.empty()) {
            continue;
        }
        if (auto wrong = read_line(words, map, segment_seen); !wrong) {
            return wire::failure("line " + std::to_string(number) + ": " + wrong.error());
        }
    }
    if (!segment_seen) {
        return wire::failure("no data_paragraphs_after_psp line: the data segment cannot be found");
    }
    return map;
}

} // namespace rizor
