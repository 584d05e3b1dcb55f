#include "shrwatch/poll.h"

#include "resident/banner.h"
#include "resident/messages.h"
#include "shrwatch/mailbox_files.h"

namespace shrwatch {

namespace {

// A failure is shown only when its code equals the previous failure's, and only while armed.
void apply_failure_rule(pc::Platform& p, ShrData& d, std::uint16_t code) {
    PollState& poll = d.poll;
    if (code == poll.last_error && poll.error_banner_armed != 0) {
        poll.error_banner_armed = 0;
        resident::show_banner(p, d.common,
                              resident::message_text(d.common, resident::MSG_CENTER_PROBLEM),
                              resident::KIND_MESSAGE, 0);
    }
    poll.last_error = code;
}

} // namespace

void init_poll_state(PollState& poll) {
    poll = PollState{};
    poll.error_banner_armed = 1;
}

void poll_mailbox(pc::Platform& p, ShrData& d) {
    PollState& poll = d.poll;
    poll.mail_failed = 0;
    if (p.peek8(d.common.resident_flags_ref) == 0)
        return;

    std::uint16_t code = read_mailbox_header(p, d, poll.current_entry, poll.current_notice_id);
    if (code != 0) {
        apply_failure_rule(p, d, code);
        return;
    }
    const HeaderEntry& entry = poll.current_entry;
    if (poll.first_poll_done == 0) {
        // What is there when the watcher starts is only recorded, never announced.
        poll.remembered_watch_word = entry.watch_word;
        poll.remembered_mail_id = entry.newest_mail_id;
        poll.remembered_notice_id = poll.current_notice_id;
        poll.first_poll_done = 1;
        return;
    }

    if (entry.watch_word != poll.remembered_watch_word ||
        entry.newest_mail_id != poll.remembered_mail_id) {
        // Remembered before the lookup, so that a lookup that fails is not repeated.
        poll.remembered_mail_id = entry.newest_mail_id;
        poll.remembered_watch_word = entry.watch_word;
        code = find_mail_sender(p, d, d.text_buffer, entry.newest_mail_id);
        if (code == 0) {
            resident::show_banner(p, d.common, d.text_buffer, resident::KIND_MAIL,
                                  entry.newest_mail_id);
            poll.error_banner_armed = 1;
        } else {
            apply_failure_rule(p, d, code);
            poll.mail_failed = 1;
        }
    }

    if (poll.current_notice_id == poll.remembered_notice_id)
        return;
    if (poll.mail_failed != 0)
        return; // the changed notice is taken up by the next poll
    poll.remembered_notice_id = poll.current_notice_id;
    code = read_notice_text(p, d, d.text_buffer);
    if (code == 0) {
        resident::show_banner(p, d.common, d.text_buffer, resident::KIND_USER_NOTICE,
                              poll.current_notice_id);
        poll.error_banner_armed = 1;
    } else {
        apply_failure_rule(p, d, code);
    }
}

} // namespace shrwatch
