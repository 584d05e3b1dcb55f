// The keys of the live screen: the one table that the key line's labels and --help come from.
#pragma once

#include <array>
#include <string_view>

namespace rizor {

struct LiveKeyHelp {
    char key = 0;
    std::string_view label;   // on the key line, and in the account's "key: ..." lines
    std::string_view keys;    // as --help names them
    std::string_view meaning; // as --help tells them
};

constexpr std::array<LiveKeyHelp, 7> LIVE_KEY_HELP = {{
    {'0', "active", "0", "toggle the active bit of the resident copy's flags"},
    {'1', "tones", "1", "toggle the tones bit"},
    {'2', "banner", "2", "toggle the banner bit"},
    {'m', "post mail", "m", "post a test mail"},
    {'n', "post notice", "n", "post a new-user notice"},
    {'u', "unload", "u", "unload the watcher"},
    {'q', "quit", "q, Ctrl-C",
     "quit (in rizor demo, the whole demonstration); the terminal is always restored"},
}};

// The label of `key`; a key not in the table is a mistake of this program, and throws.
constexpr std::string_view live_key_label(char key) {
    for (const LiveKeyHelp& known : LIVE_KEY_HELP) {
        if (known.key == key) {
            return known.label;
        }
    }
    throw "not a live key";
}

} // namespace rizor
