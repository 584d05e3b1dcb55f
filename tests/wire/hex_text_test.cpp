#include "wire/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(HexText, NumbersInUpperCaseWithAtLeastTheDigitsAskedFor) {
    struct Case {
        std::uint32_t value;
        int min_digits;
        const char* text;
    };
    const Case cases[] = {
        {0x0, 2, "00"},
        {0xAB, 2, "AB"},
        {0x1A, 4, "001A"},
        {0x12345, 4, "12345"},
        {0xFFFFF, 5, "FFFFF"},
        {0x1, 8, "00000001"},
        {0xDEADBEEF, 8, "DEADBEEF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wire::hex_upper(c.value, c.min_digits), c.text) << c.text;
        std::string after = "x=";
        wire::append_hex_upper(after, c.value, c.min_digits);
        EXPECT_EQ(after, std::string("x=") + c.text);
    }
}

TEST(HexText, BytesAsLowerCasePairs) {
    EXPECT_EQ(wire::hex_bytes(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(wire::hex_bytes(std::vector<std::uint8_t>{0x00, 0x0A, 0xFF, 0x5C}), "000aff5c");
}

TEST(HexText, ReadsDigitsOfEitherCaseAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<std::uint8_t> byte;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {"0f", 0x0F, 0x0F},
        {"A5", 0xA5, 0xA5},
        {"aB", 0xAB, 0xAB},
        {"1", std::nullopt, 0x1},
        {"1234abCD", std::nullopt, 0x1234ABCD},
        {"FFFFFFFF", std::nullopt, 0xFFFFFFFF},
        {"123456789", std::nullopt, std::nullopt}, // more than 32 bits
        {"", std::nullopt, std::nullopt},
        {"G0", std::nullopt, std::nullopt},
        {"0x1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"/:", std::nullopt, std::nullopt}, // the characters either side of the digits
        {"@G", std::nullopt, std::nullopt},
        {"`g", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wire::hex_byte(c.text), c.byte) << '"' << c.text << '"';
        EXPECT_EQ(wire::hex_number(c.text), c.number) << '"' << c.text << '"';
    }
}

} // namespace
