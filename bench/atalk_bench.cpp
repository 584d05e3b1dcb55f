// The host cost of one datagram from node to node through the in-process LocalTalk segment:
// the DDP and LLAP encoding, the wire's event, the decoding and the socket's handler.
#include "atalk/node.h"
#include "atalk/segment.h"
#include "tests/support/test_clock.h"

#include <benchmark/benchmark.h>

namespace {

void DatagramThroughTheSegment(benchmark::State& state) {
    test_support::TestClock clock;
    atalk::Segment segment(clock, 1);
    auto link_a = segment.attach();
    auto link_b = segment.attach();
    atalk::Node a(clock, *link_a, atalk::NodeSettings{.preferred_node = 1});
    atalk::Node b(clock, *link_b, atalk::NodeSettings{.preferred_node = 2});
    a.start();
    b.start();
    clock.run();
    std::uint64_t received = 0;
    const std::uint8_t socket = *b.open_socket(0, [&](const atalk::ReceivedDdp&) { ++received; });
    atalk::DdpDatagram d;
    d.dst = {0, 2, socket};
    d.src.socket = 130;
    d.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
    d.data.assign(46, 0x5A); // a request's length
    for (auto _ : state) {
        a.send(d, atalk::DdpChecksum::compute);
        clock.run();
    }
    benchmark::DoNotOptimize(received);
    state.counters["received"] = static_cast<double>(received);
}
BENCHMARK(DatagramThroughTheSegment);

} // namespace
