// RIZOR.COM's command line, read on the host: each option lands in the launch block where the
// watchers look for it, the block is the one the launcher stand-in builds from the same
// settings (the two share one writer, and these tests hold both users to it), and a line it
// cannot read is refused with a reason.
#include "launcher/launch_settings.h"
#include "rizor_com/launch_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

rizor::LaunchOptions read(const std::string& line) {
    std::uint8_t tail[128] = {};
    tail[0] = static_cast<std::uint8_t>(line.size());
    std::memcpy(tail + 1, line.data(), line.size());
    tail[1 + line.size()] = '\r';
    rizor::LaunchOptions options;
    rizor::read_options(tail, options);
    return options;
}

std::vector<std::uint8_t> block_of(const rizor::LaunchOptions& options) {
    return std::vector<std::uint8_t>(options.block, options.block + 128);
}

std::vector<std::uint8_t> block_of(const launcher::LaunchSettings& settings) {
    const launcher::LaunchBlockBytes bytes = launcher::build_launch_block(settings);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(RizorComLine, ASharedDriveWatchersBlockIsTheLaunchersOwn) {
    const rizor::LaunchOptions options =
        read("/P:F:\\MAILBOX\\USER0001.MBX /F:2 /M:77 /N:0x10 SHRWATCH.COM");
    ASSERT_EQ(options.error, nullptr) << options.error;
    EXPECT_STREQ(options.program, "SHRWATCH.COM");
    EXPECT_FALSE(options.unload);
    launcher::LaunchSettings settings;
    ASSERT_TRUE(launcher::set_mailbox_path(settings, "F:\\MAILBOX\\USER0001.MBX"));
    settings.flags = 2;
    settings.seen_mail_id = 77;
    settings.seen_notice_id = 0x10;
    EXPECT_EQ(block_of(options), block_of(settings));
}

TEST(RizorComLine, AnAppleTalkWatchersBlockIsTheLaunchersOwn) {
    const rizor::LaunchOptions options = read("/Z:Sales /C:1234 /I:1F /W:0xFFFE /M:5 TLKWATCH.COM");
    ASSERT_EQ(options.error, nullptr) << options.error;
    launcher::LaunchSettings settings;
    settings.zone_name = "Sales"; // five letters: the mark lies on the seen mail id
    settings.center_id = {'0', '0', '0', '0', '1', '2', '3', '4'};
    settings.mailbox_id = {'0', '0', '0', '0', '0', '0', '1', 'F'};
    settings.fetch_word = -2;
    settings.seen_mail_id = 5;
    std::vector<std::uint8_t> expected = block_of(settings);
    EXPECT_EQ(block_of(options), expected);
}

// NBP's 32 characters bound a zone: the longest one goes in whole with its end mark at 0xC9,
// the last byte of the block it may reach, as the launcher stand-in lays it out.
TEST(RizorComLine, AZoneOfThirtyTwoCharactersEndsWithItsMarkAt0xC9) {
    const std::string zone(32, 'Z');
    const rizor::LaunchOptions options = read("/Z:" + zone + " /M:7 TLKWATCH.COM");
    ASSERT_EQ(options.error, nullptr) << options.error;
    const std::vector<std::uint8_t> block = block_of(options);
    EXPECT_EQ(block[0xA9 - 0x80], 'Z');
    EXPECT_EQ(block[0xC8 - 0x80], 'Z');
    EXPECT_EQ(block[0xC9 - 0x80], 0x02);
    EXPECT_EQ(block[0xCA - 0x80], 0x00);
    launcher::LaunchSettings settings;
    settings.zone_name = zone;
    settings.seen_mail_id = 7;
    EXPECT_EQ(block, block_of(settings));
}

struct RawBytes {
    const char* line;        // with /B:
    const char* fields_only; // the same line without it
    std::uint16_t psp_offset;
    std::vector<std::uint8_t> bytes;
};

// /B: writes its bytes last, over whatever field lies there, wherever it stands on the line.
TEST(RizorComLine, RawBytesGoOverTheFields) {
    const RawBytes cases[] = {
        {"/B:0x80=C80D0D SHRWATCH.COM", "SHRWATCH.COM", 0x80, {0xC8, 0x0D, 0x0D}},
        {"/B:0xFD=07 /F:2 SHRWATCH.COM", "/F:2 SHRWATCH.COM", 0xFD, {0x07}},
        {"/M:5 /B:0xAE=0D SHRWATCH.COM", "/M:5 SHRWATCH.COM", 0xAE, {0x0D}},
        {"/Z:Sales /B:0xAD=0D TLKWATCH.COM", "/Z:Sales TLKWATCH.COM", 0xAD, {0x0D}},
        {"/B:255=a5 SHRWATCH.COM", "SHRWATCH.COM", 0xFF, {0xA5}},
        {"/B:0x80=01 /B:0x81=02 SHRWATCH.COM", "/B:0x80=0102 SHRWATCH.COM", 0x80, {0x01, 0x02}},
    };
    for (const RawBytes& c : cases) {
        const rizor::LaunchOptions options = read(c.line);
        ASSERT_EQ(options.error, nullptr) << c.line;
        std::vector<std::uint8_t> expected = block_of(read(c.fields_only));
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            expected[c.psp_offset - 0x80 + i] = c.bytes[i];
        EXPECT_EQ(block_of(options), expected) << c.line;
    }
}

TEST(RizorComLine, SlashUAsksForTheUnload) {
    const rizor::LaunchOptions options = read("/u");
    EXPECT_EQ(options.error, nullptr);
    EXPECT_TRUE(options.unload);
}

struct Refused {
    const char* line;
    const char* word; // the word named, or none
    const char* error;
};

TEST(RizorComLine, ALineItCannotReadIsRefusedNamingTheOptionAndWhy) {
    const Refused cases[] = {
        {"/P:F:\\SHORT.MBX SHRWATCH.COM", "/P:F:\\SHORT.MBX",
         "the mailbox path must be exactly 23 characters"},
        {"/Q:1 SHRWATCH.COM", "/Q:1", "no such option (RIZOR /? lists them)"},
        {"/F:256 SHRWATCH.COM", "/F:256", "flags are 0..255"},
        {"/C:123456789 TLKWATCH.COM", "/C:123456789", "an id is 1 to 8 hex digits"},
        {"/C:12G4 TLKWATCH.COM", "/C:12G4", "an id is 1 to 8 hex digits"},
        {"/M:12x SHRWATCH.COM", "/M:12x", "not a 32-bit number (decimal, or hex after 0x)"},
        {"/M:4294967296 SHRWATCH.COM", "/M:4294967296",
         "not a 32-bit number (decimal, or hex after 0x)"},
        {"/W:65536 TLKWATCH.COM", "/W:65536", "the fetch word is 0..65535"},
        {"/L:300 SHRWATCH.COM", "/L:300", "the launch marker is 0..255"},
        {"/F SHRWATCH.COM", "/F", "an option is /X:VALUE (RIZOR /? lists them)"},
        {"/Z:0123456789012345678901234567890123 TLKWATCH.COM",
         "/Z:0123456789012345678901234567890123", "a zone has at most 32 characters"},
        {"/Z:012345678901234567890123456789012 TLKWATCH.COM",
         "/Z:012345678901234567890123456789012", "a zone has at most 32 characters"},
        {"/B:0x7F=00 SHRWATCH.COM", "/B:0x7F=00", nullptr},     // before the block
        {"/B:0xFF=0000 SHRWATCH.COM", "/B:0xFF=0000", nullptr}, // past its end
        {"/B:0x80=C8D SHRWATCH.COM", "/B:0x80=C8D", nullptr},   // half a byte
        {"/B:0x80= SHRWATCH.COM", "/B:0x80=", nullptr},         // no bytes
        {"/B:0x80=GG SHRWATCH.COM", "/B:0x80=GG", nullptr},     // not hex
        {"/B:0x80 SHRWATCH.COM", "/B:0x80", nullptr},           // no '='
        {"/B:=00 SHRWATCH.COM", "/B:=00", nullptr},             // no offset
        {"SHRWATCH.COM TLKWATCH.COM", "TLKWATCH.COM", "one program only"},
        {"/F:6", nullptr, "no program named (RIZOR /? gives the usage)"},
        {"", nullptr, "no program named (RIZOR /? gives the usage)"},
    };
    const char* const raw_bytes_reason =
        "OFFSET=HEX: a PSP offset 0x80..0xFF, then pairs of hex digits that end by 0xFF";
    for (const Refused& c : cases) {
        const rizor::LaunchOptions options = read(c.line);
        ASSERT_NE(options.error, nullptr) << c.line;
        EXPECT_STREQ(options.error, c.error != nullptr ? c.error : raw_bytes_reason) << c.line;
        EXPECT_STREQ(options.error_word, c.word != nullptr ? c.word : "") << c.line;
    }
}

TEST(RizorComLine, SlashQuestionMarkAsksForTheUsage) {
    const rizor::LaunchOptions options = read("/?");
    EXPECT_EQ(options.error, nullptr);
    EXPECT_TRUE(options.usage);
    EXPECT_NE(std::string(rizor::USAGE).find("RIZOR [options] PROGRAM"), std::string::npos);
}

} // namespace
