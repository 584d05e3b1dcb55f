// The far end of the virtual PC's serial port in this process: the serial LocalTalk link's
// bridge over a network link of the host stack (the in-process segment, with its fault
// injection, capture and trace, or LocalTalk over UDP). What the PC's UART sends is fed to the
// bridge a byte at a time as it leaves the UART; what the bridge sends the PC goes on the line
// at the line's rate.
#pragma once

#include "atalk/link.h"
#include "atalk/serial_bridge.h"
#include "machine/uart.h"

#include <cstdint>

namespace atalk_card {

class SerialLinkInPc final : public machine::SerialFarEnd {
public:
    // Attaches itself to the UART and connects at once (the no-ops, 03 00, the bitmap).
    SerialLinkInPc(machine::Uart& uart, atalk::Link& network);
    ~SerialLinkInPc();
    SerialLinkInPc(const SerialLinkInPc&) = delete;
    SerialLinkInPc& operator=(const SerialLinkInPc&) = delete;

    void receive_from_pc(std::uint8_t byte) override;

    // The far end goes away (what it had not yet put on the line is lost) and comes back.
    void disconnect();
    void reconnect();
    atalk::SerialBridge& bridge() { return bridge_; }

private:
    machine::Uart& uart_;
    atalk::SerialBridge bridge_;
};

} // namespace atalk_card
