// TLKWATCH and the mail center's packet server on one segment, as a user meets them: the poll
// exchange packet by packet, the banners a posted mail and notice bring, and how the session
// lives through a server that refuses it or goes away.
#include "tests/support/center_rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tlkwatch;
using test_support::CenterRig;
using test_support::CenterRigOptions;
using test_support::mail_banner;
using test_support::notice_banner;
using test_support::SeenPacket;

constexpr const char* CENTER_PROBLEM =
    "* * * You cannot receive Alerts because of a Dedozov Urezad problem * * *";
constexpr const char* INCOMPATIBLE =
    "You are running incompatible RIZOR and Kelvo Dedozov Urezad versions";

// "<c|s> <type> <sequence>" for each packet: who sent it, what it is, its sequence.
std::vector<std::string> exchange(const std::vector<SeenPacket>& packets) {
    std::vector<std::string> out;
    for (const SeenPacket& p : packets)
        out.push_back(std::string(p.from_tlkwatch ? "c " : "s ") + std::to_string(p.type) + " " +
                      std::to_string(p.sequence));
    return out;
}

std::vector<std::string> banner_texts(CenterRig& rig) {
    std::vector<std::string> texts;
    for (const auto& b : rig.banners())
        texts.push_back(b.text);
    return texts;
}

TEST(EndToEnd, TheFirstPollOpensTheSessionAndTakesTheBaselineSilently) {
    CenterRig rig;
    ASSERT_TRUE(rig.report().resident) << rig.report().console;
    const std::uint16_t started_with = rig.data().session.session_id;
    rig.run_seconds(5);

    const auto packets = rig.packets();
    ASSERT_FALSE(packets.empty());
    // The first tick, two timer units after start-up: MC_OPEN with the session word one up
    // and the uptime of one tick.
    EXPECT_TRUE(packets[0].from_tlkwatch);
    EXPECT_EQ(packets[0].type, MC_OPEN);
    EXPECT_EQ(packets[0].session, static_cast<std::uint16_t>(started_with + 1));
    EXPECT_EQ(packets[0].sequence, 3600u);
    EXPECT_EQ(packets[0].peer_session, PROTOCOL_VERSION);
    // Open, then REQ_BEGIN and REQ_QUERY_IDS, each acknowledged both ways and followed by
    // MC_NEXT: the ids taken as the baseline, nothing to fetch.
    EXPECT_EQ(exchange(packets),
              (std::vector<std::string>{"c 0 3600", "s 1 0",                // open
                                        "c 5 0", "s 6 0", "s 5 1", "c 6 1", // REQ_BEGIN
                                        "c 7 1", "s 8 1",                   // next
                                        "c 5 2", "s 6 2", "s 5 3", "c 6 3", // REQ_QUERY_IDS
                                        "c 7 3", "s 8 3"}));
    EXPECT_EQ(rig.state(), ST_IDLE);
    EXPECT_TRUE(rig.data().session.baseline_taken);
    EXPECT_TRUE(rig.banners().empty());
}

TEST(EndToEnd, APostedMailAndNoticeAreAnnouncedAtTheNextPoll) {
    CenterRig rig;
    rig.run_seconds(5);
    rig.store().post_mail({"ALICE", std::nullopt, "Lunch"});
    rig.run_to_next_poll();
    rig.run_seconds(20);
    rig.store().post_notice("Bob joined the mail system");
    rig.run_to_next_poll();
    rig.run_seconds(20);
    EXPECT_EQ(banner_texts(rig),
              (std::vector<std::string>{mail_banner("ALICE"),
                                        notice_banner("Bob joined the mail system")}));
}

TEST(EndToEnd, AMailAndANoticeInOnePollAreBothAnnouncedTheNoticeFirst) {
    CenterRig rig;
    rig.run_seconds(5);
    rig.store().post_mail({"ALICE", std::nullopt, "Lunch"});
    rig.store().post_notice("Carol joined");
    rig.run_to_next_poll();
    rig.run_seconds(40);
    EXPECT_EQ(banner_texts(rig),
              (std::vector<std::string>{notice_banner("Carol joined"), mail_banner("ALICE")}));
    EXPECT_EQ(rig.state(), ST_IDLE);
}

TEST(EndToEnd, AMailTheUserHasSeenIsNotAnnounced) {
    CenterRig rig;
    rig.run_seconds(5);
    const center::PostedMail posted = rig.store().post_mail({"ALICE", 77, ""});
    rig.ws().launcher().set_seen_mail_id(rig.report().psp, posted.mail_id);
    rig.run_to_next_poll();
    rig.run_seconds(20);
    EXPECT_TRUE(rig.banners().empty());
    EXPECT_EQ(rig.data().session.newest_mail_id, 77u);
}

// A PC booted again takes the node, the socket and the session word of its last run; if that
// run ended without a reset reaching the center, the new MC_OPEN meets a session that has made
// requests already.
TEST(EndToEnd, APcThatComesBackWithinTheSessionTimeoutIsServedAgain) {
    CenterRig rig;
    rig.run_seconds(5);
    rig.store().post_mail({"ALICE", std::nullopt, ""});
    rig.run_to_next_poll();
    rig.run_seconds(20);
    const std::uint16_t first_word = rig.data().session.session_id;

    rig.start_again();
    rig.run_seconds(5);
    EXPECT_EQ(rig.data().session.session_id, first_word);
    EXPECT_EQ(rig.center().session_count(), 1u);
    rig.store().post_mail({"BOB", std::nullopt, ""});
    rig.run_to_next_poll();
    rig.run_seconds(20);
    EXPECT_EQ(banner_texts(rig),
              (std::vector<std::string>{mail_banner("ALICE"), mail_banner("BOB")}));
    EXPECT_EQ(rig.center().counters().reopened, 1u);
}

TEST(EndToEnd, AServerThatRefusesTheVersionStopsTheSessionWithMessageFour) {
    CenterRigOptions options;
    CenterRig rig(options);
    rig.center().refuse_version(center::RefusedAt::open, 1000);
    rig.run_seconds(20);
    EXPECT_EQ(rig.state(), ST_STOPPED);
    const double stopped = rig.m().now_ms();
    rig.run_seconds(200); // the tick alone never leaves ST_STOPPED
    EXPECT_EQ(rig.state(), ST_STOPPED);
    for (const SeenPacket& p : rig.packets_since(stopped))
        EXPECT_FALSE(p.from_tlkwatch) << "sent type " << int(p.type);
    EXPECT_EQ(banner_texts(rig), std::vector<std::string>{INCOMPATIBLE});
}

TEST(EndToEnd, AServerAwayIsToldOnceAndTheSessionComesBackWithIt) {
    CenterRig rig;
    rig.run_seconds(5);
    rig.center().go_away(10 * 60 * atalk::CYCLES_PER_SECOND);
    rig.run_seconds(9 * 60);
    EXPECT_EQ(banner_texts(rig), std::vector<std::string>{CENTER_PROBLEM});
    rig.run_seconds(3 * 60); // back, looked up again, a session open
    rig.store().post_mail({"DAVE", std::nullopt, ""});
    rig.run_to_next_poll();
    rig.run_to_next_poll();
    rig.run_seconds(20);
    EXPECT_EQ(banner_texts(rig), (std::vector<std::string>{CENTER_PROBLEM, mail_banner("DAVE")}));
}

TEST(EndToEnd, AServerRestartedOnAnotherNodeIsFoundAgainEachTime) {
    CenterRig rig;
    rig.run_seconds(5);
    std::vector<std::string> expected;
    // Each restart: the poll to the old address goes unanswered, the session is reset, the
    // open goes unanswered, and the server is looked up again, the second time as the first.
    for (const auto& [node, sender] : {std::pair<std::uint8_t, const char*>{150, "ALICE"},
                                       std::pair<std::uint8_t, const char*>{160, "BOB"}}) {
        SCOPED_TRACE(sender);
        rig.restart_center_on(node);
        rig.store().post_mail({sender, std::nullopt, ""});
        rig.run_seconds(8 * 45);
        expected.push_back(CENTER_PROBLEM);
        expected.push_back(mail_banner(sender));
        EXPECT_EQ(banner_texts(rig), expected);
        EXPECT_EQ(rig.data().session.server_address.node, node);
    }
}

} // namespace
