// How SHRWATCH reads the mailbox files on the shared drive, as the drive and the screen see
// it: the calls it makes, the files it leaves closed, the codes its failures carry, where the
// index search begins, and texts at their longest and shortest (reads that give fewer bytes
// than asked: short_reads_test.cpp).
#include "center/mailbox_store.h"
#include "file_call_faults.h"
#include "tests/support/shrwatch_rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace shrwatch_test {

using test_support::IndexEntry;
using test_support::MailboxDirs;
using test_support::msgs_dat;
using test_support::msgs_idx;
using test_support::POLL_TICKS;
using test_support::replace_file;
using test_support::Rig;
using test_support::row_scrolled_through;
using test_support::row_showed_exactly;
using test_support::sysalrt_dat;
using test_support::write_mailbox;

namespace {

// SHRWATCH's file calls from the `from`-th trace event on.
std::vector<nlohmann::json> file_calls_since(const Rig& rig, std::size_t from) {
    const auto calls = rig.events("dos");
    std::vector<nlohmann::json> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const std::string fn = calls[i]["fn"];
        if (calls[i]["program"] == "SHRWATCH" && fn >= "3D" && fn <= "42")
            out.push_back(calls[i]);
    }
    return out;
}

// Every file that was opened was closed again, and nothing was closed that was not open.
void expect_every_open_closed(const std::vector<nlohmann::json>& calls) {
    std::map<int, std::string> open;
    for (const auto& call : calls) {
        if (call["fn"] == "3D" && !call["carry"].get<bool>()) {
            open[call["handle"].get<int>()] = call["path"].get<std::string>();
        } else if (call["fn"] == "3E") {
            const int handle = call["handle"];
            EXPECT_EQ(open.erase(handle), 1u) << "closed handle " << handle << " not open";
        }
    }
    for (const auto& [handle, path] : open)
        ADD_FAILURE() << path << " left open (handle " << handle << ")";
}

// A rig whose first poll has recorded mail 100 from BOB and notice 7.
struct Recorded : ::testing::Test {
    Recorded() {
        write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
        rig.start();
        rig.wait_ticks(2);
    }
    void next_poll() { rig.wait_ticks(POLL_TICKS); }
    Rig rig;
};

// --- the open mode --------------------------------------------------------------------------

TEST_F(Recorded, OpensEveryFileForReadingWithoutDenyingOthers) {
    const std::size_t from = rig.events("dos").size();
    write_mailbox(rig.dirs, 2, 101, "ALICE", 8, "Meet CAROL");
    next_poll();
    std::vector<std::string> paths;
    for (const auto& call : file_calls_since(rig, from))
        if (call["fn"] == "3D") {
            EXPECT_EQ(call["mode"], 0x40) << call["path"];
            paths.push_back(call["path"]);
        }
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT", "F:\\MAILBOX\\SYSALRT.DAT",
                         "F:\\MAILBOX\\USER0001.MBX\\MSGS.IDX",
                         "F:\\MAILBOX\\USER0001.MBX\\MSGS.DAT", "F:\\MAILBOX\\SYSALRT.DAT"}));
    EXPECT_EQ(rig.banners(), 2);
}

// --- every path closes its file -------------------------------------------------------------

// Each round puts a new mail and a new notice in place and fails one more of the poll's opens,
// reads and seeks, until a round has no call left to fail.
TEST_F(Recorded, EveryFailingCallLeavesNoFileOpen) {
    FileCallFaults faults(rig);
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("failing file call " + std::to_string(nth));
        const auto round = static_cast<std::uint32_t>(nth);
        write_mailbox(rig.dirs, static_cast<std::uint16_t>(10 + round), 200 + round, "ALICE",
                      20 + round, "Meet CAROL");
        faults.fail_nth(nth, 5); // access denied
        const std::size_t from = rig.events("dos").size();
        next_poll();
        expect_every_open_closed(file_calls_since(rig, from));
        if (faults.counted() < nth)
            break;
        ASSERT_LT(nth, 40) << "the poll never runs out of calls";
    }
}

// Files that make a step fail by what they hold rather than by a failing call.
struct ContentFailure {
    const char* name;
    void (*damage)(const MailboxDirs&);
};

class ClosesOnContentFailure : public Recorded,
                               public ::testing::WithParamInterface<ContentFailure> {};

TEST_P(ClosesOnContentFailure, LeavesNoFileOpen) {
    write_mailbox(rig.dirs, 2, 101, "ALICE", 8, "Meet CAROL");
    GetParam().damage(rig.dirs);
    const std::size_t from = rig.events("dos").size();
    next_poll();
    const auto calls = file_calls_since(rig, from);
    ASSERT_FALSE(calls.empty());
    expect_every_open_closed(calls);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ClosesOnContentFailure,
    ::testing::Values(
        ContentFailure{"HeaderOfTwentyBytes",
                       [](const MailboxDirs& dirs) {
                           replace_file(dirs.user() / "MSGS.DAT", std::vector<std::uint8_t>(20, 0));
                       }},
        ContentFailure{
            "NoTaggedSlot",
            [](const MailboxDirs& dirs) {
                replace_file(dirs.user() / "MSGS.DAT", msgs_dat({{3, 2, 101, false}}, {}));
            }},
        ContentFailure{
            "EmptyAlertFile",
            [](const MailboxDirs& dirs) { replace_file(dirs.parent() / "SYSALRT.DAT", {}); }},
        ContentFailure{"NoIndexEntry",
                       [](const MailboxDirs& dirs) {
                           replace_file(dirs.user() / "MSGS.IDX", msgs_idx(25, {}));
                       }},
        ContentFailure{"IndexWithoutAnyEntry",
                       [](const MailboxDirs& dirs) {
                           replace_file(dirs.user() / "MSGS.IDX", std::vector<std::uint8_t>(1, 0));
                       }},
        ContentFailure{"AlertFileGone",
                       [](const MailboxDirs& dirs) {
                           std::filesystem::remove(dirs.parent() / "SYSALRT.DAT");
                       }}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- the result codes stay apart ---------------------------------------------------------------

// One way to make a poll fail, set up over a fresh mailbox whose ids differ from every poll
// before (`round`), so that the mail and the notice steps have something new to do.
enum class Failure : std::uint8_t {
    header_empty,   // MSGS.DAT of 20 bytes: 1
    alert_empty,    // SYSALRT.DAT of 0 bytes: 1
    no_tagged_slot, // 518
    no_index_entry, // 518, from the sender lookup
    header_missing, // DOS error 2
    open_denied,    // DOS error 5 on the first open
    open_thirteen,  // DOS error 13 on all three tries
};

void set_up_failure(Rig& rig, Failure failure, std::uint32_t round) {
    const MailboxDirs& dirs = rig.dirs;
    write_mailbox(dirs, static_cast<std::uint16_t>(10 + round), 300 + round, "ALICE", 7,
                  "Old news");
    switch (failure) {
    case Failure::header_empty:
        replace_file(dirs.user() / "MSGS.DAT", std::vector<std::uint8_t>(20, 0));
        break;
    case Failure::alert_empty:
        replace_file(dirs.parent() / "SYSALRT.DAT", {});
        break;
    case Failure::no_tagged_slot:
        replace_file(dirs.user() / "MSGS.DAT", msgs_dat({{0, 1, 1, false}}, {}));
        break;
    case Failure::no_index_entry:
        replace_file(dirs.user() / "MSGS.IDX", msgs_idx(0, {}));
        break;
    case Failure::header_missing:
        std::filesystem::remove(dirs.user() / "MSGS.DAT");
        break;
    case Failure::open_denied:
        rig.ws().dos().inject_open_error(5, 1);
        break;
    case Failure::open_thirteen:
        rig.ws().dos().inject_open_error(13, 3);
        break;
    }
}

struct FailurePair {
    const char* name;
    Failure first, second;
    bool same_code;
};

class FailureCodes : public Recorded, public ::testing::WithParamInterface<FailurePair> {};

TEST_P(FailureCodes, ShowTheProblemOnlyWhenTheCodeRepeats) {
    set_up_failure(rig, GetParam().first, 1);
    next_poll();
    set_up_failure(rig, GetParam().second, 2);
    next_poll();
    EXPECT_EQ(rig.problem_banners(), GetParam().same_code ? 1 : 0);
    EXPECT_EQ(rig.banners(), GetParam().same_code ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FailureCodes,
    ::testing::Values(
        // The same code from two different steps.
        FailurePair{"EmptyHeaderThenEmptyAlertFile", Failure::header_empty, Failure::alert_empty,
                    true},
        FailurePair{"NoTaggedSlotThenNoIndexEntry", Failure::no_tagged_slot,
                    Failure::no_index_entry, true},
        // Codes of their own against each other and against DOS's.
        FailurePair{"EmptyReadThenNoEntry", Failure::header_empty, Failure::no_tagged_slot, false},
        FailurePair{"NoEntryThenEmptyRead", Failure::no_index_entry, Failure::alert_empty, false},
        FailurePair{"EmptyReadThenFileNotFound", Failure::header_empty, Failure::header_missing,
                    false},
        FailurePair{"FileNotFoundThenEmptyRead", Failure::header_missing, Failure::alert_empty,
                    false},
        FailurePair{"NoEntryThenFileNotFound", Failure::no_index_entry, Failure::header_missing,
                    false},
        FailurePair{"FileNotFoundThenNoEntry", Failure::header_missing, Failure::no_tagged_slot,
                    false},
        FailurePair{"AccessDeniedThenEmptyRead", Failure::open_denied, Failure::header_empty,
                    false},
        FailurePair{"InvalidDataThenNoEntry", Failure::open_thirteen, Failure::no_index_entry,
                    false},
        FailurePair{"InvalidDataThenFileNotFound", Failure::open_thirteen, Failure::header_missing,
                    false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- where the index search begins ------------------------------------------------------------

// MSGS.IDX with 32777 entries, all empty but two that name the wanted mail: entry 0 with the
// record of OLDER and entry 32763 with the record of NEWER. Which of the two is announced shows
// where the search began.
constexpr std::uint32_t WANTED = 900;
constexpr std::size_t FAR_ENTRY = 32763;

struct CountCase {
    const char* name;
    std::int16_t count;
    const char* sender;
};

class IndexStart : public ::testing::TestWithParam<CountCase> {};

TEST_P(IndexStart, IsTheCountLessTenIn16Bits) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 1, "FIRST", 0, "");
    rig.start();
    rig.wait_ticks(2);
    std::vector<IndexEntry> entries(FAR_ENTRY + 14, IndexEntry{0, 0});
    entries[0] = {WANTED, 1000};
    entries[FAR_ENTRY] = {WANTED, 1100};
    replace_file(rig.dirs.user() / "MSGS.IDX", msgs_idx(GetParam().count, entries));
    replace_file(rig.dirs.user() / "MSGS.DAT",
                 msgs_dat({{0, 2, WANTED}}, {{1000, "OLDER", {}}, {1100, "NEWER", {}}}));
    rig.wait_ticks(POLL_TICKS);
    EXPECT_TRUE(rig.row_started_with(std::string("* * * ") + GetParam().sender +
                                     " has sent you new mail * * *"));
    EXPECT_EQ(rig.banners(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, IndexStart,
    ::testing::Values(CountCase{"Nine", 9, "OLDER"}, CountCase{"Ten", 10, "OLDER"},
                      CountCase{"MinusOne", -1, "OLDER"},
                      // -32758 - 10 is -32768 exactly: still negative, so the search starts at 0.
                      CountCase{"MinusThirtyTwoSevenFiftyEight", -32758, "OLDER"},
                      // Below that the subtraction wraps to a start far up the file.
                      CountCase{"MinusThirtyTwoSevenFiftyNine", -32759, "NEWER"},
                      CountCase{"MinusThirtyTwoSevenSixtySix", -32766, "NEWER"},
                      CountCase{"MostNegative", -32768, "NEWER"},
                      CountCase{"ReachingTheFarEntry", static_cast<std::int16_t>(FAR_ENTRY + 10),
                                "NEWER"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// --- texts at their longest and shortest ------------------------------------------------------

std::string varied(std::size_t length) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(alphabet[(i * 7) % alphabet.size()]);
    return text;
}

TEST_F(Recorded, SenderOfThirtyThreeCharactersIsShownWhole) {
    const std::string own_row = rig.top_row_now();
    const std::string sender = varied(33);
    write_mailbox(rig.dirs, 2, 101, sender, 7, "Old news");
    next_poll();
    EXPECT_TRUE(
        row_showed_exactly(rig, "* * * " + sender + " has sent you new mail * * *", own_row));
}

TEST_F(Recorded, NoticeOf255CharactersScrollsThroughWhole) {
    const std::string text = varied(255);
    write_mailbox(rig.dirs, 1, 100, "BOB", 8, text);
    next_poll();
    EXPECT_TRUE(row_scrolled_through(rig, "New User Notice: " + text + " * * *"));
    EXPECT_EQ(rig.banners(), 1);
}

// From the mail center's store to the screen: a notice without text after a longer one.
TEST(EmptyNotice, GoesFromTheStoreToTheScreen) {
    Rig rig;
    center::MailboxStore store(rig.dirs.drive, MailboxDirs::DOS_PATH);
    store.create();
    store.post_mail({"BOB", std::nullopt, "old news"});
    rig.start();
    rig.wait_ticks(2);
    const std::string own_row = rig.top_row_now();
    store.post_notice("Welcome, BOB, to the third floor");
    rig.wait_ticks(POLL_TICKS);
    store.post_notice("");
    rig.wait_ticks(POLL_TICKS);
    EXPECT_EQ(rig.banners(), 2);
    EXPECT_TRUE(row_showed_exactly(rig, "New User Notice:  * * *", own_row));
    EXPECT_EQ(rig.top_row_now(), own_row);
}

// The length byte alone says where the text ends: the bytes after a length of 0 may still hold
// an older notice that a writer did not clear.
TEST(EmptyNotice, IgnoresWhatStandsAfterTheZeroLength) {
    Rig rig;
    write_mailbox(rig.dirs, 1, 100, "BOB", 7, "Old news");
    rig.start();
    rig.wait_ticks(2);
    const std::string own_row = rig.top_row_now();
    auto alert = sysalrt_dat(8, "Welcome, BOB, to the third floor");
    alert[4] = 0;
    replace_file(rig.dirs.parent() / "SYSALRT.DAT", alert);
    rig.wait_ticks(POLL_TICKS);
    EXPECT_EQ(rig.banners(), 1);
    EXPECT_TRUE(row_showed_exactly(rig, "New User Notice:  * * *", own_row));
}

} // namespace
} // namespace shrwatch_test
