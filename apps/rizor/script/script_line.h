// One line of a script taken apart into words. Words are separated by blanks (spaces and
// tabs). A word that starts with a double quote runs to the next unescaped double quote and
// may hold blanks; inside it
//
//   \"  a double quote      \\  a backslash      \r  a carriage return (the Enter key)
//   \xHH  the byte with hexadecimal value HH
//
// and any other backslash is refused. Outside quotes every character stands for itself, so
// DOS paths need no doubled backslashes. A closing quote must end the word.
#pragma once

#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace rizor {

struct ScriptWord {
    std::string text;
    bool quoted = false;
};

class ScriptLine {
public:
    explicit ScriptLine(std::string_view text) : text_(text) { skip_blanks(); }

    // Nothing but blanks is left.
    bool at_end() const { return position_ == text_.size(); }

    // What is left, without its leading and trailing blanks.
    std::string_view rest() const;

    // Takes the next word; an empty unquoted word at the end of the line.
    wire::Result<ScriptWord, std::string> next_word();

private:
    void skip_blanks();
    wire::Result<ScriptWord, std::string> next_quoted_word();

    std::string_view text_;
    std::size_t position_ = 0;
};

bool is_blank(char c);

// The line up to its comment: a '#' at the start of the line or after a blank, outside a
// quoted word, starts one (so "Room #5" in quotes, or a#b, keeps its '#').
std::string_view without_comment(std::string_view line);

} // namespace rizor
