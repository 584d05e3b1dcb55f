// atalk serial between processes, inside a private network namespace that the test runner
// makes (scripts/in-private-network): the test plays the PC at the other end of the serial
// link (a TCP connection either way, or a pty) and reads the line with the PC's own decoder,
// while `atalk register` is a node on LocalTalk over UDP. Skipped, with the reason, where no
// namespace can be made: multicast to the group never leaves one.
#include "atalk/ddp.h"
#include "atalk/llap.h"
#include "atalk/serial_framing.h"
#include "ltdriver/line_codec.h"
#include "tests/support/command_run.h"
#include "tests/support/private_network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;
using Event = ltdriver::LineReceiver::Event;
namespace serial = atalk::serial;

// Each bridge test starts an atalk serial process, gets a descriptor for the line and waits for
// the start of the connect before it sends an echo request. PcEnd::send frames the request for the
// line, the bridge carries it to the registered node, and read_until feeds the bytes that come
// back to the decoder, keeping the events and frames the tests search. One register process serves
// the whole fixture, and its node number is shared through peer_node_. PC_NODE is the source of
// the requests; 0x21 is the 33 that the bridge prints.
constexpr std::uint8_t PC_NODE = 0x21;

std::filesystem::path scratch_folder() {
    static const std::filesystem::path folder = [] {
        // mkdtemp writes the name it chose over the X's, so it needs a string it can change. The
        // static makes this happen once, on the first call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "atalk-serial-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// The name picks the output files in the shared scratch folder, so two runs must not have the same
// one.
class Background : public test_support::BackgroundRun {
public:
    Background(const std::string& name, const std::vector<std::string>& arguments)
        : BackgroundRun(ATALK_BINARY, arguments, scratch_folder() / (name + ".out"),
                        scratch_folder() / (name + ".err")) {}
};

// The PC's end of the line: a descriptor, and the PC's decoder over what comes on it.
struct PcEnd {
    // Owned: the destructor closes it, and -1 means there is nothing to close.
    int fd = -1;
    ltdriver::LineReceiver receiver;
    // Events and frames pile up for the life of the object, so a search also finds old ones. A new
    // connection needs a new PcEnd, and each echo on one a new sequence number.
    std::vector<Event> events;
    std::vector<Bytes> frames;
    std::size_t zeros_first = 0; // no-ops before the first command of a connect
    // Goes false at the first byte that is not zero and stays so: 00 00 03 00 counts two, not
    // three.
    bool counting_zeros = true;

    explicit PcEnd(int descriptor) : fd(descriptor) {}
    ~PcEnd() {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    PcEnd(const PcEnd&) = delete;
    PcEnd& operator=(const PcEnd&) = delete;

    // Reads what comes until `done` holds or `ms` have passed; whether `done` held.
    template <class Done> bool read_until(Done done, int ms = 5000) {
        // One deadline for the whole wait, so bytes that trickle in do not extend it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd wait{fd, POLLIN, 0};
            // On a timeout or an interrupted call the loop goes round again, where `done` and the
            // deadline decide.
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                continue;
            std::uint8_t buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // The stream has ended or failed and no more will come, so the wait ends here instead
            // of spinning until the deadline.
            if (got <= 0)
                return done();
            // A read may bring part of a frame or several. The receiver keeps its state between
            // reads, and the whole buffer is fed even if `done` would hold halfway.
            for (ssize_t i = 0; i < got; ++i) {
                if (counting_zeros && buffer[i] == 0x00)
                    ++zeros_first;
                else
                    counting_zeros = false;
                const Event event = receiver.feed(buffer[i]);
                if (event == Event::none)
                    continue;
                events.push_back(event);
                // Copied out now, before the next byte is fed to the receiver.
                if (event == Event::frame)
                    frames.emplace_back(receiver.frame(),
                                        receiver.frame() + receiver.frame_length());
            }
        }
        return true;
    }
    bool saw(Event wanted) const {
        return std::find(events.begin(), events.end(), wanted) != events.end();
    }
    // ASSERT needs a void function and leaves only this one: after a short write the test is
    // marked failed, but the caller goes on.
    void send(const Bytes& frame) const {
        const Bytes line = serial::adapter_frame(frame);
        ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // The resynchronising start of a connect: the no-ops, 03 00 and the bitmap.
    bool read_connect_start() {
        // Both must have come, in either order.
        return read_until([this] { return saw(Event::bitmap) && saw(Event::features); });
    }
};

// Tries for about 5 seconds, 100 times 50 ms, with a new socket each time because one whose
// connect failed cannot be relied on for another. Gives -1 if none succeeds; otherwise the caller
// owns the descriptor.
int connect_to(std::uint16_t port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        ::usleep(50000);
    }
    return -1;
}

// The first data byte is the echo function, 1 for a request; the sequence tells this request's
// reply from others. The short DDP header has no node numbers, so those travel in the LLAP header.
Bytes echo_request(std::uint8_t to_node, std::uint8_t sequence) {
    atalk::DdpDatagram request;
    request.dst = {0, to_node, atalk::DDP_SOCKET_AEP};
    request.src = {0, PC_NODE, 0x80};
    request.ddp_type = atalk::DDP_TYPE_AEP;
    request.data = {1, 'p', 'c', sequence};
    return *atalk::encode_llap(*atalk::encode_ddp_short(request));
}

// For sequence 1 the request carried 1, 'p', 'c', 1 and the reply must carry 2, 'p', 'c', 1.
// Frames that do not decode, or are for another node, do not count.
bool is_echo_reply(const Bytes& frame, std::uint8_t sequence) {
    const auto llap = atalk::decode_llap(frame);
    if (!llap)
        return false;
    const auto ddp = atalk::decode_ddp(*llap);
    return ddp && ddp->datagram.ddp_type == atalk::DDP_TYPE_AEP &&
           ddp->datagram.dst.node == PC_NODE && ddp->datagram.data == Bytes{2, 'p', 'c', sequence};
}

// A node on the UDP side for the whole suite.
class AtalkSerial : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test_support::inside_private_network())
            return;
        named_ = new Background("named", {"register", "Serial Peer:Echoer", "--for", "120"});
        if (named_->wait_for("registered")) {
            std::smatch found;
            // The match refers into this string, so it must be a named one that outlives the use
            // of `found`.
            const std::string out = named_->out();
            // From "at 0.57:128" this takes 57. Without a match peer_node_ stays 0, which SetUp
            // reports.
            if (std::regex_search(out, found, std::regex("at 0\\.([0-9]+):")))
                peer_node_ = static_cast<std::uint8_t>(std::stoi(found[1]));
        }
    }
    static void TearDownTestSuite() {
        delete named_;
        named_ = nullptr;
    }
    void SetUp() override {
        // Must come first: outside the namespace named_ is null, and the message below would
        // follow it.
        REQUIRE_PRIVATE_NETWORK();
        ASSERT_NE(peer_node_, 0) << "register did not start: " << named_->err();
    }
    // Sends an echo request through the bridge; whether the reply came back over the line.
    static bool echoed(PcEnd& pc, std::uint8_t sequence) {
        pc.send(echo_request(peer_node_, sequence));
        return pc.read_until([&] {
            return std::any_of(pc.frames.begin(), pc.frames.end(),
                               [&](const Bytes& f) { return is_echo_reply(f, sequence); });
        });
    }

    static inline Background* named_ = nullptr;
    static inline std::uint8_t peer_node_ = 0;
};

TEST_F(AtalkSerial, ListenSendsNoopsAndBitmapAndBridgesAnEchoBothWays) {
    Background bridge("listen", {"serial", "--listen", "47001", "--for", "30"});
    ASSERT_TRUE(bridge.wait_for("listening on port 47001")) << bridge.err();
    PcEnd pc(connect_to(47001));
    ASSERT_GE(pc.fd, 0);
    ASSERT_TRUE(pc.read_connect_start());
    EXPECT_EQ(pc.zeros_first, 1024u);
    // The peer has sent nothing through this bridge yet, so the bitmap cannot name it; the echo
    // below changes that.
    EXPECT_FALSE(pc.receiver.far_end_owns(peer_node_));
    ASSERT_TRUE(echoed(pc, 1)) << bridge.out();
    // The peer answered as itself: the bitmap names it now.
    EXPECT_TRUE(pc.receiver.far_end_owns(peer_node_));
    EXPECT_FALSE(pc.receiver.far_end_owns(PC_NODE));
    EXPECT_TRUE(bridge.wait_for("PC node 33\n")) << bridge.out();
    EXPECT_EQ(bridge.end_with(SIGINT), 130);
    EXPECT_THAT(bridge.out(), HasSubstr(" from it\n"));
}

TEST_F(AtalkSerial, ListenServesANewPcAfterADropAndOnlyOneAtATime) {
    Background bridge("again", {"serial", "--listen", "47002", "--for", "30"});
    ASSERT_TRUE(bridge.wait_for("listening on port 47002")) << bridge.err();
    {
        // The inner block closes both connections at its end, and that is the drop the bridge must
        // notice.
        PcEnd first(connect_to(47002));
        ASSERT_TRUE(first.read_connect_start());
        ASSERT_TRUE(echoed(first, 2));
        PcEnd second(connect_to(47002));
        // Closed at once: it reads the end of the stream and nothing else.
        EXPECT_FALSE(second.read_until([&] { return !second.events.empty(); }, 500));
        EXPECT_TRUE(second.events.empty());
        EXPECT_TRUE(bridge.wait_for("a PC is connected already")) << bridge.out();
    }
    // Connecting before the bridge has seen the drop could get the new PC turned away like the
    // second one.
    ASSERT_TRUE(bridge.wait_for("PC line closed")) << bridge.out();
    PcEnd again(connect_to(47002));
    ASSERT_TRUE(again.read_connect_start());
    EXPECT_EQ(again.zeros_first, 1024u);
    // The bitmap of the network side was kept across the drop.
    EXPECT_TRUE(again.receiver.far_end_owns(peer_node_));
    EXPECT_TRUE(echoed(again, 3));
}

TEST_F(AtalkSerial, ConnectReachesThePcAndConnectsAgainAfterADrop) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets bind take the port while connections of an earlier run are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(47003);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Listening before the bridge starts, so its first attempt can succeed.
    ASSERT_EQ(::listen(listener, 2), 0);
    Background bridge("connect", {"serial", "--connect", "127.0.0.1:47003", "--for", "30"});
    for (int round = 0; round < 2; ++round) {
        pollfd wait{listener, POLLIN, 0};
        // Bounds the wait, since accept alone would block for good if the bridge never came. In
        // the second round it waits for the reconnect, set off when the first round's PcEnd closed
        // its end.
        ASSERT_EQ(::poll(&wait, 1, 5000), 1) << "round " << round << ": " << bridge.out();
        PcEnd pc(::accept(listener, nullptr, nullptr));
        ASSERT_TRUE(pc.read_connect_start()) << round;
        EXPECT_EQ(pc.zeros_first, 1024u);
        EXPECT_TRUE(echoed(pc, static_cast<std::uint8_t>(10 + round)));
    }
    ::close(listener);
}

TEST_F(AtalkSerial, DeviceBridgesAPty) {
    // The test holds the master side and the bridge opens the slave, which it can do only after
    // grantpt and unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    Background bridge("device", {"serial", "--device", slave, "--for", "30"});
    // From here PcEnd owns the master and closes it.
    PcEnd pc(master);
    ASSERT_TRUE(pc.read_connect_start()) << bridge.out() << bridge.err();
    EXPECT_EQ(pc.zeros_first, 1024u);
    EXPECT_TRUE(echoed(pc, 20)) << bridge.out();
}

TEST(AtalkSerialDevice, ADeviceThatCannotBeOpenedIsNamedWithStatusOne) {
    REQUIRE_PRIVATE_NETWORK();
    // Standard error is joined to standard output because the result is checked through run.out.
    const test_support::CommandRun run = test_support::run_command(
        std::string("'") + ATALK_BINARY + "' serial --device /nonexistent/tty 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.out, HasSubstr("/nonexistent/tty"));
}

} // namespace
