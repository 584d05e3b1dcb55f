// Code page 437 as the screen shows it: the glyphs of the control codes, the upper half, and
// every code drawn as exactly one character.
#include "wire/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using wire::cp437_to_utf8;

struct GlyphCase {
    std::uint8_t code;
    const char* utf8;
};

class Cp437GlyphTest : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437GlyphTest, CodeShowsItsGlyph) {
    EXPECT_EQ(cp437_to_utf8(GetParam().code), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Glyphs, Cp437GlyphTest,
                         ::testing::Values(GlyphCase{0x00, " "}, GlyphCase{0x01, "\u263A"},
                                           GlyphCase{0x0D, "\u266A"}, GlyphCase{0x1F, "\u25BC"},
                                           GlyphCase{0x41, "A"}, GlyphCase{0x7E, "~"},
                                           GlyphCase{0x7F, "\u2302"}, GlyphCase{0x80, "\u00C7"},
                                           GlyphCase{0x9E, "\u20A7"}, GlyphCase{0xB0, "\u2591"},
                                           GlyphCase{0xC9, "\u2554"}, GlyphCase{0xDB, "\u2588"},
                                           GlyphCase{0xE1, "\u00DF"}, GlyphCase{0xFB, "\u221A"},
                                           GlyphCase{0xFF, "\u00A0"}));

TEST(Cp437, EveryCodeBut0IsItsOwnCharacter) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code)
        EXPECT_TRUE(seen.insert(wire::cp437_code_point(static_cast<std::uint8_t>(code))).second)
            << "code " << code;
}

TEST(Cp437, TextConvertsByteByByte) {
    const std::string text("\x01Hi\x00\xB0\xFF", 6);
    EXPECT_EQ(cp437_to_utf8(std::string_view(text)), "\u263AHi \u2591\u00A0");
    EXPECT_EQ(cp437_to_utf8(std::string_view()), "");
}

} // namespace
