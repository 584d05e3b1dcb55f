// NBP between nodes on one segment: names found with and without wildcards and case, retried
// when a lookup is lost and given up after the count of transmissions, answered by the zone
// rule, and sent to a router as a broadcast request once RTMP has been heard, until it falls
// silent.
#include "atalk/nbp_service.h"
#include "atalk/router_watch.h"
#include "atalk/segment.h"
#include "tests/support/test_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace atalk;
using test_support::TestClock;

// Puts stations on a simulated segment and drives them with a test clock, so that retries,
// timeouts and a router's silence pass in virtual time. A station stacks a link, a node, a router
// watch and the name service, built in that order. A lookup reports through a callback that runs
// while the clock does, so a test starts one, runs the clock and then reads the result. The router
// is a bare link without a node: its frames are encoded by hand.
struct Station {
    std::unique_ptr<Link> link;
    std::unique_ptr<Node> node;
    std::unique_ptr<RouterWatch> router;
    std::unique_ptr<NbpService> nbp;
    std::uint8_t socket = 0;
};

struct Network {
    TestClock clock;
    Segment segment{clock, 3};
    // Held by pointer so that the references add returns stay good when the vector grows. Declared
    // last, so the stations are destroyed before the segment and clock.
    std::vector<std::unique_ptr<Station>> stations;

    Station& add(std::uint8_t node, const std::string& zone = "") {
        auto s = std::make_unique<Station>();
        s->link = segment.attach();
        s->node = std::make_unique<Node>(clock, *s->link, NodeSettings{.preferred_node = node});
        s->router = std::make_unique<RouterWatch>(clock, *s->node);
        s->nbp = std::make_unique<NbpService>(clock, *s->node, s->router.get(), zone);
        s->node->start();
        clock.run();
        s->socket = *s->node->open_socket(0, [](const ReceivedDdp&) {});
        stations.push_back(std::move(s));
        return *stations.back();
    }
    // Starts a lookup and runs the clock until it has ended. No value means that the callback did
    // not run, an empty vector that the lookup ended without a match. The callback writes to a
    // local, so the lookup must not outlive this call.
    std::optional<std::vector<NbpMatch>> look_up(Station& from, const std::string& entity,
                                                 LookupSettings settings = {}) {
        std::optional<std::vector<NbpMatch>> result;
        from.nbp->lookup(*parse_entity(entity), settings,
                         [&](const std::vector<NbpMatch>& m) { result = m; });
        clock.run();
        return result;
    }
};

Entity name(const std::string& text) {
    return *parse_entity(text);
}

// The client registers nothing, so what it finds has come over the segment.
struct Named : ::testing::Test {
    Network net;
    Station& client = net.add(1);
    Station& server = net.add(200);
    Station& other = net.add(201);
    Named() {
        EXPECT_EQ(server.nbp->register_name(name("0000002A:Mailer"), server.socket),
                  RegisterError::none);
        EXPECT_EQ(other.nbp->register_name(name("Printer:LaserWriter"), other.socket),
                  RegisterError::none);
    }
};

TEST_F(Named, LookupsFindNamesByWildcardAndWithoutCase) {
    struct Case {
        const char* pattern;
        std::size_t max;
        std::size_t found;
    };
    // Where max exceeds found the lookup cannot stop early and is sent again, so the same name
    // replies more than once and must still count once: =:= with max 5 gives 2. Nobody:Mailer
    // gives an empty list, not a missing result.
    for (const Case& c :
         {Case{"0000002A:Mailer", 1, 1}, Case{"0000002a:MAILER@*", 1, 1}, Case{"=:Mailer", 5, 1},
          Case{"=:=", 5, 2}, Case{"Printer:=", 5, 1}, Case{"Nobody:Mailer", 1, 0}}) {
        SCOPED_TRACE(c.pattern);
        LookupSettings settings;
        settings.max_matches = c.max;
        const auto found = net.look_up(client, c.pattern, settings);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->size(), c.found);
    }
    const auto found = net.look_up(client, "0000002A:Mailer");
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].address, (DdpAddress{0, 200, server.socket}));
    EXPECT_EQ((*found)[0].entity.object, "0000002A");
}

TEST_F(Named, EnoughMatchesEndTheLookupAtOnceAndNoneEndsItAfterTheLastInterval) {
    const std::uint64_t start = net.clock.now_cycles();
    std::optional<std::uint64_t> ended;
    // One match is enough here, so the server's reply ends the lookup in under a tenth of a second
    // instead of at the first retry.
    client.nbp->lookup(name("=:Mailer"), LookupSettings{1, CYCLES_PER_SECOND, 3},
                       [&](const std::vector<NbpMatch>&) { ended = net.clock.now_cycles(); });
    net.clock.run();
    ASSERT_TRUE(ended);
    EXPECT_LT(*ended - start, CYCLES_PER_SECOND / 10);

    const std::uint64_t carried = net.segment.frames_carried();
    const std::uint64_t none_start = net.clock.now_cycles();
    ended.reset();
    client.nbp->lookup(name("Nobody:Mailer"), LookupSettings{1, CYCLES_PER_SECOND, 7},
                       [&](const std::vector<NbpMatch>&) { ended = net.clock.now_cycles(); });
    net.clock.run();
    // The LkUps go out at 0, 1, ... 6 seconds and the last gets its full second too, so the
    // callback comes at 7. Nobody replies, so the frames carried are the LkUps alone.
    EXPECT_EQ(*ended - none_start, 7 * CYCLES_PER_SECOND);
    EXPECT_EQ(net.segment.frames_carried() - carried, 7u) << "seven LkUps in all";
}

TEST_F(Named, ALostLookupIsRetried) {
    // A rate of zero and a count of one: just the next frame is lost, which is the first LkUp. The
    // match can then come no sooner than the retry, at least a second later.
    net.segment.set_fault(FaultKind::loss, FaultSetting{0.0, 1});
    const std::uint64_t start = net.clock.now_cycles();
    const auto found = net.look_up(client, "0000002A:Mailer");
    ASSERT_EQ(found->size(), 1u);
    EXPECT_GE(net.clock.now_cycles() - start, CYCLES_PER_SECOND);
}

TEST_F(Named, ANodeFindsItsOwnNames) {
    // The segment does not return a frame to its sender, so the service has to match its own names
    // itself.
    EXPECT_EQ(net.look_up(server, "=:Mailer")->size(), 1u);
}

TEST(NbpNames, RegistrationRefusalsSayWhy) {
    Network net;
    Station& s = net.add(5);
    EXPECT_EQ(s.nbp->register_name(name("A:B"), s.socket), RegisterError::none);
    // Names are compared without case, so a:b is A:B again. Wildcards belong to lookups and are
    // refused here, an empty object is a bad name, and 250 was not opened on this node.
    EXPECT_EQ(s.nbp->register_name(name("a:b"), s.socket), RegisterError::taken);
    EXPECT_EQ(s.nbp->register_name(name("=:B"), s.socket), RegisterError::wildcard);
    EXPECT_EQ(s.nbp->register_name(Entity{"", "B", "*"}, s.socket), RegisterError::bad_name);
    EXPECT_EQ(s.nbp->register_name(name("C:D"), 250), RegisterError::no_such_socket);
    EXPECT_TRUE(s.nbp->remove_name(name("A:B")));
    EXPECT_FALSE(s.nbp->remove_name(name("A:B")));
}

// A router's RTMP data broadcast: network 0x1234, router node 254.
void router_speaks(Network& net, Link& wire) {
    DdpDatagram rtmp;
    rtmp.dst = {0, LLAP_NODE_BROADCAST, DDP_SOCKET_RTMP};
    // The short header has no room for a network, so the 0x1234 here is not sent. The client
    // learns it from the data, where it stands high byte first, followed by the length of the node
    // number in bits and the number itself.
    rtmp.src = {0x1234, 254, DDP_SOCKET_RTMP};
    rtmp.ddp_type = DDP_TYPE_RTMP_DATA;
    rtmp.data = {0x12, 0x34, 8, 254};
    wire.send(*encode_llap(*encode_ddp_short(rtmp)));
    // The bounded run delivers the frame and stops before the router is forgotten.
    net.clock.run(net.clock.now_cycles() + CYCLES_PER_SECOND / 100);
}

TEST(NbpRouter, AHeardRouterGetsTheLookupAsABroadcastRequestUntilItFallsSilent) {
    Network net;
    Station& client = net.add(1, "Sales");
    auto router = net.segment.attach();
    std::vector<NbpPacket> to_router;
    router->set_receiver([&](const Frame& bytes) {
        const auto frame = decode_llap(bytes);
        // The link hears broadcasts as well. Dropping them leaves what was sent to the router
        // itself, which is how the test tells a broadcast request from a LkUp broadcast on the
        // segment.
        if (!frame || frame->dst_node != 254)
            return;
        const auto ddp = decode_ddp(*frame);
        if (ddp && ddp->datagram.ddp_type == DDP_TYPE_NBP)
            to_router.push_back(*decode_nbp(ddp->datagram.data));
    });
    router_speaks(net, *router);
    EXPECT_EQ(client.router->router(), std::optional<std::uint8_t>(254));
    EXPECT_EQ(client.node->network(), 0x1234);
    net.look_up(client, "=:Mailer@Sales", LookupSettings{1, CYCLES_PER_SECOND, 2});
    ASSERT_EQ(to_router.size(), 2u);
    EXPECT_EQ(to_router[0].function, NbpFunction::broadcast_request);
    EXPECT_EQ(to_router[0].tuples[0].network, 0x1234);

    net.clock.run(net.clock.now_cycles() + RouterWatch::FORGET_AFTER_CYCLES);
    EXPECT_FALSE(client.router->router().has_value());
    EXPECT_EQ(client.node->network(), 0);
    to_router.clear();
    net.look_up(client, "=:Mailer", LookupSettings{1, CYCLES_PER_SECOND, 1});
    EXPECT_TRUE(to_router.empty()) << "broadcast on the segment again";
}

TEST(NbpRouter, ADatagramForAnotherNetworkGoesToTheRouterWithALongHeader) {
    Network net;
    Station& client = net.add(1);
    auto router = net.segment.attach();
    std::vector<LlapFrame> heard;
    router->set_receiver([&](const Frame& bytes) {
        if (const auto frame = decode_llap(bytes); frame && frame->type == LLAP_TYPE_DDP_LONG)
            heard.push_back(*frame);
    });
    router_speaks(net, *router);
    DdpDatagram far;
    // The client's network is 0x1234, so 0x2000 lies beyond the router. The frame goes to node 254
    // while the DDP destination stays node 7; the source network, left unset here, is filled in by
    // the node.
    far.dst = {0x2000, 7, 130};
    far.src.socket = client.socket;
    far.ddp_type = 0xA8;
    far.data = {1, 2, 3};
    ASSERT_EQ(client.node->send(far), NodeError::none);
    net.clock.run(net.clock.now_cycles() + CYCLES_PER_SECOND / 100);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].dst_node, 254) << "the link carries it to the router";
    const auto ddp = decode_ddp(heard[0]);
    ASSERT_TRUE(ddp.ok());
    EXPECT_EQ(ddp->datagram.dst.network, 0x2000);
    EXPECT_EQ(ddp->datagram.dst.node, 7);
    EXPECT_EQ(ddp->datagram.src.network, 0x1234);
}

TEST(NbpRouter, TheZoneRuleDecidesWhoAnswers) {
    Network net;
    Station& client = net.add(1);
    Station& server = net.add(200, "Sales");
    server.nbp->register_name(name("Box:Mailer"), server.socket);
    // No router heard: every zone is this one.
    EXPECT_EQ(net.look_up(client, "Box:Mailer@Elsewhere")->size(), 1u);
    auto router = net.segment.attach();
    router_speaks(net, *router);
    struct Case {
        const char* zone;
        bool answered;
    };
    // Elsewhere was answered above, with no router heard. Now that the server knows of one, the
    // lookup must ask for * or for the server's own zone, compared without case.
    for (const Case& c :
         {Case{"*", true}, Case{"Sales", true}, Case{"SALES", true}, Case{"Elsewhere", false}}) {
        const std::string zone = c.zone;
        SCOPED_TRACE(zone);
        // The lookup goes to the router, which hands it on as a LkUp to the zone's nodes.
        DdpDatagram lkup;
        lkup.dst = {0, LLAP_NODE_BROADCAST, NBP_SOCKET};
        lkup.src = {0x1234, 254, NBP_SOCKET};
        lkup.ddp_type = NBP_DDP_TYPE;
        std::vector<NbpPacket> replies;
        router->set_receiver([&](const Frame& bytes) {
            const auto ddp = decode_ddp(*decode_llap(bytes));
            if (ddp && ddp->datagram.ddp_type == NBP_DDP_TYPE)
                replies.push_back(*decode_nbp(ddp->datagram.data));
        });
        lkup.data = *encode_nbp(
            NbpPacket{NbpFunction::lookup,
                      9,
                      {NbpTuple{0x1234, 254, NBP_SOCKET, 0, name("Box:Mailer@" + zone)}}});
        router->send(*encode_llap(*encode_ddp_short(lkup)));
        net.clock.run(net.clock.now_cycles() + CYCLES_PER_SECOND / 10);
        ASSERT_EQ(replies.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(replies[0].function, NbpFunction::lookup_reply);
            // The reply gives the server's real zone, even when * or SALES was asked for.
            EXPECT_EQ(replies[0].tuples[0].entity.zone, "Sales");
        }
    }
}

} // namespace
