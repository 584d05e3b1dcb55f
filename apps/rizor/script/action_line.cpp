#include "apps/rizor/script/action_line.h"

#include "apps/rizor/options/duration.h"
#include "apps/tool/number.h"

#include <limits>

namespace rizor {

namespace {

constexpr std::uint64_t COUNT_MAX = std::numeric_limits<std::uint32_t>::max();

} // namespace

// The next word, or `missing` when the line has ended.
Parsed<std::string> required_word(ActionLine& line, const std::string& missing) {
    if (line.words.at_end()) {
        return ParseError{missing};
    }
    Parsed<ScriptWord> word = line.words.next_word();
    if (!word) {
        return ParseError{word.error()};
    }
    return std::move(word).value().text;
}

// Refuses whatever is left on the line.
std::optional<ParseError> nothing_more(const ActionLine& line) {
    if (line.words.at_end()) {
        return std::nullopt;
    }
    const std::string_view rest = line.words.rest();
    std::size_t end = 0;
    while (end < rest.size() && !is_blank(rest[end])) {
        ++end;
    }
    return ParseError{"unexpected " + in_quotes(rest.substr(0, end)) + " after " + line.name};
}

// A number in min..max named `what` in the messages ("flags needs a number 0..255, not 'x'").
Parsed<std::uint64_t> number_word(ActionLine& line, const std::string& what, std::uint64_t min,
                                  std::uint64_t max) {
    const std::string needs =
        what + " needs a number " + std::to_string(min) + ".." + std::to_string(max);
    Parsed<std::string> word = required_word(line, needs);
    if (!word) {
        return ParseError{word.error()};
    }
    Parsed<std::uint64_t> number = parse_number(*word, max);
    if (!number || *number < min) {
        return ParseError{needs + ", not " + in_quotes(*word)};
    }
    return number;
}

Parsed<std::uint64_t> duration_word(ActionLine& line) {
    Parsed<std::string> word = required_word(line, line.name + " needs a duration, such as 2s");
    if (!word) {
        return ParseError{word.error()};
    }
    Parsed<std::uint64_t> cycles = parse_duration(*word);
    if (!cycles) {
        return ParseError{line.name + ": " + cycles.error()};
    }
    return cycles;
}

// A trailing `count=N`, 1 when not given.
Parsed<std::uint32_t> optional_count(ActionLine& line) {
    if (line.words.at_end()) {
        return std::uint32_t{1};
    }
    Parsed<ScriptWord> word = line.words.next_word();
    if (!word) {
        return ParseError{word.error()};
    }
    constexpr std::string_view PREFIX = "count=";
    if (word->quoted || !word->text.starts_with(PREFIX)) {
        return ParseError{"unexpected " + in_quotes(word->text) + " after " + line.name};
    }
    const std::string_view digits = std::string_view(word->text).substr(PREFIX.size());
    Parsed<std::uint64_t> count = parse_number(digits, COUNT_MAX);
    if (!count || *count == 0) {
        return ParseError{"count needs a number 1.." + std::to_string(COUNT_MAX) + ", not " +
                          in_quotes(digits)};
    }
    return static_cast<std::uint32_t>(*count);
}

} // namespace rizor
