// The PC's serial port with its far end over a TCP connection on loopback, as an emulator's
// null modem carries it: LTDRIVER on COM1 connects through it to a serial LocalTalk bridge at
// the other end of the connection, which puts it on an in-process segment. The driver acquires
// its node over the connection and stays resident; when the bridge hangs up, the line falls
// silent and nothing breaks.
#include "atalk/segment.h"
#include "atalk/serial_bridge.h"
#include "atalk_card/machine_clock.h"
#include "atalk_card/serial_tcp_in_pc.h"
#include "ltdriver/program.h"
#include "machine/uart.h"
#include "workstation/workstation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;

// A TCP listener on 127.0.0.1 at a port the system picks.
struct LoopbackListener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    LoopbackListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
        port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd); }
};

// The bridge's end of the connection, pumped on the machine's clock as the PC's end is.
struct BridgeEnd {
    machine::Machine& machine;
    int fd;
    atalk::SerialBridge bridge;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    BridgeEnd(machine::Machine& m, int accepted, atalk::Link& network)
        : machine(m), fd(accepted), bridge(network, [this](std::span<const std::uint8_t> bytes) {
              if (fd >= 0)
                  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          }) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        pump();
    }
    ~BridgeEnd() {
        *alive = false;
        hang_up();
    }
    void pump() {
        std::uint8_t bytes[2048];
        ssize_t got = 0;
        while (fd >= 0 && (got = ::recv(fd, bytes, sizeof bytes, 0)) > 0)
            bridge.from_pc(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(got)));
        machine.schedule(machine.now() + machine::PIT_INPUT_HZ / 1000, [this, a = alive] {
            if (*a)
                pump();
        });
    }
    void hang_up() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        bridge.disconnected();
    }
};

dos::ExecResult start_ltdriver(workstation::Workstation& ws) {
    std::uint8_t tail[128] = {};
    const char arguments[] = " /COM:1 /INT:0x5C";
    tail[0] = sizeof arguments - 1;
    std::memcpy(tail + 1, arguments, sizeof arguments - 1);
    tail[sizeof arguments] = '\r';
    return ws.dos().exec(ltdriver::ltdriver_image(), tail);
}

TEST(SerialOverTcp, LtdriverTakesItsNodeThroughABridgeAtTheOtherEndAndOutlivesItsHangingUp) {
    workstation::Workstation ws(workstation::WorkstationConfig{});
    machine::Machine& m = ws.machine();
    atalk_card::MachineClock clock(m);
    atalk::Segment segment(clock, 1);
    std::unique_ptr<atalk::Link> bridge_port = segment.attach();
    machine::Uart uart(m, machine::COM1, machine::UartModel::ns16550a);
    LoopbackListener listener;
    auto pc_end = atalk_card::SerialTcpInPc::connect(m, uart, "127.0.0.1", listener.port);
    const int accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0) << std::strerror(errno);
    BridgeEnd far(m, accepted, *bridge_port);
    // The bridge says hello (no-ops, features, bitmap) once the driver has opened its port.
    m.schedule(m.now() + machine::PIT_INPUT_HZ / 2, [&] { far.bridge.connected(); });

    const dos::ExecResult driver = start_ltdriver(ws);
    ASSERT_TRUE(driver.resident) << ws.dos().console_output();
    EXPECT_THAT(ws.dos().console_output(), HasSubstr("LTDRIVER: node 0."));
    EXPECT_GT(pc_end->bytes_to_pc(), 1024u) << "the no-ops came over the connection";
    // It went on to acquire when the bridge's bitmap came, not after waiting in vain for one.
    EXPECT_LT(m.now_ms(), 3000.0);
    m.run_for(machine::PIT_INPUT_HZ / 10);
    // The PC's frames (its lapENQs, each ended by 00 FD) reached the bridge and the segment.
    EXPECT_GE(far.bridge.frames_from_pc(), 8u);
    EXPECT_EQ(far.bridge.bad_frames_from_pc(), 0u);

    far.hang_up();
    m.run_for(machine::PIT_INPUT_HZ);
    EXPECT_FALSE(pc_end->is_connected());
    EXPECT_FALSE(m.faults().any()) << m.faults().summary();
}

} // namespace
