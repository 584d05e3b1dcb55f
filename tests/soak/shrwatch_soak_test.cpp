// SHRWATCH soaked in virtual time: mails and notices posted at random moments, and between
// polls the three mailbox files damaged in every way (truncated, bits flipped, zeroed, random
// bytes, removed, bytes appended) and put right later. A model of the poll cycle is fed with
// what each poll could read: a mail or notice that was newest at a poll over whole files, and
// not at the whole poll before, is owed one banner. Mails replaced before any poll, and those
// whose first poll met damage, are counted apart; so is a banner shown again after a damaged
// poll, since what a poll reads from damaged files it takes as the newest. Every banner
// character must be in some file the drive held. The figures are printed as a table.
#include "center/mailbox_store.h"
#include "launcher/launch_settings.h"
#include "resident/messages.h"
#include "tests/soak/soak_length.h"
#include "tests/support/center_rig.h"
#include "tests/support/shrwatch_rig.h"
#include "wire/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Damage { truncated, bit_flips, zeroes, random_bytes, removed, appended };
constexpr Damage DAMAGES[] = {Damage::truncated,    Damage::bit_flips, Damage::zeroes,
                              Damage::random_bytes, Damage::removed,   Damage::appended};

std::optional<Bytes> read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// One newest mail or notice of the model: its banner, and what the polls made of it.
struct Newest {
    std::string banner;
    bool named = false;         // a poll ran while it was newest
    bool owed = false;          // the first such poll read whole files
    bool damaged_after = false; // a damaged poll ran while it was still newest
};

TEST(ShrwatchSoak, EveryOwedBannerOnceAndNoStrayBytes) {
    const double days = soak::soak_days();
    test_support::Rig rig;
    center::MailboxStore store(rig.dirs.drive, test_support::MailboxDirs::DOS_PATH);
    store.create();
    store.post_mail({"FIRST", 100, ""});
    const center::MailboxLocation files = store.location();
    const std::filesystem::path all_files[] = {files.messages_file, files.index_file,
                                               files.alert_file};
    std::set<std::string> file_characters{" "};
    const auto note_characters = [&file_characters](const Bytes& bytes) {
        for (const std::uint8_t b : bytes)
            file_characters.insert(wire::cp437_to_utf8(b));
    };
    for (const char* text : resident::MESSAGE_TEXTS)
        note_characters(Bytes(text, text + std::char_traits<char>::length(text)));
    const std::string frame = "* * *  has sent you new mail New User Notice: ";
    note_characters(Bytes(frame.begin(), frame.end()));
    ASSERT_TRUE(rig.start().resident);
    rig.wait_ticks(1100); // the first poll takes what is there as the baseline
    std::mt19937_64 random(4242);

    std::vector<Newest> mails(1), notices(1); // the last of each is the newest now
    mails[0].named = notices[0].named = true;
    std::optional<std::size_t> damaged_file; // and its whole bytes, to put back
    std::optional<Bytes> whole_bytes;
    int damages = 0, mail_id = 100, notice_id = 0;
    // The worker's runs, each a poll, counted as the trace tells them (as Rig::worker_ticks
    // finds them afterwards).
    std::size_t polls = 0, polls_seen = 0;
    rig.machine().trace().add_listener([&polls](const nlohmann::json& e) {
        if (e["ev"] == "dos" && e.value("fn", "") == "50" && e.value("program", "") == "SHRWATCH")
            ++polls;
    });
    // What the polls since the last look could read: whole files or not.
    const auto account_polls = [&](bool damaged) {
        if (polls == polls_seen)
            return;
        polls_seen = polls;
        for (std::vector<Newest>* list : {&mails, &notices}) {
            Newest& n = list->back();
            if (!n.named)
                n.owed = !damaged;
            n.named = true;
            n.damaged_after = n.damaged_after || damaged;
        }
    };

    const double end_s = days * soak::DAY_SECONDS;
    for (double now_s = 0; now_s < end_s;) {
        const double wait_s = std::uniform_real_distribution<double>(1, 10 * 60)(random);
        rig.wait_seconds(wait_s);
        now_s += wait_s;
        account_polls(damaged_file.has_value());
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (damaged_file && roll < 40) {
            // Put right: the whole file back, or its absence.
            if (whole_bytes)
                write_bytes(all_files[*damaged_file], *whole_bytes);
            damaged_file.reset();
        } else if (!damaged_file && roll < 45) {
            char sender[16];
            std::snprintf(sender, sizeof sender, "M%06d", ++mail_id);
            store.post_mail({sender, static_cast<std::uint32_t>(mail_id), ""});
            mails.push_back({test_support::mail_banner(sender)});
        } else if (!damaged_file && roll < 65) {
            char text[24];
            std::snprintf(text, sizeof text, "Notice %d", ++notice_id);
            store.post_notice(text, static_cast<std::uint32_t>(notice_id));
            notices.push_back({test_support::notice_banner(text)});
        } else if (!damaged_file) {
            const std::size_t which = std::uniform_int_distribution<std::size_t>(0, 2)(random);
            const std::filesystem::path& file = all_files[which];
            whole_bytes = read_bytes(file);
            Bytes bytes = whole_bytes.value_or(Bytes{});
            const Damage damage = DAMAGES[std::uniform_int_distribution<int>(0, 5)(random)];
            std::uniform_int_distribution<std::size_t> place(0,
                                                             bytes.empty() ? 0 : bytes.size() - 1);
            switch (damage) {
            case Damage::truncated:
                bytes.resize(place(random));
                break;
            case Damage::bit_flips:
                for (int i = 0; i < 4 && !bytes.empty(); ++i)
                    bytes[place(random)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case Damage::zeroes:
                for (std::size_t at = place(random), n = 0; at < bytes.size() && n < 64; ++at, ++n)
                    bytes[at] = 0;
                break;
            case Damage::random_bytes:
                for (std::size_t at = place(random), n = 0; at < bytes.size() && n < 64; ++at, ++n)
                    bytes[at] = static_cast<std::uint8_t>(random());
                break;
            case Damage::removed:
                break;
            case Damage::appended:
                for (int i = 0; i < 100; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(random()));
                break;
            }
            if (damage == Damage::removed)
                std::filesystem::remove(file);
            else
                write_bytes(file, bytes);
            note_characters(bytes);
            damaged_file = which;
            ++damages;
        }
        for (const auto& file : all_files)
            if (const auto now = read_bytes(file))
                note_characters(*now);
    }
    if (damaged_file && whole_bytes)
        write_bytes(all_files[*damaged_file], *whole_bytes);
    rig.wait_ticks(2100);
    account_polls(false);

    std::map<std::string, int> shown;
    int stray = 0;
    for (const auto& banner : test_support::seen_banners(rig.machine())) {
        ++shown[banner.text];
        const std::string& t = banner.text;
        for (std::size_t at = 0; at < t.size();) {
            const auto lead = static_cast<unsigned char>(t[at]);
            const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            stray += file_characters.count(t.substr(at, n)) == 0 ? 1 : 0;
            at += n;
        }
    }
    int posted = 0, replaced = 0, owed = 0, once = 0, twice = 0, missed = 0, under_damage = 0,
        again = 0;
    for (const std::vector<Newest>* list : {&mails, &notices})
        for (std::size_t i = 1; i < list->size(); ++i) {
            const Newest& n = (*list)[i];
            ++posted;
            const int times = shown[n.banner];
            if (!n.named) {
                ++replaced;
                continue;
            }
            if (!n.owed) {
                ++under_damage;
                continue;
            }
            ++owed;
            if (times == 0)
                ++missed;
            else if (times == 1)
                ++once;
            else if (n.damaged_after)
                ++again;
            else
                ++twice;
        }
    std::printf("SHRWATCH soak, %.2f virtual days, %d files damaged, %zu polls\n", days, damages,
                polls_seen);
    std::printf("%8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "posted", "replaced", "damaged", "owed",
                "once", "again", "twice", "missed", "stray");
    std::printf("%8d %8d %8d %8d %8d %8d %8d %8d %8d\n", posted, replaced, under_damage, owed, once,
                again, twice, missed, stray);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_GT(once, owed / 2);
}

} // namespace
