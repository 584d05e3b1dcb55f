// TLKWATCH's side of the AppleTalk driver, run as its own code in the virtual PC against the
// driver stand-in: the search among the vectors, the network check, the socket, and the two
// phases of the listener as the driver calls them when a datagram comes in.
#include "tests/support/driver_under_test.h"
#include "tests/tlkwatch/rig.h"
#include "tlkwatch/driver_access.h"
#include "tlkwatch/packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tlkwatch;
using atalk_card::DriverSettings;
using tlkwatch_test::Rig;
using tlkwatch_test::RigOptions;

RigOptions with_driver(DriverSettings settings) {
    RigOptions options;
    options.driver = settings;
    return options;
}

// The commands TLKWATCH issued, by their code, in order.
std::vector<std::string> commands(Rig& rig) {
    std::vector<std::string> out;
    for (const auto& e : rig.m().trace().events("driver"))
        if (e.contains("command") && !e.contains("callback"))
            out.push_back(e["command"]);
    return out;
}

void put_signature(machine::Memory& memory, pc::FarAddress entry) {
    for (std::uint16_t i = 0; i < DRIVER_SIGNATURE_BYTES; ++i)
        memory.write8(
            pc::FarAddress{entry.segment, static_cast<std::uint16_t>(entry.offset - 16 + i)},
            static_cast<std::uint8_t>(DRIVER_SIGNATURE[i]));
}

struct SearchCase {
    const char* label;
    std::optional<std::uint8_t> driver_vector;
    std::uint8_t found;
};

class DriverSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DriverSearch, FindsTheSignatureFrom5CTo6FAndCallsThroughWhatItFound) {
    const SearchCase& c = GetParam();
    Rig rig(with_driver(DriverSettings{.vector = c.driver_vector}));
    std::uint8_t found = 0xEE, in_call = 0;
    std::uint16_t network = 0xEEEE;
    rig.run([&](pc::Platform& p, TlkData& d) {
        found = find_driver(p);
        in_call = driver_interrupt(p);
        if (found != 0)
            network = check_network(p, d);
    });
    EXPECT_EQ(found, c.found);
    // Not found: the call keeps 5Ch; found: the number found is the only one used.
    EXPECT_EQ(in_call, c.found != 0 ? c.found : FIRST_DRIVER_VECTOR);
    if (c.found != 0) {
        EXPECT_EQ(network, 0);
        EXPECT_EQ(commands(rig), std::vector<std::string>{"0003"});
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, DriverSearch,
                         ::testing::Values(SearchCase{"At5C", std::uint8_t{0x5C}, 0x5C},
                                           SearchCase{"At6F", std::uint8_t{0x6F}, 0x6F},
                                           SearchCase{"At70IsNotSearched", std::uint8_t{0x70}, 0},
                                           SearchCase{"AtFF", std::uint8_t{0xFF}, 0},
                                           SearchCase{"None", std::nullopt, 0}),
                         [](const auto& instance) { return std::string(instance.param.label); });

TEST(DriverSearch, SkipsANullVectorAndComparesBelowOffset16AtTheWrappedBytes) {
    // No driver; what looks like one is made by hand.
    Rig rig(with_driver(DriverSettings{.vector = std::nullopt}));
    machine::Memory& memory = rig.m().memory();
    // A null vector at 5Ch with the signature where a careless search would look behind
    // 0000:0000, at 0000:FFF0.
    rig.m().set_vector(0x5C, pc::FarAddress{0, 0});
    put_signature(memory, pc::FarAddress{0, 0});
    // At 5Dh an entry at offset 8, its signature at the top of its own segment.
    const pc::FarAddress wrapped{0x9000, 0x0008};
    rig.m().set_vector(0x5D, wrapped);
    put_signature(memory, wrapped);
    // And at 5Eh the signature 16 bytes below the linear address, not in the segment.
    std::uint8_t found = 0;
    rig.run([&](pc::Platform& p, TlkData&) { found = find_driver(p); });
    EXPECT_EQ(found, 0x5D);
}

TEST(DriverSearch, AVectorWithoutTheSignatureIsPassedOver) {
    Rig rig(with_driver(DriverSettings{.vector = std::uint8_t{0x62}}));
    // Something else at 5Ch: the bytes behind it are not "AppleTalk".
    rig.m().set_vector(0x5C, pc::FarAddress{0x9000, 0x0100});
    put_signature(rig.m().memory(), pc::FarAddress{0x9000, 0x0100});
    rig.m().memory().write8(pc::FarAddress{0x9000, 0x00F0 + 8}, 'l'); // "Appletalk"
    std::uint8_t found = 0;
    rig.run([&](pc::Platform& p, TlkData&) { found = find_driver(p); });
    EXPECT_EQ(found, 0x62);
}

struct NetworkCase {
    const char* label;
    std::int16_t command3;
    std::int16_t command1;
    std::uint16_t result;
    std::vector<std::string> issued;
};

class CheckNetwork : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(CheckNetwork, AnswersByCommandThreeAndCommandOne) {
    NEEDS_THE_STAND_IN("answers to commands 3 and 1 on request");
    const NetworkCase& c = GetParam();
    Rig rig(with_driver(
        DriverSettings{.network_info_status = c.command3, .initialise_status = c.command1}));
    std::uint16_t result = 0xEEEE;
    rig.run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        result = check_network(p, d);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(commands(rig), c.issued);
    const TlkData& d = rig.data();
    EXPECT_EQ(d.info_block.buffer.segment, rig.data_segment());
    EXPECT_EQ(d.info_block.buffer.offset, reinterpret_cast<const std::uint8_t*>(d.lookup_result) -
                                              reinterpret_cast<const std::uint8_t*>(&d));
    EXPECT_EQ(d.info_block.buffer_bytes, 100);
    EXPECT_EQ(d.init_block.zero, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CheckNetwork,
    ::testing::Values(NetworkCase{"Ready", 0, 0, 0, {"0003"}},
                      NetworkCase{"NotProcessed", -1, 0, 1, {"0003"}},
                      NetworkCase{"InitialisedByCommandOne", -123, 0, 0, {"0003", "0001"}},
                      NetworkCase{"CommandOneFails", -123, -2, 0xFFFE, {"0003", "0001"}},
                      NetworkCase{"AnyOtherStatusIsReady", -5, 0, 0, {"0003"}}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(Socket, AFailedOpenIsTriedAgainAndAnOpenSocketIsNotOpenedTwice) {
    NEEDS_THE_STAND_IN("refused socket opens");
    Rig rig(with_driver(DriverSettings{.socket_open_status = atalk_card::STATUS_REFUSED}));
    std::uint16_t first = 0;
    rig.run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        first = open_socket(p, d);
    });
    EXPECT_NE(first, 0);
    EXPECT_EQ(rig.data().socket_closed, 1);

    Rig ok;
    std::uint16_t opened = 0xEE, again = 0xEE;
    ok.run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        opened = open_socket(p, d);
        again = open_socket(p, d);
    });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(commands(ok), std::vector<std::string>{"0020"}) << "the second open made no call";
    const TlkData& d = ok.data();
    EXPECT_GE(d.socket_number, 128);
    EXPECT_EQ(d.socket_closed, 0);
    EXPECT_EQ(d.open_block.socket, 0) << "set back to 0 after the call";
    EXPECT_EQ(d.open_block.listener.segment, ok.code_segment());
    EXPECT_EQ(d.open_block.listener.offset, LISTENER_ENTRY_OFFSET);
}

TEST(Socket, RetriesAfterARefusal) {
    NEEDS_THE_STAND_IN("refused socket opens");
    Rig rig(with_driver(DriverSettings{.socket_open_status = atalk_card::STATUS_REFUSED}));
    rig.run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        open_socket(p, d);
        open_socket(p, d);
    });
    EXPECT_EQ(commands(rig), (std::vector<std::string>{"0020", "0020"}));
}

TEST(Socket, CloseIsAlwaysIssuedAndLeavesTheSocketClosed) {
    NEEDS_THE_STAND_IN("refused socket closes");
    Rig rig(with_driver(DriverSettings{.socket_close_status = atalk_card::STATUS_REFUSED}));
    std::uint16_t refused = 0;
    std::uint8_t socket = 0;
    rig.run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        open_socket(p, d);
        socket = d.socket_number;
        refused = close_socket(p, d);
    });
    EXPECT_NE(refused, 0);
    EXPECT_EQ(rig.data().socket_closed, 1);
    rig.run([&](pc::Platform& p, TlkData& d) { close_socket(p, d); });
    EXPECT_EQ(commands(rig), (std::vector<std::string>{"0020", "0021", "0021"}));
    EXPECT_EQ(rig.data().close_block.socket, socket) << "the same socket, closed again";

    Rig ok;
    std::uint16_t closed = 0xEE, again = 0;
    ok.run([&](pc::Platform& p, TlkData& d) {
        find_driver(p);
        open_socket(p, d);
        closed = close_socket(p, d);
        again = close_socket(p, d);
    });
    EXPECT_EQ(closed, 0);
    EXPECT_NE(again, 0) << "issued although closed; the driver knows no such socket";
    EXPECT_EQ(commands(ok), (std::vector<std::string>{"0020", "0021", "0021"}));
}

// The driver's listener events: one per datagram handed to the first phase.
std::vector<nlohmann::json> listener_calls(Rig& rig) {
    std::vector<nlohmann::json> out;
    for (const auto& e : rig.m().trace().events("driver"))
        if (e.contains("callback") && e["callback"] == "listener")
            out.push_back(e);
    return out;
}

TEST(Listener, RefusesUntilTheReceiveBufferIsAssignedThenOffersTheWholeRoom) {
    Rig rig;
    rig.run([](pc::Platform& p, TlkData& d) {
        find_driver(p);
        open_socket(p, d);
    });
    rig.center_sends({0, 6, 1, 2, 3, 4, 0, 0, 0, 7});
    rig.run_seconds(0.1);
    auto calls = listener_calls(rig);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["refused"], true);
    EXPECT_EQ(rig.data().rx_block.length, 10) << "the length is taken before refusing";

    rig.aim_at_center();
    for (std::size_t length : {std::size_t{10}, std::size_t{300}, std::size_t{586}}) {
        rig.center_sends(std::vector<std::uint8_t>(length, 0));
        rig.run_seconds(0.1);
    }
    calls = listener_calls(rig);
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(calls[i]["room"], 586) << "whatever the length announced";
        EXPECT_FALSE(calls[i].contains("refused"));
        EXPECT_FALSE(calls[i].contains("truncated"));
    }
    EXPECT_EQ(rig.data().rx_block.length, 586);
}

TEST(Listener, CopiesTheEighteenBytesFromOneBeforeTheFrame) {
    NEEDS_THE_STAND_IN("frame buffer in its memory");
    Rig rig;
    rig.run([](pc::Platform& p, TlkData& d) {
        find_driver(p);
        open_socket(p, d);
    });
    rig.aim_at_center();
    rig.center_sends({0, 6, 1, 2, 3, 4, 0, 0, 0, 7});
    rig.run_seconds(0.1);
    // The frame lies in the driver's memory until the next one comes.
    const pc::FarAddress frame{rig.ws().atalk_card()->segment(),
                               atalk_card::AtalkDriver::FRAME_OFFSET - 1};
    const TlkData& d = rig.data();
    for (std::uint16_t i = 0; i < RX_HEADER_BYTES; ++i)
        EXPECT_EQ(d.rx_header[i], rig.m().memory().read8(frame.plus(i))) << "byte " << i;
    EXPECT_EQ(d.rx_header[1], rig.tlk_node());
    EXPECT_EQ(d.rx_header[2], tlkwatch_test::CENTER_NODE);
    EXPECT_EQ(d.rx_header[3], 2) << "a long DDP header";
    EXPECT_EQ(d.rx_header[16], CENTER_DDP_TYPE);
}

} // namespace
