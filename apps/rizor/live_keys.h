// The keys of the live screen, as --help and the key line tell them.
#pragma once

#include <array>
#include <string_view>

namespace rizor {

struct LiveKeyHelp {
    std::string_view keys;
    std::string_view meaning;
};

constexpr std::array<LiveKeyHelp, 7> LIVE_KEY_HELP = {{
    {"0", "toggle the active bit of the resident copy's flags"},
    {"1", "toggle the tones bit"},
    {"2", "toggle the banner bit"},
    {"m", "post a test mail"},
    {"n", "post a new-user notice"},
    {"u", "unload the watcher"},
    {"q, Ctrl-C", "quit; the terminal is always restored"},
}};

} // namespace rizor
