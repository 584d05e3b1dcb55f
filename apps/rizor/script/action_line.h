// What the reader of one script action works on, and the readers of the arguments that
// several actions share: a word, a number in a range, a duration, a trailing count=N, and the
// end of the line. Each refusal is a sentence for the script's author that names the action.
#pragma once

#include "apps/rizor/script/script.h"
#include "apps/rizor/script/script_line.h"
#include "apps/tool/in_quotes.h"
#include "wire/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace rizor {

// What an action's arguments are read from: the rest of its line, its name, and the folder
// its paths are relative to.
struct ActionLine {
    ScriptLine& words;
    std::string name; // grows by the kind of fault or network action once that is read
    const std::filesystem::path& folder;
};

using ActionReader = wire::Result<ScriptArguments, std::string> (*)(ActionLine&);

// The next word, or `missing` when the line has ended.
wire::Result<std::string, std::string> required_word(ActionLine& line, const std::string& missing);

// Refuses whatever is left on the line.
wire::Result<void, std::string> nothing_more(const ActionLine& line);

// A number in min..max named `what` in the messages ("flags needs a number 0..255, not 'x'").
wire::Result<std::uint64_t, std::string> number_word(ActionLine& line, const std::string& what,
                                                     std::uint64_t min, std::uint64_t max);

// A duration (see duration.h) in PIT input cycles.
wire::Result<std::uint64_t, std::string> duration_word(ActionLine& line);

// A trailing `count=N`, 1 when not given.
wire::Result<std::uint32_t, std::string> optional_count(ActionLine& line);

} // namespace rizor
