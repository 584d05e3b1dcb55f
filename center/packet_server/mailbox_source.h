// What the packet server answers from: the mailbox store's files on the host folder that
// stands for the drive, read afresh for every question, since the store (or another tool)
// changes them at any moment. A mailbox id names its user folder there (center/mailbox_id.h).
// The new-user notice is the one SYSALRT.DAT in MAILBOX, shared by every user, as SHRWATCH
// reads it.
//
// A file that is missing, short or damaged is a problem to report, never a read past its end.
#pragma once

#include "wire/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace center {

enum class MailboxProblem : std::uint8_t {
    no_mailbox, // an id above 0xFFFF, or no such user folder
    damaged,    // a file missing, too short, or without a tagged header slot
    no_such_mail,
};
std::string_view describe(MailboxProblem problem);

struct NewestIds {
    std::uint32_t mail_id = 0;
    std::uint32_t notice_id = 0;
};

class MailboxSource {
public:
    explicit MailboxSource(std::filesystem::path drive_root);

    // The newest mail id (the highest tagged header slot of MSGS.DAT) and notice id.
    wire::Result<NewestIds, MailboxProblem> newest_ids(std::uint32_t mailbox_id) const;
    // The new-user notice's text, code page 437 as stored.
    wire::Result<std::string, MailboxProblem> notice_text() const;
    // The sender of a mail, from the newest index entry that names it.
    wire::Result<std::string, MailboxProblem> mail_sender(std::uint32_t mailbox_id,
                                                          std::uint32_t mail_id) const;

private:
    std::filesystem::path drive_root_;
};

} // namespace center
