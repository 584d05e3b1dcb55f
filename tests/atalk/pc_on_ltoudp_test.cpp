// The virtual PC on LocalTalk over UDP, inside a private network namespace that the test runner
// makes: its virtual time follows the host's clock at the real-time factor, and a frame from
// another process is delivered at the virtual moment it arrived, not at the next event.
#include "atalk/node.h"
#include "tests/support/fault_check.h"
#include "tests/support/private_network.h"
#include "tests/support/test_clock.h"
#include "workstation/workstation.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double host_seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

constexpr std::uint8_t STAMPED_SOCKET = 200;
constexpr int STAMPS = 6;

// The other process: a node that broadcasts datagrams carrying the host time they were sent
// at (the steady clock is the same in both processes), at uneven intervals.
[[noreturn]] void stamping_node() {
    test_support::TestClock clock;
    atalk::LtoudpLink link;
    atalk::Node node(clock, link, atalk::NodeSettings{.preferred_node = 40, .seed = 3});
    node.start();
    for (int step = 0; step < 100; ++step) { // 2.5 s: the number is taken
        link.receive_waiting(25);
        clock.run(clock.now_cycles() + atalk::CYCLES_PER_SECOND / 40);
    }
    for (int i = 0; i < STAMPS; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(70 + 23 * i));
        atalk::DdpDatagram d;
        d.dst = {0, atalk::LLAP_NODE_BROADCAST, STAMPED_SOCKET};
        d.src.socket = STAMPED_SOCKET;
        d.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
        const double sent = host_seconds();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sent);
        d.data.assign(bytes, bytes + sizeof sent);
        node.send(d);
    }
    std::_Exit(node.ready() ? 0 : 1);
}

double stamp_of(const nlohmann::json& packet) {
    const std::string hex = packet["data"];
    double value = 0;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&value);
    for (std::size_t i = 0; i < sizeof value; ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return value;
}

TEST(PcOnLtoudp, VirtualTimeFollowsTheHostAndFramesArriveWhenTheyCame) {
    REQUIRE_PRIVATE_NETWORK();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        stamping_node();

    workstation::WorkstationConfig config;
    config.atalk =
        workstation::AtalkNetwork{.ltoudp = atalk::LtoudpSettings{}, .real_time_factor = 2.0};
    test_support::Checked<workstation::Workstation> ws(config);
    machine::Machine& m = ws.machine();
    struct Seen {
        double virtual_seconds, sent_host_seconds;
    };
    std::vector<Seen> stamped;
    int sent_by_pc = 0;
    m.trace().add_listener([&](const nlohmann::json& e) {
        if (e["ev"] != "packet" || e["link"] != "ltoudp")
            return;
        if (!e.contains("dst") || e["dst"] != "0.255:200") {
            ++sent_by_pc; // the driver's node taking its number
            return;
        }
        stamped.push_back(Seen{static_cast<double>(m.now()) / machine::PIT_INPUT_HZ, stamp_of(e)});
    });
    const double host_start = host_seconds();
    const std::uint64_t virtual_run = 10 * machine::PIT_INPUT_HZ; // 5 s of host time at 2x
    ws.foreground().run_until(m.now() + virtual_run);
    const double host_taken = host_seconds() - host_start;
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_GE(host_taken, 0.9 * 10.0 / 2.0) << "virtual time ran ahead of the host's clock";
    EXPECT_GT(sent_by_pc, 0);
    ASSERT_EQ(stamped.size(), static_cast<std::size_t>(STAMPS));
    // Virtual time minus twice the host time of sending: the same for every frame when each is
    // delivered at the moment it came (a delivery held to the next tick would scatter it by up
    // to 55 ms).
    double low = 1e9, high = -1e9;
    for (const Seen& s : stamped) {
        const double offset = s.virtual_seconds - 2.0 * s.sent_host_seconds;
        low = std::min(low, offset);
        high = std::max(high, offset);
    }
    EXPECT_LT(high - low, 0.015) << "frames were not delivered at their moment of arrival";
    EXPECT_TRUE(ws.atalk_card()->node()->ready());
}

// The other process, for the order test: a burst of datagrams numbered 0, 1, 2, ..., a few a
// millisecond, as a server's MC_ACK and answer follow each other.
constexpr std::uint8_t NUMBERED_SOCKET = 201;
constexpr int NUMBERED = 1200;

[[noreturn]] void numbering_node() {
    test_support::TestClock clock;
    atalk::LtoudpLink link;
    atalk::Node node(clock, link, atalk::NodeSettings{.preferred_node = 41, .seed = 4});
    node.start();
    for (int step = 0; step < 100; ++step) { // 2.5 s: the number is taken
        link.receive_waiting(25);
        clock.run(clock.now_cycles() + atalk::CYCLES_PER_SECOND / 40);
    }
    for (int i = 0; i < NUMBERED; ++i) {
        if (i % 2 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100 + 37 * (i % 11)));
        atalk::DdpDatagram d;
        d.dst = {0, atalk::LLAP_NODE_BROADCAST, NUMBERED_SOCKET};
        d.src.socket = NUMBERED_SOCKET;
        d.ddp_type = atalk::DDP_TYPE_MAIL_CENTER;
        d.data = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        node.send(d);
    }
    std::_Exit(node.ready() ? 0 : 1);
}

TEST(PcOnLtoudp, FramesArriveInTheOrderTheyCame) {
    REQUIRE_PRIVATE_NETWORK();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        numbering_node();

    // Fast, so that the PC is often behind the host's clock when a frame comes.
    workstation::WorkstationConfig config;
    config.atalk =
        workstation::AtalkNetwork{.ltoudp = atalk::LtoudpSettings{}, .real_time_factor = 200.0};
    test_support::Checked<workstation::Workstation> ws(config);
    machine::Machine& m = ws.machine();
    std::vector<int> numbers;
    m.trace().add_listener([&](const nlohmann::json& e) {
        if (e["ev"] == "packet" && e.contains("dst") && e["dst"] == "0.255:201")
            numbers.push_back(std::stoi(e["data"].get<std::string>(), nullptr, 16));
    });
    ws.foreground().run_until(m.now() + 1200 * machine::PIT_INPUT_HZ); // 6 s of host time
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(NUMBERED));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], static_cast<int>(i)) << "frames delivered out of the order they came";
}

} // namespace
