#include "tlkwatch/session.h"

#include "resident/banner.h"
#include "resident/launch_block.h"
#include "resident/messages.h"
#include "tlkwatch/body.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/lookup.h"
#include "tlkwatch/packets.h"
#include "tlkwatch/wire_order.h"

namespace tlkwatch {

namespace {

// Sub-body offsets of the answer to REQ_QUERY_IDS.
constexpr std::uint16_t QUERY_MAIL_ID = 30;
constexpr std::uint16_t QUERY_NOTICE_ID = 34;
constexpr std::uint16_t QUERY_ANSWER_BYTES = 38;

std::uint32_t sequence_of(TlkData& d, PacketBlock& block) {
    return get32(body_of(d, block), SEQUENCE_OFFSET);
}

// Read at every use: the launcher may change it at any time.
bool active(pc::Platform& p, const TlkData& d) {
    return (p.peek8(d.common.resident_flags_ref) & resident::FLAG_ACTIVE) != 0;
}

void reset_session(pc::Platform& p, TlkData& d) {
    send_reset(p, d);
    d.session.session_state = ST_RESET;
}

void show_message(pc::Platform& p, TlkData& d, std::uint8_t message) {
    resident::show_banner(p, d.common, resident::message_text(d.common, message),
                          resident::KIND_MESSAGE, 0);
}

// Message 0 for a lost link, once until the next notice.
void report_link_problem(pc::Platform& p, TlkData& d) {
    McSession& s = d.session;
    if (s.link_problem_reported == 0 && s.problem_report_armed != 0) {
        show_message(p, d, resident::MSG_CENTER_PROBLEM);
        s.link_problem_reported = 1;
    }
}

// A server problem (message 0 or 4): shown only while armed, and it disarms.
void report_server_problem(pc::Platform& p, TlkData& d, std::uint8_t message) {
    McSession& s = d.session;
    if (s.problem_report_armed != 0) {
        show_message(p, d, message);
        s.problem_report_armed = 0;
    }
}

// Closes the socket and goes to ST_RELOOKUP when that worked; whether it did.
bool close_for_relookup(pc::Platform& p, TlkData& d) {
    if (close_socket(p, d) != 0)
        return false;
    d.session.session_state = ST_RELOOKUP;
    return true;
}

void start_poll(pc::Platform& p, TlkData& d) {
    put_begin(d, d.tx_block);
    send_request(p, d, d.tx_block);
    d.session.session_state = ST_BEGIN;
}

bool in_poll(std::uint16_t state) {
    return state >= ST_BEGIN && state <= ST_MAIL;
}

// A fresh answer with status 0, by the state it answers.
void answer_accepted(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    std::uint8_t* body = body_of(d, block);
    switch (s.session_state) {
    case ST_BEGIN:
        send_in_place(p, d, block);
        send_next(p, d);
        s.session_state = ST_QUERY;
        return;
    case ST_QUERY: {
        convert_wire_order(body + SUB_BODY_OFFSET, FORMAT_QUERY_IDS_ANSWER);
        const std::uint32_t mail = get32(body, QUERY_MAIL_ID);
        const std::uint32_t notice = get32(body, QUERY_NOTICE_ID);
        if (s.baseline_taken == 0) {
            s.baseline_taken = 1;
            s.newest_notice_id = notice;
            s.newest_mail_id = mail;
            s.session_state = ST_IDLE;
        } else {
            s.session_state = ST_IDLE;
            if (notice != s.newest_notice_id) {
                s.newest_notice_id = notice;
                s.session_state = ST_NOTICE;
            }
            if (mail != s.newest_mail_id) {
                s.newest_mail_id = mail;
                if (s.session_state == ST_NOTICE)
                    s.mail_pending = 1;
                else
                    s.session_state = ST_MAIL;
            }
        }
        send_in_place(p, d, block);
        send_next(p, d);
        return;
    }
    case ST_NOTICE:
        s.text_kind = ST_NOTICE;
        convert_wire_order(body + SUB_BODY_OFFSET, FORMAT_GET_NOTICE_ANSWER);
        send_in_place(p, d, block);
        send_fetch(p, d);
        if (s.mail_pending != 0) {
            s.mail_pending = 0;
            s.session_state = ST_MAIL;
        } else {
            s.session_state = ST_IDLE;
        }
        return;
    default: // ST_MAIL
        s.text_kind = ST_MAIL;
        convert_wire_order(body + SUB_BODY_OFFSET, FORMAT_GET_MAIL_ANSWER);
        send_in_place(p, d, block);
        send_fetch(p, d);
        s.session_state = ST_IDLE;
        return;
    }
}

} // namespace

pc::Return on_timer(pc::Platform& p) {
    // DS is the segment of timer_block, which is TLKWATCH's.
    timer_tick(p, tlk_data(p, p.registers().ds));
    return pc::Return::far_return;
}

void timer_tick(pc::Platform& p, TlkData& d) {
    McSession& s = d.session;
    // The next tick one period after this one began.
    d.timer_block.units = TIMER_PERIOD;
    call_driver(p, d, &d.timer_block);
    s.timer_calls += 1;
    if (s.session_state == ST_STOPPED)
        return;
    if (!active(p, d)) {
        if (s.session_state == ST_RELOOKUP)
            return;
        if (s.session_state == ST_START || s.session_state == ST_RESET)
            close_for_relookup(p, d);
        else
            reset_session(p, d);
        return;
    }
    if (s.session_state == ST_RELOOKUP) {
        if (d.lookup_done == 0) {
            start_relookup(p, d);
            return;
        }
        if (d.lookup_failed != 0 || open_socket(p, d) != 0) {
            report_link_problem(p, d);
            d.lookup_done = 0;
            return;
        }
        s.session_state = ST_START;
    }
    switch (s.session_state) {
    case ST_IDLE:
        start_poll(p, d);
        return;
    case ST_START:
    case ST_RESET:
        send_open(p, d);
        s.session_state = ST_OPENING;
        return;
    case ST_OPENING:
        // No answer to the open within a period: the address found last is given up, and the
        // server looked up again, since it may have come back on another node.
        if (close_for_relookup(p, d))
            d.lookup_done = 0;
        report_link_problem(p, d);
        return;
    default: // a poll not over within a period
        reset_session(p, d);
        return;
    }
}

void on_open_reply(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    const std::uint8_t* body = body_of(d, block);
    const std::uint16_t status = get16(body, OPEN_STATUS_OFFSET);
    if (status == 0) {
        s.peer_session_value = get16(body, SESSION_OFFSET);
        start_poll(p, d);
    } else if (status == STATUS_INCOMPATIBLE) {
        s.session_state = ST_STOPPED;
        report_server_problem(p, d, resident::MSG_INCOMPATIBLE);
    } else {
        reset_session(p, d);
    }
}

void on_probe(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    if (s.session_state < ST_OPENING)
        return; // stopped, or no session open
    s.probe_value = sequence_of(d, block);
    // The reply carries the probe's own value back to its sender; then one of our own.
    prepare_reply(d, block, MC_PROBE_REPLY);
    send_in_place(p, d, block);
    send_probe(p, d);
}

void on_reset(pc::Platform&, TlkData& d) {
    d.session.session_state = ST_RESET;
}

void on_answer(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    // Read as it travels: the sub-body is still in wire order.
    const std::uint16_t status = get_wire16(body_of(d, block), SUB_BODY_OFFSET);
    if (!in_poll(s.session_state)) {
        if (status != 0)
            reset_session(p, d);
        return;
    }
    // The state's word is taken now: a banner below runs for seconds with interrupts
    // enabled, and a tick that ends the poll meanwhile must not move the write elsewhere.
    std::uint16_t& failure_word = s.failure_status[s.session_state - ST_BEGIN];
    const std::uint32_t sequence = sequence_of(d, block);
    if (sequence == s.sequence_counter) {
        // The server repeating its last answer: our acknowledgement was lost. It is sent
        // again, and the answer is not acted on twice.
        prepare_reply(d, block, MC_ACK);
        send_in_place(p, d, block);
        return;
    }
    if (sequence != s.sequence_counter + 1) {
        reset_session(p, d); // out of step
        return;
    }
    if (s.session_state == ST_QUERY && status == 0 && !received_at_least(block, QUERY_ANSWER_BYTES))
        return; // too short to hold the ids it would be read for: dropped
    s.sequence_counter += 1;
    prepare_reply(d, block, MC_ACK);
    if (s.session_state == ST_BEGIN && status == STATUS_INCOMPATIBLE) {
        s.session_state = ST_STOPPED;
        report_server_problem(p, d, resident::MSG_INCOMPATIBLE);
        send_reset(p, d);
        return;
    }
    if (status != 0) {
        // Told only when the same failure comes twice in a row in the same state.
        if (status == failure_word)
            report_server_problem(p, d, resident::MSG_CENTER_PROBLEM);
        failure_word = status;
        reset_session(p, d);
        return;
    }
    failure_word = 0;
    answer_accepted(p, d, block);
}

void on_ack(pc::Platform& p, TlkData& d, PacketBlock& block) {
    if (sequence_of(d, block) != d.session.sequence_counter)
        reset_session(p, d);
}

void on_next(pc::Platform& p, TlkData& d, PacketBlock& block) {
    if (sequence_of(d, block) != d.session.sequence_counter) {
        reset_session(p, d);
        return;
    }
    prepare_reply(d, block, MC_NEXT_REPLY);
    send_in_place(p, d, block);
}

void on_next_reply(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    if (sequence_of(d, block) != s.sequence_counter) {
        reset_session(p, d);
        return;
    }
    if (!active(p, d)) {
        s.session_state = ST_IDLE;
        return;
    }
    switch (s.session_state) {
    case ST_BEGIN:
        put_begin(d, block);
        break;
    case ST_QUERY:
        put_query_ids(d, block);
        break;
    case ST_NOTICE:
        put_get_notice(d, block);
        break;
    case ST_MAIL:
        put_get_mail(d, block);
        break;
    default:
        return; // the poll is over, or no poll is under way: nothing to ask
    }
    send_request(p, d, block);
}

void on_fetch(pc::Platform& p, TlkData& d) {
    reset_session(p, d);
}

void on_text(pc::Platform& p, TlkData& d, PacketBlock& block) {
    McSession& s = d.session;
    std::uint8_t* body = body_of(d, block);
    // The length byte and the characters it announces must all have come, or the text is
    // dropped like any malformed datagram.
    const std::uint16_t text_at = s.text_kind == ST_MAIL ? MAIL_SENDER_OFFSET : NOTICE_TEXT_OFFSET;
    if (!received_at_least(block, static_cast<std::uint16_t>(text_at + 1)) ||
        !received_at_least(block, static_cast<std::uint16_t>(text_at + 1 + body[text_at])))
        return;
    const std::uint32_t sequence = sequence_of(d, block);
    if (sequence != s.sequence_counter) {
        reset_session(p, d);
        return;
    }
    // The text of a notice may come in ST_MAIL, when the mail id changed in the same poll:
    // it is shown as in ST_IDLE, before the mail request goes on.
    const bool showable =
        s.session_state == ST_NOTICE ||
        ((s.session_state == ST_IDLE || s.session_state == ST_MAIL) && active(p, d));
    const bool repeated =
        s.text_handled != 0 && s.text_session == s.session_id && s.text_sequence == sequence;
    if (showable && !repeated) {
        s.text_handled = 1;
        s.text_session = s.session_id;
        s.text_sequence = sequence;
        s.problem_report_armed = 1;
        s.link_problem_reported = 0;
        const bool mail = s.text_kind == ST_MAIL;
        compose_notice(d, s.text_kind, body);
        resident::show_banner(p, d.common, s.notice_text,
                              mail ? resident::KIND_MAIL : resident::KIND_USER_NOTICE,
                              mail ? s.newest_mail_id : s.newest_notice_id);
    }
    send_next(p, d);
}

} // namespace tlkwatch
