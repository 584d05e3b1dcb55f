/*
 * Carries out outside actions on a running session by three routes. Posts go through
 * post_to_store, which turns a missing store or a refusal into a failure text. Flag and seen-id
 * writes go through on_resident_copy, which looks up the resident PSP afresh each time and hands
 * it to the launcher. Host files are changed directly through std::filesystem with error codes.
 * Unloading also compares the interrupt vectors before and after, to explain a copy that stays
 * resident.
 */
#include "apps/rizor/session/mail_system_actions.h"

#include "center/center_error.h"
#include "wire/hex_text.h"

#include <array>
#include <string>
#include <system_error>

namespace rizor {

namespace {

const std::string NO_RESIDENT_COPY = "no resident copy of the watcher";

// The mail center posts through the mailbox store; its refusal is the reason.
template <class Post> Done post_to_store(Session& session, Post post) {
    if (session.store() == nullptr) {
        return "cannot post: " + session.why_no_store();
    }
    // Only CenterError becomes a failure result; any other exception passes through to the caller.
    try {
        post(*session.store());
    } catch (const center::CenterError& error) {
        return wire::failure(error.what());
    }
    return {};
}

// The launcher acts on the resident copy, found by its PSP.
template <class Act> Done on_resident_copy(Session& session, Act act) {
    const std::optional<std::uint16_t> psp = session.resident_psp();
    if (!psp) {
        return NO_RESIDENT_COPY;
    }
    act(session.ws().launcher(), *psp);
    return {};
}

} // namespace

Done post_mail(Session& session, const std::string& sender, std::optional<std::uint32_t> id) {
    // Stays empty when there is no store or the store refuses, which skips the note below. It
    // takes the id the store returned, so a mail posted without an explicit id is checked too.
    std::optional<std::uint32_t> posted;
    Done done = post_to_store(session, [&](const center::MailboxStore& store) {
        posted = store.post_mail(center::MailDraft{sender, id, ""}).mail_id;
    });
    // The watcher passes over a mail whose id is the seen one: the account says why no banner
    // comes, rather than leaving a silence to explain.
    if (posted && *posted == session.seen_mail_id()) {
        session.account().note(session.now_ms(),
                               "mail " + std::to_string(*posted) + " from " + sender +
                                   " has the seen mail id: " + session.watcher_name() +
                                   " will not announce it");
    }
    return done;
}

Done post_notice(Session& session, const std::string& text, std::optional<std::uint32_t> id) {
    return post_to_store(session,
                         [&](const center::MailboxStore& store) { store.post_notice(text, id); });
}

Done replace_host_file(const std::filesystem::path& source,
                       const std::filesystem::path& destination) {
    // The temporary name is in the destination's own folder, so the rename stays within one file
    // system: `A.DAT` is first written as `A.DAT.rizor-new`.
    std::filesystem::path beside = destination;
    beside += ".rizor-new";
    std::error_code error;
    // Overwriting lets a copy left behind by an interrupted run be replaced instead of blocking
    // this one.
    std::filesystem::copy_file(source, beside, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
        return "cannot copy " + source.string() + ": " + error.message();
    }
    std::filesystem::rename(beside, destination, error);
    if (error) {
        // A separate code for the clean-up, so that `error` still holds the reason the rename
        // failed.
        std::error_code ignored;
        std::filesystem::remove(beside, ignored);
        return "cannot replace " + destination.string() + ": " + error.message();
    }
    return {};
}

Done remove_host_file(const std::filesystem::path& file) {
    std::error_code error;
    // remove returns false both for a failure and for a file that was not there; only the first
    // sets `error`, which picks the message.
    if (!std::filesystem::remove(file, error)) {
        return "cannot remove " + file.string() + ": " +
               (error ? error.message() : "there is no such file");
    }
    return {};
}

Done write_flags(Session& session, std::uint8_t flags) {
    return on_resident_copy(session, [flags](launcher::Launcher& launcher, std::uint16_t psp) {
        launcher.set_flags(psp, flags);
    });
}

Done write_seen_mail_id(Session& session, std::uint32_t id) {
    // Set before the resident copy is looked for, so the session's id changes even when the call
    // then fails. post_mail compares new mail with this value.
    session.set_seen_mail_id(id);
    return on_resident_copy(session, [id](launcher::Launcher& launcher, std::uint16_t psp) {
        launcher.set_seen_mail_id(psp, id);
    });
}

Done write_seen_notice_id(Session& session, std::uint32_t id) {
    return on_resident_copy(session, [id](launcher::Launcher& launcher, std::uint16_t psp) {
        launcher.set_seen_notice_id(psp, id);
    });
}

std::optional<std::uint8_t> resident_flags(Session& session) {
    const std::optional<std::uint16_t> psp = session.resident_psp();
    if (!psp) {
        return std::nullopt;
    }
    return session.ws().launcher().flags(*psp);
}

namespace {

std::string hex_vector(unsigned number) {
    return wire::hex_upper(number, 2) + "h";
}

// An unload that answered 1 may still have given some vectors back: the account says which,
// and what that leaves of the watcher (without the timer's vector it no longer polls).
void tell_what_unload_left(Session& session, const std::array<pc::FarAddress, 256>& before) {
    std::string given_back;
    bool timer = false;
    for (unsigned number = 0; number < before.size(); ++number) {
        const pc::FarAddress now = session.machine().vector(static_cast<std::uint8_t>(number));
        // Segment and offset are compared separately, so 1234:0010 and 1235:0000 count as
        // different although both address 12350h.
        if (now.segment != before[number].segment || now.offset != before[number].offset) {
            given_back += (given_back.empty() ? "" : ", ") + hex_vector(number);
            timer = timer || number == 0x08;
        }
    }
    std::string text = std::string(session.watcher_name()) + " stays in memory; ";
    text += given_back.empty() ? "it gave no vector back" : "it gave back vector(s) " + given_back;
    if (timer) {
        text += "; without vector 08h it no longer polls from the timer";
    }
    session.account().note(session.now_ms(), text);
}

} // namespace

Done unload_watcher(Session& session) {
    const std::optional<std::uint16_t> psp = session.resident_psp();
    if (!psp) {
        return NO_RESIDENT_COPY;
    }
    // Must be taken before the unload, which may overwrite vectors; afterwards the old values
    // could not be read back.
    std::array<pc::FarAddress, 256> before{};
    for (unsigned number = 0; number < before.size(); ++number) {
        before[number] = session.machine().vector(static_cast<std::uint8_t>(number));
    }
    // The launcher traces the result.
    session.ws().launcher().unload(*psp);
    // The same PSP still being resident is what shows that the unload did not remove the copy.
    // That is told in the account and is not a failure of this function, which fails only when
    // there was no copy to unload.
    if (session.resident_psp() == psp) {
        tell_what_unload_left(session, before);
    }
    return {};
}

} // namespace rizor
