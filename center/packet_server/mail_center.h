// The mail center's packet server: a host AppleTalk node that registers
// "<center id as 8 upper-case hex digits>:KelvoMC@<zone>" and serves TLKWATCH's sessions from
// the mailbox store, so that one posted mail reaches both watchers.
//
// A session is keyed by the client's address and its session word. It opens with MC_OPEN,
// answered by MC_OPEN_REPLY (status 0, the center's own session word at offset 2). Each poll
// is a chain of requests (REQ_BEGIN, REQ_QUERY_IDS, REQ_GET_NOTICE, REQ_GET_MAIL): a request
// with sequence s gets MC_ACK s, then its answer with s + 1 and a status; the client
// acknowledges and sends MC_NEXT s + 1 (answered by MC_NEXT_REPLY) or, after a notice or mail
// was selected, MC_FETCH s + 1 (answered by MC_TEXT with that text). Its next request carries
// s + 2. MC_PROBE gets MC_PROBE_REPLY with the same value; MC_RESET ends the session, and so
// does a session timeout of the center's own.
//
// An MC_OPEN with a session's own key before that session's first request is the same open
// again (our reply was lost, or the frame came twice) and is answered again; after its first
// request it is the client starting afresh: a PC booted again takes the same node, socket and
// session word, so the old session ends and a new one opens in its place. The center holds at
// most `max_sessions` sessions; an open beyond them drops the longest idle one.
//
// Answers come from the store's folder (see mailbox_source.h): mailbox id N is the user folder
// MAILBOX\USER%04X.MBX under `root`; the newest mail id and its sender come from that user's
// MSGS.DAT and MSGS.IDX, the newest notice id and its text from MAILBOX\SYSALRT.DAT, each read
// afresh at the request.
//
// What the center does with what does not fit, each counted in CenterCounters:
//   - a body too short for its type, a type the center never receives (MC_OPEN_REPLY,
//     MC_NEXT_REPLY, MC_TEXT, numbers above 10), another DDP type: ignored;
//   - MC_REQUEST, MC_NEXT or MC_FETCH outside any session (or with the wrong session word of
//     the center's): MC_RESET back, so that the client opens a new session;
//   - a request whose sequence is neither the next one nor the last one answered, an MC_NEXT
//     or MC_FETCH out of step, MC_FETCH with nothing selected: MC_RESET, and the session ends;
//   - a request repeated with the sequence of the last one answered: the same MC_ACK and
//     answer again, the files not read again;
//   - MC_ACK out of step, MC_PROBE_REPLY, MC_RESET outside a session: ignored.
//
// Nothing in the packets names or proves who the client is: any client that reaches the
// center's socket may name any mailbox id and read that mailbox's newest sender and notice.
//
// The network runs on the EventClock given; the center lives as long as the clock may run the
// events it schedules.
#pragma once

#include "atalk/clock.h"
#include "atalk/entity.h"
#include "atalk/link.h"
#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "atalk/router_watch.h"
#include "center/packet_server/mailbox_source.h"
#include "center/packet_server/packets.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>

namespace center {

constexpr std::string_view CENTER_NBP_TYPE = "KelvoMC";
// A client is silent for a whole period between polls and may show a banner before it goes
// on, so no session is ended sooner than this.
constexpr std::uint64_t LEAST_SESSION_TIMEOUT_CYCLES = 90 * atalk::CYCLES_PER_SECOND;
// Sessions held at once: four LocalTalk segments full of clients, a few hundred bytes each, so
// that a flood of opens from many addresses cannot make the center grow without end.
constexpr std::size_t MAX_SESSIONS = 1024;

struct MailCenterSettings {
    std::uint32_t center_id = 1; // NBP object: 8 upper-case hex digits
    std::string zone = "*";      // zone it registers in
    std::filesystem::path root;  // the mailbox store's root (the folder that stands for the drive)
    std::uint8_t preferred_node = 0; // 0: any number of the server range
    // Raised to LEAST_SESSION_TIMEOUT_CYCLES when less.
    std::uint64_t session_timeout_cycles = 120 * atalk::CYCLES_PER_SECOND;
    // At least 1; at the bound, a new session takes the place of the longest idle one.
    std::size_t max_sessions = MAX_SESSIONS;
    std::uint64_t seed = 1;
    // Looks its name up before it registers it, as NBP's confirm rule has it, and does not
    // register a name that another node answers for (name_taken() tells where). urezad serve
    // asks for it; the driver's own register answers as it always did.
    bool confirm_name_first = false;
};

enum class RefusedAt : std::uint8_t { open, begin };
enum class RequestKind : std::uint8_t { begin, query, notice, mail };

// Something the center did, for its log. `what`: "registered", "away", "stopped",
// "session_opened", "session_closed" (detail: why, and the session's last failed answer if
// it had one), "session_timed_out" (the same), "refused" (an MC_OPEN answered with status 2),
// "answer" (detail: the request and its status, the ids or the text), "text", "probe_sent",
// "probe_answered", "ignored" (detail: why).
struct CenterEvent {
    std::string what;
    std::uint8_t net_node = 0; // the client's node (the center's own for "registered")
    std::uint8_t socket = 0;
    std::uint16_t session = 0; // the client's session word
    std::string detail;
    std::uint16_t network = 0;
};

struct CenterCounters {
    std::uint64_t malformed = 0;       // too short for its type, or not of DDP type 0xA8
    std::uint64_t unexpected_type = 0; // a type the center never receives
    std::uint64_t no_session = 0;      // a session's packet with no session open for it
    std::uint64_t out_of_step = 0;     // a sequence that is not the one expected
    std::uint64_t repeated = 0;        // requests answered again
    std::uint64_t unanswered = 0;      // datagrams dropped while silent or away
    std::uint64_t refused = 0;         // MC_OPENs answered with status 2
    std::uint64_t timed_out = 0;       // sessions ended by the timeout
    std::uint64_t reopened = 0;        // sessions replaced by an open from their own client
    std::uint64_t dropped = 0;         // longest idle sessions dropped at the bound
};

class MailCenter {
public:
    MailCenter(atalk::EventClock& clock, atalk::Link& link, MailCenterSettings settings);
    MailCenter(const MailCenter&) = delete;
    MailCenter& operator=(const MailCenter&) = delete;

    // Acquires a node number, opens the center's socket and registers the NBP name; `ready`
    // is called once the name is registered.
    void start(std::function<void()> ready = {});
    bool ready() const;
    // Where the name answered from, when the confirm found it registered already.
    std::optional<atalk::DdpAddress> name_taken() const { return name_taken_; }
    std::uint8_t node_number() const;
    std::size_t session_count() const;
    void set_log(std::function<void(const CenterEvent&)> log);

    // Ends every session (no packet sent), removes the NBP name and closes the socket, so that
    // nobody finds the center once it has gone. start() may follow.
    void stop();

    // Settings for tests and scripts.
    // Status 2 to the next `count` MC_OPENs, or to the next `count` REQ_BEGINs.
    void refuse_version(RefusedAt at, std::uint32_t count = 1);
    // `status` in the next `count` answers to requests of that kind.
    void fail_request(RequestKind kind, std::int16_t status, std::uint32_t count = 1);
    // Receives but answers nothing for that long (the name stays registered).
    void stay_silent(std::uint64_t cycles);
    // NBP name removed, every session forgotten, nothing answered, then registered again.
    void go_away(std::uint64_t cycles);
    // An answer is MC_OPEN_REPLY, a request's answer (its MC_ACK still goes out),
    // MC_NEXT_REPLY, MC_TEXT or MC_PROBE_REPLY. The next one is not sent / sent twice. A
    // request repeated after a dropped answer gets it.
    void drop_next();
    void repeat_next();
    // An MC_PROBE to every open session's client.
    void send_probe(std::uint32_t value);

    // The registered name, and where it answers (socket 0 before start()).
    atalk::Entity entity() const;
    atalk::DdpAddress address() const;
    const CenterCounters& counters() const { return counters_; }
    std::uint64_t session_timeout_cycles() const { return settings_.session_timeout_cycles; }
    std::size_t max_sessions() const { return settings_.max_sessions; }

private:
    enum class Selected : std::uint8_t { nothing, notice, mail };
    // network, node, socket, the client's session word.
    using SessionKey = std::tuple<std::uint16_t, std::uint8_t, std::uint8_t, std::uint16_t>;
    // The sessions' keys, the longest idle first.
    using IdleOrder = std::list<SessionKey>;
    struct Session {
        std::uint16_t center_session = 0;
        std::uint64_t last_heard_cycles = 0;
        bool requested = false; // a request has been answered
        std::uint32_t last_request = 0;
        std::uint32_t last_answer = 0;
        PacketBytes ack;
        PacketBytes answer;
        std::optional<std::uint32_t> mailbox_id; // of the last REQ_QUERY_IDS
        Selected selected = Selected::nothing;
        std::string text;    // the notice text or the sender selected
        std::string failure; // the last answer with a nonzero status, until one succeeds
        IdleOrder::iterator idle_place;
    };
    using Sessions = std::map<SessionKey, Session>;
    struct Countdown {
        std::uint16_t status = 0;
        std::uint32_t left = 0;
    };

    void register_name();
    void receive(const atalk::ReceivedDdp& received);
    void on_open(const atalk::DdpAddress& from, const McHeader& header);
    void on_probe(const atalk::DdpAddress& from, const McHeader& header);
    void on_request(const atalk::DdpAddress& from, const McHeader& header,
                    const atalk::DdpDatagram& datagram, Session& session);
    void on_next(const atalk::DdpAddress& from, const McHeader& header, Session& session);
    void on_fetch(const atalk::DdpAddress& from, const McHeader& header, Session& session);
    // The status and what the session keeps of a request's answer; `answer` gets its fields.
    std::uint16_t serve(std::uint16_t code, std::span<const std::uint8_t> request,
                        PacketBytes& answer, Session& session, std::string& detail);
    std::optional<std::uint16_t> forced_status(RequestKind kind);
    Sessions::iterator find_session(const atalk::DdpAddress& from, const McHeader& header);
    void close_session(Sessions::iterator session, const std::string& what, const std::string& why);
    // The client was heard from: its session is the least idle now.
    void heard(Sessions::iterator session);
    void drop_longest_idle();
    // One check waits at a time, at the moment the longest idle session would time out.
    void schedule_timeout_check();
    void check_timeouts();
    std::uint16_t new_center_session();

    void send(const atalk::DdpAddress& to, const PacketBytes& body);
    // An answer, which the drop and repeat settings apply to.
    void send_answer(const atalk::DdpAddress& to, const PacketBytes& body);
    void reset_client(const atalk::DdpAddress& to, const McHeader& header,
                      std::uint16_t center_session);
    void log(const std::string& what, const atalk::DdpAddress& who, std::uint16_t session,
             const std::string& detail = {});
    void ignored(const atalk::DdpAddress& from, std::uint16_t session, const std::string& why);

    atalk::EventClock& clock_;
    MailCenterSettings settings_;
    atalk::Node node_;
    atalk::RouterWatch routers_;
    atalk::NbpService nbp_;
    MailboxSource mailbox_;
    std::mt19937_64 random_;
    std::function<void()> on_ready_;
    std::function<void(const CenterEvent&)> log_;
    std::uint8_t socket_ = 0;
    bool registered_ = false;
    std::optional<atalk::DdpAddress> name_taken_;
    bool away_ = false;
    std::uint64_t away_until_cycles_ = 0;
    std::uint64_t silent_until_cycles_ = 0;
    Sessions sessions_;
    IdleOrder idle_order_;
    bool timeout_check_waiting_ = false;
    std::uint32_t refuse_open_ = 0;
    std::uint32_t refuse_begin_ = 0;
    std::map<RequestKind, Countdown> failures_;
    std::uint32_t drop_answers_ = 0;
    std::uint32_t repeat_answers_ = 0;
    CenterCounters counters_;
};

} // namespace center
