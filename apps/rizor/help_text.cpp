#include "apps/rizor/help_text.h"

#include "apps/rizor/screen/live_keys.h"
#include "apps/rizor/script/script.h"
#include "apps/rizor/session/trace_events.h"
#include "apps/tool/help_section.h"

namespace rizor {

std::string help_footer(std::optional<WatcherKind> watcher) {
    std::string text;
    std::vector<tool::HelpRow> keys;
    for (const LiveKeyHelp& key : LIVE_KEY_HELP) {
        // The demonstration has only the quit key.
        if (watcher || key.key == 'q') {
            keys.push_back({std::string(key.keys), std::string(key.meaning)});
        }
    }
    text += tool::help_section("Live keys", keys) + "\n";
    if (watcher) {
        std::vector<tool::HelpRow> actions;
        for (const ScriptActionHelp& action : script_action_help(*watcher)) {
            actions.push_back(
                {action.name + (action.arguments.empty() ? "" : " ") + action.arguments,
                 action.meaning});
        }
        text += tool::help_section("Script actions (TIME ACTION ARGUMENTS a line; TIME from "
                                   "boot, or +DURATION after the line before)",
                                   actions) +
                "\n";
    }
    return text + help_topics();
}

std::optional<std::string> help_page(std::string_view topic) {
    if (topic == "trace") {
        return tool::help_section("Trace events (each with t_ms, tick, ev)", trace_event_help());
    }
    if (topic == "status") {
        return tool::exit_status_section();
    }
    return std::nullopt;
}

std::string help_topics() {
    return "The trace's events: rizor help trace. The exit statuses: rizor help status.\n";
}

} // namespace rizor
