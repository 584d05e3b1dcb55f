// The byte stream to the PC for `atalk serial`: a TCP connection it makes (--connect, remade
// a second after each drop), one a PC makes to it (--listen: one PC at a time, a second one is
// closed at once, a new one is served after a drop), or a tty or pty (--device, raw 115200 8N1,
// reopened a second after it fails). Non-blocking; bytes for the PC wait in a buffer until the
// stream takes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <poll.h>

namespace atalk_tool {

struct SerialEndpoint {
    enum class Kind : std::uint8_t { connect, listen, device };
    Kind kind = Kind::listen;
    std::string host;       // connect
    std::uint16_t port = 0; // connect, listen
    std::string path;       // device
};

class SerialLine {
public:
    struct Events {
        std::function<void(const std::string& peer)> opened;
        std::function<void(const std::string& why)> closed;
        std::function<void(std::span<const std::uint8_t> bytes)> received;
        std::function<void(const std::string& line)> note;
    };

    // Throws StationError when the port cannot be listened on (--listen).
    SerialLine(SerialEndpoint endpoint, Events events);
    // Opens the device or starts the connection; throws StationError when the device cannot be
    // opened (a later failure is retried).
    void start();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Queues bytes for the PC; dropped while no stream is open.
    void send(std::span<const std::uint8_t> bytes);

    // The descriptors to wait on now (appended), and what to do with what the wait found.
    void add_waits(std::vector<pollfd>& fds);
    void handle(const std::vector<pollfd>& fds);
    // The longest wait before a retry is due (ms), or -1.
    int retry_in_ms() const;

private:
    void try_open();
    void close_stream(const std::string& why);
    void accept_waiting();
    void flush();

    SerialEndpoint endpoint_;
    Events events_;
    int listen_fd_ = -1;
    int fd_ = -1;
    // A connect in progress (non-blocking) on fd_.
    bool connecting_ = false;
    std::chrono::steady_clock::time_point retry_at_{};
    bool waiting_told_ = false;
    std::vector<std::uint8_t> outgoing_;
};

} // namespace atalk_tool
