#include "apps/rizor/run_options.h"

#include "center/mailbox_path.h"

namespace rizor {

RunOptions default_run_options() {
    RunOptions options;
    launcher::set_mailbox_path(options.launch, std::string(center::DEFAULT_MAILBOX_PATH));
    return options;
}

std::string mailbox_path_text(const launcher::LaunchSettings& launch) {
    std::string text;
    for (std::size_t i = 0; i < launcher::MAILBOX_PATH_CHARS && launch.mailbox_path[i] != 0; ++i) {
        text.push_back(static_cast<char>(launch.mailbox_path[i]));
    }
    return text;
}

} // namespace rizor
