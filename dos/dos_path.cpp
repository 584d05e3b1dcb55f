#include "dos/dos_path.h"

#include "dos/errors.h"

#include <cstring>

namespace dos {

namespace {

constexpr std::size_t NAME_CHARS = 8;
constexpr std::size_t EXTENSION_CHARS = 3;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Characters DOS refuses in a file name. A blank is refused too: DOS's own parser ends a
// name at a blank, so a name with one could never be made or found by a DOS program.
bool valid_name_char(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20)
        return false;
    return std::strchr("\"*+,/:;<=>?[]|\\. ", c) == nullptr;
}

ParsedPath path_error(std::uint16_t code) {
    ParsedPath result;
    result.error = code;
    return result;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

wire::Result<std::string, BadName> name_part(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        if (!valid_name_char(c))
            return BadName::refused_character;
        if (out.size() < limit)
            out.push_back(upper(c));
    }
    return out;
}

} // namespace

wire::Result<std::string, BadName> dos_component(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view name = text.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (name.empty())
        return BadName::no_name;
    auto base = name_part(name, NAME_CHARS);
    if (!base)
        return base.error();
    auto ext = name_part(extension, EXTENSION_CHARS); // a second dot is refused here
    if (!ext)
        return ext.error();
    return ext->empty() ? *base : *base + "." + *ext;
}

std::optional<std::string> dos_name_of_host_entry(std::string_view host_name) {
    if (host_name == "." || host_name == "..")
        return std::nullopt;
    auto name = dos_component(host_name);
    if (!name)
        return std::nullopt;
    // Only a name that needed no cutting: "msgs.data" must not pass for MSGS.DAT. A trailing
    // dot is a host-only spelling too.
    std::string upper_host;
    for (char c : host_name)
        upper_host.push_back(upper(c));
    if (upper_host != *name)
        return std::nullopt;
    return std::move(name).value();
}

ParsedPath parse_dos_path(std::string_view text, char current_drive) {
    ParsedPath result;
    result.path.drive = current_drive;
    if (text.size() >= 2 && text[1] == ':') {
        const char letter = upper(text[0]);
        // A drive that is not a letter at all is a bad path, as DOS's handle calls say.
        if (letter < 'A' || letter > 'Z')
            return path_error(error::PATH_NOT_FOUND);
        result.path.drive = letter;
        text.remove_prefix(2);
    }
    // Split into components; a leading separator only says "from the root", which every
    // path is here.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    if (!text.empty() && is_separator(text[0]))
        start = 1;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The last part is the file name; an empty one (a path ending in a separator, or no
    // path at all) names no file.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool is_file = i + 1 == parts.size();
        const std::uint16_t bad = is_file ? error::FILE_NOT_FOUND : error::PATH_NOT_FOUND;
        const std::string_view part = parts[i];
        if (part == ".") {
            if (is_file)
                return path_error(error::FILE_NOT_FOUND);
            continue;
        }
        if (part == "..") {
            // Above the root there is nothing: DOS says path not found.
            if (result.path.components.empty() || is_file)
                return path_error(error::PATH_NOT_FOUND);
            result.path.components.pop_back();
            continue;
        }
        if (part.empty())
            return path_error(is_file ? error::FILE_NOT_FOUND : error::PATH_NOT_FOUND);
        auto name = dos_component(part);
        if (!name)
            return path_error(bad);
        result.path.components.push_back(*name);
    }
    return result;
}

} // namespace dos
