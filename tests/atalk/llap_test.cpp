/*
 * Checks the LLAP frame encoder and decoder as plain functions on byte vectors, with no link or
 * clock. Both return a result that must be tested before it is dereferenced, and a failure carries
 * an LlapError. Size limits are tried from both sides: the decoder is given whole frames of a
 * wrong size, the encoder too much data.
 */
#include "atalk/llap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using atalk::LlapError;
using atalk::LlapFrame;
using Bytes = std::vector<std::uint8_t>;

TEST(Llap, EncodesHeaderThenData) {
    LlapFrame frame{0x12, 0x34, atalk::LLAP_TYPE_DDP_SHORT, {0xAA, 0xBB}};
    auto bytes = atalk::encode_llap(frame);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (Bytes{0x12, 0x34, 0x01, 0xAA, 0xBB}));
}

TEST(Llap, DecodesWhatItEncodes) {
    // The last entry holds exactly LLAP_MAX_DATA bytes, the largest frame that must still pass,
    // and the two control frames have no data at all.
    const LlapFrame frames[] = {
        {atalk::LLAP_NODE_BROADCAST, 0x05, atalk::LLAP_TYPE_DDP_LONG, Bytes(13, 0x11)},
        {0x07, 0x07, atalk::LLAP_TYPE_ENQ, {}},
        {0x80, 0xFE, atalk::LLAP_TYPE_ACK, {}},
        {0x01, 0x02, atalk::LLAP_TYPE_DDP_SHORT, Bytes(atalk::LLAP_MAX_DATA, 0x5A)},
    };
    for (const auto& frame : frames) {
        auto bytes = atalk::encode_llap(frame);
        ASSERT_TRUE(bytes);
        auto decoded = atalk::decode_llap(*bytes);
        ASSERT_TRUE(decoded) << atalk::describe(decoded.error());
        EXPECT_EQ(*decoded, frame);
    }
}

TEST(Llap, KeepsTheControlTypesAndNodeNumbersOfTheLink) {
    EXPECT_EQ(atalk::LLAP_TYPE_DDP_SHORT, 0x01);
    EXPECT_EQ(atalk::LLAP_TYPE_DDP_LONG, 0x02);
    EXPECT_EQ(atalk::LLAP_TYPE_ENQ, 0x81);
    EXPECT_EQ(atalk::LLAP_TYPE_ACK, 0x82);
    EXPECT_EQ(atalk::LLAP_NODE_BROADCAST, 0xFF);
    EXPECT_EQ(atalk::LLAP_NODE_UNKNOWN, 0x00);
}

TEST(Llap, RefusesFramesOutsideTheSizesOfTheLink) {
    struct Case {
        const char* what;
        std::size_t size;
        LlapError error;
    };
    // These sizes sit just outside the limits: two bytes is one short of the header, and
    // LLAP_MAX_FRAME + 1 is the first length refused at the top.
    const Case cases[] = {
        {"no bytes", 0, LlapError::frame_too_short},
        {"two header bytes", 2, LlapError::frame_too_short},
        {"one byte over 600 of data", atalk::LLAP_MAX_FRAME + 1, LlapError::frame_too_long},
    };
    for (const auto& c : cases) {
        auto decoded = atalk::decode_llap(Bytes(c.size, 0x01));
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error(), c.error) << c.what;
        EXPECT_FALSE(atalk::describe(c.error).empty());
    }
    // Three bytes is the smallest valid frame: all header, decoded to empty data.
    auto header_only = atalk::decode_llap(Bytes{1, 2, 3});
    ASSERT_TRUE(header_only);
    EXPECT_TRUE(header_only->data.empty());
}

TEST(Llap, RefusesToEncodeMoreThanTheLargestData) {
    LlapFrame frame{1, 2, atalk::LLAP_TYPE_DDP_SHORT, Bytes(atalk::LLAP_MAX_DATA + 1, 0)};
    auto bytes = atalk::encode_llap(frame);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), LlapError::frame_too_long);
}

} // namespace
