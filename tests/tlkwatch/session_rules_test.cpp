// The session's rules, state by state, as tables: what an out-of-step packet does, which
// packets are ignored, how short a datagram of each type may be, what each poll state keeps
// of a failure, and when the problem messages are told. The center's side is played by hand.
#include "resident/launch_block.h"
#include "tests/support/driver_under_test.h"
#include "tests/tlkwatch/session_rig.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace tlkwatch;
using namespace tlkwatch_test;
using test_support::driver_under_test;

// Every state a packet can reach: in ST_RELOOKUP the socket is closed.
const auto RECEIVING_STATES = ::testing::Values(ST_START, ST_OPENING, ST_BEGIN, ST_QUERY, ST_NOTICE,
                                                ST_MAIL, ST_IDLE, ST_RESET, ST_STOPPED);

std::uint32_t counter(Session& s) {
    return s.rig.data().session.sequence_counter;
}

// An MC_TEXT of any type word with a notice text at 14 and a sender at 40, so that a handler
// that took it for a text, of either kind, would show it.
Bytes text_shaped(std::uint8_t type, std::uint32_t sequence, const std::string& marker) {
    Bytes b = header(type, sequence);
    b.resize(NOTICE_TEXT_OFFSET, 0);
    const std::string notice = (marker + " notice text padded to 25").substr(0, 25);
    b.push_back(static_cast<std::uint8_t>(notice.size()));
    b.insert(b.end(), notice.begin(), notice.end());
    b.push_back(static_cast<std::uint8_t>(marker.size()));
    b.insert(b.end(), marker.begin(), marker.end());
    return b;
}

// --- a sequence out of step ends the session, whatever the state -------------------------------

using OutOfStepCase = std::tuple<std::uint8_t, std::uint16_t, int>;
struct OutOfStep : Session, ::testing::WithParamInterface<OutOfStepCase> {};

TEST_P(OutOfStep, SendsAResetAndEndsTheSession) {
    const auto [type, in, off_by] = GetParam();
    reach(in);
    const std::uint32_t wrong = counter(*this) + static_cast<std::uint32_t>(off_by);
    center(type == MC_TEXT ? text_shaped(MC_TEXT, wrong, "STRAY") : header(type, wrong));
    EXPECT_EQ(sent(), List{"4"});
    EXPECT_EQ(state(), ST_RESET);
    rig.run_seconds(10);
    EXPECT_EQ(rows_holding("STRAY"), 0);
}

INSTANTIATE_TEST_SUITE_P(Packets, OutOfStep,
                         ::testing::Combine(::testing::Values(MC_ACK, MC_NEXT, MC_NEXT_REPLY,
                                                              MC_TEXT),
                                            RECEIVING_STATES, ::testing::Values(1, -1)),
                         [](const ::testing::TestParamInfo<OutOfStepCase>& instance) {
                             return "Type" + std::to_string(std::get<0>(instance.param)) +
                                    state_name(std::get<1>(instance.param)) +
                                    (std::get<2>(instance.param) > 0 ? "Ahead" : "Behind");
                         });

// --- packets TLKWATCH never receives are ignored, in every state --------------------------------

struct Ignored : Session, ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(Ignored, TypesItNeverReceivesChangeNothing) {
    const std::uint16_t in = GetParam();
    reach(in);
    const std::uint32_t sequence = counter(*this);
    for (const std::uint8_t type :
         {MC_OPEN, MC_PROBE_REPLY, std::uint8_t{11}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Quickly: in ST_START the first tick is half a second away.
        rig.center_sends(text_shaped(type, sequence, "IGNORED"));
        rig.run_seconds(0.05);
        EXPECT_EQ(sent(), List{});
        EXPECT_EQ(state(), in);
        EXPECT_EQ(counter(*this), sequence);
    }
    rig.run_seconds(10);
    EXPECT_EQ(rows_holding("IGNORED"), 0);
    EXPECT_EQ(rig.data().foreign_packets, 0u) << "they came from the server";
}

INSTANTIATE_TEST_SUITE_P(States, Ignored, RECEIVING_STATES,
                         [](const ::testing::TestParamInfo<std::uint16_t>& instance) {
                             return std::string(state_name(instance.param));
                         });

// --- the least a datagram of each type must hold ----------------------------------------------

struct ShortCase {
    const char* name;
    std::function<void(Session&)> arrange;
    Bytes packet; // exactly as long as its handler needs
    std::vector<std::string> sent;
    std::uint16_t state;
};

struct ShortDatagram : Session, ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortDatagram, OneByteShortIsDroppedAndExactlyEnoughIsHandled) {
    const ShortCase& c = GetParam();
    if (std::string_view(c.name).ends_with("Text"))
        NOT_YET_ON_THE_PROGRAM("the answer to a text comes after the 0.2 s the test allows");
    c.arrange(*this);
    sent();
    const std::uint16_t before = state();
    center(Bytes(c.packet.begin(), c.packet.end() - 1));
    EXPECT_EQ(sent(), List{});
    EXPECT_EQ(state(), before);
    center(c.packet);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(state(), c.state);
}

Bytes cut(Bytes b, std::size_t length) {
    b.resize(length);
    return b;
}

// The session after the mail's answer: the next text is a sender, at offset 40.
void mail_selected(Session& s) {
    s.reach(ST_MAIL);
    s.center(header(MC_NEXT_REPLY, 7));
    s.center(answer(9, 0));
}

void ids_requested(Session& s) {
    s.reach(ST_QUERY);
    s.center(header(MC_NEXT_REPLY, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Types, ShortDatagram,
    ::testing::Values(
        ShortCase{"Reset",
                  [](Session& s) { s.reach(ST_IDLE); },
                  cut(header(MC_RESET, 0), 6),
                  {},
                  ST_RESET},
        ShortCase{
            "OpenReply", [](Session& s) { s.reach(ST_OPENING); }, open_reply(0), {"5/0"}, ST_BEGIN},
        ShortCase{"Probe",
                  [](Session& s) { s.reach(ST_IDLE); },
                  header(MC_PROBE, 7),
                  {"3/7", "2/7"},
                  ST_IDLE},
        ShortCase{"Answer",
                  [](Session& s) { s.reach(ST_BEGIN); },
                  cut(answer(1, 0), 16),
                  {"6/1", "7/1"},
                  ST_QUERY},
        ShortCase{
            "IdsAnswer", ids_requested, cut(ids_answer(3, 10, 20), 38), {"6/3", "7/3"}, ST_IDLE},
        ShortCase{"Ack", [](Session& s) { s.reach(ST_BEGIN); }, header(MC_ACK, 5), {"4"}, ST_RESET},
        ShortCase{
            "Next", [](Session& s) { s.reach(ST_IDLE); }, header(MC_NEXT, 3), {"8/3"}, ST_IDLE},
        ShortCase{"NextReply",
                  [](Session& s) { s.reach(ST_QUERY); },
                  header(MC_NEXT_REPLY, 1),
                  {"5/2"},
                  ST_QUERY},
        ShortCase{
            "Fetch", [](Session& s) { s.reach(ST_IDLE); }, header(MC_FETCH, 3), {"4"}, ST_RESET},
        ShortCase{"NoticeText",
                  [](Session& s) { s.reach(ST_IDLE); },
                  text(3, NOTICE_TEXT_OFFSET, "Hi"),
                  {"7/3"},
                  ST_IDLE},
        ShortCase{"MailText", mail_selected, text(9, MAIL_SENDER_OFFSET, "Al"), {"7/9"}, ST_IDLE}),
    [](const ::testing::TestParamInfo<ShortCase>& instance) {
        return std::string(instance.param.name);
    });

// --- MC_NEXT_REPLY outside a poll ---------------------------------------------------------------

using NextReplyCase = std::tuple<std::uint16_t, bool>;
struct NextReplyOutsideAPoll : Session, ::testing::WithParamInterface<NextReplyCase> {};

TEST_P(NextReplyOutsideAPoll, AsksForNothingAndWithTheFlagClearEndsIdle) {
    const auto [in, active] = GetParam();
    reach(in);
    set_active(active);
    center(header(MC_NEXT_REPLY, counter(*this)));
    EXPECT_EQ(sent(), List{}) << "no request without a poll under way";
    EXPECT_EQ(state(), active ? in : ST_IDLE);
}

INSTANTIATE_TEST_SUITE_P(States, NextReplyOutsideAPoll,
                         ::testing::Combine(::testing::Values(ST_START, ST_OPENING, ST_RESET,
                                                              ST_IDLE, ST_STOPPED),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<NextReplyCase>& instance) {
                             return std::string(state_name(std::get<0>(instance.param))) +
                                    (std::get<1>(instance.param) ? "Active" : "Inactive");
                         });

// --- an open refused for another reason ---------------------------------------------------------

TEST_F(Session, AnOpenReplyWithAnotherStatusResetsWithoutAMessage) {
    reach(ST_OPENING);
    center(open_reply(5));
    EXPECT_EQ(sent(), List{"4"});
    EXPECT_EQ(state(), ST_RESET);
    rig.run_seconds(20);
    EXPECT_EQ(problem_banners(), 0);
    EXPECT_FALSE(row_showed("You are running incompatible"));
    EXPECT_EQ(rig.data().session.problem_report_armed, 1);
}

// --- what each poll state keeps of a failure ---------------------------------------------------

// The poll from a REQ_BEGIN that went out with `first` to the request of state `in`, with the
// newest ids given; the sequence its answer carries.
std::uint32_t request_of(Session& s, std::uint16_t in, std::uint32_t first, std::uint32_t mail,
                         std::uint32_t notice) {
    if (in == ST_BEGIN)
        return first + 1;
    s.center(answer(first + 1, 0));
    s.center(header(MC_NEXT_REPLY, first + 1));
    if (in == ST_QUERY)
        return first + 3;
    s.center(ids_answer(first + 3, mail, notice));
    s.center(header(MC_NEXT_REPLY, first + 3));
    return first + 5;
}

struct FailureCase {
    std::uint16_t state;
    std::uint16_t status;
};

struct FailureWords : Session, ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureWords, EachStateKeepsItsOwnAndASuccessClearsIt) {
    const FailureCase c = GetParam();
    const auto word = static_cast<std::size_t>(c.state - ST_BEGIN);
    const bool notice = c.state == ST_NOTICE;
    open_with_baseline();
    rig.run_seconds(45); // the idle tick: REQ_BEGIN with 4
    std::uint32_t at = request_of(*this, c.state, 4, notice ? 10 : 11, notice ? 21 : 20);
    ASSERT_EQ(state(), c.state);
    sent();
    center(answer(at, c.status));
    EXPECT_EQ(sent(), List{"4"}) << "no acknowledgement, only the reset";
    EXPECT_EQ(state(), ST_RESET) << "a status of 2 stops the session only in ST_BEGIN";
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rig.data().session.failure_status[i], i == word ? c.status : 0) << i;
    rig.run_seconds(20);
    EXPECT_EQ(problem_banners(), 0) << "a first failure is not told";
    EXPECT_FALSE(row_showed("You are running incompatible"));

    // The next tick opens a new session; this time the request is answered.
    rig.run_seconds(45);
    center(open_reply(0));
    at = request_of(*this, c.state, 0, notice ? 10 : 12, notice ? 22 : 20);
    ASSERT_EQ(state(), c.state);
    center(answer(at, 0));
    EXPECT_EQ(rig.data().session.failure_status[word], 0);
}

INSTANTIATE_TEST_SUITE_P(States, FailureWords,
                         ::testing::Values(FailureCase{ST_BEGIN, 9}, FailureCase{ST_QUERY, 2},
                                           FailureCase{ST_NOTICE, 2}, FailureCase{ST_MAIL, 2}),
                         [](const ::testing::TestParamInfo<FailureCase>& instance) {
                             return std::string(state_name(instance.param.state));
                         });

// --- when the problem messages are told ----------------------------------------------------------

// Sessions opened by hand, one after another, with no tick between: the timer is cancelled.
struct ProblemMessages : Session {
    ProblemMessages() {
        rig.run([](pc::Platform& p, TlkData& d) { cancel_timer(p, d); });
    }
    void open() {
        rig.run([](pc::Platform& p, TlkData& d) { send_open(p, d); });
    }
    // A session whose REQ_BEGIN fails with status 9.
    void failing_session() {
        open();
        center(open_reply(0));
        center(answer(1, 9));
        rig.run_seconds(20); // any banner runs its course
    }
    // A session that polls, then shows a notice the server sends in ST_IDLE.
    void session_with_notice(const std::string& t) {
        open();
        center(open_reply(0));
        std::uint32_t at = request_of(*this, ST_QUERY, 0, 10, 20);
        center(ids_answer(at, 10, 20));
        ASSERT_EQ(state(), ST_IDLE);
        center(text(at, NOTICE_TEXT_OFFSET, t));
        rig.run_seconds(30);
        ASSERT_TRUE(row_showed("New User Notice: " + t));
    }
};

TEST_F(ProblemMessages, AShownNoticeArmsMessageZeroAgain) {
    failing_session();
    failing_session();
    EXPECT_EQ(problem_banners(), 1) << "the same failure twice is told";
    failing_session();
    failing_session();
    EXPECT_EQ(problem_banners(), 1) << "once until the next notice";
    session_with_notice("Welcome");
    failing_session();
    failing_session();
    EXPECT_EQ(problem_banners(), 2);
}

TEST_F(ProblemMessages, MessageFourSilencesMessageZeroUntilTheNextNotice) {
    open();
    center(open_reply(STATUS_INCOMPATIBLE));
    ASSERT_EQ(state(), ST_STOPPED);
    rig.run_seconds(20);
    EXPECT_TRUE(row_showed("You are running incompatible RIZOR"));
    failing_session();
    failing_session();
    EXPECT_EQ(problem_banners(), 0);
    session_with_notice("Welcome");
    failing_session();
    failing_session();
    EXPECT_EQ(problem_banners(), 1);
}

// --- the timer ---------------------------------------------------------------------------------

TEST_F(Session, TheFirstTickComesTwoUnitsAfterStartAndThenEvery180) {
    const double armed_ms = rig.m().now_ms();
    rig.run_seconds(5 * 45 + 5);
    std::vector<double> ticks;
    for (const auto& e : rig.m().trace().events("driver"))
        if (e.value("callback", "") == "completion" && e.value("command", "") == "8005")
            ticks.push_back(e["t_ms"].get<double>());
    ASSERT_EQ(ticks.size(), 6u);
    // A unit is a quarter of a second; the driver calls back at the PC timer's next tick.
    const double tick_ms = 1000.0 * 65536 / machine::PIT_INPUT_HZ;
    EXPECT_GE(ticks[0] - armed_ms, 500.0);
    EXPECT_LT(ticks[0] - armed_ms, 500.0 + tick_ms);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 45000.0) << i;
        EXPECT_LT(ticks[i] - ticks[i - 1], 45000.0 + tick_ms) << i;
    }
}

// --- what the banner is given ----------------------------------------------------------------

struct SeenCase {
    const char* name;
    bool mail;                 // the new item is a mail (id 11), else a notice (id 21)
    std::uint32_t seen_mail;   // in the launch block
    std::uint32_t seen_notice; // in the launch block
    bool shown;
};

struct SeenIds : Session, ::testing::WithParamInterface<SeenCase> {};

TEST_P(SeenIds, TheBannerIsGivenTheKindAndIdOfWhatCame) {
    const SeenCase& c = GetParam();
    const pc::FarAddress block{rig.psp(), 0};
    rig.m().memory().write32(block.plus(resident::SEEN_MAIL_ID_OFFSET), c.seen_mail);
    rig.m().memory().write32(block.plus(resident::SEEN_NOTICE_ID_OFFSET), c.seen_notice);
    open_with_baseline();
    poll_to_ids(4, c.mail ? 11 : 10, c.mail ? 20 : 21);
    center(header(MC_NEXT_REPLY, 7));
    center(answer(9, 0));
    center(c.mail ? text(9, MAIL_SENDER_OFFSET, "ALICE") : text(9, NOTICE_TEXT_OFFSET, "Carol"));
    rig.run_seconds(30);
    EXPECT_EQ(row_showed(c.mail ? "* * * ALICE has sent you new mail" : "New User Notice: Carol"),
              c.shown);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SeenIds,
                         ::testing::Values(SeenCase{"MailSeen", true, 11, 0, false},
                                           SeenCase{"MailIdAsSeenNotice", true, 0, 11, true},
                                           SeenCase{"NoticeSeen", false, 0, 21, false},
                                           SeenCase{"NoticeIdAsSeenMail", false, 21, 0, true}),
                         [](const ::testing::TestParamInfo<SeenCase>& instance) {
                             return std::string(instance.param.name);
                         });

} // namespace
