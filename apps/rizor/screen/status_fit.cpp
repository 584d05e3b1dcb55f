/*
 * Builds the status line by trying the full head, then the short one, each with the whole latest
 * text, and cuts the text only when neither fits. Lengths are counted in UTF-8 characters, not
 * bytes.
 */
#include "apps/rizor/screen/status_fit.h"

#include <cstddef>

namespace rizor {

namespace {

constexpr const char* SEPARATOR = "  | ";
constexpr const char* ELLIPSIS = "\u2026";

std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text) {
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// The first `count` characters of `text`.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Cuts where the next character begins, so a multi-byte character is not split.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == count) {
            return text.substr(0, at);
        }
    }
    return text;
}

} // namespace

std::string fit_status_line(const StatusParts& parts, int width) {
    const std::size_t room = width > 0 ? static_cast<std::size_t>(width) : 0;
    for (const std::string* head : {&parts.full_head, &parts.short_head}) {
        const std::string line = *head + SEPARATOR + parts.latest;
        if (characters(line) <= room) {
            return line;
        }
    }
    const std::string head = parts.short_head + SEPARATOR;
    const std::size_t head_length = characters(head);
    // No place for even one character before the ellipsis: a plain cut, empty at width 0 or less.
    if (head_length + 1 >= room) {
        return first_characters(head + parts.latest, room);
    }
    // With a head of 30 and room for 40, 9 characters of the text and the ellipsis fill the rest.
    return head + first_characters(parts.latest, room - head_length - 1) + ELLIPSIS;
}

} // namespace rizor
