#include "atalk/ddp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using atalk::DdpChecksum;
using atalk::DdpDatagram;
using atalk::DdpError;
using atalk::DdpHeader;
using atalk::LlapFrame;
using Bytes = std::vector<std::uint8_t>;

// The worked example of the published checksum: networks 1 and 2, nodes 0x10 and 0x20, sockets
// 0x81 and 0x90, a mail-center packet with data 00 05 12 34.
DdpDatagram worked_example() {
    DdpDatagram datagram;
    datagram.dst = {1, 0x10, 0x81};
    datagram.src = {2, 0x20, 0x90};
    datagram.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
    datagram.data = {0x00, 0x05, 0x12, 0x34};
    return datagram;
}

const Bytes WORKED_EXAMPLE_SUMMED = {0x00, 0x01, 0x00, 0x02, 0x10, 0x20, 0x81,
                                     0x90, 0xA8, 0x00, 0x05, 0x12, 0x34};

LlapFrame encoded_long(const DdpDatagram& datagram, DdpChecksum checksum) {
    auto frame = atalk::encode_ddp_long(datagram, checksum);
    EXPECT_TRUE(frame) << atalk::describe(frame.error());
    return frame ? *frame : LlapFrame{};
}

TEST(DdpChecksum, FollowsTheRotatingSum) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint16_t checksum;
    };
    const Case cases[] = {
        {"the worked example", WORKED_EXAMPLE_SUMMED, 0xD258},
        // 0xD258 + 0 rotated left: the top bit comes round to bit 0 (right would give 0x692C).
        {"a rotation that carries the top bit round",
         [] {
             auto bytes = WORKED_EXAMPLE_SUMMED;
             bytes.push_back(0x00);
             return bytes;
         }(),
         0xA4B1},
        {"one byte", {0x01}, 0x0002},
        {"two bytes: (0x01 rotated + 0x01) rotated", {0x01, 0x01}, 0x0006},
        // 15 bytes of 0xFF sum to 0xFF00; the 16th gives 0xFFFF, the 17th wraps: 0xFFFF + 0xFF
        // is 0x00FE modulo 65536, rotated 0x01FC.
        {"a sum that reaches 0xFFFF", Bytes(16, 0xFF), 0xFFFF},
        {"a sum that wraps past 65536", Bytes(17, 0xFF), 0x01FC},
        {"one zero byte, sent as 0xFFFF", {0x00}, 0xFFFF},
        {"a zero long header, sent as 0xFFFF", Bytes(9, 0x00), 0xFFFF},
        {"no bytes at all, sent as 0xFFFF", {}, 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atalk::ddp_checksum(c.bytes), c.checksum) << c.what;
    }
}

TEST(DdpLongHeader, EncodesTheWorkedExampleWithItsChecksum) {
    auto frame = encoded_long(worked_example(), DdpChecksum::compute);
    EXPECT_EQ(frame.type, atalk::LLAP_TYPE_DDP_LONG);
    EXPECT_EQ(frame.dst_node, 0x10);
    EXPECT_EQ(frame.src_node, 0x20);
    Bytes expected = {0x00, 0x11, 0xD2, 0x58};
    expected.insert(expected.end(), WORKED_EXAMPLE_SUMMED.begin(), WORKED_EXAMPLE_SUMMED.end());
    EXPECT_EQ(frame.data, expected);

    auto received = atalk::decode_ddp(frame);
    ASSERT_TRUE(received) << atalk::describe(received.error());
    EXPECT_EQ(received->checksum, std::uint16_t{0xD258});
    EXPECT_EQ(received->datagram, worked_example());
}

TEST(DdpLongHeader, SendsAComputedZeroAsAllOnesAndAcceptsItBack) {
    // Every checksummed byte is zero: networks, nodes, sockets and type 0, no data.
    DdpDatagram zeros;
    auto frame = encoded_long(zeros, DdpChecksum::compute);
    EXPECT_EQ(frame.data, (Bytes{0x00, 0x0D, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto received = atalk::decode_ddp(frame);
    ASSERT_TRUE(received) << atalk::describe(received.error());
    EXPECT_EQ(received->checksum, std::uint16_t{0xFFFF});
}

TEST(DdpLongHeader, AcceptsAFieldOfZeroUnverified) {
    auto frame = encoded_long(worked_example(), DdpChecksum::none);
    EXPECT_EQ(frame.data[2], 0x00);
    EXPECT_EQ(frame.data[3], 0x00);
    frame.data.back() ^= 0x01; // damage that a checksum would have caught
    auto received = atalk::decode_ddp(frame);
    ASSERT_TRUE(received) << atalk::describe(received.error());
    EXPECT_FALSE(received->checksum.has_value());
    EXPECT_EQ(received->datagram.data, (Bytes{0x00, 0x05, 0x12, 0x35}));
}

TEST(DdpLongHeader, ReportsAnyDamagedChecksummedByteAsAMismatch) {
    const auto good = encoded_long(worked_example(), DdpChecksum::compute);
    // The checksum field itself and every byte from the destination network to the end of data.
    for (std::size_t at = 2; at < good.data.size(); ++at) {
        for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
            auto damaged = good;
            damaged.data[at] ^= flip;
            auto received = atalk::decode_ddp(damaged);
            ASSERT_FALSE(received) << "byte " << at << " flipped by " << int{flip};
            EXPECT_EQ(received.error(), DdpError::checksum_mismatch) << "byte " << at;
        }
    }
}

TEST(DdpLongHeader, LeavesTheHopCountOutOfTheChecksum) {
    // Routers raise the hop count on the way without touching the checksum.
    auto frame = encoded_long(worked_example(), DdpChecksum::compute);
    frame.data[0] |= 0x3 << 2; // hop count 3
    auto received = atalk::decode_ddp(frame);
    ASSERT_TRUE(received) << atalk::describe(received.error());
    EXPECT_EQ(received->datagram.hop_count, 3);
}

TEST(Ddp, RoundTripsBothHeaders) {
    struct Case {
        const char* what;
        DdpHeader header;
        DdpChecksum checksum;
        DdpDatagram datagram;
    };
    const Case cases[] = {
        {"short, no data",
         DdpHeader::short_header,
         DdpChecksum::none,
         {{0, 0x21, atalk::DDP_SOCKET_NBP}, {0, 0x05, 0x80}, atalk::DDP_TYPE_NBP, 0, {}}},
        {"short, broadcast",
         DdpHeader::short_header,
         DdpChecksum::none,
         {{0, atalk::LLAP_NODE_BROADCAST, atalk::DDP_SOCKET_NBP},
          {0, 0x05, atalk::DDP_SOCKET_NBP},
          atalk::DDP_TYPE_NBP,
          0,
          {0x21, 0x07}}},
        {"short, largest data",
         DdpHeader::short_header,
         DdpChecksum::none,
         {{0, 0x10, 0xFE}, {0, 0x20, 0x81}, atalk::DDP_TYPE_ATP, 0, Bytes(586, 0xC3)}},
        {"long, no checksum",
         DdpHeader::long_header,
         DdpChecksum::none,
         {{0xFF00, 0x7F, atalk::DDP_SOCKET_AEP},
          {0x0102, 0x80, 0xFE},
          atalk::DDP_TYPE_AEP,
          0,
          {0x01, 0x02, 0x03}}},
        {"long, checksum, hop count 15",
         DdpHeader::long_header,
         DdpChecksum::compute,
         {{0xFFFE, 0xFE, atalk::DDP_SOCKET_ZIP},
          {0x8001, 0x01, atalk::DDP_SOCKET_RTMP},
          atalk::DDP_TYPE_ZIP,
          15,
          {0x05, 0x00}}},
        {"long, checksum, largest data",
         DdpHeader::long_header,
         DdpChecksum::compute,
         {{1, 0x10, 0x81}, {2, 0x20, 0x90}, atalk::DDP_TYPE_MAIL_CENTER, 0, Bytes(586, 0xFF)}},
    };
    for (const auto& c : cases) {
        auto frame = c.header == DdpHeader::short_header
                         ? atalk::encode_ddp_short(c.datagram)
                         : atalk::encode_ddp_long(c.datagram, c.checksum);
        ASSERT_TRUE(frame) << c.what << ": " << atalk::describe(frame.error());
        const std::size_t header_size = c.header == DdpHeader::short_header
                                            ? atalk::DDP_SHORT_HEADER_SIZE
                                            : atalk::DDP_LONG_HEADER_SIZE;
        EXPECT_EQ(frame->data.size(), header_size + c.datagram.data.size()) << c.what;
        EXPECT_EQ(frame->dst_node, c.datagram.dst.node) << c.what;
        EXPECT_EQ(frame->src_node, c.datagram.src.node) << c.what;
        // It must also survive the trip through the link's bytes.
        auto bytes = atalk::encode_llap(*frame);
        ASSERT_TRUE(bytes) << c.what;
        auto on_link = atalk::decode_llap(*bytes);
        ASSERT_TRUE(on_link) << c.what;
        auto received = atalk::decode_ddp(*on_link);
        ASSERT_TRUE(received) << c.what << ": " << atalk::describe(received.error());
        EXPECT_EQ(received->header, c.header) << c.what;
        EXPECT_EQ(received->datagram, c.datagram) << c.what;
        EXPECT_EQ(received->checksum.has_value(), c.checksum == DdpChecksum::compute) << c.what;
    }
}

TEST(DdpShortHeader, LaysOutLengthSocketsAndTypeAndTakesNodesFromTheLink) {
    DdpDatagram datagram;
    datagram.dst = {0x1234, 0x10, 0x81};
    datagram.src = {0x5678, 0x20, 0x90};
    datagram.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
    datagram.data = {0xAB, 0xCD};
    auto frame = atalk::encode_ddp_short(datagram);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, atalk::LLAP_TYPE_DDP_SHORT);
    EXPECT_EQ(frame->data, (Bytes{0x00, 0x07, 0x81, 0x90, 0xA8, 0xAB, 0xCD}));

    // The networks are not sent: on receipt they are 0, this network.
    auto received = atalk::decode_ddp(*frame);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->datagram.dst, (atalk::DdpAddress{0, 0x10, 0x81}));
    EXPECT_EQ(received->datagram.src, (atalk::DdpAddress{0, 0x20, 0x90}));
    EXPECT_FALSE(received->checksum.has_value());
}

TEST(Ddp, RefusesFramesItCannotTrust) {
    const auto long_frame = encoded_long(worked_example(), DdpChecksum::none);
    const auto short_frame = *atalk::encode_ddp_short(worked_example());
    auto with_data = [](LlapFrame frame, Bytes data) {
        frame.data = std::move(data);
        return frame;
    };
    auto with_length = [](LlapFrame frame, std::uint16_t length) {
        frame.data[0] = static_cast<std::uint8_t>(length >> 8);
        frame.data[1] = static_cast<std::uint8_t>(length);
        return frame;
    };
    auto with_type = [](LlapFrame frame, std::uint8_t type) {
        frame.type = type;
        return frame;
    };
    auto short_of_data = [](std::size_t data_size) {
        LlapFrame frame{0x10, 0x20, atalk::LLAP_TYPE_DDP_SHORT, Bytes(5 + data_size, 0x00)};
        frame.data[0] = static_cast<std::uint8_t>((5 + data_size) >> 8);
        frame.data[1] = static_cast<std::uint8_t>(5 + data_size);
        return frame;
    };
    struct Case {
        const char* what;
        LlapFrame frame;
        DdpError error;
    };
    const Case cases[] = {
        {"a lapENQ", {0x10, 0x10, atalk::LLAP_TYPE_ENQ, {}}, DdpError::not_ddp},
        {"an unknown LLAP type", with_type(long_frame, 0x03), DdpError::not_ddp},
        {"a short header of 4 bytes", with_data(short_frame, {0x00, 0x05, 0x81, 0x90}),
         DdpError::header_truncated},
        {"no bytes behind a short LLAP header", with_data(short_frame, {}),
         DdpError::header_truncated},
        {"a long header of 12 bytes",
         with_data(long_frame, Bytes(long_frame.data.begin(), long_frame.data.begin() + 12)),
         DdpError::header_truncated},
        {"a long length one past the frame", with_length(long_frame, 18),
         DdpError::length_mismatch},
        {"a long length one short of the frame", with_length(long_frame, 16),
         DdpError::length_mismatch},
        {"a long length of the largest field", with_length(long_frame, 0x03FF),
         DdpError::length_mismatch},
        {"a short length past the frame", with_length(short_frame, 10), DdpError::length_mismatch},
        {"a short length of the header alone, with data behind it", with_length(short_frame, 5),
         DdpError::length_mismatch},
        {"a long frame cut inside its data",
         with_data(long_frame, Bytes(long_frame.data.begin(), long_frame.data.end() - 1)),
         DdpError::length_mismatch},
        {"587 bytes of data", short_of_data(587), DdpError::data_too_long},
    };
    for (const auto& c : cases) {
        auto received = atalk::decode_ddp(c.frame);
        ASSERT_FALSE(received) << c.what;
        EXPECT_EQ(received.error(), c.error) << c.what << ": " << atalk::describe(received.error());
    }
    auto largest = atalk::decode_ddp(short_of_data(586));
    EXPECT_TRUE(largest) << "586 bytes of data are allowed";
}

TEST(Ddp, RefusesToEncodeWhatTheHeaderCannotCarry) {
    auto oversized = worked_example();
    oversized.data.assign(atalk::DDP_MAX_DATA + 1, 0x00);
    auto too_many_hops = worked_example();
    too_many_hops.hop_count = 16;

    auto short_frame = atalk::encode_ddp_short(oversized);
    ASSERT_FALSE(short_frame);
    EXPECT_EQ(short_frame.error(), DdpError::data_too_long);
    for (auto checksum : {DdpChecksum::none, DdpChecksum::compute}) {
        auto long_frame = atalk::encode_ddp_long(oversized, checksum);
        ASSERT_FALSE(long_frame);
        EXPECT_EQ(long_frame.error(), DdpError::data_too_long);
        auto hops = atalk::encode_ddp_long(too_many_hops, checksum);
        ASSERT_FALSE(hops);
        EXPECT_EQ(hops.error(), DdpError::hop_count_too_big);
    }
}

TEST(Ddp, DescribesEveryError) {
    for (auto error :
         {DdpError::not_ddp, DdpError::header_truncated, DdpError::length_mismatch,
          DdpError::data_too_long, DdpError::hop_count_too_big, DdpError::checksum_mismatch}) {
        EXPECT_NE(atalk::describe(error), "unknown DDP error");
    }
}

TEST(Ddp, KeepsTheStaticSocketsAndTypesOfTheNetwork) {
    EXPECT_EQ(atalk::DDP_SOCKET_RTMP, 1);
    EXPECT_EQ(atalk::DDP_SOCKET_NBP, 2);
    EXPECT_EQ(atalk::DDP_SOCKET_AEP, 4);
    EXPECT_EQ(atalk::DDP_SOCKET_ZIP, 6);
    EXPECT_EQ(atalk::DDP_TYPE_RTMP_DATA, 1);
    EXPECT_EQ(atalk::DDP_TYPE_NBP, 2);
    EXPECT_EQ(atalk::DDP_TYPE_ATP, 3);
    EXPECT_EQ(atalk::DDP_TYPE_AEP, 4);
    EXPECT_EQ(atalk::DDP_TYPE_RTMP_REQUEST, 5);
    EXPECT_EQ(atalk::DDP_TYPE_ZIP, 6);
    EXPECT_EQ(atalk::DDP_TYPE_MAIL_CENTER, 0xA8);
}

} // namespace
