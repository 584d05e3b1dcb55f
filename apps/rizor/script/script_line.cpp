#include "apps/rizor/script/script_line.h"

#include "apps/tool/number.h"

#include <optional>

namespace rizor {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

void ScriptLine::skip_blanks() {
    while (position_ < text_.size() && is_blank(text_[position_])) {
        ++position_;
    }
}

std::string_view ScriptLine::rest() const {
    std::string_view rest = text_.substr(position_);
    while (!rest.empty() && is_blank(rest.back())) {
        rest.remove_suffix(1);
    }
    return rest;
}

wire::Result<ScriptWord, std::string> ScriptLine::next_word() {
    if (!at_end() && text_[position_] == '"') {
        return next_quoted_word();
    }
    const std::size_t start = position_;
    while (position_ < text_.size() && !is_blank(text_[position_])) {
        ++position_;
    }
    ScriptWord word{std::string(text_.substr(start, position_ - start)), false};
    skip_blanks();
    return word;
}

wire::Result<ScriptWord, std::string> ScriptLine::next_quoted_word() {
    ScriptWord word{"", true};
    std::size_t at = position_ + 1; // past the opening quote
    while (true) {
        if (at >= text_.size()) {
            return wire::failure("a quoted text has no closing quote");
        }
        const char c = text_[at++];
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            word.text += c;
            continue;
        }
        if (at >= text_.size()) {
            return wire::failure("a quoted text has no closing quote");
        }
        const char escaped = text_[at++];
        if (escaped == '"' || escaped == '\\') {
            word.text += escaped;
        } else if (escaped == 'r') {
            word.text += '\r';
        } else if (escaped == 'x') {
            const std::optional<std::uint8_t> byte = tool::hex_byte(text_.substr(at, 2));
            if (!byte) {
                return wire::failure("\\x needs two hex digits after it");
            }
            word.text += static_cast<char>(*byte);
            at += 2;
        } else {
            return wire::failure("unknown escape '\\" + std::string(1, escaped) +
                                 "' in a quoted text (use \\\" \\\\ \\r or \\xHH)");
        }
    }
    if (at < text_.size() && !is_blank(text_[at])) {
        return wire::failure("a closing quote must end its word");
    }
    position_ = at;
    skip_blanks();
    return word;
}

std::string_view without_comment(std::string_view line) {
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c == '\\') {
                ++at; // an escape: the next character is the word's, even a quote
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"' && (at == 0 || is_blank(line[at - 1]))) {
            quoted = true; // only a word that starts with a quote is a quoted word
        } else if (c == '#' && (at == 0 || is_blank(line[at - 1]))) {
            return line.substr(0, at);
        }
    }
    return line;
}

} // namespace rizor
