// A day of TLKWATCH on a network that loses, duplicates, delays or reorders frames: each mail
// posted is announced at most once, never when the user has seen it, and missed only when a
// packet of its own exchanges met a fault or came out of step; afterwards the session still
// comes back after the server has been away.
#include "tests/support/center_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using test_support::CenterRig;
using test_support::CenterRigOptions;
using test_support::mail_banner;

constexpr double MINUTE = 60.0;
constexpr int MAILS = 24 * 6; // one every ten minutes, for a day
constexpr int SEEN_EVERY = 9; // every ninth mail the user has read elsewhere first
// The server answers a request within this, the serial link's bytes included.
constexpr double ANSWER_WITHIN_MS = 50;

struct FaultCase {
    const char* name;
    atalk::FaultKind kind;
    double probability;
};

struct Posted {
    std::string sender;
    std::uint32_t id;
    double at_ms;
    bool seen;
};

std::string sender_of(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "U%03d", i);
    return text;
}

// When TLKWATCH took a mail id as new, and when the exchange that fetches its text ended.
struct Learned {
    double at_ms = -1;
    double ended_ms = -1;
};

// Follows TLKWATCH's data at every event of the run, as a debugger's watch would.
class IdWatch {
public:
    explicit IdWatch(CenterRig& rig) : rig_(rig) {
        rig.m().trace().add_listener([this](const nlohmann::json& e) { look(e["t_ms"]); });
    }
    Learned learned(std::uint32_t id) const {
        const auto found = learned_.find(id);
        return found == learned_.end() ? Learned{} : found->second;
    }

private:
    void look(double t_ms) {
        const tlkwatch::McSession& s = rig_.data().session;
        if (s.newest_mail_id != last_id_) {
            last_id_ = s.newest_mail_id;
            learned_[last_id_].at_ms = t_ms;
            fetching_ = true;
        }
        const bool in_exchange =
            s.session_state == tlkwatch::ST_NOTICE || s.session_state == tlkwatch::ST_MAIL;
        if (fetching_ && !in_exchange) {
            learned_[last_id_].ended_ms = t_ms;
            fetching_ = false;
        }
    }

    CenterRig& rig_;
    std::uint32_t last_id_ = 0;
    bool fetching_ = false;
    std::map<std::uint32_t, Learned> learned_;
};

// Whether anything in [from, to) explains a lost announcement: a fault the segment injected,
// or a session reset (a packet out of step, a poll cut off).
bool explained(CenterRig& rig, double from, double to) {
    for (const auto& e : rig.m().trace().events()) {
        const double t = e["t_ms"];
        if (t < from || t >= to)
            continue;
        if (e["ev"] == "net_fault")
            return true;
        if (e["ev"] == "packet" && e.contains("mc") && e["mc"].value("type", -1) == 4)
            return true;
    }
    return false;
}

class LossyDay : public testing::TestWithParam<FaultCase> {};

TEST_P(LossyDay, NoMailTwiceNoneSeenAndEveryMissExplained) {
    const FaultCase& c = GetParam();
    CenterRigOptions options;
    options.segment_seed = 1234;
    CenterRig rig(options);
    rig.run_seconds(5);
    rig.ws().segment()->set_fault(c.kind, atalk::FaultSetting{c.probability, 0});
    const IdWatch watch(rig);

    std::vector<Posted> posted;
    for (int i = 0; i < MAILS; ++i) {
        const bool seen = i % SEEN_EVERY == SEEN_EVERY - 1;
        const auto id = static_cast<std::uint32_t>(1000 + i);
        if (seen)
            rig.ws().launcher().set_seen_mail_id(rig.report().psp, id);
        posted.push_back({sender_of(i), id, rig.m().now_ms(), seen});
        rig.store().post_mail({sender_of(i), id, ""});
        rig.run_seconds(10 * MINUTE);
    }

    std::map<std::string, int> shown;
    for (const auto& banner : rig.banners())
        ++shown[banner.text];
    int announced = 0;
    for (std::size_t i = 0; i < posted.size(); ++i) {
        const Posted& p = posted[i];
        const int times = shown[mail_banner(p.sender)];
        EXPECT_LE(times, 1) << p.sender << " announced " << times << " times";
        if (p.seen) {
            EXPECT_EQ(times, 0) << p.sender << " was seen but announced";
            continue;
        }
        announced += times;
        if (times != 0)
            continue;
        // Missed: once the id was taken as new, only that poll's exchange could bring its
        // text, so a fault or a reset must lie there (a delayed or reordered frame may have
        // gone on the wire a little earlier; over LTDRIVER's serial link the server's answer
        // reaches the segment a few milliseconds after TLKWATCH has moved on). Never taken:
        // every poll until the next mail must have met one.
        const Learned learned = watch.learned(p.id);
        const double until = i + 1 < posted.size() ? posted[i + 1].at_ms : rig.m().now_ms();
        if (learned.at_ms >= 0)
            EXPECT_TRUE(explained(rig, learned.at_ms - 1000, learned.ended_ms + ANSWER_WITHIN_MS))
                << p.sender << " missed with no fault or reset in the exchange of its text, at "
                << learned.at_ms << " ms";
        else
            EXPECT_TRUE(explained(rig, p.at_ms, until))
                << p.sender << " never taken as new with no fault or reset in its polls";
    }
    // The faults are rare enough that most mail gets through.
    EXPECT_GT(announced, MAILS / 2);

    // The network heals, the server goes away for a while and comes back: the session does too.
    rig.ws().segment()->clear_faults();
    rig.center().go_away(5 * 60 * atalk::CYCLES_PER_SECOND);
    rig.run_seconds(10 * MINUTE);
    rig.store().post_mail({"AFTER", std::nullopt, ""});
    rig.run_seconds(3 * MINUTE);
    shown.clear();
    for (const auto& banner : rig.banners())
        ++shown[banner.text];
    EXPECT_EQ(shown[mail_banner("AFTER")], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LossyDay,
    testing::Values(FaultCase{"Loss", atalk::FaultKind::loss, 0.03},
                    FaultCase{"Duplication", atalk::FaultKind::duplication, 0.05},
                    FaultCase{"Delay", atalk::FaultKind::delay, 0.05},
                    FaultCase{"Reordering", atalk::FaultKind::reordering, 0.05}),
    [](const testing::TestParamInfo<FaultCase>& instance) {
        return std::string(instance.param.name);
    });

} // namespace
