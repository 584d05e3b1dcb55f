// The driver's DDP against the published worked example and against the host stack's DDP
// (atalk/ddp.h) as its oracle: the same datagram makes the same frame, and each reads the
// other's; a checksum that the bytes do not give and a length that the frame does not hold
// are refused.
#include "ltdriver/ddp.h"

#include "atalk/ddp.h"
#include "atalk/llap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The thirteen bytes are what the checksum of a long header covers: the nine header bytes after
// the checksum field, then the four data bytes.
TEST(DriverDdp, ChecksumOfTheWorkedExample) {
    const Bytes summed = {0x00, 0x01, 0x00, 0x02, 0x10, 0x20, 0x81,
                          0x90, 0xA8, 0x00, 0x05, 0x12, 0x34};
    EXPECT_EQ(ltdriver::ddp_checksum(summed.data(), 13), 0xD258);
    // Zeros add up to 0, but 0 in the field means that there is no checksum, so a computed 0 is
    // sent as 0xFFFF.
    const Bytes zeros(20, 0x00);
    EXPECT_EQ(ltdriver::ddp_checksum(zeros.data(), 20), 0xFFFF);
}

// The same addresses, type and data as the thirteen bytes summed above, so frames built from it
// must carry 0xD258.
atalk::DdpDatagram example() {
    atalk::DdpDatagram d;
    d.dst = {1, 0x10, 0x81};
    d.src = {2, 0x20, 0x90};
    d.ddp_type = 0xA8;
    d.data = {0x00, 0x05, 0x12, 0x34};
    return d;
}

// Builds a frame with the driver's own code from a datagram of the host stack. The frame is cut to
// the length that build_ddp returns; a refused datagram gives length 0 and so an empty result.
Bytes built(const atalk::DdpDatagram& d, bool long_header, bool checksum) {
    ltdriver::DdpOut out{};
    out.destination = {d.dst.network, d.dst.node, d.dst.socket};
    out.source = {d.src.network, d.src.node, d.src.socket};
    out.ddp_type = d.ddp_type;
    out.long_header = long_header;
    out.checksum = checksum;
    out.link_destination = d.dst.node;
    out.data_length = static_cast<std::uint16_t>(d.data.size());
    // The driver builds into buffers it reuses: nothing of what lay there may leak through.
    Bytes frame(ltdriver::DDP_FRAME_BYTES, 0xEE);
    const std::uint16_t length =
        ltdriver::build_ddp(frame.data(), out, [&](std::uint16_t i) { return d.data[i]; });
    frame.resize(length);
    return frame;
}

TEST(DriverDdp, BuildsWhatTheHostStackBuilds) {
    atalk::DdpDatagram big = example();
    // 586 bytes is the most that a datagram carries; with one byte set among the zeros, data
    // copied to the wrong place would show.
    big.data.assign(586, 0x00);
    big.data[100] = 0x77;
    for (const atalk::DdpDatagram& d : {example(), big}) {
        const Bytes long_frame = built(d, true, true);
        EXPECT_EQ(long_frame,
                  *atalk::encode_llap(*atalk::encode_ddp_long(d, atalk::DdpChecksum::compute)));
        const Bytes no_sum = built(d, true, false);
        EXPECT_EQ(no_sum,
                  *atalk::encode_llap(*atalk::encode_ddp_long(d, atalk::DdpChecksum::none)));
        atalk::DdpDatagram local = d;
        // A short header has no room for network numbers, so both are set to 0 to make a datagram
        // that this form can carry.
        local.dst.network = local.src.network = 0;
        EXPECT_EQ(built(local, false, false), *atalk::encode_llap(*atalk::encode_ddp_short(local)));
    }
    // The LLAP header takes 3 bytes and DDP's length field 2, so the checksum is at 5 and 6, high
    // byte first.
    EXPECT_EQ(built(example(), true, true)[5], 0xD2); // the worked example's checksum
    EXPECT_EQ(built(example(), true, true)[6], 0x58);
}

TEST(DriverDdp, RefusesDataLongerThanADatagramCarries) {
    atalk::DdpDatagram d = example();
    d.data.assign(587, 0x01);
    EXPECT_TRUE(built(d, true, true).empty());
}

TEST(DriverDdp, ReadsBothHeaderFormsAsTheHostStackSendsThem) {
    const Bytes long_frame =
        *atalk::encode_llap(*atalk::encode_ddp_long(example(), atalk::DdpChecksum::compute));
    ltdriver::DdpIn in{};
    ASSERT_EQ(
        ltdriver::parse_ddp(long_frame.data(), static_cast<std::uint16_t>(long_frame.size()), in),
        ltdriver::DdpVerdict::ok);
    EXPECT_TRUE(in.long_header);
    EXPECT_EQ(in.destination.network, 1);
    EXPECT_EQ(in.destination.node, 0x10);
    EXPECT_EQ(in.destination.socket, 0x81);
    EXPECT_EQ(in.source.network, 2);
    EXPECT_EQ(in.source.node, 0x20);
    EXPECT_EQ(in.source.socket, 0x90);
    EXPECT_EQ(in.ddp_type, 0xA8);
    // 3 bytes of LLAP header and 13 of DDP's long one; the short form further down has 3 and 5.
    EXPECT_EQ(in.header_bytes, 16);
    EXPECT_EQ(in.data_length, 4);

    atalk::DdpDatagram local = example();
    local.dst.network = local.src.network = 0;
    // The second parse goes into the same structure, so a value left over from the long header,
    // such as long_header being true, would be noticed.
    const Bytes short_frame = *atalk::encode_llap(*atalk::encode_ddp_short(local));
    ASSERT_EQ(
        ltdriver::parse_ddp(short_frame.data(), static_cast<std::uint16_t>(short_frame.size()), in),
        ltdriver::DdpVerdict::ok);
    EXPECT_FALSE(in.long_header);
    EXPECT_EQ(in.destination.node, 0x10);
    EXPECT_EQ(in.source.socket, 0x90);
    EXPECT_EQ(in.header_bytes, 8);
    EXPECT_EQ(in.data_length, 4);
}

TEST(DriverDdp, TheHostStackReadsWhatItBuilds) {
    const Bytes frame = built(example(), true, true);
    const auto received = atalk::decode_ddp(*atalk::decode_llap(frame));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->datagram, example());
    EXPECT_EQ(received->checksum, 0xD258);
}

TEST(DriverDdp, RefusesABadChecksumAndLengthsTheFrameDoesNotHold) {
    struct Case {
        const char* what;
        Bytes frame;
        ltdriver::DdpVerdict verdict;
    };
    Bytes good = built(example(), true, true);
    Bytes bad_sum = good;
    bad_sum.back() ^= 0x01;
    Bytes no_sum = built(example(), true, false);
    no_sum.back() ^= 0x01; // a field of 0: nothing to check
    Bytes long_field = good;
    // The length's low byte is at 4. The datagram has 13 header and 4 data bytes, 17 in all, so
    // the field now says 18 and the frame is one byte short of it.
    long_field[4] = static_cast<std::uint8_t>(long_field[4] + 1);
    Bytes short_field = good;
    // A long header alone takes 13 bytes, so a length of 12 cannot be true.
    short_field[4] = 12;
    Bytes trailing = good;
    // The field still says 17 but 18 bytes now follow the LLAP header; the two must be equal, not
    // merely fit.
    trailing.push_back(0x00);
    // The control frame is a whole LLAP header whose type, 0x81, is not one of DDP's, so it is
    // passed over as not_ddp. Two bytes do not even reach the type and are malformed.
    const Case cases[] = {
        {"good", good, ltdriver::DdpVerdict::ok},
        {"bad checksum", bad_sum, ltdriver::DdpVerdict::bad_checksum},
        {"no checksum", no_sum, ltdriver::DdpVerdict::ok},
        {"length past the frame", long_field, ltdriver::DdpVerdict::malformed},
        {"length under the header", short_field, ltdriver::DdpVerdict::malformed},
        {"bytes after the datagram", trailing, ltdriver::DdpVerdict::malformed},
        {"cut header", Bytes(good.begin(), good.begin() + 10), ltdriver::DdpVerdict::malformed},
        {"control frame", {0x10, 0x10, 0x81}, ltdriver::DdpVerdict::not_ddp},
        {"two bytes", {0x10, 0x10}, ltdriver::DdpVerdict::malformed},
    };
    for (const Case& c : cases) {
        ltdriver::DdpIn in{};
        EXPECT_EQ(
            ltdriver::parse_ddp(c.frame.data(), static_cast<std::uint16_t>(c.frame.size()), in),
            c.verdict)
            << c.what;
    }
}

} // namespace
