// What the rest of the mail system and the user's other programs do to a running workstation:
// the mail center posting into the mailbox or replacing its files, the launcher writing the
// resident copy's launch block or unloading it. Scripts and the live screen's keys both act
// through these. Each fails with the reason when it could not be done.
#pragma once

#include "apps/rizor/session/session.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace rizor {

Done post_mail(Session& session, const std::string& sender, std::optional<std::uint32_t> id);
Done post_notice(Session& session, const std::string& text, std::optional<std::uint32_t> id);

// `source` takes the place of `destination` at once: copied beside it, then renamed over it,
// so that a reader never finds half a file.
Done replace_host_file(const std::filesystem::path& source,
                       const std::filesystem::path& destination);
Done remove_host_file(const std::filesystem::path& file);

Done write_flags(Session& session, std::uint8_t flags);
Done write_seen_mail_id(Session& session, std::uint32_t id);
Done write_seen_notice_id(Session& session, std::uint32_t id);
// The resident copy's flags byte, when there is a resident copy.
std::optional<std::uint8_t> resident_flags(Session& session);

// A far call of the resident copy's unload routine; run it in the foreground.
Done unload_watcher(Session& session);

} // namespace rizor
