#include "apps/atalk/serial_line.h"

#include "apps/tool/station.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace atalk_tool {

namespace {

constexpr auto RETRY_INTERVAL = std::chrono::seconds(1);
// Bytes for the PC beyond this wait for nobody: a stream that takes nothing for so long has
// a PC that is not reading; what comes then is dropped (the PC resynchronises at its next
// connect).
constexpr std::size_t OUTGOING_LIMIT = 1 << 20;

std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void set_nonblocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string peer_of(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

int listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw tool::StationError(system_error("cannot make a TCP socket"));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        const std::string message = system_error("cannot listen on port " + std::to_string(port));
        ::close(fd);
        throw tool::StationError(message);
    }
    set_nonblocking(fd);
    return fd;
}

// The line as the PC's UART sees it: raw bytes, 115200 baud, 8 data bits, no parity, 1 stop
// bit, no flow control, modem lines ignored.
bool make_raw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

} // namespace

SerialLine::SerialLine(SerialEndpoint endpoint, Events events)
    : endpoint_(std::move(endpoint)), events_(std::move(events)) {
    if (endpoint_.kind == SerialEndpoint::Kind::listen)
        listen_fd_ = listen_on(endpoint_.port);
}

void SerialLine::start() {
    switch (endpoint_.kind) {
    case SerialEndpoint::Kind::listen:
        events_.note("listening on port " + std::to_string(endpoint_.port));
        break;
    case SerialEndpoint::Kind::device:
        try_open();
        if (fd_ < 0)
            throw tool::StationError(system_error("cannot open " + endpoint_.path));
        break;
    case SerialEndpoint::Kind::connect:
        try_open();
        break;
    }
}

SerialLine::~SerialLine() {
    if (fd_ >= 0)
        ::close(fd_);
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

void SerialLine::try_open() {
    retry_at_ = std::chrono::steady_clock::now() + RETRY_INTERVAL;
    if (endpoint_.kind == SerialEndpoint::Kind::device) {
        const int fd = ::open(endpoint_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        if (!make_raw(fd)) {
            events_.note(system_error("cannot set " + endpoint_.path + " to raw 115200 8N1"));
            ::close(fd);
            return;
        }
        fd_ = fd;
        events_.opened(endpoint_.path);
        return;
    }
    if (endpoint_.kind != SerialEndpoint::Kind::connect)
        return;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint_.port);
    if (::getaddrinfo(endpoint_.host.c_str(), port.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        if (!waiting_told_)
            events_.note("cannot find host " + endpoint_.host + "; trying again every second");
        waiting_told_ = true;
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(found);
        return;
    }
    set_nonblocking(fd);
    const int made = ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (made != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    connecting_ = made != 0;
    if (!connecting_) {
        no_delay(fd_);
        events_.opened(endpoint_.host + ":" + port);
    }
}

void SerialLine::close_stream(const std::string& why) {
    const bool was_open = !connecting_;
    ::close(fd_);
    fd_ = -1;
    connecting_ = false;
    outgoing_.clear();
    retry_at_ = std::chrono::steady_clock::now() + RETRY_INTERVAL;
    if (was_open) {
        events_.closed(why);
    } else if (!waiting_told_) {
        events_.note("waiting for " + endpoint_.host + ":" + std::to_string(endpoint_.port) + " (" +
                     why + "); trying again every second");
        waiting_told_ = true;
    }
}

void SerialLine::send(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0 || connecting_)
        return;
    if (outgoing_.size() + bytes.size() > OUTGOING_LIMIT)
        return;
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    flush();
}

void SerialLine::flush() {
    while (fd_ >= 0 && !connecting_ && !outgoing_.empty()) {
        const ssize_t written = ::write(fd_, outgoing_.data(), outgoing_.size());
        if (written > 0) {
            outgoing_.erase(outgoing_.begin(), outgoing_.begin() + written);
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        close_stream(written < 0 ? std::strerror(errno) : "closed");
    }
}

void SerialLine::add_waits(std::vector<pollfd>& fds) {
    if (listen_fd_ >= 0)
        fds.push_back(pollfd{listen_fd_, POLLIN, 0});
    if (fd_ >= 0) {
        short wanted = POLLIN;
        if (connecting_ || !outgoing_.empty())
            wanted = static_cast<short>(wanted | POLLOUT);
        fds.push_back(pollfd{fd_, wanted, 0});
    }
}

int SerialLine::retry_in_ms() const {
    if (fd_ >= 0 || endpoint_.kind == SerialEndpoint::Kind::listen)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        retry_at_ - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void SerialLine::accept_waiting() {
    for (;;) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (fd_ >= 0) {
            // One PC at a time: the line is a serial cable.
            events_.note("refused " + peer_of(address) + ": a PC is connected already");
            ::close(fd);
            continue;
        }
        no_delay(fd);
        fd_ = fd;
        events_.opened(peer_of(address));
    }
}

void SerialLine::handle(const std::vector<pollfd>& fds) {
    for (const pollfd& waited : fds) {
        if (waited.revents == 0)
            continue;
        if (waited.fd == listen_fd_) {
            accept_waiting();
            continue;
        }
        if (waited.fd != fd_)
            continue;
        if (connecting_) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                close_stream(std::strerror(error));
                continue;
            }
            connecting_ = false;
            waiting_told_ = false;
            no_delay(fd_);
            events_.opened(endpoint_.host + ":" + std::to_string(endpoint_.port));
        }
        if (waited.revents & (POLLIN | POLLHUP | POLLERR)) {
            std::uint8_t buffer[4096];
            for (;;) {
                const ssize_t got = ::read(fd_, buffer, sizeof buffer);
                if (got > 0) {
                    events_.received(std::span<const std::uint8_t>(buffer, got));
                    continue;
                }
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                    break;
                close_stream(got == 0 ? "closed by the other end" : std::strerror(errno));
                break;
            }
        }
        if (fd_ >= 0 && (waited.revents & POLLOUT))
            flush();
    }
    if (fd_ < 0 && endpoint_.kind != SerialEndpoint::Kind::listen && retry_in_ms() == 0)
        try_open();
}

} // namespace atalk_tool
