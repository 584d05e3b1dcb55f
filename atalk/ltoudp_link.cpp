#include "atalk/ltoudp_link.h"

#include "atalk/llap.h"
#include "wire/big_endian.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace atalk {

namespace {

constexpr std::size_t SENDER_ID_BYTES = 4;
constexpr unsigned char MULTICAST_TTL = 1;

// Unique on the host: the process id, and a count of this process's links.
std::uint32_t own_sender_id() {
    static std::atomic<std::uint32_t> links{0};
    const std::uint32_t id =
        (static_cast<std::uint32_t>(::getpid()) << 8) + (links.fetch_add(1) & 0xFF) + 1;
    return id == 0 ? 1 : id;
}

[[noreturn]] void fail(const std::string& step) {
    throw LinkError("LocalTalk over UDP: " + step + ": " + std::strerror(errno));
}

} // namespace

LtoudpLink::LtoudpLink(const LtoudpSettings& settings)
    : sender_id_(settings.sender_id != 0 ? settings.sender_id : own_sender_id()) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        fail("cannot make a UDP socket");
    try {
        const int on = 1;
        if (::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
            fail("cannot share port 1954");
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(PORT);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
            fail("cannot bind port 1954");
        in_addr interface {};
        interface.s_addr = htonl(INADDR_ANY);
        if (!settings.interface_address.empty() &&
            ::inet_pton(AF_INET, settings.interface_address.c_str(), &interface) != 1) {
            errno = EINVAL;
            fail("'" + settings.interface_address + "' is not an IPv4 interface address");
        }
        ip_mreq membership{};
        ::inet_pton(AF_INET, GROUP, &membership.imr_multiaddr);
        membership.imr_interface = interface;
        if (::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) !=
            0)
            fail("cannot join the group 239.192.76.84");
        if (::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0)
            fail("cannot send on that interface");
        const unsigned char ttl = MULTICAST_TTL;
        const unsigned char loop = 1; // other processes on this host are on the segment too
        if (::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
            ::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
            fail("cannot set the multicast TTL and loop");
    } catch (...) {
        ::close(socket_);
        throw;
    }
}

LtoudpLink::~LtoudpLink() {
    if (socket_ >= 0)
        ::close(socket_);
}

void LtoudpLink::send(const Frame& frame) {
    std::uint8_t datagram[SENDER_ID_BYTES + LLAP_MAX_FRAME];
    if (frame.size() > LLAP_MAX_FRAME)
        return; // no link carries it; the node refuses such frames before they come here
    wire::put_be32(std::span<std::uint8_t>(datagram, SENDER_ID_BYTES), 0, sender_id_);
    std::memcpy(datagram + SENDER_ID_BYTES, frame.data(), frame.size());
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(PORT);
    ::inet_pton(AF_INET, GROUP, &group.sin_addr);
    // A frame that cannot go out is lost, as on a wire; the protocols above retry.
    (void)::sendto(socket_, datagram, SENDER_ID_BYTES + frame.size(), 0,
                   reinterpret_cast<const sockaddr*>(&group), sizeof group);
}

std::size_t LtoudpLink::receive_waiting(int timeout_ms) {
    std::size_t handed = 0;
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0)
        return 0;
    for (;;) {
        std::uint8_t datagram[SENDER_ID_BYTES + LLAP_MAX_FRAME + 1];
        const ssize_t got = ::recv(socket_, datagram, sizeof datagram, MSG_DONTWAIT);
        if (got < 0)
            return handed;
        const auto size = static_cast<std::size_t>(got);
        const std::span<const std::uint8_t> bytes(datagram, size);
        if (size < SENDER_ID_BYTES + LLAP_HEADER_SIZE || size > SENDER_ID_BYTES + LLAP_MAX_FRAME) {
            ++malformed_;
            continue;
        }
        if (*wire::be32_at(bytes, 0) == sender_id_) {
            ++own_dropped_;
            continue;
        }
        if (receiver_) {
            receiver_(Frame(datagram + SENDER_ID_BYTES, datagram + size));
            ++handed;
        }
    }
}

} // namespace atalk
