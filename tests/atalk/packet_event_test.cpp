// The trace's packet events: the LLAP header always; for DDP the addresses in decimal, the
// type, the length of the data without the header, the checksum or null, the data in hex; NBP
// and the mail-center header decoded; and a frame that does not decode said so.
#include "atalk/ddp.h"
#include "atalk/nbp.h"
#include "atalk/packet_event.h"

#include <gtest/gtest.h>

namespace {

using namespace atalk;

Frame frame_of(const DdpDatagram& d, bool long_header) {
    const auto llap = long_header ? encode_ddp_long(d, DdpChecksum::compute) : encode_ddp_short(d);
    return *encode_llap(*llap);
}

DdpDatagram datagram(std::uint8_t type, std::vector<std::uint8_t> data) {
    DdpDatagram d;
    d.dst = {0, 200, 129};
    d.src = {0, 5, 130};
    d.ddp_type = type;
    d.data = std::move(data);
    return d;
}

TEST(PacketEvent, MailCenterPacketsShowTheirHeader) {
    const auto event = packet_event(
        frame_of(datagram(DDP_TYPE_MAIL_CENTER, {0x00, 0x07, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 42}),
                 false),
        "segment");
    EXPECT_EQ(event["link"], "segment");
    EXPECT_EQ(event["llap"], (nlohmann::json{{"dst", 200}, {"src", 5}, {"type", 1}}));
    EXPECT_EQ(event["src"], "0.5:130");
    EXPECT_EQ(event["dst"], "0.200:129");
    EXPECT_EQ(event["ddp_type"], 0xA8);
    EXPECT_EQ(event["length"], 10);
    EXPECT_TRUE(event["checksum"].is_null());
    EXPECT_EQ(event["data"], "000712345678000000"
                             "2a");
    EXPECT_EQ(event["mc"],
              (nlohmann::json{
                  {"type", 7}, {"session", 0x1234}, {"peer_session", 0x5678}, {"sequence", 42}}));
    // The reset has no sequence.
    const auto reset = packet_event(
        frame_of(datagram(DDP_TYPE_MAIL_CENTER, {0, 4, 0, 1, 0, 2}), false), "segment");
    EXPECT_TRUE(reset["mc"]["sequence"].is_null());
}

TEST(PacketEvent, ALongHeaderShowsItsChecksumAndNbpIsDecoded) {
    NbpPacket lookup{NbpFunction::lookup, 3, {NbpTuple{0, 5, 2, 0, Entity{"=", "Mailer", "*"}}}};
    const auto event =
        packet_event(frame_of(datagram(DDP_TYPE_NBP, *encode_nbp(lookup)), true), "ltoudp");
    EXPECT_EQ(event["llap"]["type"], 2);
    EXPECT_TRUE(event["checksum"].is_number());
    EXPECT_EQ(event["nbp"]["function"], 2);
    EXPECT_EQ(event["nbp"]["id"], 3);
    EXPECT_EQ(event["nbp"]["tuples"][0]["entity"], "=:Mailer@*");
    EXPECT_EQ(event["nbp"]["tuples"][0]["address"], "0.5:2");
}

TEST(PacketEvent, ControlFramesAndDamageAreShownAsTheyAre) {
    const auto enq = packet_event(Frame{0x10, 0x10, 0x81}, "segment");
    EXPECT_EQ(enq["llap"]["type"], 0x81);
    EXPECT_FALSE(enq.contains("ddp_type"));
    EXPECT_TRUE(packet_event(Frame{0x01}, "segment").contains("error"));
    EXPECT_TRUE(
        packet_event(Frame{0x10, 0x05, 0x01, 0x00, 0x20, 1, 2, 3}, "segment").contains("error"));
}

} // namespace
