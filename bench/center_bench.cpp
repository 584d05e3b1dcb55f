// The host cost of the mail center's packet server per session poll: after one MC_OPEN, each
// client's poll is REQ_BEGIN, MC_ACK and MC_NEXT, REQ_QUERY_IDS (the mailbox files read
// afresh), MC_ACK and MC_NEXT, six packets in and six answers out. With 1, 50 and 250
// clients: LocalTalk carries at most 254 nodes.
//
// CenterPollDirect hands the server its frames straight from a link of its own, so it is the
// server's cost alone (LLAP and DDP decoding, the session, the files, the answers). CenterPoll
// OnSegment runs the clients as nodes of their own on the in-process segment, which hands every
// frame to every node: the cost of the whole network per poll. per_poll is the time of one
// client's poll.
#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/segment.h"
#include "center/mailbox_store.h"
#include "center/packet_server/mail_center.h"
#include "tests/support/center_client.h"
#include "tests/support/test_clock.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::Body;

constexpr std::uint64_t SECOND = atalk::CYCLES_PER_SECOND;
constexpr std::uint8_t CENTER_NODE = 254;
constexpr std::uint8_t CLIENT_SOCKET = 130;
constexpr std::uint8_t MC_ACK = 6;
constexpr std::uint8_t MC_NEXT = 7;

// A store with a mail and a notice, removed afterwards.
class Drive {
public:
    Drive() {
        std::string pattern = (std::filesystem::temp_directory_path() / "center-bench-XXXXXX");
        root_ = ::mkdtemp(pattern.data());
        center::MailboxStore store(root_, "F:\\MAILBOX\\USER0001.MBX");
        store.create();
        store.post_mail({"ALICE", std::nullopt, "lunch?"});
        store.post_notice("Welcome, BOB");
    }
    ~Drive() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

center::MailCenterSettings settings_for(const Drive& drive) {
    center::MailCenterSettings settings;
    settings.root = drive.root();
    settings.center_id = 0x1234;
    settings.preferred_node = CENTER_NODE;
    return settings;
}

void count_polls(benchmark::State& state, std::size_t clients) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * clients));
    state.counters["per_poll"] = benchmark::Counter(static_cast<double>(clients),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// --- The server alone ------------------------------------------------------------------------

class DirectLink final : public atalk::Link {
public:
    void send(const atalk::Frame& frame) override { sent.push_back(frame); }
    void set_receiver(Receiver receiver) override { receiver_ = std::move(receiver); }
    void deliver(const atalk::Frame& frame) { receiver_(frame); }

    std::vector<atalk::Frame> sent;

private:
    Receiver receiver_;
};

struct DirectClient {
    std::uint8_t node = 0;
    std::uint16_t session = 0;
    std::uint16_t center_session = 0;
    std::uint32_t counter = 0xFFFFFFFF;
};

atalk::Frame frame_from(const DirectClient& client, const Body& body) {
    atalk::DdpDatagram datagram;
    datagram.dst = {0, CENTER_NODE, 128}; // the center's first dynamic socket
    datagram.src = {0, client.node, CLIENT_SOCKET};
    datagram.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
    datagram.data = body;
    return *atalk::encode_llap(*atalk::encode_ddp_short(datagram));
}

Body body_of(const atalk::Frame& frame) {
    return atalk::decode_ddp(*atalk::decode_llap(frame))->datagram.data;
}

void CenterPollDirect(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Drive drive;
    test_support::TestClock clock;
    DirectLink link;
    center::MailCenter server(clock, link, settings_for(drive));
    server.start();
    clock.run(clock.now_cycles() + 3 * SECOND);
    if (!server.ready() || server.address().socket != 128) {
        state.SkipWithError("the center did not come up on socket 128");
        return;
    }
    std::vector<DirectClient> clients(count);
    for (std::size_t i = 0; i < count; ++i) {
        DirectClient& client = clients[i];
        client.node = static_cast<std::uint8_t>(i + 1);
        client.session = static_cast<std::uint16_t>(0x100 + i);
        link.sent.clear();
        link.deliver(frame_from(client, test_support::open_body(client.session)));
        client.center_session = test_support::word_at(body_of(link.sent.back()), 2);
    }
    std::uint64_t answers = 0;
    for (auto _ : state) {
        for (DirectClient& c : clients) {
            link.sent.clear();
            const std::uint32_t begun = c.counter + 1;
            link.deliver(
                frame_from(c, test_support::begin_body(c.session, c.center_session, begun)));
            const std::uint32_t answered = begun + 1;
            link.deliver(frame_from(
                c, test_support::client_header(MC_ACK, c.session, c.center_session, answered)));
            link.deliver(frame_from(
                c, test_support::client_header(MC_NEXT, c.session, c.center_session, answered)));
            const std::uint32_t queried = answered + 1;
            link.deliver(
                frame_from(c, test_support::query_body(c.session, c.center_session, queried, 1)));
            c.counter = queried + 1;
            link.deliver(frame_from(
                c, test_support::client_header(MC_ACK, c.session, c.center_session, c.counter)));
            link.deliver(frame_from(
                c, test_support::client_header(MC_NEXT, c.session, c.center_session, c.counter)));
            answers += link.sent.size();
        }
    }
    if (answers != static_cast<std::uint64_t>(state.iterations()) * count * 6)
        state.SkipWithError("a poll was not answered in full");
    count_polls(state, count);
}
BENCHMARK(CenterPollDirect)->Arg(1)->Arg(50)->Arg(250);

// --- The whole segment -----------------------------------------------------------------------

void CenterPollOnSegment(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    Drive drive;
    test_support::TestClock clock;
    atalk::Segment segment(clock, 5);
    auto center_link = segment.attach();
    center::MailCenter server(clock, *center_link, settings_for(drive));
    server.start();
    std::vector<std::unique_ptr<atalk::Link>> links;
    std::vector<std::unique_ptr<test_support::ScriptedClient>> clients;
    for (std::size_t i = 0; i < count; ++i) {
        links.push_back(segment.attach());
        clients.push_back(std::make_unique<test_support::ScriptedClient>(
            clock, *links.back(), static_cast<std::uint8_t>(i + 1),
            static_cast<std::uint16_t>(0x100 + i)));
        clients.back()->start();
    }
    clock.run(clock.now_cycles() + 5 * SECOND);
    // Every frame of a phase goes over the wire one after another: some 2 ms each.
    const std::uint64_t phase_cycles = SECOND / 10 + count * 2 * SECOND / 100;
    auto phase = [&](auto&& make) {
        for (auto& client : clients)
            for (const Body& body : make(*client))
                client->send(body);
        clock.run(clock.now_cycles() + phase_cycles);
    };
    for (auto& client : clients)
        client->server = server.address();
    phase([](auto& c) { return std::vector<Body>{test_support::open_body(c.session)}; });
    for (auto& client : clients) {
        const auto heard = client->take();
        if (heard.size() != 1) {
            state.SkipWithError("an MC_OPEN was not answered");
            return;
        }
        client->center_session = test_support::word_at(heard.front().body, 2);
    }
    std::uint64_t answers = 0;
    auto ack_and_next = [](auto& c) {
        return std::vector<Body>{
            test_support::client_header(MC_ACK, c.session, c.center_session, c.counter),
            test_support::client_header(MC_NEXT, c.session, c.center_session, c.counter)};
    };
    for (auto _ : state) {
        phase([](auto& c) {
            c.counter += 2;
            return std::vector<Body>{
                test_support::begin_body(c.session, c.center_session, c.counter - 1)};
        });
        phase(ack_and_next);
        phase([](auto& c) {
            c.counter += 2;
            return std::vector<Body>{
                test_support::query_body(c.session, c.center_session, c.counter - 1, 1)};
        });
        phase(ack_and_next);
        for (auto& client : clients)
            answers += client->take().size();
    }
    if (answers != static_cast<std::uint64_t>(state.iterations()) * count * 6)
        state.SkipWithError("a poll was not answered in full");
    count_polls(state, count);
}
BENCHMARK(CenterPollOnSegment)->Arg(1)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);

} // namespace
