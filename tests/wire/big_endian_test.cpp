#include "wire/big_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BigEndian, PutsTheMostSignificantByteFirst) {
    EXPECT_EQ(wire::be16_bytes(0x1234), (std::array<std::uint8_t, 2>{0x12, 0x34}));
    EXPECT_EQ(wire::be32_bytes(0x12345678), (std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));

    Bytes bytes(7, 0xEE);
    EXPECT_TRUE(wire::put_be16(bytes, 1, 0xA1B2));
    EXPECT_TRUE(wire::put_be32(bytes, 3, 0xC1D2E3F4));
    EXPECT_EQ(bytes, (Bytes{0xEE, 0xA1, 0xB2, 0xC1, 0xD2, 0xE3, 0xF4}));
    EXPECT_EQ(wire::be16_at(bytes, 1), std::uint16_t{0xA1B2});
    EXPECT_EQ(wire::be32_at(bytes, 3), std::uint32_t{0xC1D2E3F4});
}

TEST(BigEndian, NeitherReadsNorWritesPastTheBytesAtHand) {
    const Bytes three = {0x01, 0x02, 0x03};
    struct Case {
        std::size_t offset;
        bool has16;
        bool has32;
    };
    const Case cases[] = {
        {0, true, false},  {1, true, false},  {2, false, false},
        {3, false, false}, {4, false, false}, {SIZE_MAX, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wire::be16_at(three, c.offset).has_value(), c.has16) << "at " << c.offset;
        EXPECT_EQ(wire::be32_at(three, c.offset).has_value(), c.has32) << "at " << c.offset;
        auto written = three;
        EXPECT_EQ(wire::put_be16(written, c.offset, 0xFFFF), c.has16) << "at " << c.offset;
        EXPECT_EQ(wire::put_be32(written, c.offset, 0xFFFFFFFF), c.has32) << "at " << c.offset;
        if (!c.has16) {
            EXPECT_EQ(written, three) << "a refused write changed nothing, at " << c.offset;
        }
    }
    const Bytes four = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(wire::be32_at(four, 0), std::uint32_t{0x01020304});
}

} // namespace
