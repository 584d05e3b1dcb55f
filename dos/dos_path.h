// DOS path names as a DOS call receives them: an optional drive letter, components separated
// by backslashes (or slashes), each one upper-cased and held to the 8.3 form, with "." and ".."
// taken out. The result is a path from the drive's root, or DOS's error for the name.
#pragma once

#include "wire/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS's limit on a path handed to a call, NUL included.
constexpr std::size_t MAX_PATH_BYTES = 128;

struct DosPath {
    char drive = 'C';
    // From the root of the drive: directories, then the file name last ("MSGS.DAT").
    std::vector<std::string> components;
};

struct ParsedPath {
    std::uint16_t error = 0;
    DosPath path;
};

// `text` is the path without its NUL; relative paths start at the root, since every drive's
// current directory stays its root here.
ParsedPath parse_dos_path(std::string_view text, char current_drive);

// Why a text is no DOS name.
enum class BadName : std::uint8_t {
    no_name,           // nothing before the dot
    refused_character, // a character DOS refuses in a name, a second dot among them
};

// One component as DOS keeps it ("MSGS.DAT"), or why it is not a valid DOS name. Longer name
// or extension parts are cut to 8 and 3 characters, as DOS cuts them.
wire::Result<std::string, BadName> dos_component(std::string_view text);

// The name a host directory entry has for DOS: the upper-cased name if it already is a valid
// 8.3 name, else nothing (the entry stays invisible to DOS programs).
std::optional<std::string> dos_name_of_host_entry(std::string_view host_name);

} // namespace dos
