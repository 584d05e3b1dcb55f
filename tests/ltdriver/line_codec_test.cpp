// The PC's half of the serial LocalTalk link against the published values, and against the far
// end's half (atalk/serial_framing.h) as its oracle: what the far end sends, the PC takes; what
// the PC sends, the far end takes.
#include "ltdriver/fcs.h"
#include "ltdriver/line_codec.h"

#include "atalk/serial_framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Event = ltdriver::LineReceiver::Event;
namespace serial = atalk::serial;

// LAP_ENQ is a three-byte control frame with no length field. NBP_FRAME carries one in bytes 3 and
// 4: its 7 counts those two bytes and the five after them, so the frame is 3 + 7 = 10 bytes.
const Bytes LAP_ENQ = {0xFE, 0xFE, 0x81};
const Bytes NBP_FRAME = {0xFF, 0x12, 0x01, 0x00, 0x07, 0x02, 0x02, 0x02, 0x41, 0x42};

// A data frame with `data` bytes behind its DDP length (the length counts its own two bytes).
Bytes data_frame(std::uint16_t ddp_length, std::uint8_t fill = 0x5A) {
    Bytes frame = {0x12, 0x34, 0x01, static_cast<std::uint8_t>(ddp_length >> 8),
                   static_cast<std::uint8_t>(ddp_length & 0xFF)};
    // For ddp_length 600 this gives 603 bytes, with 02 58 as the length. The argument must be at
    // least 2, since a smaller one would cut off the length bytes just written; 2 itself gives a
    // five-byte frame with no fill.
    frame.resize(3 + static_cast<std::size_t>(ddp_length), fill);
    return frame;
}

// Events are kept in order with `none` left out, and only a `frame` event adds to `frames`, so the
// two vectors differ in size when something was dropped.
struct Fed {
    std::vector<Event> events;
    std::vector<Bytes> frames;
};

// The receiver is the caller's and keeps its state between calls, so a test can set features or a
// bitmap in one call and see the effect in the next. A frame is copied at its event, before
// another byte goes in.
Fed feed(ltdriver::LineReceiver& receiver, const Bytes& bytes) {
    Fed fed;
    for (std::uint8_t byte : bytes) {
        const Event event = receiver.feed(byte);
        if (event == Event::none)
            continue;
        fed.events.push_back(event);
        if (event == Event::frame)
            fed.frames.emplace_back(receiver.frame(), receiver.frame() + receiver.frame_length());
    }
    return fed;
}

// Drains the sender one byte at a time until next() returns false, which must also leave it no
// longer busy. The result is the whole line form: escapes, FCS and end mark.
Bytes sent_by(const Bytes& frame) {
    ltdriver::LineSender sender;
    EXPECT_TRUE(sender.start(frame.data(), static_cast<std::uint16_t>(frame.size())));
    Bytes line;
    std::uint8_t byte = 0;
    while (sender.next(byte))
        line.push_back(byte);
    EXPECT_FALSE(sender.busy());
    return line;
}

TEST(LineCodec, FcsOfTheWorkedExamplesLowByteFirst) {
    EXPECT_EQ(ltdriver::fcs_of(LAP_ENQ.data(), 3), 0x297A);
    EXPECT_EQ(ltdriver::fcs_of(NBP_FRAME.data(), 10), 0x1E20);
    Bytes with_fcs = NBP_FRAME;
    with_fcs.push_back(0x20);
    with_fcs.push_back(0x1E);
    std::uint16_t reg = ltdriver::FCS_PRESET;
    // Running the FCS bytes through the register as well, low byte first, leaves the same residue
    // for any intact frame, so a receiver need not know beforehand where the FCS begins.
    for (std::uint8_t byte : with_fcs)
        reg = ltdriver::fcs_feed(reg, byte);
    EXPECT_EQ(reg, ltdriver::FCS_GOOD_RESIDUE);
    EXPECT_EQ(ltdriver::FCS_GOOD_RESIDUE, 0xF0B8);
}

TEST(LineCodec, SenderPutsTheWorkedExampleOnTheLine) {
    // The 00 inside the frame goes out as 00 FF, so that it can't be taken for the end mark 00 FD.
    // The FCS 0x1E20 follows the data as 20 1E: 10 bytes, one escape, two of FCS and two of end
    // mark make 15.
    EXPECT_EQ(sent_by(NBP_FRAME), (Bytes{0xFF, 0x12, 0x01, 0x00, 0xFF, 0x07, 0x02, 0x02, 0x02, 0x41,
                                         0x42, 0x20, 0x1E, 0x00, 0xFD}));
    EXPECT_EQ(sent_by(LAP_ENQ), (Bytes{0xFE, 0xFE, 0x81, 0x7A, 0x29, 0x00, 0xFD}));
}

TEST(LineCodec, FarEndTakesWhatTheSenderSends) {
    std::vector<Bytes> frames = {LAP_ENQ,
                                 NBP_FRAME,
                                 {0x11, 0x11, 0x81},
                                 {0x01, 0x3B, 0x82},
                                 data_frame(600),
                                 data_frame(600, 0x00),
                                 Bytes(603, 0x00)};
    // 0x00 in every position of a short frame.
    for (std::size_t at = 0; at < 12; ++at) {
        // data_frame(9) is 12 bytes long, so the loop reaches each position, the length bytes
        // included. A length that no longer fits does no harm in this direction, because 00 FD
        // ends the frame.
        Bytes frame = data_frame(9, 0xA5);
        frame[at] = 0x00;
        frames.push_back(frame);
    }
    std::vector<Bytes> got;
    // One decoder takes all the lines in turn, so each frame must also leave it ready for the
    // next.
    serial::AdapterStreamDecoder decoder([&](const atalk::Frame& f) { got.push_back(f); });
    for (const Bytes& frame : frames) {
        const Bytes line = sent_by(frame);
        EXPECT_EQ(line, serial::adapter_frame(frame));
        decoder.feed(line);
    }
    EXPECT_EQ(got, frames);
}

TEST(LineCodec, SenderRefusesFramesItCannotSend) {
    ltdriver::LineSender sender;
    // 604 is one byte over the largest frame, 3 + 600, and 2 is short of the three-byte LAP
    // header. After both refusals nothing may be left for next() to hand out.
    const Bytes big(604, 0x11);
    EXPECT_FALSE(sender.start(big.data(), 604));
    EXPECT_FALSE(sender.start(big.data(), 2));
    std::uint8_t byte = 0;
    EXPECT_FALSE(sender.next(byte));
}

TEST(LineCodec, ReceiverTakesEveryFrameTheFarEndSends) {
    std::vector<Bytes> frames = {
        LAP_ENQ,       NBP_FRAME,       {0x11, 0x11, 0x81},   {0x01, 0x3B, 0x82},
        data_frame(2), data_frame(600), data_frame(600, 0x00)};
    for (std::size_t at = 0; at < 12; ++at) {
        Bytes frame = data_frame(9, 0xA5);
        // In this direction no end mark follows the frame: the receiver works out the end from
        // these two bytes, so a zero in byte 4 would contradict the 12 bytes sent.
        if (at != 3 && at != 4) // the length bytes stay
            frame[at] = 0x00;
        frames.push_back(frame);
    }
    // The commands run together without gaps, so an end misjudged by one byte would spoil the
    // frames behind it.
    Bytes line;
    for (const Bytes& frame : frames) {
        const Bytes command = serial::transmit_command(frame);
        line.insert(line.end(), command.begin(), command.end());
    }
    ltdriver::LineReceiver receiver;
    const Fed fed = feed(receiver, line);
    EXPECT_EQ(fed.frames, frames);
    EXPECT_EQ(fed.events, std::vector<Event>(frames.size(), Event::frame));
}

TEST(LineCodec, ReceiverDropsABadFcsUnlessTheFarEndLeavesItToTheAdapter) {
    Bytes command = serial::transmit_command(NBP_FRAME);
    // The last byte belongs to the FCS, so the frame's own bytes stay intact and can be compared
    // with NBP_FRAME once the check is off.
    command.back() ^= 0x40;
    ltdriver::LineReceiver receiver;
    EXPECT_EQ(feed(receiver, command).events, (std::vector<Event>{Event::bad_fcs}));
    EXPECT_EQ(feed(receiver, serial::features_command(0x80)).events,
              (std::vector<Event>{Event::features}));
    const Fed fed = feed(receiver, command);
    EXPECT_EQ(fed.frames, (std::vector<Bytes>{NBP_FRAME}));
    // Bit 6 alone (inbound checking) leaves the check to the PC.
    feed(receiver, serial::features_command(0x40));
    EXPECT_EQ(feed(receiver, command).events, (std::vector<Event>{Event::bad_fcs}));
}

TEST(LineCodec, ReceiverDropsAnOversizedFrameAtItsLength) {
    ltdriver::LineReceiver receiver;
    // 01, then a header and a length of 601: refused at the length's second byte; the bytes
    // after it are taken as commands (0x5A is none), and the next frame comes through.
    Bytes line = {0x01, 0x12, 0x34, 0x01, 0x02, 0x59, 0x5A, 0x5A};
    const Bytes good = serial::transmit_command(LAP_ENQ);
    line.insert(line.end(), good.begin(), good.end());
    const Fed fed = feed(receiver, line);
    EXPECT_EQ(fed.events,
              (std::vector<Event>{Event::oversized, Event::stray, Event::stray, Event::frame}));
    EXPECT_EQ(fed.frames, (std::vector<Bytes>{LAP_ENQ}));
    // A length of 1 is less than the two bytes the length itself takes up, so it is refused as
    // soon as its second byte arrives.
    EXPECT_EQ(feed(receiver, {0x01, 0x12, 0x34, 0x01, 0x00, 0x01}).events,
              (std::vector<Event>{Event::bad_length}));
}

TEST(LineCodec, BitmapBitNMod8OfByteNDiv8) {
    serial::NodeBitmap far;
    far.set(1);
    far.set(8);
    far.set(0x2A);
    far.set(254);
    ltdriver::LineReceiver receiver;
    EXPECT_EQ(feed(receiver, serial::bitmap_command(far)).events,
              (std::vector<Event>{Event::bitmap}));
    for (int node = 0; node < 256; ++node)
        EXPECT_EQ(receiver.far_end_owns(static_cast<std::uint8_t>(node)),
                  node == 1 || node == 8 || node == 0x2A || node == 254)
            << node;
    // Node 0x2A is 42: 42 / 8 gives byte 5 and 42 % 8 gives bit 2, hence 0x04.
    EXPECT_EQ(receiver.bitmap()[5], 0x04);
}

TEST(LineCodec, NoopsResynchroniseACommandCutShort) {
    serial::NodeBitmap far;
    far.set(9);
    ltdriver::LineReceiver receiver;
    feed(receiver, serial::bitmap_command(far));
    struct Case {
        const char* what;
        Bytes cut;
    };
    // The length 0x0258 promises 603 bytes and only 6 have come, so 597 and the two FCS bytes are
    // still due. The no-ops must outlast those 599, or the good command would be swallowed as
    // frame data.
    const Bytes frame_cut = {0x01, 0x12, 0x34, 0x01, 0x02, 0x58, 0x11};
    const Bytes bitmap_cut = {0x02, 0x00, 0xFF, 0x00};
    for (const Case& c : {Case{"frame", frame_cut}, Case{"bitmap", bitmap_cut},
                          Case{"feature", {0x03}}, Case{"header", {0x01, 0x12}}}) {
        Bytes line = c.cut;
        const Bytes noops = serial::noops();
        line.insert(line.end(), noops.begin(), noops.end());
        const Bytes good = serial::transmit_command(NBP_FRAME);
        line.insert(line.end(), good.begin(), good.end());
        const Fed fed = feed(receiver, line);
        EXPECT_EQ(fed.frames, (std::vector<Bytes>{NBP_FRAME})) << c.what;
        // A bitmap cut short leaves the one before.
        EXPECT_TRUE(receiver.far_end_owns(9)) << c.what;
        EXPECT_FALSE(receiver.far_end_owns(1)) << c.what;
    }
}

TEST(LineCodec, RandomBytesNeverStopTheLinkComingBack) {
    // A fixed seed makes a failure repeatable. Bits 16 to 23 are used because the low bits of such
    // a generator repeat after short periods.
    std::uint32_t seed = 12345;
    ltdriver::LineReceiver receiver;
    for (int round = 0; round < 50; ++round) {
        Bytes line;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1103515245u + 12345u;
            line.push_back(static_cast<std::uint8_t>(seed >> 16));
        }
        feed(receiver, line);
        ASSERT_LE(receiver.frame_length(), ltdriver::LINK_MAX_FRAME);
        // The random bytes may have turned the FCS check off (03 80): a frame they began then
        // ends in the no-ops and is taken. The far end's 03 00 turns the check back on.
        Bytes back = serial::noops();
        // The order matters: the no-ops first use up whatever command the noise left open, so that
        // this one is read as a command, and the check is on again before the good frame comes.
        const Bytes features = serial::features_command(0x00);
        back.insert(back.end(), features.begin(), features.end());
        const Bytes good = serial::transmit_command(data_frame(600, 0x00));
        back.insert(back.end(), good.begin(), good.end());
        const Fed fed = feed(receiver, back);
        ASSERT_FALSE(fed.frames.empty());
        // One frame may be left over from the noise and the other is the good one, which must come
        // last.
        EXPECT_LE(fed.frames.size(), 2u);
        EXPECT_EQ(fed.frames.back(), data_frame(600, 0x00)) << "round " << round;
        EXPECT_EQ(fed.events.back(), Event::frame);
    }
}

} // namespace
