// The mail center's packet server fed datagrams from several clients on one segment. Each
// packet of the input names its client, a pause before it, its DDP type and header, and its
// body; a client may put the center's last session word into its packet, so that sessions go
// past their open. The center only reads the store: its files never change. It never holds
// more sessions than its bound, and none is left once the timeout has passed in silence.
#include "center/packet_server/mail_center.h"
#include "atalk/node.h"
#include "atalk/segment.h"
#include "center/mailbox_store.h"
#include "fuzz/finding.h"
#include "fuzz/input_reader.h"
#include "fuzz/scratch_drive.h"
#include "tests/support/test_clock.h"
#include "tests/support/unflushed_files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs a mail center and its clients on a simulated clock, so pauses and timeouts cost no real
// waiting. The store is filled and its files recorded first, then the nodes start and open
// sockets, and only then is the input turned into datagrams. Replies flow back through each
// client's socket handler into its center_session, which later packets can carry. The session
// bound is checked after every datagram, the timeout and the files at the end.
constexpr std::size_t CLIENTS = 3;
// One fewer than CLIENTS, so the clients together can ask for more sessions than the center may
// hold.
constexpr std::size_t MAX_SESSIONS = 2;

using Files = std::map<std::filesystem::path, std::vector<char>>;

// Maps each regular file's path to its bytes, so comparing two maps shows a file added, removed or
// altered, but not a new empty folder.
Files files_under(const std::filesystem::path& root) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path()] = {std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    }
    return files;
}

// The node is built on *link, so link is declared first and destroyed last.
struct Client {
    std::unique_ptr<atalk::Link> link;
    std::unique_ptr<atalk::Node> node;
    std::uint8_t socket = 0;
    std::array<std::uint8_t, 2> center_session{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& drive = fuzz::fresh_drive();
    center::MailboxStore store(drive, "F:\\MAILBOX\\USER0001.MBX");
    test_support::UnflushedFiles files_without_flush;
    store.set_file_layer(files_without_flush);
    store.create();
    store.post_mail({"ALICE", 7, "Lunch"});
    store.post_notice("Welcome", 3);
    const Files before = files_under(drive);

    test_support::TestClock clock;
    atalk::Segment segment(clock, 1);
    auto center_link = segment.attach();
    center::MailCenterSettings settings;
    settings.root = drive;
    settings.max_sessions = MAX_SESSIONS;
    settings.session_timeout_cycles = center::LEAST_SESSION_TIMEOUT_CYCLES;
    center::MailCenter center(clock, *center_link, settings);
    center.start();
    // Sized once: the socket handlers below keep references to the elements, which growing the
    // vector would leave dangling.
    std::vector<Client> clients(CLIENTS);
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        Client& c = clients[i];
        c.link = segment.attach();
        c.node = std::make_unique<atalk::Node>(
            clock, *c.link,
            atalk::NodeSettings{.preferred_node = static_cast<std::uint8_t>(i + 1)});
        c.node->start();
    }
    clock.run(3 * atalk::CYCLES_PER_SECOND);
    fuzz::require(center.ready(), "the center did not register its name");
    for (Client& c : clients) {
        // Any datagram of four bytes or more replaces the word, whatever its type; a shorter one
        // leaves the previous word.
        const auto socket = c.node->open_socket(0, [&c](const atalk::ReceivedDdp& received) {
            const auto& body = received.datagram.data;
            if (body.size() >= 4)
                c.center_session = {body[2], body[3]};
        });
        fuzz::require(socket.ok(), "a client's socket did not open");
        c.socket = *socket;
    }

    fuzz::InputReader input(data, size);
    // Missing bytes read as 0: the lone byte 5 picks client 5 % 3 = 2, with no pause, the center's
    // own DDP type, an empty body and no checksum.
    while (!input.done()) {
        Client& c = clients[input.byte() % CLIENTS];
        clock.run(clock.now_cycles() + input.byte() * (atalk::CYCLES_PER_SECOND / 100));
        const std::uint8_t how = input.byte();
        atalk::DdpDatagram datagram;
        datagram.dst = center.address();
        datagram.src.socket = c.socket;
        // Bit 0 makes the type take one more input byte, ahead of the body's length.
        datagram.ddp_type = how & 0x01 ? input.byte() : atalk::DDP_TYPE_MAIL_CENTER;
        datagram.data = input.counted(atalk::DDP_MAX_DATA);
        // The word arrived at offsets 2 and 3 but goes out at 4 and 5, hence at least six bytes.
        if (how & 0x02 && datagram.data.size() >= 6) {
            datagram.data[4] = c.center_session[0];
            datagram.data[5] = c.center_session[1];
        }
        c.node->send(datagram, how & 0x04 ? atalk::DdpChecksum::compute : atalk::DdpChecksum::none);
        clock.run(clock.now_cycles() + atalk::CYCLES_PER_SECOND / 100);
        fuzz::require(center.session_count() <= MAX_SESSIONS, "sessions beyond the bound",
                      std::to_string(center.session_count()));
    }
    // The clients send no more datagrams from here, so even a session opened by the last one must
    // expire.
    clock.run(clock.now_cycles() + center.session_timeout_cycles() + 5 * atalk::CYCLES_PER_SECOND);
    fuzz::require(center.session_count() == 0, "sessions left after the timeout",
                  std::to_string(center.session_count()));
    fuzz::require(files_under(drive) == before, "the center changed the store's files");
    return 0;
}
