// The mail center's packets as TLKWATCH builds, accepts and answers them: every packet it
// sends, byte for byte as it went on the segment; datagrams accepted or dropped by their
// header, checksum and length; replies in place going back to whoever sent the packet they
// answer; and the banner texts composed from a text packet.
#include "atalk/ddp.h"
#include "tests/tlkwatch/rig.h"
#include "tlkwatch/body.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tlkwatch;
using tlkwatch_test::hex;
using tlkwatch_test::Rig;
using Bytes = std::vector<std::uint8_t>;

// TLKWATCH with its socket open, its blocks prepared and aimed at the center.
struct Ready : ::testing::Test {
    Rig rig;
    std::vector<std::string> heard_on_server; // on a second socket of the center's node
    Ready() {
        rig.run([](pc::Platform& p, TlkData&) { find_driver(p); });
        rig.open_and_prepare();
        rig.aim_at_center();
        rig.run([](pc::Platform&, TlkData& d) {
            McSession& s = d.session;
            s.session_id = 0x1234;
            s.peer_session_value = 0x5678;
            s.timer_calls = 2;
            s.probe_value = 0xCAFEF00D;
            s.sequence_counter = 0x01020304;
            s.mailbox_id = 0xA1B2C3D4;
            s.fetch_word = -2;
            s.newest_mail_id = 0x00000777;
        });
    }
    // What TLKWATCH's sends put on the segment, as DDP data in hex, in order.
    std::vector<std::string> sent(const std::function<void(pc::Platform&, TlkData&)>& build) {
        const std::size_t before = rig.sent_packets().size();
        rig.run(build);
        rig.run_seconds(0.2);
        std::vector<std::string> out;
        const auto packets = rig.sent_packets();
        for (std::size_t i = before; i < packets.size(); ++i) {
            const auto& e = packets[i];
            EXPECT_EQ(e["ddp_type"], CENTER_DDP_TYPE);
            EXPECT_FALSE(e["checksum"].is_null()) << "sent with a checksum";
            EXPECT_EQ(e["src"], "0." + std::to_string(rig.tlk_node()) + ":" +
                                    std::to_string(rig.data().socket_number));
            out.push_back(e["data"]);
        }
        return out;
    }
    std::string center_address() const {
        return "0." + std::to_string(tlkwatch_test::CENTER_NODE) + ":" +
               std::to_string(rig.center_socket());
    }
    // A packet body in wire order from its header words and sequence.
    static Bytes header(std::uint8_t type, std::uint16_t session, std::uint16_t peer,
                        std::uint32_t sequence) {
        return Bytes{0,
                     type,
                     static_cast<std::uint8_t>(session >> 8),
                     static_cast<std::uint8_t>(session),
                     static_cast<std::uint8_t>(peer >> 8),
                     static_cast<std::uint8_t>(peer),
                     static_cast<std::uint8_t>(sequence >> 24),
                     static_cast<std::uint8_t>(sequence >> 16),
                     static_cast<std::uint8_t>(sequence >> 8),
                     static_cast<std::uint8_t>(sequence)};
    }
};

TEST_F(Ready, EveryPacketItStartsGoesOutAsTheTablesLayItOut) {
    struct Case {
        const char* label;
        std::function<void(pc::Platform&, TlkData&)> build;
        const char* wire;
    };
    const std::vector<Case> cases = {
        // The session word goes up by one; the uptime is the tick count times 3600.
        {"open", [](pc::Platform& p, TlkData& d) { send_open(p, d); },
         "0000"
         "1235"
         "0005"
         "00001c20"},
        {"probe", [](pc::Platform& p, TlkData& d) { send_probe(p, d); },
         "0002"
         "1235"
         "5678"
         "cafef00d"},
        {"reset", [](pc::Platform& p, TlkData& d) { send_reset(p, d); },
         "0004"
         "1235"
         "5678"},
        // After an open, the session's first request carries sequence 0.
        {"next", [](pc::Platform& p, TlkData& d) { send_next(p, d); },
         "0007"
         "1235"
         "5678"
         "ffffffff"},
        {"fetch", [](pc::Platform& p, TlkData& d) { send_fetch(p, d); },
         "0009"
         "1235"
         "5678"
         "ffffffff"
         "0000"
         "0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto wire = sent(c.build);
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(wire[0], c.wire);
    }
    for (const auto& e : rig.sent_packets())
        EXPECT_EQ(e["dst"], center_address());
}

TEST_F(Ready, RequestsCarryTheirSubBodiesAndLeaveTheRestOfTheBufferAsItWas) {
    struct Case {
        const char* label;
        void (*put)(TlkData&, PacketBlock&);
        const char* sub_body; // from body offset 14
        std::uint16_t covered;
    };
    const Case cases[] = {
        {"begin", put_begin,
         "0001"
         "0000"
         "0000000e",
         8},
        {"query ids", put_query_ids,
         "000d"
         "0000"
         "a1b2c3d4"
         "4b4c564f",
         12},
        {"get notice", put_get_notice,
         "000e"
         "0000",
         4},
        {"get mail", put_get_mail,
         "000c"
         "0000"
         "4b4c564f"
         "fffffffe"
         "a1b2c3d4"
         "00000777"
         "ffff"
         "0000"
         "0001",
         26},
    };
    std::uint32_t sequence = 0;
    rig.run([&](pc::Platform& p, TlkData& d) {
        send_open(p, d);
        sequence = d.session.sequence_counter;
    });
    EXPECT_EQ(sequence, 0xFFFFFFFFu);
    rig.run_seconds(0.2); // the open is on the segment before the requests are looked at
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // What the buffer held before: bytes no field covers go out as they were.
        rig.run([](pc::Platform&, TlkData& d) {
            for (std::uint16_t i = SUB_BODY_OFFSET; i < REQUEST_BYTES; ++i)
                d.tx_buffer[i] = static_cast<std::uint8_t>(0x80 + i % 64);
        });
        const auto wire = sent([&](pc::Platform& p, TlkData& d) {
            c.put(d, d.tx_block);
            send_request(p, d, d.tx_block);
        });
        ASSERT_EQ(wire.size(), 1u);
        ASSERT_EQ(wire[0].size(), 2u * REQUEST_BYTES);
        EXPECT_EQ(wire[0].substr(28, 2u * c.covered), c.sub_body);
        Bytes rest;
        for (std::uint16_t i = static_cast<std::uint16_t>(SUB_BODY_OFFSET + c.covered);
             i < REQUEST_BYTES; ++i)
            rest.push_back(static_cast<std::uint8_t>(0x80 + i % 64));
        EXPECT_EQ(wire[0].substr(28 + 2u * c.covered), hex(rest));
    }
    // Each request takes the next sequence number, the first of the session being 0.
    const auto packets = rig.sent_packets();
    ASSERT_GE(packets.size(), 5u);
    const std::vector<std::string> headers = {
        "0005123556780000000000000000", "0005123556780000000100000000",
        "0005123556780000000200000000", "0005123556780000000300000000"};
    for (std::size_t i = 0; i < headers.size(); ++i)
        EXPECT_EQ(packets[packets.size() - 4 + i]["data"].get<std::string>().substr(0, 28),
                  headers[i]);
}

// What reached the center's socket: DDP data, as hex, in order.
std::vector<std::string> heard(Rig& rig) {
    std::vector<std::string> out;
    for (const auto& d : rig.center_heard())
        out.push_back(hex(d.datagram.data));
    return out;
}

TEST_F(Ready, AnMcNextIsAnsweredInPlaceWhateverTheHeaderOrTheTypesHighByte) {
    // MC_NEXT with the current sequence: an MC_NEXT_REPLY goes back carrying it.
    const Bytes next = header(MC_NEXT, 0x9999, 0x1234, 0x01020304);
    const std::string reply = "0008"
                              "1234"
                              "5678"
                              "01020304";
    struct Case {
        const char* label;
        Bytes body;
        bool short_header;
        bool answered;
    };
    Bytes high_byte = next;
    high_byte[0] = 0x01; // the type is its low byte alone
    Bytes too_short(next.begin(), next.begin() + 9);
    Bytes longer = next;
    longer.resize(40, 0x55);
    const Case cases[] = {
        {"long header with checksum", next, false, true},
        {"short header", next, true, true},
        {"type word 01 07", high_byte, false, true},
        {"a byte short of its header", too_short, false, false},
        {"more data than the header", longer, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        rig.clear_heard();
        rig.center_sends(c.body, c.short_header);
        rig.run_seconds(0.2);
        EXPECT_EQ(heard(rig),
                  c.answered ? std::vector<std::string>{reply} : std::vector<std::string>{});
        if (c.answered) {
            EXPECT_EQ(rig.data().rx_block.destination.node, tlkwatch_test::CENTER_NODE);
        }
    }
}

TEST_F(Ready, AShortHeadersSourceSocketIsTheSendersWhereverOursIs) {
    // The server on a socket of the center's node other than TLKWATCH's own number, so that
    // the short header's two socket bytes differ.
    std::uint8_t server = 0;
    do
        server = *rig.center().open_socket(0, [this](const atalk::ReceivedDdp& d) {
            heard_on_server.push_back(hex(d.datagram.data));
        });
    while (server == rig.data().socket_number);
    rig.run([server](pc::Platform&, TlkData& d) { d.session.server_address.socket = server; });
    rig.center_sends(header(MC_NEXT, 0x9999, 0x1234, 0x01020304), true, server);
    rig.run_seconds(0.2);
    EXPECT_EQ(rig.data().rx_block.destination.socket, server);
    EXPECT_EQ(heard_on_server, std::vector<std::string>{"00081234567801020304"});
    EXPECT_EQ(rig.data().foreign_packets, 0u);
}

TEST_F(Ready, AnAcknowledgementGoesBackInPlaceFromTheReceiveBlock) {
    Bytes answer = header(MC_REQUEST, 0x4444, 0x1234, 0x00000042);
    answer.resize(REQUEST_BYTES, 0);
    rig.center_sends(answer);
    rig.run_seconds(0.2);
    rig.run([](pc::Platform& p, TlkData& d) {
        prepare_reply(d, d.rx_block, MC_ACK);
        send_in_place(p, d, d.rx_block);
    });
    rig.run_seconds(0.2);
    EXPECT_EQ(heard(rig), std::vector<std::string>{"0006"
                                                   "1234"
                                                   "5678"
                                                   "00000042"});
}

TEST_F(Ready, AnotherDdpTypeIsDropped) {
    atalk::DdpDatagram d;
    d.dst = {0, rig.tlk_node(), rig.data().socket_number};
    d.src.socket = rig.center_socket();
    d.ddp_type = 0xA7;
    d.data = header(MC_NEXT, 0x9999, 0x1234, 0x01020304);
    rig.center().send(d, atalk::DdpChecksum::compute);
    rig.center().send(d); // and with a short header
    rig.run_seconds(0.2);
    EXPECT_TRUE(rig.center_heard().empty());
}

// The received datagram put in place by hand, as the listener leaves it: rx_header with a long
// DDP header (its checksum field as given) and the data in the receive buffer.
void receive_by_hand(TlkData& d, const Bytes& data, std::uint16_t checksum_field) {
    std::uint8_t* h = d.rx_header;
    for (std::uint16_t i = 0; i < RX_HEADER_BYTES; ++i)
        h[i] = 0;
    h[1] = 9;  // LAP destination
    h[2] = 77; // LAP source
    h[3] = 2;  // long DDP header
    h[6] = static_cast<std::uint8_t>(checksum_field >> 8);
    h[7] = static_cast<std::uint8_t>(checksum_field);
    h[8] = 0x00; // destination network
    h[9] = 0x05;
    h[10] = 0x12; // source network
    h[11] = 0x34;
    h[12] = 9;
    h[13] = 77;
    h[14] = 130;
    h[15] = 66;
    h[16] = CENTER_DDP_TYPE;
    for (std::size_t i = 0; i < data.size(); ++i)
        d.rx_buffer[i] = data[i];
    d.rx_block.length = static_cast<std::uint16_t>(data.size());
}

// The checksum the bytes give, as it would go in the field.
std::uint16_t field_for(const TlkData& d, const Bytes& data) {
    Bytes summed(d.rx_header + 8, d.rx_header + 17);
    summed.insert(summed.end(), data.begin(), data.end());
    return atalk::ddp_checksum(summed);
}

TEST_F(Ready, TheChecksumIsTestedOnlyWhenSentAndAComputedZeroMustBeFFFF) {
    TlkData& d = rig.data();
    Bytes data = header(MC_OPEN, 1, 2, 3);
    receive_by_hand(d, data, 0);
    // Data whose sum after this header comes out as 0, which the field carries as FFFF.
    const Bytes zero_sum = {0, 97, 255, 254, 255, 254};
    Bytes summed(d.rx_header + 8, d.rx_header + 17);
    summed.insert(summed.end(), zero_sum.begin(), zero_sum.end());
    std::uint16_t sum = 0;
    for (std::uint8_t b : summed) {
        sum = static_cast<std::uint16_t>(sum + b);
        sum = static_cast<std::uint16_t>(sum << 1 | sum >> 15);
    }
    ASSERT_EQ(sum, 0);
    struct Case {
        const char* label;
        Bytes data;
        std::uint16_t field;
        std::uint16_t accepted;
    };
    const Case cases[] = {
        {"no checksum sent", data, 0, 1},
        {"the right checksum", data, field_for(d, data), 1},
        {"a wrong checksum", data, static_cast<std::uint16_t>(field_for(d, data) ^ 0x0100), 0},
        {"a computed 0 sent as FFFF", zero_sum, 0xFFFF, 1},
        {"a computed 0 sent as 0001", zero_sum, 0x0001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint16_t accepted = 9;
        rig.run([&](pc::Platform& p, TlkData& t) {
            receive_by_hand(t, c.data, c.field);
            t.rx_block.destination = AtAddress{};
            accepted = accept_datagram(p, t);
        });
        EXPECT_EQ(accepted, c.accepted);
        if (accepted == 1) {
            // The source as the header gives it, the network in its own byte order.
            const AtAddress& source = rig.data().rx_block.destination;
            EXPECT_EQ(source.network[0], 0x12);
            EXPECT_EQ(source.network[1], 0x34);
            EXPECT_EQ(source.node, 77);
            EXPECT_EQ(source.socket, 66);
        }
    }
}

TEST_F(Ready, ALengthBeyondTheBufferIsDroppedNotSummedPastIt) {
    std::uint16_t accepted = 9;
    rig.run([&](pc::Platform& p, TlkData& d) {
        // No checksum to catch it: the length alone must.
        receive_by_hand(d, header(MC_OPEN, 1, 2, 3), 0);
        d.rx_block.length = MAX_DDP_DATA + 1;
        accepted = accept_datagram(p, d);
    });
    EXPECT_EQ(accepted, 0);
}

TEST(MatchServer, NodeAndSocketMustAgreeAndNetworksMatchWhenEqualOrDisjoint) {
    struct Case {
        std::uint16_t server_network, source_network;
        std::uint8_t source_node, source_socket;
        bool matches;
    };
    const Case cases[] = {
        {0x0001, 0x0002, 200, 130, true},  // no bit in common
        {0x0003, 0x0001, 200, 130, false}, // a bit in common, not equal
        {0x0003, 0x0003, 200, 130, true},  {0x1234, 0x0000, 200, 130, true},
        {0x0000, 0x1234, 200, 130, true},  {0x0001, 0x0001, 201, 130, false},
        {0x0001, 0x0001, 200, 131, false},
    };
    static TlkData d{};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.server_network << " vs " << c.source_network);
        d.session.server_address = AtAddress{{static_cast<std::uint8_t>(c.server_network >> 8),
                                              static_cast<std::uint8_t>(c.server_network)},
                                             200,
                                             130};
        const AtAddress source{{static_cast<std::uint8_t>(c.source_network >> 8),
                                static_cast<std::uint8_t>(c.source_network)},
                               c.source_node,
                               c.source_socket};
        EXPECT_EQ(match_server(d, source), c.matches);
    }
}

TEST_F(Ready, AProbeIsAnsweredFromItsCopyToItsSenderAndFollowedByOurOwn) {
    // The session is open. Only the server is believed, so the probe's sender, to whom the
    // reply goes, is the server's address too.
    rig.run([&](pc::Platform&, TlkData& d) { d.session.session_state = ST_IDLE; });
    Bytes probe = header(MC_PROBE, 0x4444, 0x1234, 0x0BADBEEF);
    for (std::uint8_t i = 0; i < 100; ++i)
        probe.push_back(i);
    rig.center_sends(probe);
    rig.run_seconds(0.2);
    EXPECT_EQ(heard(rig), (std::vector<std::string>{"0003"
                                                    "1234"
                                                    "5678"
                                                    "0badbeef",
                                                    "0002"
                                                    "1234"
                                                    "5678"
                                                    "0badbeef"}));
    const TlkData& d = rig.data();
    EXPECT_EQ(d.session.probe_value, 0x0BADBEEFu);
    // The copy kept its own buffer; the receive buffer still holds the probe as it came.
    EXPECT_EQ(d.probe_block.buffer.offset, reinterpret_cast<const std::uint8_t*>(d.probe_buffer) -
                                               reinterpret_cast<const std::uint8_t*>(&d));
    EXPECT_EQ(d.rx_buffer[1], MC_PROBE);
    EXPECT_EQ(d.rx_buffer[6], 0x0B);
    // The whole buffer was copied, not just the header.
    EXPECT_EQ(Bytes(d.probe_buffer + 10, d.probe_buffer + 110),
              Bytes(probe.begin() + 10, probe.end()));

    // Before a session is open, a probe is not answered.
    rig.clear_heard();
    rig.run([](pc::Platform&, TlkData& t) { t.session.session_state = ST_RESET; });
    rig.center_sends(header(MC_PROBE, 0x4444, 0x1234, 1));
    rig.run_seconds(0.2);
    EXPECT_TRUE(rig.center_heard().empty());
}

TEST_F(Ready, AnswersOfRequestsComeToTheirHandlerWithTheHeaderInHostOrder) {
    // Type word 01 05: handled as 5, its header converted (bytes 0 to 13), its sub-body not.
    Bytes answer = header(MC_REQUEST, 0x4444, 0x1234, 0x00000007);
    answer[0] = 0x01;
    answer.insert(answer.end(), {0, 0, 0, 0, 0x00, 0x00, 0xAB, 0xCD});
    rig.center_sends(answer);
    rig.run_seconds(0.2);
    const TlkData& d = rig.data();
    EXPECT_EQ(get32(d.rx_buffer, SEQUENCE_OFFSET), 7u);
    EXPECT_EQ(get16(d.rx_buffer, SESSION_OFFSET), 0x4444);
    EXPECT_EQ(d.rx_buffer[16], 0xAB) << "the sub-body is left in wire order";
    EXPECT_EQ(d.rx_buffer[17], 0xCD);
}

TEST(ComposeNotice, MailAndNoticeTextsAroundTheCountedString) {
    struct Case {
        const char* label;
        std::uint16_t kind;
        std::string text;
        std::string composed;
    };
    const std::string long_name(255, 'x');
    const Case cases[] = {
        {"mail", ST_MAIL, "Alice", "* * * Alice has sent you new mail * * *"},
        {"notice", ST_NOTICE, "Bob joined", "New User Notice: Bob joined * * *"},
        {"empty notice", ST_NOTICE, "", "New User Notice:  * * *"},
        {"any kind but mail is a notice", 0, "Eve", "New User Notice: Eve * * *"},
        {"longest name", ST_MAIL, long_name, "* * * " + long_name + " has sent you new mail * * *"},
    };
    static TlkData d{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint8_t body[MAX_DDP_DATA] = {};
        const std::uint16_t at = c.kind == ST_MAIL ? MAIL_SENDER_OFFSET : NOTICE_TEXT_OFFSET;
        // The other text's place holds something else, which must not be taken.
        body[c.kind == ST_MAIL ? NOTICE_TEXT_OFFSET : MAIL_SENDER_OFFSET] = 3;
        body[at] = static_cast<std::uint8_t>(c.text.size());
        for (std::size_t i = 0; i < c.text.size(); ++i)
            body[at + 1 + i] = static_cast<std::uint8_t>(c.text[i]);
        compose_notice(d, c.kind, body);
        EXPECT_EQ(std::string(d.session.notice_text), c.composed);
    }
    EXPECT_EQ(std::string(d.session.notice_text).size(), 289u);
}

} // namespace
