#include "center/packet_server/mail_center.h"

#include "wire/big_endian.h"
#include "wire/hex_text.h"

#include <stdexcept>

namespace center {

namespace {

std::string hex8(std::uint32_t value) {
    return wire::hex_upper(value, 8);
}

std::string hex4(std::uint16_t value) {
    return "0x" + wire::hex_upper(value, 4);
}

std::string_view type_name(std::uint8_t type) {
    static constexpr std::string_view NAMES[] = {
        "MC_OPEN", "MC_OPEN_REPLY", "MC_PROBE",      "MC_PROBE_REPLY", "MC_RESET", "MC_REQUEST",
        "MC_ACK",  "MC_NEXT",       "MC_NEXT_REPLY", "MC_FETCH",       "MC_TEXT"};
    return type <= MC_TEXT ? NAMES[type] : "no type";
}

std::string_view request_name(std::uint16_t code) {
    switch (code) {
    case REQ_BEGIN:
        return "begin";
    case REQ_QUERY_IDS:
        return "query ids";
    case REQ_GET_NOTICE:
        return "get notice";
    case REQ_GET_MAIL:
        return "get mail";
    default:
        return "unknown request";
    }
}

std::uint16_t status_of(MailboxProblem problem) {
    switch (problem) {
    case MailboxProblem::no_mailbox:
        return STATUS_NO_MAILBOX;
    case MailboxProblem::damaged:
        return STATUS_MAILBOX_DAMAGED;
    case MailboxProblem::no_such_mail:
        return STATUS_NO_SUCH_MAIL;
    }
    return STATUS_MAILBOX_DAMAGED;
}

atalk::NodeSettings node_settings(const MailCenterSettings& settings) {
    atalk::NodeSettings node;
    node.preferred_node = settings.preferred_node;
    node.server = true;
    node.seed = settings.seed;
    return node;
}

MailCenterSettings checked(MailCenterSettings settings) {
    if (settings.session_timeout_cycles < LEAST_SESSION_TIMEOUT_CYCLES)
        settings.session_timeout_cycles = LEAST_SESSION_TIMEOUT_CYCLES;
    if (settings.max_sessions == 0)
        settings.max_sessions = 1;
    const atalk::Entity name{hex8(settings.center_id), std::string(CENTER_NBP_TYPE), settings.zone};
    if (const atalk::NameError error = atalk::check_entity(name); error != atalk::NameError::none)
        throw std::invalid_argument("zone '" + settings.zone +
                                    "': " + std::string(atalk::describe(error)));
    return settings;
}

// The zone a node names as its own: "*" means whichever the network has.
std::string own_zone(const std::string& zone) {
    return zone == atalk::NBP_OWN_ZONE ? std::string() : zone;
}

} // namespace

MailCenter::MailCenter(atalk::EventClock& clock, atalk::Link& link, MailCenterSettings settings)
    : clock_(clock), settings_(checked(std::move(settings))),
      node_(clock, link, node_settings(settings_)), routers_(clock, node_),
      nbp_(clock, node_, &routers_, own_zone(settings_.zone)), mailbox_(settings_.root),
      random_(settings_.seed) {}

void MailCenter::start(std::function<void()> ready) {
    on_ready_ = std::move(ready);
    auto open = [this](std::uint8_t) {
        if (socket_ == 0) {
            const auto socket =
                node_.open_socket(0, [this](const atalk::ReceivedDdp& d) { receive(d); });
            if (!socket)
                throw std::runtime_error("the center's socket: " +
                                         std::string(atalk::describe(socket.error())));
            socket_ = *socket;
        }
        if (!settings_.confirm_name_first) {
            register_name();
            if (on_ready_)
                on_ready_();
            return;
        }
        // Two lookups half a second apart: a node that holds the name answers one of them.
        atalk::LookupSettings confirm;
        confirm.transmissions = 2;
        confirm.interval_cycles = atalk::CYCLES_PER_SECOND / 2;
        nbp_.lookup(entity(), confirm, [this](const std::vector<atalk::NbpMatch>& matches) {
            if (!matches.empty()) {
                name_taken_ = matches.front().address;
                log("name_taken", *name_taken_, 0,
                    atalk::format_entity(entity()) + " answers at " + address_text(*name_taken_));
                return;
            }
            register_name();
            if (on_ready_)
                on_ready_();
        });
    };
    if (node_.ready())
        open(node_.node_number());
    else
        node_.start(open);
}

bool MailCenter::ready() const {
    return registered_;
}

std::uint8_t MailCenter::node_number() const {
    return node_.node_number();
}

std::size_t MailCenter::session_count() const {
    return sessions_.size();
}

void MailCenter::set_log(std::function<void(const CenterEvent&)> log) {
    log_ = std::move(log);
}

atalk::Entity MailCenter::entity() const {
    return atalk::Entity{hex8(settings_.center_id), std::string(CENTER_NBP_TYPE), settings_.zone};
}

atalk::DdpAddress MailCenter::address() const {
    return atalk::DdpAddress{node_.network(), node_.node_number(), socket_};
}

void MailCenter::register_name() {
    registered_ = nbp_.register_name(entity(), socket_) == atalk::RegisterError::none;
    if (registered_)
        log("registered", address(), 0,
            atalk::format_entity(entity()) + " at " + address_text(address()));
}

void MailCenter::stop() {
    while (!sessions_.empty())
        close_session(sessions_.begin(), "session_closed", "the center stopped");
    nbp_.remove_name(entity());
    if (socket_ != 0)
        node_.close_socket(socket_);
    const atalk::DdpAddress was = address();
    socket_ = 0;
    registered_ = false;
    away_ = false;
    log("stopped", was, 0, atalk::format_entity(entity()) + " removed");
}

void MailCenter::refuse_version(RefusedAt at, std::uint32_t count) {
    (at == RefusedAt::open ? refuse_open_ : refuse_begin_) = count;
}

void MailCenter::fail_request(RequestKind kind, std::int16_t status, std::uint32_t count) {
    failures_[kind] = Countdown{static_cast<std::uint16_t>(status), count};
}

void MailCenter::stay_silent(std::uint64_t cycles) {
    silent_until_cycles_ = clock_.now_cycles() + cycles;
}

void MailCenter::go_away(std::uint64_t cycles) {
    away_until_cycles_ = std::max(away_until_cycles_, clock_.now_cycles() + cycles);
    if (!away_) {
        away_ = true;
        while (!sessions_.empty())
            close_session(sessions_.begin(), "session_closed", "the center went away");
        nbp_.remove_name(entity());
        registered_ = false;
        log("away", address(), 0,
            "for " + std::to_string(cycles / atalk::CYCLES_PER_SECOND) + " s");
    }
    clock_.schedule(away_until_cycles_, [this] {
        if (away_ && socket_ != 0 && clock_.now_cycles() >= away_until_cycles_) {
            away_ = false;
            register_name();
        }
    });
}

void MailCenter::drop_next() {
    ++drop_answers_;
}

void MailCenter::repeat_next() {
    ++repeat_answers_;
}

void MailCenter::send_probe(std::uint32_t value) {
    for (const auto& [key, session] : sessions_) {
        const atalk::DdpAddress client{std::get<0>(key), std::get<1>(key), std::get<2>(key)};
        send(client, make_header(MC_PROBE, session.center_session, std::get<3>(key), value));
        log("probe_sent", client, std::get<3>(key), std::to_string(value));
    }
}

void MailCenter::receive(const atalk::ReceivedDdp& received) {
    const atalk::DdpDatagram& datagram = received.datagram;
    const atalk::DdpAddress& from = datagram.src;
    if (datagram.ddp_type != atalk::DDP_TYPE_MAIL_CENTER) {
        ++counters_.malformed;
        ignored(from, 0, "DDP type " + std::to_string(datagram.ddp_type) + ", not 0xA8");
        return;
    }
    if (away_ || clock_.now_cycles() < silent_until_cycles_) {
        ++counters_.unanswered;
        return;
    }
    const auto header = read_header(datagram.data);
    if (!header) {
        ++counters_.malformed;
        ignored(from, 0, std::to_string(datagram.data.size()) + " bytes: no header");
        return;
    }
    const auto least = least_bytes_received(header->type);
    if (!least) {
        ++counters_.unexpected_type;
        ignored(from, header->session,
                "type " + std::to_string(header->type) + " (" +
                    std::string(type_name(header->type)) + "): not one the center receives");
        return;
    }
    if (datagram.data.size() < *least) {
        ++counters_.malformed;
        ignored(from, header->session,
                std::string(type_name(header->type)) + " of " +
                    std::to_string(datagram.data.size()) + " bytes, fewer than " +
                    std::to_string(*least));
        return;
    }
    if (header->type == MC_OPEN) {
        on_open(from, *header);
        return;
    }
    if (header->type == MC_PROBE) {
        on_probe(from, *header);
        return;
    }
    const auto session = find_session(from, *header);
    if (session == sessions_.end()) {
        ++counters_.no_session;
        const bool resets =
            header->type == MC_REQUEST || header->type == MC_NEXT || header->type == MC_FETCH;
        if (resets)
            reset_client(from, *header, header->peer_session);
        ignored(from, header->session,
                std::string(type_name(header->type)) + " outside any session" +
                    (resets ? ": MC_RESET sent" : ""));
        return;
    }
    heard(session);
    switch (header->type) {
    case MC_PROBE_REPLY:
        log("probe_answered", from, header->session, std::to_string(header->sequence));
        return;
    case MC_RESET:
        close_session(session, "session_closed", "reset by the client");
        return;
    case MC_ACK:
        if (!session->second.requested || header->sequence != session->second.last_answer) {
            ++counters_.out_of_step;
            ignored(from, header->session,
                    "MC_ACK " + std::to_string(header->sequence) + " out of step");
        }
        return;
    case MC_REQUEST:
        on_request(from, *header, datagram, session->second);
        return;
    case MC_NEXT:
        on_next(from, *header, session->second);
        return;
    case MC_FETCH:
        on_fetch(from, *header, session->second);
        return;
    default:
        return;
    }
}

void MailCenter::on_open(const atalk::DdpAddress& from, const McHeader& header) {
    const SessionKey key{from.network, from.node, from.socket, header.session};
    if (const auto known = sessions_.find(key); known != sessions_.end()) {
        // The same MC_OPEN again: our reply was lost, or the frame came twice.
        if (!known->second.requested) {
            heard(known);
            send_answer(from,
                        make_open_reply(known->second.center_session, header.session, STATUS_OK));
            return;
        }
        // The client has started afresh: a PC booted again takes the same node, socket and
        // session word, and would wait in vain for an answer to an open taken for a repeat.
        ++counters_.reopened;
        close_session(known, "session_closed", "the client opened it again");
    }
    // A client opens a new session only when it has given up its earlier ones. The keys are
    // ordered by address first, so the address's sessions stand together.
    for (auto it = sessions_.lower_bound(SessionKey{from.network, from.node, from.socket, 0});
         it != sessions_.end();) {
        const auto& [network, node, socket, word] = it->first;
        if (network != from.network || node != from.node || socket != from.socket)
            break;
        auto next = std::next(it);
        close_session(it, "session_closed", "the client opened session " + hex4(header.session));
        it = next;
    }
    const std::uint16_t version = header.peer_session;
    if (refuse_open_ > 0 || version != PROTOCOL_VERSION) {
        const bool by_setting = refuse_open_ > 0;
        if (by_setting)
            --refuse_open_;
        ++counters_.refused;
        send_answer(from, make_open_reply(0, header.session, STATUS_INCOMPATIBLE));
        log("refused", from, header.session,
            "version " + std::to_string(version) + (by_setting ? ", refused by setting" : ""));
        return;
    }
    while (sessions_.size() >= settings_.max_sessions)
        drop_longest_idle();
    Session session;
    session.center_session = new_center_session();
    session.last_heard_cycles = clock_.now_cycles();
    session.idle_place = idle_order_.insert(idle_order_.end(), key);
    const auto [it, inserted] = sessions_.emplace(key, std::move(session));
    schedule_timeout_check();
    send_answer(from, make_open_reply(it->second.center_session, header.session, STATUS_OK));
    log("session_opened", from, header.session,
        "version " + std::to_string(version) + ", center session " +
            hex4(it->second.center_session));
}

void MailCenter::on_probe(const atalk::DdpAddress& from, const McHeader& header) {
    // A probe asks only whether the center is there: answered with or without a session.
    const auto session = find_session(from, header);
    std::uint16_t center_session = 0;
    if (session != sessions_.end()) {
        heard(session);
        center_session = session->second.center_session;
    }
    send_answer(from, make_header(MC_PROBE_REPLY, center_session, header.session, header.sequence));
}

void MailCenter::on_request(const atalk::DdpAddress& from, const McHeader& header,
                            const atalk::DdpDatagram& datagram, Session& session) {
    const std::uint32_t sequence = header.sequence;
    const std::uint16_t code = *wire::be16_at(datagram.data, SUB_BODY_OFFSET);
    if (session.requested && sequence == session.last_request) {
        // The client did not see our answer and asks again: the same answer, not a new one.
        ++counters_.repeated;
        send(from, session.ack);
        send(from, session.answer);
        log("answer", from, header.session,
            std::string(request_name(code)) + " " + std::to_string(sequence) + " repeated");
        return;
    }
    const std::uint32_t expected = session.requested ? session.last_answer + 1 : 0;
    if (sequence != expected) {
        ++counters_.out_of_step;
        reset_client(from, header, session.center_session);
        close_session(find_session(from, header), "session_closed",
                      "request " + std::to_string(sequence) + " out of step (expected " +
                          std::to_string(expected) + "): MC_RESET sent");
        return;
    }
    PacketBytes answer = make_answer(datagram.data, session.center_session, sequence + 1, 0);
    std::string detail;
    const std::uint16_t status = serve(code, datagram.data, answer, session, detail);
    wire::put_be16(answer, SUB_BODY_OFFSET, status);
    session.requested = true;
    session.last_request = sequence;
    session.last_answer = sequence + 1;
    session.ack = make_header(MC_ACK, session.center_session, header.session, sequence);
    session.answer = answer;
    if (status == STATUS_OK)
        session.failure.clear();
    else
        session.failure = std::string(request_name(code)) + " " + std::to_string(sequence) +
                          " answered with status " + std::to_string(status) +
                          (detail.empty() ? "" : " (" + detail + ")");
    send(from, session.ack);
    send_answer(from, session.answer);
    log("answer", from, header.session,
        std::string(request_name(code)) + " " + std::to_string(sequence) + ": status " +
            std::to_string(status) + (detail.empty() ? "" : ", " + detail));
}

std::uint16_t MailCenter::serve(std::uint16_t code, std::span<const std::uint8_t> request,
                                PacketBytes& answer, Session& session, std::string& detail) {
    session.selected = Selected::nothing;
    session.text.clear();
    switch (code) {
    case REQ_BEGIN: {
        if (refuse_begin_ > 0) {
            --refuse_begin_;
            detail = "version refused by setting";
            return STATUS_INCOMPATIBLE;
        }
        return forced_status(RequestKind::begin).value_or(STATUS_OK);
    }
    case REQ_QUERY_IDS: {
        const std::uint32_t mailbox_id = *wire::be32_at(request, QUERY_MAILBOX_OFFSET);
        session.mailbox_id = mailbox_id;
        detail = "mailbox " + std::to_string(mailbox_id);
        if (const auto forced = forced_status(RequestKind::query))
            return *forced;
        const auto ids = mailbox_.newest_ids(mailbox_id);
        if (!ids) {
            detail += ": " + std::string(describe(ids.error()));
            return status_of(ids.error());
        }
        wire::put_be32(answer, ANSWER_MAIL_ID_OFFSET, ids->mail_id);
        wire::put_be32(answer, ANSWER_NOTICE_ID_OFFSET, ids->notice_id);
        detail +=
            ": mail " + std::to_string(ids->mail_id) + ", notice " + std::to_string(ids->notice_id);
        return STATUS_OK;
    }
    case REQ_GET_NOTICE: {
        if (const auto forced = forced_status(RequestKind::notice))
            return *forced;
        const auto text = mailbox_.notice_text();
        if (!text) {
            detail = std::string(describe(text.error()));
            return status_of(text.error());
        }
        session.selected = Selected::notice;
        session.text = *text;
        return STATUS_OK;
    }
    case REQ_GET_MAIL: {
        const std::uint32_t mailbox_id = *wire::be32_at(request, MAIL_MAILBOX_OFFSET);
        const std::uint32_t mail_id = *wire::be32_at(request, MAIL_ID_OFFSET);
        detail = "mailbox " + std::to_string(mailbox_id) + ", mail " + std::to_string(mail_id);
        if (const auto forced = forced_status(RequestKind::mail))
            return *forced;
        const auto sender = mailbox_.mail_sender(mailbox_id, mail_id);
        if (!sender) {
            detail += ": " + std::string(describe(sender.error()));
            return status_of(sender.error());
        }
        session.selected = Selected::mail;
        session.text = *sender;
        return STATUS_OK;
    }
    default:
        detail = "code " + std::to_string(code);
        return STATUS_UNKNOWN_REQUEST;
    }
}

std::optional<std::uint16_t> MailCenter::forced_status(RequestKind kind) {
    const auto failure = failures_.find(kind);
    if (failure == failures_.end() || failure->second.left == 0)
        return std::nullopt;
    --failure->second.left;
    return failure->second.status;
}

void MailCenter::on_next(const atalk::DdpAddress& from, const McHeader& header, Session& session) {
    if (!session.requested || header.sequence != session.last_answer) {
        ++counters_.out_of_step;
        reset_client(from, header, session.center_session);
        close_session(find_session(from, header), "session_closed",
                      "MC_NEXT " + std::to_string(header.sequence) + " out of step: MC_RESET sent");
        return;
    }
    send_answer(
        from, make_header(MC_NEXT_REPLY, session.center_session, header.session, header.sequence));
}

void MailCenter::on_fetch(const atalk::DdpAddress& from, const McHeader& header, Session& session) {
    if (!session.requested || header.sequence != session.last_answer ||
        session.selected == Selected::nothing) {
        ++counters_.out_of_step;
        reset_client(from, header, session.center_session);
        close_session(find_session(from, header), "session_closed",
                      "MC_FETCH " + std::to_string(header.sequence) +
                          " with nothing selected: MC_RESET sent");
        return;
    }
    const TextKind kind = session.selected == Selected::mail ? TextKind::mail : TextKind::notice;
    send_answer(from, make_text(session.center_session, header.session, header.sequence, kind,
                                session.text));
    log("text", from, header.session,
        std::string(kind == TextKind::mail ? "sender " : "notice ") + session.text);
}

MailCenter::Sessions::iterator MailCenter::find_session(const atalk::DdpAddress& from,
                                                        const McHeader& header) {
    const auto found =
        sessions_.find(SessionKey{from.network, from.node, from.socket, header.session});
    // The client's packets carry the center's session word: another one is of an older
    // session of the center's (before a restart, say).
    if (found == sessions_.end() || found->second.center_session != header.peer_session)
        return sessions_.end();
    return found;
}

void MailCenter::close_session(Sessions::iterator session, const std::string& what,
                               const std::string& why) {
    if (session == sessions_.end())
        return;
    const auto& [network, node, socket, word] = session->first;
    const atalk::DdpAddress client{network, node, socket};
    const std::uint16_t client_session = word;
    // Why a session failed is told where it ends, with the answer the client last gave up on.
    const std::string told =
        session->second.failure.empty() ? why : why + " after " + session->second.failure;
    idle_order_.erase(session->second.idle_place);
    sessions_.erase(session);
    log(what, client, client_session, told);
}

void MailCenter::heard(Sessions::iterator session) {
    session->second.last_heard_cycles = clock_.now_cycles();
    idle_order_.splice(idle_order_.end(), idle_order_, session->second.idle_place);
}

void MailCenter::drop_longest_idle() {
    const auto longest = sessions_.find(idle_order_.front());
    ++counters_.dropped;
    const std::uint64_t idle_seconds =
        (clock_.now_cycles() - longest->second.last_heard_cycles) / atalk::CYCLES_PER_SECOND;
    close_session(longest, "session_closed",
                  "dropped for a new one, the longest idle (" + std::to_string(idle_seconds) +
                      " s) of the " + std::to_string(settings_.max_sessions) + " held");
}

void MailCenter::schedule_timeout_check() {
    if (timeout_check_waiting_ || idle_order_.empty())
        return;
    // The longest idle session's moment only moves later, and a new session's comes after it,
    // so this check is never late; one that comes early looks again.
    const Session& longest = sessions_.find(idle_order_.front())->second;
    timeout_check_waiting_ = true;
    clock_.schedule(longest.last_heard_cycles + settings_.session_timeout_cycles, [this] {
        timeout_check_waiting_ = false;
        check_timeouts();
    });
}

void MailCenter::check_timeouts() {
    while (!idle_order_.empty()) {
        const auto longest = sessions_.find(idle_order_.front());
        if (clock_.now_cycles() - longest->second.last_heard_cycles <
            settings_.session_timeout_cycles)
            break;
        ++counters_.timed_out;
        close_session(
            longest, "session_timed_out",
            "silent for " +
                std::to_string(settings_.session_timeout_cycles / atalk::CYCLES_PER_SECOND) + " s");
    }
    schedule_timeout_check();
}

std::uint16_t MailCenter::new_center_session() {
    std::uniform_int_distribution<unsigned> pick(1, 0xFFFF);
    return static_cast<std::uint16_t>(pick(random_));
}

void MailCenter::send(const atalk::DdpAddress& to, const PacketBytes& body) {
    atalk::DdpDatagram datagram;
    datagram.dst = to;
    datagram.src.socket = socket_;
    datagram.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
    datagram.data = body;
    node_.send(std::move(datagram));
}

void MailCenter::send_answer(const atalk::DdpAddress& to, const PacketBytes& body) {
    if (drop_answers_ > 0) {
        --drop_answers_;
        log("dropped", to, wire::be16_at(body, PEER_SESSION_OFFSET).value_or(0),
            std::string(type_name(body[TYPE_OFFSET + 1])) + " not sent, by setting");
        return;
    }
    send(to, body);
    if (repeat_answers_ > 0) {
        --repeat_answers_;
        send(to, body);
    }
}

void MailCenter::reset_client(const atalk::DdpAddress& to, const McHeader& header,
                              std::uint16_t center_session) {
    send(to, make_reset(center_session, header.session));
}

void MailCenter::log(const std::string& what, const atalk::DdpAddress& who, std::uint16_t session,
                     const std::string& detail) {
    if (log_)
        log_(CenterEvent{what, who.node, who.socket, session, detail, who.network});
}

void MailCenter::ignored(const atalk::DdpAddress& from, std::uint16_t session,
                         const std::string& why) {
    log("ignored", from, session, why);
}

} // namespace center
