#include "apps/rizor/options/run_options.h"

#include "center/mailbox_path.h"

#include <array>

namespace rizor {

RunOptions default_run_options(WatcherKind watcher) {
    RunOptions options;
    options.watcher = watcher;
    static_assert(center::DEFAULT_MAILBOX_PATH.size() == resident::MAILBOX_PATH_LEN);
    static_cast<void>(
        launcher::set_mailbox_path(options.launch, std::string(center::DEFAULT_MAILBOX_PATH)));
    if (watcher == WatcherKind::tlkwatch) {
        options.launch.zone_name = "*";
        constexpr std::array<char, launcher::HEX_ID_DIGITS> FIRST = {'0', '0', '0', '0',
                                                                     '0', '0', '0', '1'};
        options.launch.center_id = FIRST;
        options.launch.mailbox_id = FIRST;
    }
    return options;
}

std::string mailbox_path_text(const launcher::LaunchSettings& launch) {
    std::string text;
    for (std::size_t i = 0; i < resident::MAILBOX_PATH_LEN && launch.mailbox_path[i] != 0; ++i) {
        text.push_back(static_cast<char>(launch.mailbox_path[i]));
    }
    return text;
}

} // namespace rizor
