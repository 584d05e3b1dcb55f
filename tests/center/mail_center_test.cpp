// The mail center's packet server as a TLKWATCH session meets it on the segment: found by its
// NBP name, a session opened, polls walked with the packets a client sends, and the answers
// checked against the mailbox store that SHRWATCH reads. Then several clients at once, the
// session's end by reset and by timeout, requests repeated, the settings that tests and
// scripts use, and input that does not fit.
#include "center/packet_server/center_log.h"
#include "center/packet_server/mail_center.h"
#include "tests/center/center_network.h"
#include "tests/support/case_label.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

using namespace center_test;
using center::MailCenterSettings;
using center::RefusedAt;
using center::RequestKind;
using test_support::begin_body;
using test_support::Body;
using test_support::Bytes;
using test_support::CaseLabel;
using test_support::client_header;
using test_support::counted_at;
using test_support::fetch_body;
using test_support::file_bytes;
using test_support::Heard;
using test_support::long_at;
using test_support::open_body;
using test_support::query_body;
using test_support::reset_body;
using test_support::ScriptedClient;
using test_support::type_of;
using test_support::word_at;
using test_support::write_file;
using ::testing::ElementsAre;

constexpr std::uint8_t MC_PROBE = 2;
constexpr std::uint8_t MC_PROBE_REPLY = 3;
constexpr std::uint8_t MC_RESET = 4;
constexpr std::uint8_t MC_ACK = 6;
constexpr std::uint8_t MC_NEXT = 7;

std::string hex_word(std::uint16_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(word));
    return text;
}

std::vector<std::uint8_t> types_of(const std::vector<Body>& bodies) {
    std::vector<std::uint8_t> types;
    for (const Body& body : bodies)
        types.push_back(type_of(body));
    return types;
}

// --- Found by its name ---------------------------------------------------------------------

struct NameCase {
    std::string label;
    std::uint32_t center_id;
    std::string zone;
    std::string object;
};

class CenterName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CenterName, IsRegisteredAsEightHexDigitsAndKelvoMC) {
    MailCenterSettings settings;
    settings.center_id = GetParam().center_id;
    settings.zone = GetParam().zone;
    CenterNetwork net(settings);
    ScriptedClient& client = net.add_client(10, 0x100);
    client.look_up(atalk::Entity{GetParam().object, "KelvoMC", GetParam().zone});
    net.settle(3 * SECOND);
    ASSERT_TRUE(client.lookup_result().has_value());
    ASSERT_EQ(client.lookup_result()->size(), 1u);
    const atalk::NbpMatch& match = client.lookup_result()->front();
    EXPECT_EQ(match.address, net.center().address());
    EXPECT_EQ(match.entity.object, GetParam().object);
    EXPECT_EQ(match.entity.type, "KelvoMC");
    EXPECT_EQ(net.center().node_number(), CENTER_NODE);
}

INSTANTIATE_TEST_SUITE_P(Ids, CenterName,
                         ::testing::Values(NameCase{"SmallId", 0x1234, "*", "00001234"},
                                           NameCase{"AllDigitsUsed", 0xDEADBEEF, "*", "DEADBEEF"},
                                           NameCase{"IdZeroInAZone", 0, "Sales", "00000000"}),
                         CaseLabel{});

TEST(CenterNameCheck, RefusesAZoneNbpCannotCarry) {
    test_support::TestClock clock;
    atalk::Segment segment(clock, 1);
    auto link = segment.attach();
    MailCenterSettings settings;
    settings.zone = std::string(33, 'Z');
    EXPECT_THROW(center::MailCenter(clock, *link, settings), std::invalid_argument);
}

// --- A session and its polls -----------------------------------------------------------------

TEST(CenterSession, OpenIsAnsweredWithTheCentersOwnSessionWord) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x4321);
    net.open(client);
    EXPECT_NE(client.center_session, 0);
    EXPECT_NE(client.center_session, client.session);
    EXPECT_EQ(net.center().session_count(), 1u);
    EXPECT_THAT(net.take_session_events(), ElementsAre("registered", "session_opened"));
}

TEST(CenterSession, APollReportsTheStoresNewestIdsAndTheirTexts) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);

    // A new mailbox: nothing posted yet.
    Answered ids = net.query(client);
    EXPECT_EQ(ids.status(), 0);
    EXPECT_EQ(long_at(ids.answer, 30), 0u);
    EXPECT_EQ(long_at(ids.answer, 34), 0u);
    net.next(client);

    // One urezad post reaches this watcher too.
    net.store().post_mail({"ALICE", std::nullopt, "lunch?"});
    net.store().post_notice("Welcome, BOB", 7);
    EXPECT_EQ(net.begin(client).status(), 0);
    net.next(client);
    ids = net.query(client);
    EXPECT_EQ(long_at(ids.answer, 30), 1u);
    EXPECT_EQ(long_at(ids.answer, 34), 7u);
    net.next(client);

    EXPECT_EQ(net.get_notice(client).status(), 0);
    const Body notice = net.fetch(client);
    EXPECT_EQ(counted_at(notice, 14), "Welcome, BOB");
    net.next(client);

    EXPECT_EQ(net.get_mail(client, 1).status(), 0);
    const Body mail = net.fetch(client);
    EXPECT_EQ(counted_at(mail, 40), "ALICE");
    EXPECT_EQ(counted_at(mail, 14), "");
    net.next(client);

    // Read afresh: a later mail, with a name in code page 437.
    net.store().post_mail({"Zo\u00EB", 0x10, ""});
    EXPECT_EQ(net.begin(client).status(), 0);
    net.next(client);
    EXPECT_EQ(long_at(net.query(client).answer, 30), 0x10u);
    net.next(client);
    EXPECT_EQ(net.get_mail(client, 0x10).status(), 0);
    EXPECT_EQ(counted_at(net.fetch(client), 40), "Zo\x89");
}

TEST(CenterSession, ALongNoticeComesWholeOverTheSendersPlace) {
    CenterNetwork net;
    const std::string text(255, 'N');
    net.store().post_notice(text);
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    net.query(client);
    net.next(client);
    EXPECT_EQ(net.get_notice(client).status(), 0);
    const Body notice = net.fetch(client);
    EXPECT_EQ(notice.size(), 14u + 1 + 255);
    EXPECT_EQ(counted_at(notice, 14), text);
}

TEST(CenterSession, ProbesAreAnsweredWithTheirValueAndSentToEverySession) {
    CenterNetwork net;
    ScriptedClient& a = net.add_client(10, 0x100);
    ScriptedClient& b = net.add_client(11, 0x200);
    net.open(a);
    net.open(b);

    const std::vector<Body> reply =
        net.exchange(a, client_header(MC_PROBE, a.session, a.center_session, 7));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(type_of(reply[0]), MC_PROBE_REPLY);
    EXPECT_EQ(long_at(reply[0], 6), 7u);

    a.take();
    b.take();
    net.center().send_probe(0xCAFE);
    net.settle();
    for (ScriptedClient* client : {&a, &b}) {
        const std::vector<Heard> heard = client->take();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(type_of(heard[0].body), MC_PROBE);
        EXPECT_EQ(long_at(heard[0].body, 6), 0xCAFEu);
        EXPECT_EQ(word_at(heard[0].body, 2), client->center_session);
        EXPECT_EQ(word_at(heard[0].body, 4), client->session);
    }
    // The client's reply, in place, is noted.
    net.exchange(a, client_header(MC_PROBE_REPLY, a.session, a.center_session, 0xCAFE));
    const auto answered = std::find_if(net.events().begin(), net.events().end(),
                                       [](const auto& e) { return e.what == "probe_answered"; });
    ASSERT_NE(answered, net.events().end());
    EXPECT_EQ(answered->detail, "51966");
    EXPECT_EQ(answered->net_node, 10);
}

TEST(CenterSession, ResetEndsItAndLaterPacketsAreResetBack) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    EXPECT_TRUE(net.exchange(client, reset_body(client.session, client.center_session)).empty());
    EXPECT_EQ(net.center().session_count(), 0u);
    EXPECT_THAT(net.take_session_events(),
                ElementsAre("registered", "session_opened", "session_closed"));
    EXPECT_EQ(net.events().back().detail, "reset by the client");
    const std::vector<Body> after = net.exchange(
        client, query_body(client.session, client.center_session, client.counter + 1, 1));
    EXPECT_THAT(types_of(after), ElementsAre(MC_RESET));
    EXPECT_EQ(net.center().counters().no_session, 1u);
}

TEST(CenterSession, ASilentSessionEndsAfterTheTimeoutAndAHeardOneDoesNot) {
    CenterNetwork net;
    ScriptedClient& quiet = net.add_client(10, 0x100);
    ScriptedClient& busy = net.add_client(11, 0x200);
    net.open(quiet);
    net.open(busy);
    const std::uint64_t opened = net.clock().now_cycles();
    // A client polls every 45 s.
    for (int poll = 0; poll < 2; ++poll) {
        net.clock().run(opened + static_cast<std::uint64_t>(poll + 1) * 45 * SECOND);
        EXPECT_EQ(net.begin(busy).status(), 0);
        net.next(busy);
    }
    net.clock().run(opened + 118 * SECOND);
    EXPECT_EQ(net.center().session_count(), 2u);
    net.clock().run(opened + 122 * SECOND);
    EXPECT_EQ(net.center().session_count(), 1u);
    EXPECT_EQ(net.center().counters().timed_out, 1u);
    const auto& ended = net.events().back();
    EXPECT_EQ(ended.what, "session_timed_out");
    EXPECT_EQ(ended.net_node, 10);
    EXPECT_EQ(ended.session, 0x100);
}

TEST(CenterSession, TheTimeoutIsNeverShorterThanNinetySeconds) {
    MailCenterSettings settings;
    settings.session_timeout_cycles = 10 * SECOND;
    CenterNetwork net(settings);
    EXPECT_EQ(net.center().session_timeout_cycles(), 90 * SECOND);
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    net.settle(80 * SECOND);
    EXPECT_EQ(net.center().session_count(), 1u);
    net.settle(20 * SECOND);
    EXPECT_EQ(net.center().session_count(), 0u);
}

TEST(CenterSession, SeveralClientsAreKeptApartByAddressAndSessionWord) {
    CenterNetwork net;
    center::MailboxStore(net.drive().root(), "F:\\MAILBOX\\USER002A.MBX").create();
    center::MailboxStore(net.drive().root(), "F:\\MAILBOX\\USER002A.MBX")
        .post_mail({"CAROL", 99, ""});
    ScriptedClient& a = net.add_client(10, 0x100);
    ScriptedClient& b = net.add_client(11, 0x100); // the same word from another node
    ScriptedClient& c = net.add_client(12, 0x300);
    net.open(a);
    net.open(b);
    net.open(c);
    EXPECT_EQ(net.center().session_count(), 3u);
    EXPECT_NE(a.center_session, b.center_session);

    // Interleaved polls: each goes on from its own sequence.
    EXPECT_EQ(net.begin(a).status(), 0);
    EXPECT_EQ(net.begin(b).status(), 0);
    net.next(a);
    EXPECT_EQ(net.begin(c).status(), 0);
    net.next(c);
    net.next(b);
    EXPECT_EQ(long_at(net.query(c, 0x2A).answer, 30), 99u);
    EXPECT_EQ(long_at(net.query(a, 1).answer, 30), 0u);

    // One client's reset leaves the others' sessions.
    net.exchange(a, reset_body(a.session, a.center_session));
    EXPECT_EQ(net.center().session_count(), 2u);
    net.next(b);
    EXPECT_EQ(net.query(b).status(), 0);

    // A new MC_OPEN from an address ends that address's earlier session.
    c.session = 0x301;
    net.open(c);
    EXPECT_EQ(net.center().session_count(), 2u);
    EXPECT_EQ(net.events().back().what, "session_opened");
}

// --- A client that starts afresh ----------------------------------------------------------

// A PC booted again takes the node, the socket and the session word of its last run, and a run
// that ended without a reset leaves its session behind at the center.
TEST(CenterReopen, AnOpenAfterTheSessionsFirstRequestStartsANewSessionInItsPlace) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    net.query(client);
    net.next(client);
    const std::uint16_t old_center_session = client.center_session;
    net.take_session_events();

    net.open(client);
    EXPECT_NE(client.center_session, old_center_session);
    EXPECT_EQ(net.center().session_count(), 1u);
    EXPECT_EQ(net.center().counters().reopened, 1u);
    EXPECT_THAT(net.take_session_events(), ElementsAre("session_closed", "session_opened"));
    // The new session's polls start at sequence 0 and see a mail posted now.
    net.store().post_mail({"ALICE", 5, ""});
    net.open_and_begin(client);
    EXPECT_EQ(long_at(net.query(client).answer, 30), 5u);
    net.next(client);
    EXPECT_EQ(net.get_mail(client, 5).status(), 0);
    EXPECT_EQ(counted_at(net.fetch(client), 40), "ALICE");
    // What the old session's word still carries is reset back.
    EXPECT_THAT(types_of(net.exchange(client, begin_body(client.session, old_center_session, 0))),
                ElementsAre(MC_RESET));
}

// Before the first request the same MC_OPEN is a repeat (a lost reply, a frame that came
// twice): answered again with the same session, so a lossy network still opens one session.
TEST(CenterReopen, AnOpenRepeatedBeforeTheFirstRequestIsAnsweredAgain) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    const std::uint16_t center_session = client.center_session;
    client.send(open_body(client.session));
    client.send(open_body(client.session));
    net.settle();
    const std::vector<Heard> replies = client.take();
    ASSERT_EQ(replies.size(), 2u);
    for (const Heard& reply : replies) {
        EXPECT_EQ(word_at(reply.body, 2), center_session);
        EXPECT_EQ(word_at(reply.body, 10), 0);
    }
    EXPECT_EQ(net.center().session_count(), 1u);
    EXPECT_EQ(net.center().counters().reopened, 0u);
    EXPECT_EQ(net.begin(client).status(), 0);
}

// Two PCs booted at the same second carry the same session word from different nodes: each
// comes back into a session of its own and reads its own mailbox.
TEST(CenterReopen, TwoClientsWithOneSessionWordEachComeBackToTheirOwnMail) {
    CenterNetwork net;
    center::MailboxStore second(net.drive().root(), "F:\\MAILBOX\\USER0002.MBX");
    second.create();
    ScriptedClient& a = net.add_client(10, 0x4242);
    ScriptedClient& b = net.add_client(11, 0x4242);
    for (ScriptedClient* client : {&a, &b}) {
        net.open_and_begin(*client);
        net.query(*client, client == &a ? 1 : 2);
        net.next(*client);
    }
    net.store().post_mail({"ALICE", 7, ""});
    second.post_mail({"BOB", 8, ""});
    for (ScriptedClient* client : {&a, &b}) {
        net.open_and_begin(*client);
        const std::uint32_t mailbox = client == &a ? 1 : 2;
        const std::uint32_t mail = long_at(net.query(*client, mailbox).answer, 30);
        net.next(*client);
        EXPECT_EQ(net.get_mail(*client, mail, mailbox).status(), 0);
        EXPECT_EQ(counted_at(net.fetch(*client), 40), client == &a ? "ALICE" : "BOB");
    }
    EXPECT_EQ(net.center().session_count(), 2u);
    EXPECT_EQ(net.center().counters().reopened, 2u);
}

TEST(CenterSession, ARepeatedRequestGetsTheSameAnswerAgain) {
    CenterNetwork net;
    net.store().post_mail({"ALICE", std::nullopt, ""});
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    const Body asked = query_body(client.session, client.center_session, client.counter + 1, 1);
    const Answered first = net.request(client, asked);
    EXPECT_EQ(long_at(first.answer, 30), 1u);

    // Our answer was lost on its way: the client asks again with the same sequence. The store
    // has changed meanwhile, but the answer is the one given.
    net.store().post_mail({"BOB", std::nullopt, ""});
    const std::vector<Body> again = net.exchange(client, asked);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], first.ack);
    EXPECT_EQ(again[1], first.answer);
    EXPECT_EQ(net.center().counters().repeated, 1u);

    net.next(client);
    EXPECT_EQ(net.begin(client).status(), 0);
    net.next(client);
    EXPECT_EQ(long_at(net.query(client).answer, 30), 2u);
}

TEST(CenterSession, AHeaderTypeWordIsReadByItsLowByte) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    Body asked = begin_body(client.session, client.center_session, 0);
    asked[0] = 0x01; // the bytes 01 05
    EXPECT_EQ(net.request(client, asked).status(), 0);
}

// --- Floods and the log ---------------------------------------------------------------------

// The log's lines as urezad serve writes them, each stamped with the test clock's second, and
// the most sessions the center held at any event.
class WatchedLog {
public:
    explicit WatchedLog(CenterNetwork& net)
        : net_(net),
          log_(
              net.clock(), [this](const std::string& line) { lines_.push_back(line); },
              [&net] { return "t" + std::to_string(net.clock().now_cycles() / SECOND); }) {
        net.also_log([this](const center::CenterEvent& event) {
            most_held_ = std::max(most_held_, net_.center().session_count());
            log_.take(event);
        });
    }
    ~WatchedLog() { net_.also_log({}); }
    WatchedLog(const WatchedLog&) = delete;
    WatchedLog& operator=(const WatchedLog&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    std::vector<std::string> containing(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }
    std::size_t most_held() const { return most_held_; }

private:
    CenterNetwork& net_;
    std::vector<std::string> lines_;
    std::size_t most_held_ = 0;
    center::CenterLog log_;
};

// MC_OPENs from `count` addresses of one node, a socket and a session word each.
void flood_opens(ScriptedClient& flooder, const atalk::DdpAddress& center, int count) {
    for (int i = 0; i < count; ++i) {
        atalk::DdpDatagram datagram;
        datagram.dst = center;
        datagram.src.socket = static_cast<std::uint8_t>(10 + i);
        datagram.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
        const Body body = open_body(static_cast<std::uint16_t>(0x7000 + i));
        datagram.data.assign(body.begin(), body.end());
        flooder.node().send(std::move(datagram));
    }
}

TEST(CenterFlood, OpensFromManyAddressesHoldTheBoundAndLogBoundedLinesWithTheCount) {
    MailCenterSettings settings;
    settings.max_sessions = 8;
    CenterNetwork net(settings);
    ScriptedClient& flooder = net.add_client(20, 0);
    const std::size_t waiting_before = net.clock().waiting();
    WatchedLog log(net);
    constexpr int OPENS = 200;
    const std::uint64_t flooded_at = net.clock().now_cycles() / SECOND;
    flood_opens(flooder, net.center().address(), OPENS);
    net.settle(5 * SECOND);
    EXPECT_EQ(net.center().session_count(), 8u);
    EXPECT_EQ(log.most_held(), 8u);
    EXPECT_EQ(net.center().counters().dropped, OPENS - 8u);
    // Nothing is kept for the sessions dropped: no timeout of theirs waits on the clock.
    EXPECT_LE(net.clock().waiting(), waiting_before + 3);

    // Of each kind, the first lines of the window; the rest counted when it ends.
    const center::CenterLogSettings limits;
    EXPECT_EQ(log.containing("session_opened").size(), limits.lines_per_window);
    EXPECT_EQ(log.containing("session_closed").size(), limits.lines_per_window);
    EXPECT_TRUE(log.containing("suppressed").empty());
    const std::string window_end = "t" + std::to_string(flooded_at + 60) + " ";
    net.settle(60 * SECOND);
    EXPECT_THAT(log.containing("suppressed"),
                ElementsAre(window_end + "suppressed 180 session_opened lines",
                            window_end + "suppressed 172 session_closed lines"));
    EXPECT_EQ(log.lines().size(), 2 * limits.lines_per_window + 2);
    // Then the sessions held time out: told again, a window having passed.
    net.settle(120 * SECOND);
    EXPECT_EQ(net.center().session_count(), 0u);
    EXPECT_EQ(log.containing("session_timed_out").size(), 8u);
}

TEST(CenterFlood, AtTheBoundTheLongestIdleSessionIsDropped) {
    MailCenterSettings settings;
    settings.max_sessions = 3;
    CenterNetwork net(settings);
    ScriptedClient& a = net.add_client(10, 0x100);
    ScriptedClient& b = net.add_client(11, 0x200);
    ScriptedClient& c = net.add_client(12, 0x300);
    ScriptedClient& d = net.add_client(13, 0x400);
    net.open(a);
    net.open(b);
    net.open(c);
    // a polls: b has been idle the longest.
    net.settle(10 * SECOND);
    EXPECT_EQ(net.begin(a).status(), 0);
    net.settle(10 * SECOND);
    net.open(d);
    EXPECT_EQ(net.center().session_count(), 3u);
    const center::CenterEvent& dropped =
        *std::find_if(net.events().rbegin(), net.events().rend(),
                      [](const auto& e) { return e.what == "session_closed"; });
    EXPECT_EQ(dropped.net_node, 11);
    EXPECT_EQ(dropped.detail, "dropped for a new one, the longest idle (21 s) of the 3 held");
    EXPECT_THAT(types_of(net.exchange(b, begin_body(b.session, b.center_session, 0))),
                ElementsAre(MC_RESET));
    net.next(a);
    EXPECT_EQ(net.begin(c).status(), 0);
    EXPECT_EQ(net.begin(d).status(), 0);
    EXPECT_EQ(net.center().counters().dropped, 1u);
}

TEST(CenterLogLines, CarryTheirTimeAndAFailedSessionsCause) {
    CenterNetwork net;
    WatchedLog log(net);
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    // Mailbox 2 has no folder: the answer fails and the client gives the session up.
    EXPECT_EQ(net.query(client, 2).status(), center::STATUS_NO_MAILBOX);
    net.exchange(client, reset_body(client.session, client.center_session));
    ScriptedClient& quiet = net.add_client(11, 0x200);
    net.open_and_begin(quiet);
    EXPECT_EQ(net.query(quiet, 0x10001).status(), center::STATUS_NO_MAILBOX);
    net.settle(130 * SECOND);
    EXPECT_THAT(
        log.lines(),
        ElementsAre(
            "t6 session_opened 0.10:128 session 0x0100: version 5, center session " +
                hex_word(client.center_session),
            "t8 session_closed 0.10:128 session 0x0100: reset by the client after query ids 2 "
            "answered with status 3 (mailbox 2: no such mailbox)",
            "t12 session_opened 0.11:128 session 0x0200: version 5, center session " +
                hex_word(quiet.center_session),
            "t134 session_timed_out 0.11:128 session 0x0200: silent for 120 s after query ids 2 "
            "answered with status 3 (mailbox 65537: no such mailbox)"));
}

// --- Mailboxes that give no ids ------------------------------------------------------------

struct MailboxCase {
    std::string label;
    std::function<void(const std::filesystem::path& root)> prepare;
    std::uint32_t mailbox_id;
    std::uint16_t status;
};

class QueryIds : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(QueryIds, AnswersWithAStatus) {
    CenterNetwork net;
    GetParam().prepare(net.drive().root());
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    const Answered answered = net.query(client, GetParam().mailbox_id);
    EXPECT_EQ(answered.status(), GetParam().status);
    // The session goes on: the next poll is served.
    net.next(client);
    EXPECT_EQ(net.begin(client).status(), 0);
}

const std::filesystem::path MAILBOX = "MAILBOX";
const std::filesystem::path USER = MAILBOX / "USER0001.MBX";

void nothing(const std::filesystem::path&) {}

INSTANTIATE_TEST_SUITE_P(
    Mailboxes, QueryIds,
    ::testing::Values(
        MailboxCase{"TheStoresMailbox", nothing, 1, 0},
        MailboxCase{"IdAboveFFFF", nothing, 0x10001, center::STATUS_NO_MAILBOX},
        MailboxCase{"NoSuchFolder", nothing, 2, center::STATUS_NO_MAILBOX},
        MailboxCase{"FolderInLowerCase",
                    [](const std::filesystem::path& root) {
                        center::MailboxStore(root, "F:\\MAILBOX\\USER00AB.MBX").create();
                        std::filesystem::rename(root / MAILBOX / "USER00AB.MBX",
                                                root / MAILBOX / "user00ab.mbx");
                    },
                    0xAB, 0},
        MailboxCase{"MessagesFileMissing",
                    [](const std::filesystem::path& root) {
                        std::filesystem::create_directories(root / MAILBOX / "USER0002.MBX");
                    },
                    2, center::STATUS_MAILBOX_DAMAGED},
        MailboxCase{"MessagesFileCutBeforeItsHeader",
                    [](const std::filesystem::path& root) {
                        std::filesystem::resize_file(root / USER / "MSGS.DAT", 20);
                    },
                    1, center::STATUS_MAILBOX_DAMAGED},
        MailboxCase{"NoSlotTagged",
                    [](const std::filesystem::path& root) {
                        write_file(root / USER / "MSGS.DAT", Bytes(404, 0));
                    },
                    1, center::STATUS_MAILBOX_DAMAGED},
        MailboxCase{"AlertFileCutShort",
                    [](const std::filesystem::path& root) {
                        std::filesystem::resize_file(root / MAILBOX / "SYSALRT.DAT", 3);
                    },
                    1, center::STATUS_MAILBOX_DAMAGED}),
    CaseLabel{});

struct TextCase {
    std::string label;
    std::function<void(center::MailboxStore& store, const std::filesystem::path& root)> prepare;
    RequestKind kind;
    std::uint32_t mail_id;
    std::uint16_t status;
};

class GetText : public ::testing::TestWithParam<TextCase> {};

TEST_P(GetText, AnswersWithAStatusAndFetchesNothingAfterAFailure) {
    CenterNetwork net;
    GetParam().prepare(net.store(), net.drive().root());
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    const Answered answered = GetParam().kind == RequestKind::notice
                                  ? net.get_notice(client)
                                  : net.get_mail(client, GetParam().mail_id);
    EXPECT_EQ(answered.status(), GetParam().status);
    if (GetParam().status != 0) {
        // Nothing was selected: a fetch now is out of step.
        const std::vector<Body> replies =
            net.exchange(client, fetch_body(client.session, client.center_session, client.counter));
        EXPECT_THAT(types_of(replies), ElementsAre(MC_RESET));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GetText,
    ::testing::Values(TextCase{"NoticeOfANewStore", [](auto&, const auto&) {}, RequestKind::notice,
                               0, 0},
                      TextCase{"NoticeFileCutInItsText",
                               [](center::MailboxStore& store, const std::filesystem::path& root) {
                                   store.post_notice("Welcome");
                                   std::filesystem::resize_file(root / MAILBOX / "SYSALRT.DAT", 8);
                               },
                               RequestKind::notice, 0, center::STATUS_MAILBOX_DAMAGED},
                      TextCase{"MailPosted",
                               [](center::MailboxStore& store, const auto&) {
                                   store.post_mail({"ALICE", 5, ""});
                               },
                               RequestKind::mail, 5, 0},
                      TextCase{"MailNotInTheIndex",
                               [](center::MailboxStore& store, const auto&) {
                                   store.post_mail({"ALICE", 5, ""});
                               },
                               RequestKind::mail, 6, center::STATUS_NO_SUCH_MAIL},
                      TextCase{"MailRecordCutShort",
                               [](center::MailboxStore& store, const std::filesystem::path& root) {
                                   store.post_mail({"ALICE", 5, ""});
                                   std::filesystem::resize_file(root / USER / "MSGS.DAT", 404 + 32);
                               },
                               RequestKind::mail, 5, center::STATUS_MAILBOX_DAMAGED}),
    CaseLabel{});

// The store refuses an id that is there already; another program's mailbox may hold one twice.
TEST(CenterRequests, AMailIdPostedTwiceNamesItsLatestSender) {
    CenterNetwork net;
    net.store().post_mail({"ALICE", 5, ""});
    net.store().post_mail({"BOB", 6, ""});
    net.store().post_mail({"CAROL", 7, ""});
    const center::MailboxLocation where = net.store().location();
    for (const auto& [file, at] :
         {std::pair{where.index_file, 512 + 8 * 2 + 3}, std::pair{where.messages_file, 534 + 3}}) {
        Bytes bytes = file_bytes(file);
        bytes[at] = 5; // CAROL's entry and record now carry mail id 5, as ALICE's do
        write_file(file, bytes);
    }
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    EXPECT_EQ(net.get_mail(client, 5).status(), 0);
    EXPECT_EQ(counted_at(net.fetch(client), 40), "CAROL");
    net.next(client);
    EXPECT_EQ(net.get_mail(client, 6).status(), 0);
    EXPECT_EQ(counted_at(net.fetch(client), 40), "BOB");
}

TEST(CenterRequests, AnUnknownRequestCodeGetsAStatus) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    Body asked = begin_body(client.session, client.center_session, 0);
    asked[15] = 99;
    EXPECT_EQ(net.request(client, asked).status(), center::STATUS_UNKNOWN_REQUEST);
}

// --- Settings for tests and scripts --------------------------------------------------------

TEST(CenterSettings, RefusesTheVersionAtOpenForTheCountGiven) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.center().refuse_version(RefusedAt::open, 2);
    for (int refused = 0; refused < 2; ++refused) {
        const std::vector<Body> reply = net.exchange(client, open_body(++client.session));
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(word_at(reply[0], 10), center::STATUS_INCOMPATIBLE);
    }
    EXPECT_EQ(net.center().session_count(), 0u);
    EXPECT_EQ(net.center().counters().refused, 2u);
    ++client.session;
    net.open(client);
    EXPECT_EQ(net.center().session_count(), 1u);
}

TEST(CenterSettings, AnOpenOfAnotherVersionIsRefused) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    const std::vector<Body> reply = net.exchange(client, open_body(client.session, 4));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(word_at(reply[0], 10), center::STATUS_INCOMPATIBLE);
    EXPECT_EQ(net.center().session_count(), 0u);
}

TEST(CenterSettings, RefusesTheVersionAtBeginForTheCountGiven) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.center().refuse_version(RefusedAt::begin, 1);
    net.open(client);
    EXPECT_EQ(net.begin(client).status(), center::STATUS_INCOMPATIBLE);
    ++client.session;
    net.open(client);
    EXPECT_EQ(net.begin(client).status(), 0);
}

struct FailureCase {
    std::string label;
    RequestKind kind;
    std::int16_t status;
    std::uint32_t count;
};

class FailRequest : public ::testing::TestWithParam<FailureCase> {};

// Walks a fresh session to the request of the row's kind: its answer's status.
std::uint16_t status_of_kind(CenterNetwork& net, ScriptedClient& client, RequestKind kind) {
    ++client.session;
    net.open(client);
    if (kind == RequestKind::begin)
        return net.begin(client).status();
    net.begin(client);
    net.next(client);
    if (kind == RequestKind::query)
        return net.query(client).status();
    net.query(client);
    net.next(client);
    return kind == RequestKind::notice ? net.get_notice(client).status()
                                       : net.get_mail(client, 1).status();
}

TEST_P(FailRequest, GivesTheStatusForTheNextAnswersOfThatKind) {
    CenterNetwork net;
    net.store().post_mail({"ALICE", 1, ""});
    ScriptedClient& client = net.add_client(10, 0x100);
    net.center().fail_request(GetParam().kind, GetParam().status, GetParam().count);
    for (std::uint32_t failed = 0; failed < GetParam().count; ++failed)
        EXPECT_EQ(status_of_kind(net, client, GetParam().kind),
                  static_cast<std::uint16_t>(GetParam().status))
            << "answer " << failed;
    EXPECT_EQ(status_of_kind(net, client, GetParam().kind), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailRequest,
                         ::testing::Values(FailureCase{"Begin", RequestKind::begin, 7, 2},
                                           FailureCase{"Query", RequestKind::query, 9, 1},
                                           FailureCase{"Notice", RequestKind::notice, 11, 3},
                                           FailureCase{"Mail", RequestKind::mail, -1, 1}),
                         CaseLabel{});

TEST(CenterSettings, StaysSilentForTheTimeGivenWithItsNameRegistered) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    net.center().stay_silent(10 * SECOND);
    const Body asked = begin_body(client.session, client.center_session, 0);
    EXPECT_TRUE(net.exchange(client, asked).empty());
    EXPECT_EQ(net.center().counters().unanswered, 1u);
    EXPECT_TRUE(net.look_up(client).has_value());
    net.settle(10 * SECOND);
    // What it did not hear, it answers now as new.
    EXPECT_EQ(net.request(client, asked).status(), 0);
    EXPECT_EQ(net.center().counters().repeated, 0u);
}

TEST(CenterSettings, GoesAwayWithItsNameAndComesBackWithoutItsSessions) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open_and_begin(client);
    net.take_session_events();
    net.center().go_away(30 * SECOND);
    EXPECT_FALSE(net.center().ready());
    EXPECT_EQ(net.center().session_count(), 0u);
    EXPECT_FALSE(net.look_up(client).has_value());
    const Body asked = query_body(client.session, client.center_session, client.counter + 1, 1);
    EXPECT_TRUE(net.exchange(client, asked).empty());

    net.settle(30 * SECOND);
    EXPECT_TRUE(net.center().ready());
    EXPECT_EQ(net.look_up(client), net.center().address());
    // The session was forgotten: the client is told to open a new one.
    EXPECT_THAT(types_of(net.exchange(client, asked)), ElementsAre(MC_RESET));
    ++client.session;
    net.open(client);
    EXPECT_THAT(net.take_session_events(),
                ElementsAre("session_closed", "away", "registered", "session_opened"));
}

TEST(CenterSettings, DropsItsNextAnswerAndGivesItToTheRepeatedRequest) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    net.center().drop_next();
    const Body asked = begin_body(client.session, client.center_session, 0);
    EXPECT_THAT(types_of(net.exchange(client, asked)), ElementsAre(MC_ACK));
    EXPECT_EQ(net.request(client, asked).status(), 0);
    EXPECT_EQ(net.center().counters().repeated, 1u);
}

TEST(CenterSettings, DropsAnOpenReplyAndAnswersTheOpenSentAgain) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.center().drop_next();
    EXPECT_TRUE(net.exchange(client, open_body(client.session)).empty());
    net.open(client);
    EXPECT_EQ(net.center().session_count(), 1u);
}

TEST(CenterSettings, RepeatsItsNextAnswer) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    net.center().repeat_next();
    const std::vector<Body> replies =
        net.exchange(client, begin_body(client.session, client.center_session, 0));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(type_of(replies[0]), MC_ACK);
    EXPECT_EQ(replies[1], replies[2]);
    EXPECT_EQ(long_at(replies[1], 6), 1u);
    client.counter = 1;
    net.next(client); // only the one answer was repeated
}

// --- Input that does not fit ----------------------------------------------------------------

struct BadCase {
    std::string label;
    std::function<Body(const ScriptedClient& client)> body;
    std::uint8_t ddp_type;
    std::uint64_t center::CenterCounters::*counter;
    bool reset_back;       // the center answers MC_RESET
    bool session_survives; // the client's session is still open afterwards
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, HasADefinedOutcomeAndTheCenterGoesOn) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    const std::vector<Body> replies =
        net.exchange(client, GetParam().body(client), GetParam().ddp_type);
    if (GetParam().reset_back)
        EXPECT_THAT(types_of(replies), ElementsAre(MC_RESET));
    else
        EXPECT_TRUE(replies.empty());
    EXPECT_EQ(net.center().counters().*GetParam().counter, 1u);
    EXPECT_EQ(net.center().session_count(), GetParam().session_survives ? 1u : 0u);
    // Still serving: another client's session works.
    ScriptedClient& other = net.add_client(11, 0x900);
    net.open(other);
    EXPECT_EQ(net.begin(other).status(), 0);
}

Body cut(Body body, std::size_t bytes) {
    body.resize(bytes);
    return body;
}

using Counters = center::CenterCounters;

INSTANTIATE_TEST_SUITE_P(
    Packets, BadInput,
    ::testing::Values(
        BadCase{"EmptyBody", [](const auto&) { return Body{}; }, 0xA8, &Counters::malformed, false,
                true},
        BadCase{"FiveBytes", [](const auto&) { return Body(5, 0); }, 0xA8, &Counters::malformed,
                false, true},
        BadCase{"OpenOfNineBytes", [](const auto& c) { return cut(open_body(c.session + 1), 9); },
                0xA8, &Counters::malformed, false, true},
        BadCase{"RequestOfFortyFiveBytes",
                [](const auto& c) { return cut(begin_body(c.session, c.center_session, 0), 45); },
                0xA8, &Counters::malformed, false, true},
        BadCase{"FetchOfThirteenBytes",
                [](const auto& c) { return cut(fetch_body(c.session, c.center_session, 0), 13); },
                0xA8, &Counters::malformed, false, true},
        BadCase{"AnotherDdpType",
                [](const auto& c) { return begin_body(c.session, c.center_session, 0); }, 3,
                &Counters::malformed, false, true},
        BadCase{"TypeEleven",
                [](const auto& c) { return client_header(11, c.session, c.center_session, 0); },
                0xA8, &Counters::unexpected_type, false, true},
        BadCase{"TypeAboveTheSignBit",
                [](const auto& c) { return client_header(0x85, c.session, c.center_session, 0); },
                0xA8, &Counters::unexpected_type, false, true},
        BadCase{"OpenReplyFromAClient",
                [](const auto& c) { return client_header(1, c.session, c.center_session, 0, 12); },
                0xA8, &Counters::unexpected_type, false, true},
        BadCase{"NextReplyFromAClient",
                [](const auto& c) { return client_header(8, c.session, c.center_session, 0); },
                0xA8, &Counters::unexpected_type, false, true},
        BadCase{"TextFromAClient",
                [](const auto& c) { return client_header(10, c.session, c.center_session, 0, 41); },
                0xA8, &Counters::unexpected_type, false, true},
        BadCase{"RequestWithAnotherCenterSessionWord",
                [](const auto& c) {
                    return begin_body(c.session, static_cast<std::uint16_t>(c.center_session + 1),
                                      0);
                },
                0xA8, &Counters::no_session, true, true},
        BadCase{"RequestOfAnUnknownSession",
                [](const auto& c) {
                    return begin_body(static_cast<std::uint16_t>(c.session + 1), c.center_session,
                                      0);
                },
                0xA8, &Counters::no_session, true, true},
        BadCase{"ResetOfAnUnknownSession",
                [](const auto& c) {
                    return reset_body(static_cast<std::uint16_t>(c.session + 1), c.center_session);
                },
                0xA8, &Counters::no_session, false, true},
        BadCase{"RequestOutOfStep",
                [](const auto& c) { return begin_body(c.session, c.center_session, 5); }, 0xA8,
                &Counters::out_of_step, true, false},
        BadCase{
            "NextBeforeAnyAnswer",
            [](const auto& c) { return client_header(MC_NEXT, c.session, c.center_session, 0); },
            0xA8, &Counters::out_of_step, true, false},
        BadCase{"FetchWithNothingSelected",
                [](const auto& c) { return fetch_body(c.session, c.center_session, 0); }, 0xA8,
                &Counters::out_of_step, true, false},
        BadCase{"AckOutOfStep",
                [](const auto& c) { return client_header(MC_ACK, c.session, c.center_session, 7); },
                0xA8, &Counters::out_of_step, false, true}),
    CaseLabel{});

TEST(CenterBadInput, ANextOrFetchOutOfStepMidPollEndsTheSession) {
    CenterNetwork net;
    ScriptedClient& client = net.add_client(10, 0x100);
    net.open(client);
    net.begin(client);
    const std::vector<Body> replies = net.exchange(
        client, client_header(MC_NEXT, client.session, client.center_session, client.counter + 1));
    EXPECT_THAT(types_of(replies), ElementsAre(MC_RESET));
    EXPECT_EQ(net.center().session_count(), 0u);
}

} // namespace
