#include "center/center_error.h"
#include "center/cp437_text.h"
#include "tests/support/case_label.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace center {
namespace {

struct Stored {
    const char* label;
    std::string utf8;
    std::string cp437;
};

class Cp437Stores : public ::testing::TestWithParam<Stored> {};

TEST_P(Cp437Stores, OneByteACharacter) {
    EXPECT_EQ(encode_cp437(GetParam().utf8, "text", 255), GetParam().cp437);
}

TEST_P(Cp437Stores, ShowsAsTheTextGiven) {
    EXPECT_EQ(cp437_for_display(GetParam().cp437), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Cp437Stores,
    ::testing::Values(Stored{"Ascii", "ALICE at Home ~!", "ALICE at Home ~!"},
                      Stored{"Empty", "", ""},
                      Stored{"Accented", "Zo\u00EB \u00C9t\u00E9", "Zo\x89 \x90t\x82"},
                      Stored{"BoxAndGreek", "\u2588\u2550\u03B1\u00DF", "\xDB\xCD\xE0\xE1"},
                      Stored{"NoBreakSpace", "a\u00A0b",
                             "a\xFF"
                             "b"}),
    test_support::CaseLabel());

struct Refused {
    const char* label;
    std::string utf8;
    std::string message_part;
};

class Cp437Refuses : public ::testing::TestWithParam<Refused> {};

TEST_P(Cp437Refuses, NamingTheFieldAndTheCharacter) {
    try {
        encode_cp437(GetParam().utf8, "sender name", 33);
        FAIL() << "stored " << GetParam().utf8;
    } catch (const CenterError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::bad_input);
        EXPECT_THAT(error.what(), ::testing::StartsWith("sender name"));
        EXPECT_THAT(error.what(), ::testing::HasSubstr(GetParam().message_part));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Cp437Refuses,
    ::testing::Values(
        Refused{"Euro", "5 \u20AC", "\"\u20AC\" (U+20AC) at character 3 has no code page 437 form"},
        Refused{"OutsideCodePage", "\u00F8", "(U+00F8)"},
        Refused{"Emoji", "\U0001F600", "(U+1F600)"},
        Refused{"ControlSymbol", "\u263A",
                "(U+263A) at character 1 is the symbol of control code 0x01"},
        Refused{"Tab", "a\tb", "control character U+0009 at character 2"},
        Refused{"Nul", std::string("a\0b", 3), "control character U+0000"},
        Refused{"Delete", "\x7F", "control character U+007F"},
        Refused{"TruncatedSequence", "ab\xC3", "not valid UTF-8 (byte 0xC3 at offset 2)"},
        Refused{"Overlong", "\xC0\x80", "not valid UTF-8"},
        Refused{"Surrogate", "\xED\xA0\x80", "not valid UTF-8"},
        Refused{"TooLong", std::string(34, 'A'), "has 34 characters; at most 33 fit"}),
    test_support::CaseLabel());

TEST(Cp437Length, CountsStoredCharactersNotUtf8Bytes) {
    // 33 accented letters take 66 bytes of UTF-8 but fit the 33-character field.
    std::string name;
    for (int i = 0; i < 33; ++i) {
        name += "\u00E9";
    }
    EXPECT_EQ(encode_cp437(name, "sender name", 33), std::string(33, '\x82'));
}

} // namespace
} // namespace center
