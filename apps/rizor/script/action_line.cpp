/*
 * Reads the arguments of a script action from its line, one word at a time, and words the refusal
 * when one does not fit. The number and duration readers build on required_word, and they consume
 * what they read, so an action calls them in the order its arguments are written. optional_count
 * takes whatever word comes next and refuses it if it is not a count, so it belongs after the
 * other arguments; nothing_more then closes the line.
 */
#include "apps/rizor/script/action_line.h"

#include "apps/rizor/options/duration.h"
#include "apps/tool/number.h"

#include <limits>

namespace rizor {

namespace {

// Counts are returned as 32 bits, so this limit keeps the cast in optional_count exact.
constexpr std::uint64_t COUNT_MAX = std::numeric_limits<std::uint32_t>::max();

} // namespace

// The next word, or `missing` when the line has ended.
wire::Result<std::string, std::string> required_word(ActionLine& line, const std::string& missing) {
    // Tested first so that a missing word gets the caller's message, while a word that cannot be
    // read keeps the reader's own.
    if (line.words.at_end()) {
        return wire::failure(missing);
    }
    wire::Result<ScriptWord, std::string> word = line.words.next_word();
    if (!word) {
        return wire::failure(word.error());
    }
    return std::move(word).value().text;
}

// Refuses whatever is left on the line.
wire::Result<void, std::string> nothing_more(const ActionLine& line) {
    if (line.words.at_end()) {
        return {};
    }
    // Looks at the raw text without consuming it; the message quotes it up to the first blank.
    const std::string_view rest = line.words.rest();
    std::size_t end = 0;
    while (end < rest.size() && !is_blank(rest[end])) {
        ++end;
    }
    return wire::failure("unexpected " + tool::in_quotes(rest.substr(0, end)) + " after " +
                         line.name);
}

// A number in min..max named `what` in the messages ("flags needs a number 0..255, not 'x'").
wire::Result<std::uint64_t, std::string> number_word(ActionLine& line, const std::string& what,
                                                     std::uint64_t min, std::uint64_t max) {
    // Built before reading because it serves twice: alone when the word is missing, and with the
    // offending word added when it is no number or out of range.
    const std::string needs =
        what + " needs a number " + std::to_string(min) + ".." + std::to_string(max);
    wire::Result<std::string, std::string> word = required_word(line, needs);
    if (!word) {
        return wire::failure(word.error());
    }
    wire::Result<std::uint64_t, std::string> number = tool::parse_number(*word, max);
    // The parser is given just the upper limit, so the lower one is checked here.
    if (!number || *number < min) {
        return wire::failure(needs + ", not " + tool::in_quotes(*word));
    }
    return number;
}

wire::Result<std::uint64_t, std::string> duration_word(ActionLine& line) {
    wire::Result<std::string, std::string> word =
        required_word(line, line.name + " needs a duration, such as 2s");
    if (!word) {
        return wire::failure(word.error());
    }
    wire::Result<std::uint64_t, std::string> cycles = parse_duration(*word);
    if (!cycles) {
        return wire::failure(line.name + ": " + cycles.error());
    }
    return cycles;
}

// A trailing `count=N`, 1 when not given.
wire::Result<std::uint32_t, std::string> optional_count(ActionLine& line) {
    if (line.words.at_end()) {
        return std::uint32_t{1};
    }
    wire::Result<ScriptWord, std::string> word = line.words.next_word();
    if (!word) {
        return wire::failure(word.error());
    }
    constexpr std::string_view PREFIX = "count=";
    // A quoted "count=3" is refused as well; the option must be written bare.
    if (word->quoted || !word->text.starts_with(PREFIX)) {
        return wire::failure("unexpected " + tool::in_quotes(word->text) + " after " + line.name);
    }
    const std::string_view digits = std::string_view(word->text).substr(PREFIX.size());
    wire::Result<std::uint64_t, std::string> count = tool::parse_number(digits, COUNT_MAX);
    // An explicit 0 is an error, not a way to ask for the default of 1.
    if (!count || *count == 0) {
        return wire::failure("count needs a number 1.." + std::to_string(COUNT_MAX) + ", not " +
                             tool::in_quotes(digits));
    }
    return static_cast<std::uint32_t>(*count);
}

} // namespace rizor
