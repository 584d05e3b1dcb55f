// The far end of the virtual PC's serial port over a TCP connection, as an emulator's null
// modem carries a COM port: the data bytes only, both ways, with no framing of their own. What
// the PC's UART sends is written to the connection as each byte leaves the UART; what comes
// from the connection goes on the line at the line's rate. The connection is polled once a
// millisecond of virtual time, more often than 115,200 baud fills the UART's FIFO. When the
// other end closes, the line falls silent (no carrier) until a new connection is attached.
#pragma once

#include "machine/machine.h"
#include "machine/uart.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace atalk_card {

class SerialTcpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SerialTcpInPc final : public machine::SerialFarEnd {
public:
    // Connects the UART's line to HOST:PORT (a bridge that listens there, such as
    // `atalk serial --listen`). Throws SerialTcpError when no connection can be made.
    static std::unique_ptr<SerialTcpInPc> connect(machine::Machine& machine, machine::Uart& uart,
                                                  const std::string& host, std::uint16_t port);
    // Takes a connected stream socket.
    SerialTcpInPc(machine::Machine& machine, machine::Uart& uart, int socket);
    ~SerialTcpInPc();
    SerialTcpInPc(const SerialTcpInPc&) = delete;
    SerialTcpInPc& operator=(const SerialTcpInPc&) = delete;

    void receive_from_pc(std::uint8_t byte) override;
    bool is_connected() const { return socket_ >= 0; }
    std::uint64_t bytes_to_pc() const { return bytes_to_pc_; }

private:
    void poll();
    void flush();
    void close_connection();

    machine::Machine& machine_;
    machine::Uart& uart_;
    int socket_ = -1;
    std::vector<std::uint8_t> outgoing_;
    std::uint64_t bytes_to_pc_ = 0;
    // Cleared when this goes, so that a poll already scheduled does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace atalk_card
