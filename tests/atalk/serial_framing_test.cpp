// The far end's half of the serial LocalTalk link, checked against the published values: the
// FCS of the worked examples, its residue, low byte first, the bitmap's bit order, the escapes.
#include "atalk/serial_framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace serial = atalk::serial;

// Both frames are written without their FCS. NBP_FRAME holds one zero byte, which is what the
// escape tests below depend on.
const Bytes LAP_ENQ = {0xFE, 0xFE, 0x81};
const Bytes NBP_FRAME = {0xFF, 0x12, 0x01, 0x00, 0x07, 0x02, 0x02, 0x02, 0x41, 0x42};

TEST(SerialFraming, FcsOfTheWorkedExamples) {
    EXPECT_EQ(atalk::llap_fcs(LAP_ENQ), 0x297A);   // on the line: 7A 29
    EXPECT_EQ(atalk::llap_fcs(NBP_FRAME), 0x1E20); // on the line: 20 1E
}

TEST(SerialFraming, FrameFollowedByItsFcsLeavesTheResidue) {
    // The loop variable is a copy, so the FCS can be appended without touching the shared
    // constants. The lengths run from 3 bytes to 603, the longest frame the decoder accepts.
    for (Bytes frame : {LAP_ENQ, NBP_FRAME, Bytes{0x01, 0x3B, 0x82}, Bytes(603, 0x00)}) {
        const std::uint16_t fcs = atalk::llap_fcs(frame);
        frame.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(fcs >> 8));
        EXPECT_EQ(atalk::llap_fcs_register(frame), atalk::LLAP_FCS_RESIDUE);
    }
}

TEST(SerialFraming, TransmitCommandCarriesTheFcsLowByteFirstUnescaped) {
    EXPECT_EQ(serial::transmit_command(LAP_ENQ), (Bytes{0x01, 0xFE, 0xFE, 0x81, 0x7A, 0x29}));
    // 01 3B 82 has FCS 0x6900: its low byte 0x00 goes as it is.
    EXPECT_EQ(serial::transmit_command({0x01, 0x3B, 0x82}),
              (Bytes{0x01, 0x01, 0x3B, 0x82, 0x00, 0x69}));
}

TEST(SerialFraming, AdapterFrameEscapesEveryZeroAndEndsWithDone) {
    // A zero on this side introduces a code: 00 FF stands for a zero in the data and 00 FD ends
    // the frame. The single zero of NBP_FRAME therefore becomes two bytes.
    EXPECT_EQ(serial::adapter_frame(NBP_FRAME),
              (Bytes{0xFF, 0x12, 0x01, 0x00, 0xFF, 0x07, 0x02, 0x02, 0x02, 0x41, 0x42, 0x20, 0x1E,
                     0x00, 0xFD}));
    // 11 11 81 has FCS 0x004D: the zero FCS byte is escaped too.
    EXPECT_EQ(serial::adapter_frame({0x11, 0x11, 0x81}),
              (Bytes{0x11, 0x11, 0x81, 0x4D, 0x00, 0xFF, 0x00, 0xFD}));
}

TEST(SerialFraming, BitmapPutsNodeNAtBitNMod8OfByteNDiv8) {
    struct Case {
        std::uint8_t node;
        std::size_t byte;
        std::uint8_t bits;
    };
    // Node 0x2A is 42: 42 / 8 gives byte 5 and 42 % 8 gives bit 2, which is 0x04. The command is
    // 33 bytes long, its code 0x02 and then 32 bytes for 256 ids.
    for (const Case& c : {Case{1, 0, 0x02}, Case{7, 0, 0x80}, Case{8, 1, 0x01}, Case{0x2A, 5, 0x04},
                          Case{254, 31, 0x40}}) {
        serial::NodeBitmap bitmap;
        bitmap.set(c.node);
        Bytes expected(33, 0x00);
        expected[0] = 0x02;
        expected[1 + c.byte] = c.bits;
        EXPECT_EQ(serial::bitmap_command(bitmap), expected) << "node " << int(c.node);
        EXPECT_TRUE(bitmap.has(c.node));
        bitmap.clear(c.node);
        EXPECT_EQ(bitmap, serial::NodeBitmap{});
    }
}

TEST(SerialFraming, BitmapNeverHoldsZeroOrBroadcast) {
    serial::NodeBitmap bitmap;
    bitmap.set(0x00);
    bitmap.set(0xFF);
    EXPECT_EQ(bitmap, serial::NodeBitmap{});
}

TEST(SerialFraming, CommandsForNoopsAndFeatures) {
    EXPECT_EQ(serial::noops(), Bytes(1024, 0x00));
    EXPECT_EQ(serial::features_command(0x80), (Bytes{0x03, 0x80}));
}

struct Decoded {
    std::vector<Bytes> frames;
    // The call-back holds this object's address, so a Decoded has to stay where it was
    // constructed; a copy would go on filling the first one's frames.
    serial::AdapterStreamDecoder decoder{[this](const atalk::Frame& f) { frames.push_back(f); }};
};

TEST(SerialFraming, DecoderTakesFramesSplitAnywhere) {
    Bytes stream = serial::adapter_frame(NBP_FRAME);
    const Bytes second = serial::adapter_frame({0x11, 0x11, 0x81});
    stream.insert(stream.end(), second.begin(), second.end());
    // Both ends are included, so one of the two pieces may be empty, and some cuts fall between a
    // zero and its code. A new decoder for each cut keeps state from leaking into the next round.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        Decoded d;
        d.decoder.feed(std::span(stream).first(cut));
        d.decoder.feed(std::span(stream).subspan(cut));
        ASSERT_EQ(d.frames.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(d.frames[0], NBP_FRAME);
        EXPECT_EQ(d.frames[1], (Bytes{0x11, 0x11, 0x81}));
    }
}

TEST(SerialFraming, DecoderDropsBadFcsAndDiscardsOnTheAdaptersErrors) {
    Decoded d;
    Bytes bad = serial::adapter_frame(NBP_FRAME);
    // Index 9 of the escaped stream is the data byte 0x41, because the escape at index 3 shifts it
    // by one. It becomes 0x40, not zero, so the framing stays whole and only the FCS fails.
    bad[9] ^= 0x01;
    d.decoder.feed(bad);
    EXPECT_EQ(d.decoder.bad_fcs(), 1u);
    for (std::uint8_t error : {serial::FRAMING_ERROR, serial::FRAME_ABORTED, serial::CRC_FAILED}) {
        // A frame that breaks off after three bytes is ended by the error code instead of 0xFD.
        // The good frame right behind it has to come out without any of those leftovers.
        Bytes cut = {0xFF, 0x12, 0x01, 0x00, error};
        Bytes good = serial::adapter_frame(LAP_ENQ);
        cut.insert(cut.end(), good.begin(), good.end());
        d.decoder.feed(cut);
    }
    EXPECT_EQ(d.decoder.discarded(), 3u);
    EXPECT_EQ(d.frames, (std::vector<Bytes>(3, LAP_ENQ)));
}

TEST(SerialFraming, DecoderRefusesFramesTooShortOrTooLong) {
    Decoded d;
    // Two bytes cannot even hold the three-byte LLAP header. The 604-byte frame has a correct FCS
    // and is refused for its length alone; the 603-byte one after it shows that the decoder
    // recovers.
    d.decoder.feed(Bytes{0x12, 0x34, 0x00, 0xFD});
    d.decoder.feed(serial::adapter_frame(Bytes(604, 0x42)));
    d.decoder.feed(serial::adapter_frame(Bytes(603, 0x42)));
    EXPECT_EQ(d.decoder.malformed(), 2u);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].size(), 603u);
}

} // namespace
