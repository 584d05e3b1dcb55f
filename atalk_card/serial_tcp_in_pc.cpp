#include "atalk_card/serial_tcp_in_pc.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace atalk_card {

namespace {

constexpr std::uint64_t POLL_CYCLES = machine::PIT_INPUT_HZ / 1000;
constexpr std::size_t READ_BYTES = 4096;

} // namespace

std::unique_ptr<SerialTcpInPc> SerialTcpInPc::connect(machine::Machine& machine,
                                                      machine::Uart& uart, const std::string& host,
                                                      std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
        throw SerialTcpError("cannot find " + host + ": " + ::gai_strerror(error));
    int fd = -1;
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd >= 0 && ::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    const int error = errno;
    ::freeaddrinfo(found);
    if (fd < 0)
        throw SerialTcpError("cannot connect to " + host + ":" + service + ": " +
                             std::strerror(error));
    return std::make_unique<SerialTcpInPc>(machine, uart, fd);
}

SerialTcpInPc::SerialTcpInPc(machine::Machine& machine, machine::Uart& uart, int socket)
    : machine_(machine), uart_(uart), socket_(socket) {
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    // Each byte goes at once, as a null modem's does: the line is slow, the frames short.
    const int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uart_.attach(this);
    machine_.schedule(machine_.now() + POLL_CYCLES, [this, alive = alive_] {
        if (*alive)
            poll();
    });
}

SerialTcpInPc::~SerialTcpInPc() {
    *alive_ = false;
    uart_.attach(nullptr);
    if (socket_ >= 0)
        ::close(socket_);
}

void SerialTcpInPc::receive_from_pc(std::uint8_t byte) {
    if (socket_ < 0)
        return; // nobody at the other end: the byte is lost, as on an open line
    outgoing_.push_back(byte);
    flush();
}

void SerialTcpInPc::flush() {
    while (socket_ >= 0 && !outgoing_.empty()) {
        const ssize_t sent = ::send(socket_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                close_connection();
            return;
        }
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + sent);
    }
}

void SerialTcpInPc::poll() {
    if (socket_ < 0)
        return;
    flush();
    std::uint8_t bytes[READ_BYTES];
    while (socket_ >= 0) {
        const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
        if (got > 0) {
            bytes_to_pc_ += static_cast<std::uint64_t>(got);
            uart_.send_to_pc(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(got)));
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            close_connection();
        break;
    }
    if (socket_ >= 0)
        machine_.schedule(machine_.now() + POLL_CYCLES, [this, alive = alive_] {
            if (*alive)
                poll();
        });
}

void SerialTcpInPc::close_connection() {
    ::close(socket_);
    socket_ = -1;
    outgoing_.clear();
    // What the other end had sent and the line had not yet carried goes with it.
    uart_.drop_line_bytes();
    uart_.attach(nullptr);
}

} // namespace atalk_card
