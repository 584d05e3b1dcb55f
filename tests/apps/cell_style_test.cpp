// How attribute bytes look: the adapter's reading of them (colour with blink or bright
// background, monochrome), and the terminal's nearest look with 16 or 8 colours.
#include "apps/rizor/screen/cell_style.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using rizor::AttributeStyle;
using rizor::CellStyle;
using rizor::TerminalLook;

struct StyleCase {
    std::uint8_t attribute;
    AttributeStyle style;
    CellStyle expected;
};

class CellStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(CellStyles, ReadTheAttributeAsTheAdapterDoes) {
    EXPECT_EQ(rizor::cell_style(GetParam().attribute, GetParam().style), GetParam().expected);
}

constexpr auto COLOUR = AttributeStyle::colour;
constexpr auto BRIGHT_BACKGROUND = AttributeStyle::colour_bright_background;
constexpr auto MONO = AttributeStyle::monochrome;

INSTANTIATE_TEST_SUITE_P(Attributes, CellStyles,
                         testing::Values(StyleCase{0x07, COLOUR, {7, 0, false, false}},
                                         StyleCase{0x1F, COLOUR, {15, 1, false, false}},
                                         StyleCase{0x4E, COLOUR, {14, 4, false, false}},
                                         StyleCase{0xCE, COLOUR, {14, 4, true, false}},
                                         StyleCase{0xCE, BRIGHT_BACKGROUND, {14, 12, false, false}},
                                         StyleCase{0x07, MONO, {7, 0, false, false}},
                                         StyleCase{0x0F, MONO, {15, 0, false, false}},
                                         StyleCase{0x70, MONO, {0, 7, false, false}},
                                         StyleCase{0x78, MONO, {0, 7, false, false}},
                                         StyleCase{0xF0, MONO, {0, 7, true, false}},
                                         StyleCase{0x01, MONO, {7, 0, false, true}},
                                         StyleCase{0x09, MONO, {15, 0, false, true}},
                                         StyleCase{0x00, MONO, {0, 0, false, false}},
                                         StyleCase{0x88, MONO, {0, 0, true, false}},
                                         StyleCase{0x1F, MONO, {15, 0, false, false}}));

TEST(AnsiColours, SwapRedAndBlueAndKeepBright) {
    // black blue green cyan red magenta brown grey, then the bright ones
    const std::uint8_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(rizor::ansi_colour(colour), expected[colour]) << int(colour);
    }
}

struct LookCase {
    CellStyle style;
    int colours;
    TerminalLook expected;
};

class TerminalLooks : public testing::TestWithParam<LookCase> {};

TEST_P(TerminalLooks, ComeAsCloseAsTheTerminalAllows) {
    EXPECT_EQ(rizor::terminal_look(GetParam().style, GetParam().colours), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, TerminalLooks,
    testing::Values(LookCase{{15, 1, false, false}, 16, {15, 4, false, false, false}},
                    LookCase{{15, 1, false, false}, 8, {7, 4, true, false, false}},
                    LookCase{{14, 12, false, false}, 8, {3, 1, true, false, false}},
                    LookCase{{14, 12, false, false}, 16, {11, 9, false, false, false}},
                    LookCase{{6, 0, true, true}, 8, {3, 0, false, true, true}}));

TEST(ColourPairs, GiveEachCombinationItsOwnNumberAndGreyOnBlackPairZero) {
    for (int colours : {8, 16}) {
        std::set<int> pairs;
        for (int background = 0; background < colours; ++background) {
            for (int foreground = 0; foreground < colours; ++foreground) {
                const int pair =
                    rizor::colour_pair_number(static_cast<std::uint8_t>(foreground),
                                              static_cast<std::uint8_t>(background), colours);
                EXPECT_GE(pair, 0);
                EXPECT_LT(pair, colours * colours);
                pairs.insert(pair);
            }
        }
        EXPECT_EQ(pairs.size(), static_cast<std::size_t>(colours * colours));
        EXPECT_EQ(rizor::colour_pair_number(7, 0, colours), 0);
    }
}

} // namespace
