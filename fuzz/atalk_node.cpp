// Frames from a link into two nodes of the host stack on one segment: one with a registered
// name, one with a lookup under way, both answering echoes. The input is a list of frames, each
// with a pause before it. Every frame the nodes put on the wire must decode, down to NBP.
#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/nbp.h"
#include "atalk/nbp_service.h"
#include "atalk/node.h"
#include "atalk/segment.h"
#include "fuzz/finding.h"
#include "fuzz/input_reader.h"
#include "tests/support/test_clock.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::uint8_t SERVER_NODE = 200;
constexpr std::uint8_t CLIENT_NODE = 20;

void check_sent(const atalk::Frame& bytes) {
    const auto frame = atalk::decode_llap(bytes);
    fuzz::require(frame.ok(), "a node sent a frame that is not LLAP");
    if (frame->type != atalk::LLAP_TYPE_DDP_SHORT && frame->type != atalk::LLAP_TYPE_DDP_LONG)
        return;
    const auto received = atalk::decode_ddp(*frame);
    fuzz::require(received.ok(), "a node sent a DDP datagram that does not decode",
                  received ? "" : std::string(atalk::describe(received.error())));
    if (received->datagram.ddp_type != atalk::NBP_DDP_TYPE)
        return;
    const auto packet = atalk::decode_nbp(received->datagram.data);
    fuzz::require(packet.ok(), "a node sent an NBP packet that does not decode",
                  packet ? "" : std::string(atalk::describe(packet.error())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test_support::TestClock clock;
    atalk::Segment segment(clock, 1);
    auto server_link = segment.attach();
    auto client_link = segment.attach();
    auto wire = segment.attach();
    wire->set_receiver(check_sent);

    atalk::Node server(clock, *server_link,
                       atalk::NodeSettings{.preferred_node = SERVER_NODE, .server = true});
    atalk::Node client(clock, *client_link, atalk::NodeSettings{.preferred_node = CLIENT_NODE});
    atalk::NbpService server_nbp(clock, server, nullptr, "Sales");
    atalk::NbpService client_nbp(clock, client, nullptr, "Sales");
    server.start();
    client.start();
    clock.run(3 * atalk::CYCLES_PER_SECOND);
    fuzz::require(server.ready() && client.ready(), "the nodes took no numbers");
    const auto socket = server.open_socket(0, [](const atalk::ReceivedDdp&) {});
    fuzz::require(socket.ok(), "the server's socket did not open");
    fuzz::require(server_nbp.register_name(atalk::Entity{"00001234", "KelvoMC", "*"}, *socket) ==
                      atalk::RegisterError::none,
                  "the server's name was not registered");
    client_nbp.lookup(atalk::Entity{"=", "KelvoMC", "*"},
                      atalk::LookupSettings{.max_matches = 4, .transmissions = 3},
                      [](const std::vector<atalk::NbpMatch>&) {});

    fuzz::InputReader input(data, size);
    while (!input.done()) {
        // A pause of 0..255 tenths of a millisecond, so that the lookup's
        // retries and the frames interleave.
        const std::uint64_t pause = input.byte() * (atalk::CYCLES_PER_SECOND / 10000);
        clock.run(clock.now_cycles() + pause);
        wire->send(input.counted(atalk::LLAP_MAX_FRAME + 8));
    }
    clock.run(clock.now_cycles() + 4 * atalk::CYCLES_PER_SECOND);
    return 0;
}
