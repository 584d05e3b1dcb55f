// TLKWATCH soaked in virtual time: mails and notices posted at random moments while the mail
// center's server is stopped (as a killed server would be, without a word to its clients) and
// started again at random, on its node or another, or leaves the network for a while. A model
// of the session is fed with what each poll could read, the server's answers to REQ_QUERY_IDS:
// a mail or notice that was newest in an answer, and was not in the answer before it, is owed
// one banner. Mails replaced before any answer named them are counted apart, and so are owed
// banners whose fetch the server's going cut short. The figures are printed as a table.
#include "tests/soak/soak_length.h"
#include "tests/support/center_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using test_support::CenterRig;
using test_support::CenterRigOptions;
using test_support::mail_banner;
using test_support::notice_banner;
using test_support::SeenPacket;

constexpr double PERIOD_SECONDS = 45; // TLKWATCH's timer period: one poll
// A server that comes back elsewhere is met again only by the session's own path: the poll in
// flight is cut off at the next tick (MC_RESET), an MC_OPEN goes unanswered for a tick, the
// re-lookup runs, and the next tick's MC_OPEN is answered: up to six periods from the last
// answer before the stop to the first after it. A PC is stuck when two more go by.
constexpr double STUCK_SECONDS = 8 * PERIOD_SECONDS;
constexpr std::uint8_t MC_REQUEST = 5;
constexpr std::uint16_t REQ_QUERY_IDS = 13;

std::vector<std::uint8_t> bytes_of(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A moment when the server stopped being reachable, and when it was back.
struct Away {
    double from_ms;
    double until_ms;
};

struct Owed {
    std::string banner;
    double at_ms; // when the answer that named it came
};

struct Figures {
    int posted = 0, replaced = 0, owed = 0, once = 0, twice = 0, missed = 0, cut = 0;
    int foreign = 0, stuck = 0;
    double longest_gap_s = 0;
};

TEST(TlkwatchSoak, EveryOwedBannerOnceAndNoPcStuck) {
    const double days = soak::soak_days();
    CenterRigOptions options;
    options.segment_seed = 77;
    CenterRig rig(options);
    rig.run_seconds(5);
    std::mt19937_64 random(2024);

    std::map<std::uint32_t, std::string> mail_banners;   // by mail id
    std::map<std::uint32_t, std::string> notice_banners; // by notice id
    std::vector<Away> away;
    std::uint32_t mail_id = 100, notice_id = 10;
    std::uint8_t center_node = 200;
    std::size_t servers = 1; // ports the servers took on the segment, after the PC's own
    const double end_s = days * soak::DAY_SECONDS;
    double now_s = 5;
    while (now_s < end_s) {
        const double wait_s = std::uniform_real_distribution<double>(1, 15 * 60)(random);
        rig.run_seconds(wait_s);
        now_s += wait_s;
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (roll < 55) {
            char sender[12];
            std::snprintf(sender, sizeof sender, "S%06u", ++mail_id);
            rig.store().post_mail({sender, mail_id, ""});
            mail_banners[mail_id] = mail_banner(sender);
        } else if (roll < 80) {
            char text[16];
            std::snprintf(text, sizeof text, "Notice %u", ++notice_id);
            rig.store().post_notice(text, notice_id);
            notice_banners[notice_id] = notice_banner(text);
        } else if (roll < 95) {
            // Stopped and started again at once, on its node or the other one. The stopped
            // servers' ports are cut off the segment, as a killed process leaves it: their
            // nodes no longer defend their numbers.
            const double at = rig.m().now_ms();
            if (std::uniform_int_distribution<int>(0, 1)(random) == 1)
                center_node = center_node == 200 ? 201 : 200;
            std::vector<std::size_t> stopped;
            ++servers;
            for (std::size_t port = 1; port < servers; ++port)
                stopped.push_back(port);
            rig.ws().segment()->partition(stopped);
            rig.restart_center_on(center_node);
            away.push_back({at, rig.m().now_ms()});
        } else {
            const double seconds = std::uniform_real_distribution<double>(10, 600)(random);
            const double at = rig.m().now_ms();
            rig.center().go_away(static_cast<std::uint64_t>(seconds * atalk::CYCLES_PER_SECOND));
            away.push_back({at, at + seconds * 1000});
        }
    }
    rig.run_seconds(3 * PERIOD_SECONDS); // the last poll's banner runs to its end

    // The model: what each poll read, in the server's answers to REQ_QUERY_IDS.
    Figures f;
    f.posted = static_cast<int>(mail_banners.size() + notice_banners.size());
    std::vector<Owed> owed;
    std::set<std::uint32_t> mails_named, notices_named;
    bool baseline = false;
    std::uint32_t last_mail = 0, last_notice = 0;
    // TLKWATCH's latest request, when it was a REQ_QUERY_IDS: its sequence.
    std::optional<std::uint32_t> query_sequence;
    double last_answer_ms = 5000;
    const auto up_at = [&away](double t_ms) {
        for (const Away& a : away)
            if (t_ms >= a.from_ms && t_ms < a.until_ms)
                return false;
        return true;
    };
    const auto note_gap = [&](double t_ms) {
        // Only the time the server was up counts against the PC.
        double gap_ms = t_ms - last_answer_ms;
        for (const Away& a : away)
            if (a.until_ms > last_answer_ms && a.from_ms < t_ms)
                gap_ms -= std::min(a.until_ms, t_ms) - std::max(a.from_ms, last_answer_ms);
        f.longest_gap_s = std::max(f.longest_gap_s, gap_ms / 1000);
        if (gap_ms > STUCK_SECONDS * 1000)
            ++f.stuck;
        last_answer_ms = t_ms;
    };
    for (const SeenPacket& p : rig.packets()) {
        const auto body = bytes_of(p.data);
        if (p.from_tlkwatch) {
            if (p.type == MC_REQUEST && body.size() >= 16)
                query_sequence = (body[14] << 8 | body[15]) == REQ_QUERY_IDS
                                     ? std::optional<std::uint32_t>(p.sequence)
                                     : std::nullopt;
            continue;
        }
        note_gap(p.t_ms);
        if (p.type != MC_REQUEST || body.size() < 38 || query_sequence != p.sequence - 1 ||
            (body[14] << 8 | body[15]) != 0)
            continue;
        const std::uint32_t mail = be32(body, 30), notice = be32(body, 34);
        mails_named.insert(mail);
        notices_named.insert(notice);
        if (baseline && mail != last_mail && mail_banners.count(mail) != 0)
            owed.push_back({mail_banners[mail], p.t_ms});
        if (baseline && notice != last_notice && notice_banners.count(notice) != 0)
            owed.push_back({notice_banners[notice], p.t_ms});
        baseline = true;
        last_mail = mail;
        last_notice = notice;
    }
    for (const auto& [id, text] : mail_banners)
        f.replaced += mails_named.count(id) == 0 ? 1 : 0;
    for (const auto& [id, text] : notice_banners)
        f.replaced += notices_named.count(id) == 0 ? 1 : 0;

    std::map<std::string, int> shown;
    std::set<std::string> known;
    for (const auto& [id, text] : mail_banners)
        known.insert(text);
    for (const auto& [id, text] : notice_banners)
        known.insert(text);
    for (const auto& banner : rig.banners()) {
        ++shown[banner.text];
        if (known.count(banner.text) == 0 && banner.text.rfind("* * * You", 0) != 0)
            ++f.foreign;
    }
    for (const Owed& o : owed) {
        ++f.owed;
        const int times = shown[o.banner];
        if (times == 1)
            ++f.once;
        else if (times > 1)
            ++f.twice;
        else if (!up_at(o.at_ms + 2000) || !up_at(o.at_ms + 10000))
            ++f.cut; // the server went while the text was on its way
        else
            ++f.missed;
    }
    std::printf("TLKWATCH soak, %.2f virtual days, %zu server stops or absences\n", days,
                away.size());
    std::printf("%8s %8s %8s %8s %8s %8s %8s %8s %8s %10s\n", "posted", "replaced", "owed", "once",
                "twice", "missed", "cut", "other", "stuck", "gap (s)");
    std::printf("%8d %8d %8d %8d %8d %8d %8d %8d %8d %10.1f\n", f.posted, f.replaced, f.owed,
                f.once, f.twice, f.missed, f.cut, f.foreign, f.stuck, f.longest_gap_s);
    EXPECT_EQ(f.twice, 0);
    EXPECT_EQ(f.missed, 0);
    EXPECT_EQ(f.foreign, 0);
    EXPECT_EQ(f.stuck, 0);
    EXPECT_GT(f.once, f.owed / 2);
}

} // namespace
