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
Parsed<DataField> field_of(const std::vector<std::string>& words) {
    if (words.size() != 4) {
        return ParseError{words[0] + " needs a name, an offset and a width"};
    }
    Parsed<std::uint64_t> offset = parse_number(words[2], OFFSET_MAX);
    Parsed<std::uint64_t> width = parse_number(words[3], 4);
    if (!offset) {
        return ParseError{words[1] + ": " + offset.error()};
    }
    if (!width || (*width != 1 && *width != 2 && *width != 4)) {
        return ParseError{words[1] + ": the width must be 1, 2 or 4, not " + in_quotes(words[3])};
    }
    return DataField{words[1], static_cast<std::uint16_t>(*offset),
                     static_cast<std::uint8_t>(*width)};
}

std::optional<ParseError> read_line(const std::vector<std::string>& words, DataMap& map,
                                    bool& segment_seen) {
    const std::string& kind = words[0];
    if (kind == "data_paragraphs_after_psp") {
        Parsed<std::uint64_t> paragraphs =
            words.size() == 2 ? parse_number(words[1], OFFSET_MAX)
                              : Parsed<std::uint64_t>(ParseError{"needs one number"});
        if (!paragraphs) {
            return ParseError{kind + ": " + paragraphs.error()};
        }
        map.data_paragraphs_after_psp = static_cast<std::uint16_t>(*paragraphs);
        segment_seen = true;
        return std::nullopt;
    }
    if (kind == "field" || kind == "flag") {
        Parsed<DataField> field = field_of(words);
        if (!field) {
            return ParseError{field.error()};
        }
        (kind == "field" ? map.fields : map.flags).push_back(*field);
        return std::nullopt;
    }
    if (kind == "state") {
        Parsed<std::uint64_t> value =
            words.size() == 3 ? parse_number(words[1], OFFSET_MAX)
                              : Parsed<std::uint64_t>(ParseError{"needs a value and a name"});
        if (!value) {
            return ParseError{"state: " + value.error()};
        }
        map.states[static_cast<std::uint32_t>(*value)] = words[2];
        return std::nullopt;
    }
    return ParseError{"unknown entry " + in_quotes(kind)};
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

Parsed<DataMap> parse_data_map(std::string_view text) {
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
        if (std::optional<ParseError> wrong = read_line(words, map, segment_seen)) {
            return ParseError{"line " + std::to_string(number) + ": " + wrong->message};
        }
    }
    if (!segment_seen) {
        return ParseError{"no data_paragraphs_after_psp line: the data segment cannot be found"};
    }
    return map;
}

} // namespace rizor
