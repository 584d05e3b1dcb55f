#include "apps/rizor/session/watcher_part.h"

#include "apps/rizor/session/shrwatch_part.h"
#include "apps/rizor/session/tlkwatch_part.h"
#include "center/center_error.h"

namespace rizor {

void WatcherPart::open_store(const std::filesystem::path& root, const std::string& path,
                             bool create) {
    try {
        store_.emplace(root, path);
        if (create) {
            store_->create();
        }
    } catch (const center::CenterError& error) {
        store_.reset();
        why_no_store_ = "the mail center cannot keep the mailbox '" + path + "': " + error.what();
    }
}

std::unique_ptr<WatcherPart> make_watcher_part(const RunOptions& options) {
    if (options.watcher == WatcherKind::tlkwatch) {
        return std::make_unique<TlkwatchPart>(options);
    }
    return std::make_unique<ShrwatchPart>(options);
}

} // namespace rizor
