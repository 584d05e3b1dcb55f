// rizor's script parser over any text, for both watchers: a script is taken or refused with a
// line and a reason, and a taken one keeps its actions in time order with their line numbers.
#include "apps/rizor/script/script.h"
#include "fuzz/finding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const rizor::WatcherKind watcher :
         {rizor::WatcherKind::shrwatch, rizor::WatcherKind::tlkwatch}) {
        const auto script = rizor::parse_script(text, "/scripts", watcher);
        if (!script) {
            fuzz::require(script.error().rfind("line ", 0) == 0,
                          "a refused script does not name its line", script.error());
            continue;
        }
        std::uint64_t at = 0;
        int line = 0;
        for (const auto& action : *script) {
            fuzz::require(action.at_cycles >= at, "a script's actions go back in time");
            fuzz::require(action.line > line, "a script's actions are out of line order");
            at = action.at_cycles;
            line = action.line;
        }
    }
    return 0;
}
