// The session with the mail center, driven as the machine drives it: the driver's timer calls
// on_timer every 45 s, and the center's packets come through the listener. The center's side
// is played by hand here, packet by packet, and what TLKWATCH sends back is read off the
// segment.
#include "atalk/entity.h"
#include "tests/support/driver_under_test.h"
#include "tests/tlkwatch/session_rig.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/packets.h"
#include "tlkwatch/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tlkwatch;
using namespace tlkwatch_test;
using test_support::driver_under_test;

TEST_F(Session, OpensThenPollsAndShowsNewMailFromTheSecondPollOn) {
    NOT_YET_ON_THE_PROGRAM("the answer to a text comes after the 0.2 s the test allows");
    rig.run_seconds(1);
    // The first tick, half a second after arming: MC_OPEN, the session word one up, uptime
    // 3600 for one tick.
    ASSERT_EQ(sent(), (List{"0/3600"}));
    EXPECT_EQ(rig.data().session.session_id, 101);
    EXPECT_EQ(state(), ST_OPENING);
    const Bytes reply = open_reply(0);
    center(reply);
    EXPECT_EQ(sent(), (List{"5/0"}));
    EXPECT_EQ(rig.data().session.peer_session_value, CENTER_SESSION);
    center(header(MC_ACK, 0));
    center(answer(1, 0));
    EXPECT_EQ(sent(), (List{"6/1", "7/1"}));
    EXPECT_EQ(state(), ST_QUERY);
    center(header(MC_NEXT_REPLY, 1));
    EXPECT_EQ(sent(), (List{"5/2"}));
    // The first ids are only taken as the baseline.
    center(ids_answer(3, 10, 20));
    EXPECT_EQ(sent(), (List{"6/3", "7/3"}));
    EXPECT_EQ(state(), ST_IDLE);
    center(header(MC_NEXT_REPLY, 3));
    EXPECT_EQ(sent(), List{}) << "the poll is over";

    // The next tick polls again; the mail id has changed.
    poll_to_ids(4, 11, 20);
    EXPECT_EQ(sent(), (List{"6/7", "7/7"}));
    EXPECT_EQ(state(), ST_MAIL);
    center(header(MC_NEXT_REPLY, 7));
    EXPECT_EQ(sent(), (List{"5/8"}));
    center(answer(9, 0));
    EXPECT_EQ(sent(), (List{"6/9", "9/9"}));
    EXPECT_EQ(state(), ST_IDLE);
    center(text(9, MAIL_SENDER_OFFSET, "Alice"));
    EXPECT_EQ(sent(), (List{"7/9"}));
    rig.run_seconds(25);
    EXPECT_TRUE(row_showed("* * * Alice has sent you new mail * * *")) << "the banner ran";
    EXPECT_EQ(rig.data().session.newest_mail_id, 11u);
}

TEST_F(Session, ANoticeAndMailInOnePollAreBothShown) {
    NOT_YET_ON_THE_PROGRAM("the answer to a text comes after the 0.2 s the test allows");
    open_with_baseline();
    poll_to_ids(4, 11, 21);
    EXPECT_EQ(state(), ST_NOTICE);
    EXPECT_EQ(rig.data().session.mail_pending, 1);
    sent();
    center(header(MC_NEXT_REPLY, 7));
    EXPECT_EQ(sent(), (List{"5/8"})) << "REQ_GET_NOTICE";
    center(answer(9, 0));
    EXPECT_EQ(sent(), (List{"6/9", "9/9"}));
    EXPECT_EQ(state(), ST_MAIL) << "the mail comes next";
    // The notice's text comes while the state is already on the mail: it is shown, and the
    // mail request follows.
    center(text(9, NOTICE_TEXT_OFFSET, "Bob joined"));
    EXPECT_EQ(sent(), (List{"7/9"}));
    // The same text again (a duplicate) is not shown twice; the next goes out again.
    center(text(9, NOTICE_TEXT_OFFSET, "Bob joined"));
    EXPECT_EQ(sent(), (List{"7/9"}));
    center(header(MC_NEXT_REPLY, 9));
    EXPECT_EQ(sent(), (List{"5/10"})) << "REQ_GET_MAIL";
    center(answer(11, 0));
    EXPECT_EQ(sent(), (List{"6/11", "9/11"}));
    center(text(11, MAIL_SENDER_OFFSET, "Alice"));
    rig.run_seconds(60);
    int notices = 0;
    std::string last;
    for (const auto& e : rig.m().trace().events("row")) {
        const std::string row = e["text"];
        if (row.rfind("New User Notice: Bob joined * * *", 0) == 0 &&
            last.rfind("New User", 0) != 0)
            ++notices;
        last = row;
    }
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(row_showed("* * * Alice has sent you new mail * * *"));
}

TEST_F(Session, ARepeatedAnswerIsAcknowledgedAgainAndAnOutOfStepOneResets) {
    rig.run_seconds(1);
    const Bytes reply = open_reply(0);
    center(reply);
    center(answer(1, 0));
    sent();
    EXPECT_EQ(state(), ST_QUERY);
    // The server did not get our MC_ACK and answers again: acknowledged, nothing else.
    center(answer(1, 0));
    EXPECT_EQ(sent(), (List{"6/1"}));
    EXPECT_EQ(state(), ST_QUERY);
    EXPECT_EQ(rig.data().session.sequence_counter, 1u);
    // An answer from elsewhere in the sequence: the session is reset.
    center(answer(7, 0));
    EXPECT_EQ(sent(), (List{"4"}));
    EXPECT_EQ(state(), ST_RESET);
}

TEST_F(Session, TheSameFailureTwiceInAStateShowsTheProblemOnce) {
    const Bytes reply = open_reply(0);
    rig.run_seconds(1);
    // The first failure resets quietly, the second is told, the third finds the rule
    // disarmed until the next notice.
    for (int expected : {0, 1, 1}) {
        SCOPED_TRACE(expected);
        center(reply);
        center(answer(1, 9)); // REQ_BEGIN fails with status 9
        EXPECT_EQ(state(), ST_RESET);
        EXPECT_EQ(rig.data().session.failure_status[0], 9);
        rig.run_seconds(30);
        EXPECT_EQ(problem_banners(), expected);
        // A new session: its first request carries 0 again.
        rig.run([](pc::Platform& p, TlkData& d) { send_open(p, d); });
    }
    EXPECT_EQ(rig.data().session.problem_report_armed, 0);
}

TEST_F(Session, AnIncompatibleServerStopsTheSessionUntilAnOpenReplyFromItComes) {
    rig.run_seconds(1);
    sent();
    const Bytes incompatible = open_reply(STATUS_INCOMPATIBLE);
    center(incompatible);
    EXPECT_EQ(state(), ST_STOPPED);
    EXPECT_EQ(sent(), List{}) << "nothing is sent";
    rig.run_seconds(50); // a tick does nothing now
    EXPECT_EQ(sent(), List{});
    EXPECT_TRUE(row_showed("You are running incompatible RIZOR"));
    // Message 4 also silenced message 0 until the next notice.
    EXPECT_EQ(rig.data().session.problem_report_armed, 0);

    // An open reply from another socket is ignored; from the server it starts a poll even now.
    const Bytes welcome = open_reply(0);
    rig.run([](pc::Platform&, TlkData& d) { d.session.server_address.socket ^= 1; });
    center(welcome);
    EXPECT_EQ(state(), ST_STOPPED);
    rig.run([](pc::Platform&, TlkData& d) { d.session.server_address.socket ^= 1; });
    center(welcome);
    EXPECT_EQ(state(), ST_BEGIN);
    EXPECT_EQ(sent().size(), 1u);
    // A fetch from the server ends the session.
    center(header(MC_FETCH, 0));
    EXPECT_EQ(sent(), (List{"4"}));
    EXPECT_EQ(state(), ST_RESET);
}

TEST_F(Session, WithTheActiveFlagClearTheSessionEndsAndTheSocketCloses) {
    open_with_baseline();
    ASSERT_EQ(state(), ST_IDLE);
    set_active(false);
    rig.run_seconds(45);
    EXPECT_EQ(sent(), (List{"4"}));
    EXPECT_EQ(state(), ST_RESET);
    rig.run_seconds(45);
    EXPECT_EQ(state(), ST_RELOOKUP);
    EXPECT_EQ(rig.data().socket_closed, 1);
    rig.run_seconds(90);
    EXPECT_EQ(sent(), List{}) << "nothing until the flag is set again";
    EXPECT_EQ(state(), ST_RELOOKUP);
}

TEST_F(Session, AnOpenNotAnsweredWithinAPeriodClosesTheSocketAndLooksTheServerUpAgain) {
    rig.center_nbp().register_name(*atalk::parse_entity("00001234:KelvoMC"), rig.center_socket());
    rig.run([](pc::Platform&, TlkData& d) { d.center_id = 0x1234; });
    rig.run_seconds(1);
    EXPECT_EQ(sent(), (List{"0/3600"}));
    rig.run_seconds(45); // no answer
    EXPECT_EQ(state(), ST_RELOOKUP);
    EXPECT_EQ(rig.data().socket_closed, 1);
    rig.run_seconds(45); // the lookup goes out, and is answered
    EXPECT_EQ(rig.data().lookup_done, 1);
    EXPECT_EQ(rig.data().lookup_failed, 0);
    rig.run_seconds(45); // the socket again, and a new open
    EXPECT_EQ(state(), ST_OPENING);
    EXPECT_EQ(rig.data().socket_closed, 0);
    const auto now = sent();
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.back().substr(0, 2), "0/");
}

// An MC_PROBE is answered from any state with a session under way, and ignored before one.
struct Probes : Session, ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(Probes, AreAnsweredOnlyOnceASessionIsUnderWay) {
    const std::uint16_t in = GetParam();
    reach(in);
    center(header(MC_PROBE, 7));
    // The reply goes back with the probe's value, then a probe of TLKWATCH's own with it.
    const bool answered = in >= ST_OPENING;
    EXPECT_EQ(sent(), answered ? (List{"3/7", "2/7"}) : List{});
    EXPECT_EQ(state(), in);
}

INSTANTIATE_TEST_SUITE_P(States, Probes,
                         ::testing::Values(ST_START, ST_OPENING, ST_BEGIN, ST_QUERY, ST_NOTICE,
                                           ST_MAIL, ST_IDLE, ST_RESET, ST_STOPPED),
                         [](const ::testing::TestParamInfo<std::uint16_t>& instance) {
                             return std::string(state_name(instance.param));
                         });

// Another node on the segment copies the session's sequence off the wire and sends every kind
// of mail-center packet as the server would: none of them changes anything, in any state in
// which TLKWATCH has a socket to receive them on, and each is counted.
struct Forged : Session, ::testing::WithParamInterface<std::uint16_t> {
    std::unique_ptr<atalk::Link> link{rig.ws().segment()->attach()};
    atalk::Node forger{rig.ws().network_clock(), *link,
                       atalk::NodeSettings{.preferred_node = 77,
                                           .enq_transmissions = 1,
                                           .enq_interval_cycles = atalk::CYCLES_PER_SECOND / 100}};
    std::uint8_t forger_socket = 0;
    Forged() {
        forger.start();
        rig.run_seconds(0.05); // before TLKWATCH's first tick
        forger_socket = *forger.open_socket(0, [](const atalk::ReceivedDdp&) {});
    }
    void forge(Bytes body, bool short_header) {
        atalk::DdpDatagram d;
        d.dst = {0, rig.tlk_node(), rig.data().socket_number};
        d.src.socket = forger_socket;
        d.ddp_type = CENTER_DDP_TYPE;
        d.data = std::move(body);
        forger.send(std::move(d),
                    short_header ? atalk::DdpChecksum::none : atalk::DdpChecksum::compute);
    }
};

TEST_P(Forged, PacketsFromAnotherNodeChangeNothingAndAreCounted) {
    const std::uint16_t in = GetParam();
    reach(in);
    const std::uint32_t sequence = rig.data().session.sequence_counter;
    const std::vector<Bytes> forged = {
        text(sequence, NOTICE_TEXT_OFFSET, "FORGED: your password expired"),
        text(sequence, MAIL_SENDER_OFFSET, "FORGED"),
        header(MC_RESET, 0),
        header(MC_PROBE, 7),
        header(MC_NEXT, sequence),
        header(MC_NEXT_REPLY, sequence),
        header(MC_ACK, sequence + 5),
        header(MC_FETCH, sequence),
        answer(sequence + 1, 0),
        ids_answer(sequence + 1, 99, 98),
        open_reply(0),
    };
    for (std::size_t i = 0; i < forged.size(); ++i)
        forge(forged[i], i % 2 == 1);
    rig.run_seconds(0.1);
    EXPECT_EQ(sent(), List{});
    EXPECT_EQ(state(), in);
    EXPECT_EQ(rig.data().session.sequence_counter, sequence);
    EXPECT_EQ(rig.data().foreign_packets, forged.size());
    rig.run_seconds(10);
    for (const auto& e : rig.m().trace().events("row"))
        EXPECT_EQ(e["text"].get<std::string>().find("FORGED"), std::string::npos);
}

// ST_RELOOKUP is left out: its socket is closed, so nothing reaches TLKWATCH at all.
INSTANTIATE_TEST_SUITE_P(States, Forged,
                         ::testing::Values(ST_START, ST_OPENING, ST_BEGIN, ST_QUERY, ST_NOTICE,
                                           ST_MAIL, ST_IDLE, ST_RESET, ST_STOPPED),
                         [](const ::testing::TestParamInfo<std::uint16_t>& instance) {
                             return std::string(state_name(instance.param));
                         });

TEST_F(Session, AnIncompatibleAnswerToBeginStopsTheSessionWithMessageFour) {
    rig.run_seconds(1);
    const Bytes reply = open_reply(0);
    center(reply);
    sent();
    center(answer(1, STATUS_INCOMPATIBLE));
    EXPECT_EQ(state(), ST_STOPPED);
    rig.run_seconds(100);
    EXPECT_EQ(state(), ST_STOPPED) << "the tick alone never leaves it";
    EXPECT_TRUE(row_showed("You are running incompatible RIZOR"));
    // A reset from the server leaves it.
    center(header(MC_RESET, 0));
    EXPECT_EQ(state(), ST_RESET);
}

TEST_F(Session, WithTheActiveFlagClearANextReplyEndsThePollSilently) {
    open_with_baseline();
    rig.run_seconds(45);
    EXPECT_EQ(sent(), (List{"5/4"}));
    center(header(MC_ACK, 4));
    center(answer(5, 0));
    EXPECT_EQ(sent(), (List{"6/5", "7/5"}));
    set_active(false);
    center(header(MC_NEXT_REPLY, 5));
    EXPECT_EQ(sent(), List{});
    EXPECT_EQ(state(), ST_IDLE);
}

// A driver that delivers a due completion inside a running call-back: the tick that ends a
// poll comes while on_answer shows message 0, and the failure word it then stores is still the
// one of the state the answer came in.
struct NestedCallBacks : Session {
    static tlkwatch_test::RigOptions nested() {
        tlkwatch_test::RigOptions options;
        options.driver.nested_call_backs = true;
        return options;
    }
    NestedCallBacks() : Session(nested()) {}
};

TEST_F(NestedCallBacks, ATickDuringTheProblemBannerLeavesTheOtherFieldsAlone) {
    NEEDS_THE_STAND_IN("nested call-backs");
    const double armed_ms = rig.m().now_ms();
    const Bytes reply = open_reply(0);
    rig.run_seconds(1);
    center(reply);
    center(answer(1, 9)); // REQ_BEGIN fails once: stored, reset quietly
    ASSERT_EQ(state(), ST_RESET);
    // The same failure again a second before the next tick: its banner outlasts the tick.
    rig.run_seconds((armed_ms + 44000 - rig.m().now_ms()) / 1000);
    rig.run([](pc::Platform& p, TlkData& d) { send_open(p, d); });
    center(reply);
    ASSERT_EQ(state(), ST_BEGIN);
    sent();
    const std::uint16_t text_kind = rig.data().session.text_kind;
    center(answer(1, 9));
    rig.run_seconds(15);
    EXPECT_EQ(problem_banners(), 1);
    EXPECT_EQ(sent(), (List{"4", "4"})) << "the tick's reset inside the banner, then the answer's";
    EXPECT_EQ(state(), ST_RESET);
    EXPECT_EQ(rig.data().session.failure_status[0], 9);
    EXPECT_EQ(rig.data().session.text_kind, text_kind);
    EXPECT_EQ(rig.data().session.link_problem_reported, 0);
}

// The re-lookup after a lost link, as the ticks go: each failure is told once per lost link.
struct LostLink : Session {
    // The first open goes unanswered: the next tick closes the socket, with message 0.
    void lose_the_link() {
        rig.run_seconds(1);
        rig.run_seconds(45);
        ASSERT_EQ(state(), ST_RELOOKUP);
        sent();
    }
};

TEST_F(LostLink, ALookupThatFindsNothingIsToldOnceAndTriedAgainAtEachTick) {
    rig.run([](pc::Platform&, TlkData& d) { d.center_id = 0x4321; }); // nobody has that name
    lose_the_link();
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        rig.run_seconds(45); // a lookup goes out, or its failure is taken
        EXPECT_EQ(state(), ST_RELOOKUP);
    }
    EXPECT_EQ(problem_banners(), 1);
    EXPECT_EQ(rig.data().socket_closed, 1);
    // The name appears: the next lookup finds it, and a session opens.
    rig.center_nbp().register_name(*atalk::parse_entity("00004321:KelvoMC"), rig.center_socket());
    rig.run_seconds(90);
    EXPECT_EQ(state(), ST_OPENING);
}

TEST_F(LostLink, ASocketThatCannotBeOpenedAgainIsToldAndTriedAgainWithANewLookup) {
    NEEDS_THE_STAND_IN("node, as another program of the PC");
    rig.center_nbp().register_name(*atalk::parse_entity("00001234:KelvoMC"), rig.center_socket());
    rig.run([](pc::Platform&, TlkData& d) { d.center_id = 0x1234; });
    lose_the_link();
    // Another program takes every dynamic socket of the node.
    atalk::Node& node = *rig.ws().atalk_card()->node();
    std::vector<std::uint8_t> taken;
    while (auto socket = node.open_socket(0, [](const atalk::ReceivedDdp&) {}))
        taken.push_back(*socket);
    rig.run_seconds(45); // the lookup
    EXPECT_EQ(rig.data().lookup_done, 1);
    rig.run_seconds(45); // the socket refused
    EXPECT_EQ(state(), ST_RELOOKUP);
    EXPECT_EQ(rig.data().lookup_done, 0) << "the next tick starts a new lookup";
    for (std::uint8_t socket : taken)
        node.close_socket(socket);
    rig.run_seconds(90); // a new lookup, then the socket
    EXPECT_EQ(state(), ST_OPENING);
    EXPECT_EQ(problem_banners(), 1);
}

TEST_F(LostLink, AfterAFoundServerTheFlagSetAgainReopensAtOnceWithoutALookup) {
    rig.center_nbp().register_name(*atalk::parse_entity("00001234:KelvoMC"), rig.center_socket());
    rig.run([](pc::Platform&, TlkData& d) { d.center_id = 0x1234; });
    lose_the_link();
    rig.run_seconds(90); // looked up, reopened, MC_OPEN out
    ASSERT_EQ(state(), ST_OPENING);
    set_active(false);
    rig.run_seconds(45); // reset
    rig.run_seconds(45); // socket closed
    ASSERT_EQ(state(), ST_RELOOKUP);
    const std::size_t lookups = rig.m().trace().events("driver").size();
    set_active(true);
    sent();
    rig.run_seconds(45);
    EXPECT_EQ(state(), ST_OPENING);
    const List now = sent();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].substr(0, 2), "0/");
    int new_lookups = 0;
    const auto events = rig.m().trace().events("driver");
    for (std::size_t i = lookups; i < events.size(); ++i)
        if (events[i].value("command", "") == "8032" && !events[i].contains("callback"))
            ++new_lookups;
    EXPECT_EQ(new_lookups, 0);
}

} // namespace
